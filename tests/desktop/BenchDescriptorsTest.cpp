// The bench started with its standard descriptors 0, 1 and 2 closed: it
// opens /dev/null on them before anything else, runs, and ends on SIGTERM
// as the operator's close would, its settings file written whole.
#include "support/ClosedDescriptors.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the process has loaded the client component: by
// then it has read its settings and set up its ending by signal.
bool componentLoaded(pid_t pid)
{
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (testfiles::read(maps).find("/Quorbelin.so") != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(BenchDescriptors, ClosedStandardDescriptorsBecomeDevNull)
{
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TempDir dir; // the bench keeps its settings beside a copy of its own
    const auto bench = dir.file("quorbelin-test");
    std::filesystem::copy_file(testpaths::bin("quorbelin-test"), bench);
    const pid_t pid = closeddescriptors::start({bench.string()}, {0, 1, 2});
    ASSERT_TRUE(componentLoaded(pid));
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(closeddescriptors::descriptorTarget(pid, fd, 0s), "/dev/null") << fd;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(closeddescriptors::wait(pid, 30s), 0);
    const std::string settings = testfiles::read(dir.file("test.ini"));
    EXPECT_EQ(settings.rfind("[MainForm]\r\n", 0), 0u) << settings;
    EXPECT_EQ(settings.size() - settings.rfind("\r\n\r\n"), 4u) << settings;
}

} // namespace
