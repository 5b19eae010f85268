// Loading a file into the send pane as hostile input: whatever the operator
// picks, the load ends at once, with a message naming the file, or with the
// file's text.
#include "commands/SendFile.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The message load() ends with, or "loaded".
std::string outcome(const fs::path &path, const fs::path &fifo)
{
    auto loading = std::async(std::launch::async, [&]() -> std::string {
        try {
            sendfile::load(QString::fromStdString(path.string()));
            return "loaded";
        } catch (const std::runtime_error &e) {
            return e.what();
        }
    });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets a blocked open go
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
        ADD_FAILURE() << path << ": the load blocked";
    }
    return loading.get();
}

TEST(SendFile, WhatIsNotARegularFileCannotBeReadAndNothingWaits)
{
    TempDir dir;
    const fs::path fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.file("zero"));
    fs::create_directory(dir.file("folder"));
    for (const auto &path : {fifo, dir.file("zero"), dir.file("folder"), fs::path("/dev/null")}) {
        const std::string said = outcome(path, fifo);
        EXPECT_EQ(said, "Не удается открыть файл \"" + path.string() + "\": это не обычный файл");
    }
}

TEST(SendFile, AFileLargerThanTheCapIsNotRead)
{
    TempDir dir;
    const fs::path big = dir.file("big");
    std::ofstream(big) << "x";
    fs::resize_file(big, sendfile::maxBytes + 1); // sparse: takes no room
    EXPECT_EQ(outcome(big, dir.file("none")),
              "Не удается открыть файл \"" + big.string() + "\": файл больше " +
                  std::to_string(sendfile::maxBytes / 1024) + " КиБ");
}

} // namespace
