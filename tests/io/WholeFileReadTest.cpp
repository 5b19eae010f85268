// The one whole-file read: what it reads, what it refuses without reading or
// waiting, and how it goes on after interrupted and short reads.
#include "FileCallFaults.h"
#include "platform/io/FileReplacement.h"
#include "platform/io/WholeFileRead.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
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

// A file that reports less than it holds (those in /proc report 0): read
// whole with any cap, SIZE_MAX included, refused once its content passes
// the cap, and held in what it holds, not in what the cap would allow.
TEST_F(WholeFileReadTest, AFileThatReportsLessThanItHoldsIsReadWithinTheCap)
{
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    const auto whole = io::readFile("/proc/self/status", SIZE_MAX);
    ASSERT_EQ(whole.status, Status::Read) << whole.why();
    EXPECT_EQ(whole.bytes.rfind("Name:\t", 0), 0u) << whole.bytes;
    EXPECT_EQ(whole.bytes.back(), '\n');

    const auto capped = io::readFile("/proc/self/status", 64);
    EXPECT_EQ(capped.status, Status::TooLarge);
    EXPECT_TRUE(capped.bytes.empty());

    const PeakMemory peak;
    const auto roomy = io::readFile("/proc/self/status", std::size_t(1) << 30);
    EXPECT_EQ(roomy.status, Status::Read) << roomy.why();
    EXPECT_LT(peak.aboveStartKb(), 8 * 1024) << "a gibibyte's cap took its memory";
}

// A file that grows while it is read is TooLarge once the read passes the
// cap, and what is held meanwhile stays within a few times the cap (the
// buffer and, for a moment, its copy as it grows; under AddressSanitizer
// also the freed buffers it keeps a while), not the file's 64 MiB.
TEST_F(WholeFileReadTest, AFileThatGrowsWhileReadIsTooLargeOnceItPassesTheCap)
{
    writeFile(dir.file("growing"), std::string(1024, 'x'));
    const std::size_t cap = 8 << 20;
    filecallfaults::watch(dir.path());
    filecallfaults::growOnRead(1 << 20, 64 << 20);
    const PeakMemory peak;
    const auto result = io::readFile(dir.file("growing").string(), cap);
    const long peakKb = peak.aboveStartKb();
    filecallfaults::disarm();
    EXPECT_EQ(result.status, Status::TooLarge) << fs::file_size(dir.file("growing"));
    EXPECT_LT(peakKb, long(4 * cap / 1024)) << "held more than the cap allows";
    EXPECT_LT(fs::file_size(dir.file("growing")), std::uintmax_t(64) << 20) << "read on past the cap";
}

// A path that ends in "/" names a folder, as for the kernel: a file there
// is ENOTDIR, and nothing is read or made.
TEST_F(WholeFileReadTest, APathEndingInASlashNamesAFolder)
{
    writeFile(dir.file("f"), "text");
    fs::create_directory(dir.file("folder"));
    fs::create_symlink(dir.file("f"), dir.file("link"));
    const std::pair<std::string, std::pair<Status, int>> cases[] = {
        {"f/", {Status::Failed, ENOTDIR}},
        {"f/.", {Status::Failed, ENOTDIR}},
        {"link/", {Status::Failed, ENOTDIR}},
        {"folder/", {Status::NotRegular, 0}},
        {"absent/", {Status::Missing, ENOENT}},
    };
    for (const auto &[name, expected] : cases) {
        const auto result = io::readFile(dir.path().string() + "/" + name, 64);
        EXPECT_EQ(result.status, expected.first) << name;
        EXPECT_EQ(result.error, expected.second) << name;
    }
    const io::FileReplacement fresh(dir.path().string() + "/new/");
    EXPECT_EQ(fresh.failure().error, EISDIR);
    const io::FileReplacement file(dir.path().string() + "/f/");
    EXPECT_EQ(file.failure().error, ENOTDIR);
    EXPECT_FALSE(fs::exists(dir.file("new")));
    EXPECT_EQ(io::readFile(dir.file("f").string(), 64).bytes, "text");
}

// A working folder deeper than any buffer for its name (more than 4096
// bytes of path): relative paths are walked from its descriptor, up and
// down, for reading and replacing.
TEST_F(WholeFileReadTest, RelativePathsWorkFromAWorkingFolderDeeperThanAnyPathBuffer)
{
    const std::string part(200, 'd');
    constexpr int depth = 25; // 25 * 201 bytes
    std::vector<int> folders = {::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(folders.back(), part.c_str(), 0700), 0);
        folders.push_back(::openat(folders.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const auto put = [](int folder, const char *name, const std::string &bytes) {
        const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    };
    put(folders.back(), "here", "deep");
    put(folders[depth - 1], "above", "one up");
    const auto previous = fs::current_path();
    ASSERT_EQ(::fchdir(folders.back()), 0);
    const auto here = io::readFile("here", 64);
    const auto above = io::readFile("../above", 64);
    const auto written = io::FileReplacement("made").replace("new");
    const auto made = io::readFile("./made", 64);
    fs::current_path(previous);

    EXPECT_EQ(here.bytes, "deep") << here.why();
    EXPECT_EQ(above.bytes, "one up") << above.why();
    EXPECT_TRUE(written) << written.why();
    EXPECT_EQ(made.bytes, "new") << made.why();
    // Cleared from the bottom up: the tree is too deep for a path.
    for (int i = depth; i > 0; --i) {
        for (const char *name : {"here", "above", "made"})
            ::unlinkat(folders[i], name, 0);
        ::unlinkat(folders[i - 1], part.c_str(), AT_REMOVEDIR);
        ::close(folders[i]);
    }
    ::close(folders[0]);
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
