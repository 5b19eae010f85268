// The one whole-file replacement: each of its promises, on real files, with
// interrupted, short and failing calls injected where a promise is about
// them. Runs as root; "nobody" stands for another user.
#include "FileCallFaults.h"
#include "platform/io/FileReplacement.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Status = io::FileReplacement::Status;

void writeFile(const fs::path &path, const std::string &bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<missing>";
}

struct stat statOf(const fs::path &path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::vector<std::string> entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uid_t nobody() { return ::getpwnam("nobody")->pw_uid; }
gid_t nogroup() { return ::getgrnam("nogroup")->gr_gid; }

std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

io::FileReplacement::Result replace(const fs::path &path, const std::string &bytes,
                                    io::FileReplacement::Options options = {})
{
    const io::FileReplacement replacement(path.string(), options);
    return replacement.replace(bytes);
}

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make files of another owner";
    }
    void TearDown() override { filecallfaults::disarm(); }
    fs::path file() const { return dir.file("data"); }

    TempDir dir;
};

// The new text is on disk before it takes the old one's place, and the
// folder entry after.
TEST_F(FileReplacementTest, TheTemporaryFileIsFlushedBeforeTheRenameAndTheFolderAfter)
{
    writeFile(file(), "old");
    filecallfaults::watch(dir.path());
    ASSERT_TRUE(replace(file(), "new"));
    const auto log = filecallfaults::log();
    const auto renamed = std::find_if(log.begin(), log.end(), [](const std::string &c) { return c.rfind("rename ", 0) == 0; });
    ASSERT_NE(renamed, log.end()) << "no rename";
    std::istringstream words(*renamed);
    std::string verb, temporary, target;
    words >> verb >> temporary >> target;
    EXPECT_EQ(target, "data");
    EXPECT_EQ(temporary.rfind(std::string("data") + io::FileReplacement::temporaryInfix, 0), 0u) << temporary;
    EXPECT_NE(std::find(log.begin(), renamed, "fsync " + temporary), renamed) << "the new text was not flushed before the rename";
    EXPECT_NE(std::find(renamed, log.end(), "fsync ."), log.end()) << "the folder was not flushed after the rename";
    EXPECT_EQ(readFile(file()), "new");
}

// A write that is interrupted or takes part of the bytes is continued where
// it stopped, never from the start again.
TEST_F(FileReplacementTest, InterruptedAndShortWritesContinueWhereTheyStopped)
{
    const std::string bytes = patterned(100'000);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "by rename");
        writeFile(file(), "old");
        if (inPlace) {
            ASSERT_EQ(::chown(file().c_str(), nobody(), static_cast<gid_t>(-1)), 0);
        }
        filecallfaults::watch(dir.path());
        filecallfaults::shortenWrites(4093);
        ASSERT_TRUE(replace(file(), bytes));
        const auto log = filecallfaults::log();
        EXPECT_GT(std::count_if(log.begin(), log.end(), [](const std::string &c) { return c.rfind("write ", 0) == 0; }),
                  2 * 24);
        filecallfaults::disarm();
        EXPECT_TRUE(readFile(file()) == bytes);
        EXPECT_EQ(statOf(file()).st_uid, inPlace ? nobody() : 0u);
        fs::remove(file());
    }
}

// A replaced file keeps its mode, owner and group.
TEST_F(FileReplacementTest, AReplacedFileKeepsItsModeAndGroup)
{
    for (const mode_t mode : {0640, 0604, 0600}) {
        SCOPED_TRACE(mode);
        writeFile(file(), "old", mode);
        ASSERT_EQ(::chown(file().c_str(), 0, nogroup()), 0);
        const ino_t before = statOf(file()).st_ino;
        ASSERT_TRUE(replace(file(), "new"));
        const struct stat st = statOf(file());
        EXPECT_NE(st.st_ino, before) << "written in place";
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, nogroup());
        EXPECT_EQ(readFile(file()), "new");
    }
}

