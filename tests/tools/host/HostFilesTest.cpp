// The files the demo host names (script, dump, capture, recording), planned
// before any is touched: one file named twice is refused and nothing is
// emptied; a start that fails after the files were made says only why.
#include "support/HostProcess.h"
#include "support/LoopbackListener.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case names one file twice (another spelling, a link, a hard link,
// standard output); the host says which, in one line, exits 1, and every
// file is as it was, nothing added beside it.
TEST(HostFilePlan, AFileNamedTwiceIsRefusedBeforeAnyFileIsTouched)
{
    TempDir dir;
    const std::string script = dir.file("s.script").string(), data = dir.file("x").string();
    const std::string scriptText = "send \"ok\"\n", dataText = "precious";
    std::ofstream(script) << scriptText;
    std::ofstream(data) << dataText;
    fs::create_symlink(data, dir.file("link"));
    fs::create_hard_link(script, dir.file("hard"));
    const std::string link = dir.file("link").string(), hard = dir.file("hard").string();
    const std::string host = testpaths::bin("quorbelin-host");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--script", script, "--dump", script}, "--dump needs a file of its own: " + script + " is also the script (--script)"},
        {{"--script", script, "--pcap", hard}, "--pcap needs a file of its own: " + hard + " is also the script (--script)"},
        {{"--proxy", "127.0.0.1:1", "--record", data, "--dump", dir.path().string() + "/./x"},
         "--record needs a file of its own: " + data + " is also the dump (--dump)"},
        {{"--dump", data, "--pcap", link}, "--pcap needs a file of its own: " + link + " is also the dump (--dump)"},
        {{"--dump", link, "--pcap", data}, "--pcap needs a file of its own: " + data + " is also the dump (--dump)"},
    };
    const auto before = entries(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> argv = {host, "--port", "0", "--lifetime-s", "2"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        EXPECT_EQ(runProgram(argv, output, 20), 1) << output;
        EXPECT_EQ(output, "quorbelin-host: " + c.said + "\n");
        EXPECT_EQ(testfiles::read(script), scriptText);
        EXPECT_EQ(testfiles::read(data), dataText);
        EXPECT_EQ(entries(dir.path()), before);
    }

    // Standard output is a file too when it is one: the dump to it and a
    // capture into the same file.
    std::string output;
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "exec \"$0\" --port 0 --lifetime-s 2 --dump - --pcap \"$1\" >>\"$1\"", host,
                          data},
                         output, 20),
              1)
        << output;
    EXPECT_EQ(output, "quorbelin-host: --pcap needs a file of its own: " + data +
                          " is also standard output, where the dump goes (--dump -)\n");
    EXPECT_EQ(testfiles::read(data), dataText);
}

// A name ending in "/" names a folder, as for the kernel: no file is made
// under the last name.
TEST(HostFilePlan, ANameEndingInASlashIsNoFileToMake)
{
    TempDir dir;
    for (const char *option : {"--dump", "--pcap"}) {
        const std::string named = dir.path().string() + "/new/";
        std::string output;
        EXPECT_EQ(runProgram({testpaths::bin("quorbelin-host"), "--port", "0", "--lifetime-s", "2", option, named}, output,
                             20),
                  1)
            << output;
        EXPECT_EQ(output, "quorbelin-host: " + named + ": Is a directory\n");
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// The port is taken: the files were made, and the host says why it cannot
// start and nothing else (nothing was left to write to them).
TEST(HostFilePlan, AStartThatFailsAfterTheFilesWereMadeSaysOnlyWhy)
{
    TempDir dir;
    int port = 0;
    const int taken = listenOnLoopback(port);
    std::string output;
    const int status = runProgram({testpaths::bin("quorbelin-host"), "--bind", "127.0.0.1", "--port", std::to_string(port),
                                   "--lifetime-s", "2", "--dump", dir.file("wire.txt").string(), "--pcap",
                                   dir.file("wire.pcap").string()},
                                  output, 20);
    ::close(taken);
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(output, "quorbelin-host: Address already in use\n");
}

} // namespace
