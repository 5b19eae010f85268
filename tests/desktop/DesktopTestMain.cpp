// Runs the start-up tests in-process on Qt's offscreen platform, as a user
// whose locale is English whatever the machine's.
#include "platform/process/ThreadSettling.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    settleThreadsAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        qunsetenv(name);
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
