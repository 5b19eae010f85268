// Runs the start-up tests in-process on Qt's offscreen platform, as a user
// whose locale is English (set by the test's environment).
#include "platform/process/ThreadSettling.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    settleThreadsAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