// A new file gets what the umask makes of 0666, as any program's new file,
// or exactly the mode the caller asks for.
TEST_F(FileReplacementTest, ANewFileTakesTheUmaskOrTheModeAskedFor)
{
    struct Case {
        mode_t umask;
        std::optional<mode_t> asked;
        mode_t expected;
    };
    for (const Case c : {Case {022, {}, 0644}, Case {077, {}, 0600}, Case {002, {}, 0664}, Case {0277, 0600, 0600},
                         Case {0, 0600, 0600}, Case {077, 0644, 0644}}) {
        SCOPED_TRACE(c.umask);
        io::FileReplacement::Options options;
        options.newFileMode = c.asked;
        const mode_t old = ::umask(c.umask);
        const auto result = replace(file(), "new", options);
        ::umask(old);
        ASSERT_TRUE(result) << result.why();
        EXPECT_EQ(statOf(file()).st_mode & 07777, c.expected);
        fs::remove(file());
    }
}

// Another user's file is written in place, keeping its owner; when a write
// there fails (a full disk where room cannot be taken first), the old bytes
// go back before the failure is reported.
TEST_F(FileReplacementTest, AFailedWriteInPlacePutsTheOldBytesBack)
{
    const std::string old = "[MainForm]\r\nHost=old.example\r\n" + patterned(5000);
    writeFile(file(), old, 0640);
    ASSERT_EQ(::chown(file().c_str(), nobody(), nogroup()), 0);
    const ino_t inode = statOf(file()).st_ino;
    filecallfaults::watch(dir.path());
    filecallfaults::failFallocate(EOPNOTSUPP);
    filecallfaults::failWriteAfter(4057, ENOSPC);
    const auto result = replace(file(), "[MainForm]\r\nHost=new.example\r\n" + patterned(6000));
    filecallfaults::disarm();
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_TRUE(result.oldKept);
    EXPECT_TRUE(readFile(file()) == old) << readFile(file()).substr(0, 40);
    EXPECT_EQ(statOf(file()).st_ino, inode);
    EXPECT_EQ(statOf(file()).st_uid, nobody());
}

// A rename that fails leaves the old file and no temporary one.
TEST_F(FileReplacementTest, AFailedRenameLeavesTheOldFileAndNoTemporary)
{
    writeFile(file(), "old");
    filecallfaults::watch(dir.path());
    filecallfaults::failRename(EIO);
    const auto result = replace(file(), "new");
    filecallfaults::disarm();
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_EQ(result.error, EIO);
    EXPECT_EQ(readFile(file()), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string> {"data"});
}

// Temporary files of its naming that a killed writer left are removed under
// the folder's lock; nothing else is, and nothing while another writer
// holds the folder, which makes the replacement wait and then give up.
TEST_F(FileReplacementTest, StaleTemporariesAreSweptUnderTheLockAndALiveWriterIsWaitedFor)
{
    writeFile(file(), "old");
    const std::string stale = std::string("data") + io::FileReplacement::temporaryInfix + "a1B2c3";
    const std::vector<std::string> kept = {"data.saving-a1B2c", "data.saving-a1B2c3d", "other.saving-a1B2c3", "data.bak"};
    for (const auto &name : kept)
        writeFile(dir.file(name), "keep");
    writeFile(dir.file(stale), "stale");

    const int holder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0) << "another writer at work";
    io::FileReplacement::Options options;
    options.lockWait = std::chrono::milliseconds(50);
    const auto busy = replace(file(), "new", options);
    EXPECT_EQ(busy.status, Status::Busy);
    io::FileReplacement::removeStaleTemporaries(file().string());
    EXPECT_TRUE(fs::exists(dir.file(stale)));
    EXPECT_EQ(readFile(file()), "old");

    // The lock is waited for, not just tried.
    auto waiting = std::async(std::launch::async, [&] { return replace(file(), "new"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ::close(holder);
    EXPECT_TRUE(waiting.get());

    std::vector<std::string> expected = kept;
    expected.push_back("data");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path()), expected);
}

