// One run of the settings store in a process of its own, for tests that need
// another user, a file-size limit or a kill:
//   qbtest_settings_probe DIR|- [KEY VALUE] [--pad BYTES]
// loads DIR/test.ini ("-": the folder the program would choose), prints
// "path=..." and "readonly=0|1", writes MainForm/KEY=VALUE and, with --pad,
// a section "Pad" of that many bytes, prints "saving" and ends, which
// writes the file. A file that cannot be read prints "error=..." and
// exits with 3.
#include "settings/AppIniFileStorage.h"
#include "settings/SettingsError.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString directory = std::strcmp(argv[1], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[1]);
    qsizetype pad = 0;
    QStringList rest;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pad") == 0 && i + 1 < argc)
            pad = std::atoll(argv[++i]);
        else
            rest << QString::fromLocal8Bit(argv[i]);
    }
    AppIniFileStorage storage(directory);
    try {
        storage.setFileName("test.ini");
    } catch (const SettingsError &e) {
        std::printf("error=%s\n", e.what());
        std::fflush(stdout);
        return 3;
    }
    std::printf("path=%s\nreadonly=%d\n", qPrintable(storage.fullPath()), storage.isReadOnly() ? 1 : 0);
    if (rest.size() >= 2)
        storage.writeString("MainForm", rest[0].toLatin1(), rest[1]);
    if (pad > 0)
        storage.writeString("Pad", "x", QString(pad, u'x'));
    std::printf("saving\n");
    std::fflush(stdout);
    return 0;
}
