// Floors for start-up timing: a Qt program that shows one window and ends as
// soon as it is up. Empty, or (with a command-line argument) holding one line
// of text, which makes the toolkit load its font system as the bench must.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(792, 573);
    if (argc > 1)
        (new QLabel(QStringLiteral("Текст"), &window))->move(5, 5);
    window.show();
    QTimer::singleShot(0, [] { std::_Exit(0); });
    return QApplication::exec();
}
