// The one whole-file read: what it reads, what it refuses without reading or
// waiting, and how it goes on after interrupted and short reads.
#include "FileCallFaults.h"
#include "platform/io/WholeFileRead.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Status = io::ReadResult::Status;

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uid_t nobody()
{
    const passwd *user = ::getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

class WholeFileReadTest : public ::testing::Test {
protected:
    void TearDown() override { filecallfaults::disarm(); }
    // Reads on a thread of its own, so that a read that blocks fails the
    // test instead of hanging it; unblock() lets such a read go.
    io::ReadResult readWithoutWaiting(const fs::path &path, std::size_t cap, const std::function<void()> &unblock)
    {
        auto outcome = std::async(std::launch::async, [&] { return io::readFile(path.string(), cap); });
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            unblock();
            ADD_FAILURE() << path << ": the read blocked";
        }
        return outcome.get();
    }

    TempDir dir;
};

TEST_F(WholeFileReadTest, ARegularFileUpToTheCapIsReadWholeOneByteMoreIsTooLarge)
{
    const std::size_t cap = 200 * 1024; // more than one read's worth
    for (const std::size_t size : {std::size_t(0), std::size_t(1), cap - 1, cap, cap + 1, 3 * cap}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        writeFile(dir.file("f"), bytes);
        const auto result = io::readFile(dir.file("f").string(), cap);
        if (size <= cap) {
            ASSERT_EQ(result.status, Status::Read) << result.why();
            EXPECT_TRUE(result.bytes == bytes);
        } else {
            EXPECT_EQ(result.status, Status::TooLarge);
            EXPECT_TRUE(result.bytes.empty());
            EXPECT_EQ(result.why(), "файл больше 200 КиБ");
        }
    }
}

// The size is checked before a byte is read: a gibibyte that takes no disk
// costs nothing.
TEST_F(WholeFileReadTest, TheCapIsCheckedBeforeReading)
{
    writeFile(dir.file("big"), "x");
    ASSERT_EQ(::truncate(dir.file("big").c_str(), off_t(1) << 30), 0);
    filecallfaults::watch(dir.path());
    EXPECT_EQ(io::readFile(dir.file("big").string(), 1024 * 1024).status, Status::TooLarge);
    for (const auto &call : filecallfaults::log())
        EXPECT_NE(call.rfind("read ", 0), 0u) << call;
}

TEST_F(WholeFileReadTest, InterruptedAndShortReadsAreContinuedToTheEnd)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += std::to_string(i) + ',';
    writeFile(dir.file("f"), bytes);
    filecallfaults::watch(dir.path());
    filecallfaults::shortenReads(7);
    const auto result = io::readFile(dir.file("f").string(), 1024 * 1024);
    ASSERT_EQ(result.status, Status::Read) << result.why();
    EXPECT_TRUE(result.bytes == bytes);
    EXPECT_GT(filecallfaults::log().size(), bytes.size() / 7);
}

// Nothing but a regular file is opened: a FIFO without a writer, a device
// reached through a link, a folder, a socket are refused at once.
TEST_F(WholeFileReadTest, WhatIsNotARegularFileIsRefusedWithoutWaiting)
{
    const fs::path fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.file("zero"));
    fs::create_directory(dir.file("folder"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.file("socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    for (const auto &path : {fifo, dir.file("zero"), dir.file("folder"), dir.file("socket"), fs::path("/")}) {
        const auto result = readWithoutWaiting(path, 1024, [&] { ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); });
        EXPECT_EQ(result.status, Status::NotRegular) << path;
        EXPECT_EQ(result.why(), "это не обычный файл");
    }
    ::close(sock);
}

// Only "no such file" is Missing; any other failure says what it was.
TEST_F(WholeFileReadTest, FailuresKeepTheirKind)
{
    writeFile(dir.file("plain"), "x");
    fs::create_symlink(dir.file("loop"), dir.file("loop"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    const std::pair<fs::path, int> cases[] = {
        {dir.file("absent"), ENOENT},
        {dir.file("absent") / "deeper", ENOENT},
        {dir.file("dangling"), ENOENT},
        {dir.file("plain") / "x", ENOTDIR},
        {dir.file("loop"), ELOOP},
    };
    for (const auto &[path, error] : cases) {
        const auto result = io::readFile(path.string(), 1024);
        EXPECT_EQ(result.status, error == ENOENT ? Status::Missing : Status::Failed) << path;
        EXPECT_EQ(result.error, error) << path;
    }
}

// Links are followed wherever they are, relative ones from their own folder,
// but in a sticky folder others may write (as /tmp) only a link of this user
// or of the folder's owner: another user's link there is refused, as the
// kernel's protected_symlinks rule has it.
TEST_F(WholeFileReadTest, LinksAreFollowedButNotAnotherUsersInASharedFolder)
{
    fs::create_directories(dir.file("real") / "sub");
    writeFile(dir.file("real") / "sub" / "f", "text");
    fs::create_directory(dir.file("shared"));
    ::chmod(dir.file("shared").c_str(), 01777);
    const auto link = [&](const fs::path &at, const fs::path &target, uid_t owner) {
        fs::create_symlink(target, at);
        EXPECT_EQ(::lchown(at.c_str(), owner, static_cast<gid_t>(-1)), 0);
    };
    link(dir.file("real") / "up", "sub/../sub/f", 0);
    link(dir.file("shared") / "mine", dir.file("real") / "up", ::geteuid());
    link(dir.file("shared") / "theirs", dir.file("real") / "sub" / "f", nobody());
    link(dir.file("shared") / "chain", "theirs", ::geteuid());

    EXPECT_EQ(io::readFile((dir.file("real") / "up").string(), 64).bytes, "text");
    EXPECT_EQ(io::readFile((dir.file("real") / "sub" / ".." / "sub" / "f").string(), 64).bytes, "text");
    EXPECT_EQ(io::readFile((dir.file("shared") / "mine").string(), 64).bytes, "text");
    for (const char *name : {"theirs", "chain"}) {
        const auto refused = io::readFile((dir.file("shared") / name).string(), 64);
        EXPECT_EQ(refused.status, Status::Refused) << name;
        EXPECT_NE(refused.why().find((dir.file("shared") / "theirs").string()), std::string::npos) << refused.why();
    }

    // The folder's owner may link there for anyone.
    ASSERT_EQ(::chown(dir.file("shared").c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(io::readFile((dir.file("shared") / "theirs").string(), 64).bytes, "text");
}

TEST_F(WholeFileReadTest, ARelativePathIsReadFromTheWorkingFolder)
{
    writeFile(dir.file("f"), "here");
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    const auto result = io::readFile("f", 64);
    fs::current_path(previous);
    EXPECT_EQ(result.bytes, "here");
}

} // namespace
