// quorbelin-call started with standard descriptors closed: what it prints
// goes nowhere, and never to the host it talks to.
#include "support/ClosedDescriptors.h"
#include "support/HostProcess.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "tools/common/ToolRuns.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// The bytes a wire dump shows the host received, from its hex columns.
std::string receivedBytes(const std::string &dump)
{
    std::istringstream lines(dump);
    std::string line, bytes;
    bool receiving = false;
    while (std::getline(lines, line)) {
        if (line.size() > 8 && line.find_first_not_of("0123456789abcdef") == 8 && line[8] == ' ') {
            if (!receiving)
                continue;
            const std::string hex = line.substr(9, line.find("  |") - 9);
            std::istringstream pairs(hex);
            std::string pair;
            while (pairs >> pair)
                bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
            continue;
        }
        receiving = line.find(" received ") != std::string::npos;
    }
    return bytes;
}

// Closed standard output stays closed to the program (writes to it fail):
// it says on standard error that its results cannot be written and stops
// with exit status 2, as for a full disk, before its first call, so the
// object never acts and its results never travel on its connection (its
// socket would have been descriptor 1).
TEST(CallDescriptors, ItsResultsNeverReachTheHostWhenStandardOutputIsClosed)
{
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TempDir dir;
    const auto errors = dir.file("stderr.txt");
    const std::vector<std::vector<int>> closedSets = {{1}, {0, 1}, {0, 1, 2}};
    for (const auto &closed : closedSets) {
        SCOPED_TRACE(closed.size());
        const auto dump = dir.file("wire" + std::to_string(closed.size()) + ".txt");
        HostProcess host({"--dump", dump.string()});
        const pid_t call = closeddescriptors::start(
            {testpaths::bin("quorbelin-call"), "Quorbelin.Client",
             "Connect(\"127.0.0.1\", " + std::to_string(host.port()) + ")", "WriteString(\"x\")", "ReadString()",
             "Disconnect()"},
            closed, errors.string());
        EXPECT_EQ(closeddescriptors::wait(call, std::chrono::seconds(60)), 2);
        EXPECT_EQ(host.stop(), 0); // the dump is whole once the host has ended
        EXPECT_EQ(receivedBytes(toolruns::readFile(dump)), "") << toolruns::readFile(dump);
        EXPECT_EQ(toolruns::readFile(dump).find(" connected from "), std::string::npos) << toolruns::readFile(dump);
        if (closed.size() < 3) {
            EXPECT_EQ(toolruns::readFile(errors),
                      "quorbelin-call: the results cannot be written to standard output: Bad file descriptor\n");
        }
    }
}

} // namespace
