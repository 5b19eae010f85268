// Reads a rectangle of a window off the X server and tells how much of it is
// drawn in the colour of a pane's lone-CR mark (the palette's link colour):
// "MARK_PIXELS n CELLS k", k being the runs of neighbouring columns that hold
// such pixels (one per mark drawn side by side). With MARK_DUMP=FILE it also
// saves the rectangle it read, as a picture, for a look when a check fails.
//   qbtest_mark_pixels WINDOW_ID X Y WIDTH HEIGHT
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: qbtest_mark_pixels WINDOW_ID X Y WIDTH HEIGHT\n");
        return 2;
    }
    const WId window = QString::fromLatin1(argv[1]).toULongLong();
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(window, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]))
                             .toImage();
    if (qEnvironmentVariableIsSet("MARK_DUMP"))
        shown.save(qEnvironmentVariable("MARK_DUMP"));
    const QColor ink = app.palette().color(QPalette::Link);
    int pixels = 0, cells = 0;
    bool previous = false;
    for (int x = 0; x < shown.width(); ++x) {
        bool column = false;
        for (int y = 0; y < shown.height(); ++y)
            if (shown.pixelColor(x, y) == ink) {
                ++pixels;
                column = true;
            }
        cells += column && !previous;
        previous = column;
    }
    std::printf("MARK_PIXELS %d CELLS %d\n", pixels, cells);
    return 0;
}