// A file reached through links is replaced where it is, through its own
// folder, which is the one locked; the links stay.
TEST_F(FileReplacementTest, AFileBehindLinksIsReplacedInItsOwnFolderWhichIsTheOneLocked)
{
    fs::create_directories(dir.file("real"));
    writeFile(dir.file("real") / "target", "old", 0640);
    fs::create_directory_symlink(dir.file("real"), dir.file("folderLink"));
    fs::create_symlink(dir.path() / "folderLink" / "target", file());
    for (const auto &lockedFolder : {dir.path(), dir.file("real")}) {
        const int holder = ::open(lockedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        io::FileReplacement::Options options;
        options.lockWait = std::chrono::milliseconds(50);
        const auto result = replace(file(), "new", options);
        EXPECT_EQ(result.status, lockedFolder == dir.path() ? Status::Written : Status::Busy) << lockedFolder;
        ::close(holder);
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(dir.file("real") / "target"), "new");
    EXPECT_EQ(statOf(dir.file("real") / "target").st_mode & 07777, 0640u);
    EXPECT_EQ(io::FileReplacement(file().string()).path(), (dir.file("real") / "target").string());
}

// In a sticky folder others may write, another user's link is not followed
// (nothing is written anywhere); a link that leads to nothing is replaced
// itself, and nothing is made where it points.
TEST_F(FileReplacementTest, AnotherUsersLinkInASharedFolderIsRefusedADanglingLinkIsReplaced)
{
    const fs::path shared = dir.file("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    writeFile(dir.file("victim"), "precious", 0600);
    fs::create_symlink(dir.file("victim"), shared / "planted");
    ASSERT_EQ(::lchown((shared / "planted").c_str(), nobody(), static_cast<gid_t>(-1)), 0);
    const auto refused = replace(shared / "planted", "settings");
    EXPECT_EQ(refused.status, Status::Refused);
    EXPECT_NE(refused.why().find("planted"), std::string::npos) << refused.why();
    EXPECT_EQ(readFile(dir.file("victim")), "precious");
    EXPECT_EQ(entries(shared), std::vector<std::string> {"planted"});

    fs::create_directory(dir.file("elsewhere"));
    fs::create_symlink(dir.file("elsewhere") / "nothing", file());
    ASSERT_TRUE(replace(file(), "new"));
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(file()), "new");
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

// What may not be written is left as it is: a file without write
// permission, and anything that is not a regular file (a FIFO is not even
// opened).
TEST_F(FileReplacementTest, WhatMayNotBeWrittenIsLeftAlone)
{
    writeFile(file(), "old", 0444);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
    fs::create_directory(dir.file("folder"));
    for (const auto &path : {file(), dir.file("fifo"), dir.file("folder")}) {
        auto outcome = std::async(std::launch::async, [&] { return replace(path, "new"); });
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK));
            ADD_FAILURE() << path << ": blocked";
        }
        EXPECT_EQ(outcome.get().status, Status::LeftAlone) << path;
    }
    EXPECT_EQ(readFile(file()), "old");
    EXPECT_EQ(statOf(file()).st_mode & 07777, 0444u);
    EXPECT_TRUE(io::FileReplacement(file().string()).isWriteProtected());
}

// Folders missing on the way are made with exactly the mode asked, each
// only after the folder above passed the rules: a refused folder gets
// nothing made in it.
TEST_F(FileReplacementTest, MissingFoldersAreMadeOnlyBelowFoldersTheRulesAccept)
{
    class NoGroupWriteUnlessSticky : public io::PathRules {
    public:
        std::string folderProblem(const std::string &where, int, const struct stat &st) const override
        {
            const bool sticky = st.st_mode & S_ISVTX; // as /tmp
            return (st.st_mode & S_IWGRP) && !sticky ? where + " refused" : std::string();
        }
    } rules;
    io::FileReplacement::Options options;
    options.rules = &rules;
    options.makeFolders = 0700;
    options.newFileMode = 0600;
    const mode_t old = ::umask(0277);
    const auto made = replace(dir.file("a") / "b" / "data", "new", options);
    ::umask(old);
    ASSERT_TRUE(made) << made.why();
    EXPECT_EQ(statOf(dir.file("a")).st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(dir.file("a") / "b").st_mode & 07777, 0700u);
    EXPECT_EQ(statOf(dir.file("a") / "b" / "data").st_mode & 07777, 0600u);

    fs::create_directory(dir.file("open"));
    ::chmod(dir.file("open").c_str(), 0770);
    const auto refused = replace(dir.file("open") / "x" / "data", "new", options);
    EXPECT_EQ(refused.status, Status::Refused);
    EXPECT_EQ(refused.why(), dir.file("open").string() + " refused");
    EXPECT_TRUE(fs::is_empty(dir.file("open")));
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A folder that cannot be listed (no memory for it, say) costs no
// descriptor: the sweep, at the start and in a replacement, gives back what
// it took.
TEST_F(FileReplacementTest, AFolderThatCannotBeListedLeaksNoDescriptor)
{
    writeFile(file(), "old");
    filecallfaults::watch(dir.path());
    filecallfaults::failListing(ENOMEM);
    const std::size_t before = openDescriptors();
    io::FileReplacement::removeStaleTemporaries(file().string());
    EXPECT_TRUE(replace(file(), "new"));
    EXPECT_EQ(openDescriptors(), before);
    const auto log = filecallfaults::log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "fdopendir ."), 2) << "the folder was not listed";
}

