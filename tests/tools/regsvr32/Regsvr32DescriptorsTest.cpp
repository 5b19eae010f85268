// regsvr32 started with standard descriptors closed: it registers as it
// would otherwise, and nothing it says lands in the registry it writes.
#include "support/ClosedDescriptors.h"
#include "support/ScopedRegistry.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Regsvr32Descriptors, RegistersWithItsStandardDescriptorsClosed)
{
    const std::string module = std::filesystem::canonical(testpaths::bin("Quorbelin.so")).string();
    for (const auto &closed : std::vector<std::vector<int>> {{1}, {1, 2}, {0, 1, 2}}) {
        SCOPED_TRACE(closed.size());
        ScopedRegistry registry;
        const pid_t pid = closeddescriptors::start({testpaths::bin("regsvr32"), module}, closed);
        EXPECT_EQ(closeddescriptors::wait(pid, 30s), 0);
        EXPECT_EQ(testfiles::read(registry.file()), "Quorbelin.Client=" + module + "\n");
        // And removes it again: the message it gives goes nowhere.
        const pid_t removal = closeddescriptors::start({testpaths::bin("regsvr32"), "/u", module}, closed);
        EXPECT_EQ(closeddescriptors::wait(removal, 30s), 0);
        EXPECT_EQ(testfiles::read(registry.file()), "");
    }
}

} // namespace