// Two or more replacements in one folder from one process, of one file or
// of others: none waits for the other (the folder's lock is the process's
// already), each writes whole, the last one written wins. The folder stays
// locked against every other holder until the last of them goes, and a
// later one removes no temporary file (one may be a live sibling's).
TEST_F(FileReplacementTest, ReplacementsInOneFolderFromOneProcessShareItsLock)
{
    writeFile(file(), "old");
    io::FileReplacement::Options options;
    options.lockWait = std::chrono::milliseconds(200);
    const auto othersMayLock = [&] {
        const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool locked = ::flock(other, LOCK_EX | LOCK_NB) == 0;
        ::close(other);
        return locked;
    };
    const std::string sibling = std::string("data") + io::FileReplacement::temporaryInfix + "a1B2c3";
    auto first = std::make_unique<io::FileReplacement>(file().string(), options);
    ASSERT_TRUE(first->isReady()) << first->failure().why();
    writeFile(dir.file(sibling), "a live writer's");
    {
        const io::FileReplacement second(dir.file("other").string(), options);
        const io::FileReplacement third(file().string(), options);
        ASSERT_TRUE(second.isReady()) << second.failure().why();
        ASSERT_TRUE(third.isReady()) << third.failure().why();
        EXPECT_TRUE(first->replace("one"));
        EXPECT_TRUE(second.replace("two"));
        EXPECT_TRUE(third.replace("three"));
        first.reset();
        EXPECT_FALSE(othersMayLock()) << "the lock went with the first replacement";
        EXPECT_TRUE(third.replace("four"));
    }
    EXPECT_TRUE(othersMayLock());
    EXPECT_EQ(readFile(file()), "four");
    EXPECT_EQ(readFile(dir.file("other")), "two");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string> {"data", sibling, "other"}));
    // Alone again, a replacement removes what a writer left.
    EXPECT_TRUE(replace(file(), "five"));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string> {"data", "other"}));
}

// The temporary file is made with O_EXCL: whatever already stands at the
// name drawn (a file planted there, a hard link to another file, a link to
// one) is never opened, let alone written; another name is drawn. The
// random bytes behind the name are planted so that the first one drawn is
// the planted name.
TEST_F(FileReplacementTest, WhatStandsAtTheTemporarysNameIsNeverWrittenThrough)
{
    const std::string planted = std::string("data") + io::FileReplacement::temporaryInfix + "ABCDEF";
    const std::string drawn = {0, 1, 2, 3, 4, 5}; // "ABCDEF" in the names' alphabet
    const std::vector<std::pair<const char *, std::function<void()>>> plants = {
        {"a hard link", [&] { fs::create_hard_link(dir.file("victim"), dir.file(planted)); }},
        {"a link", [&] { fs::create_symlink(dir.file("victim"), dir.file(planted)); }},
        {"another user's file", [&] {
             writeFile(dir.file(planted), "theirs", 0666);
             ASSERT_EQ(::chown(dir.file(planted).c_str(), nobody(), nogroup()), 0);
         }},
    };
    for (const auto &[what, plant] : plants) {
        for (const bool fresh : {false, true}) {
            SCOPED_TRACE(std::string(what) + (fresh ? ", a fresh file" : ", a replacement"));
            writeFile(file(), "old");
            writeFile(dir.file("victim"), "precious", 0666);
            const io::FileReplacement replacement(file().string()); // sweeps its own naming: planted after
            plant();
            const std::string before = readFile(dir.file(planted));
            filecallfaults::plantRandom(drawn);
            io::FileDescriptor made;
            const auto result = fresh ? replacement.createFresh(made) : replacement.replace("new");
            filecallfaults::disarm();
            ASSERT_TRUE(result) << result.why();
            EXPECT_EQ(readFile(file()), fresh ? "" : "new");
            EXPECT_EQ(readFile(dir.file("victim")), "precious");
            EXPECT_EQ(readFile(dir.file(planted)), before);
            EXPECT_EQ(entries(dir.path()), (std::vector<std::string> {"data", planted, "victim"}));
            fs::remove(dir.file(planted));
        }
    }
}

} // namespace
