// The settings file on disk: whose files are written and how, what a file
// that cannot be looked at means, file-size limits, kills during the save and
// the temporary files a save may leave. Real files throughout; another user
// is "nobody", run through setpriv.
#include "platform/system/SystemErrorText.h"
#include "settings/AppIniFileStorage.h"
#include "settings/SettingsError.h"
#include "platform/io/FileReplacement.h"
#include "SettingsProbeRun.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace settingsprobe;
namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make files of another owner";
    }
    fs::path ini() const { return dir.file("test.ini"); }
    std::string dirArg() const { return dir.path().string(); }
    // The directory is open to everybody; a world-writable one lets nobody
    // create files in it too.
    void openDirectory(bool worldWritable) const { ::chmod(dir.path().c_str(), worldWritable ? 0777 : 0755); }

    TempDir dir;
};

constexpr const char *before = "[MainForm]\r\nTcpPortSpin_Value=5\r\n\r\n";

// Root may write a file of nobody's: it is written in place, so it keeps
// its owner, mode and inode, also through a symbolic link.
TEST_F(SettingsFileTest, AnotherOwnersFileIsWrittenInPlaceKeepingOwnerAndMode)
{
    for (const bool throughLink : {false, true}) {
        const fs::path file = throughLink ? dir.file("real.ini") : ini();
        writeFile(file, before);
        ASSERT_EQ(::chown(file.c_str(), nobodyUid(), nogroupGid()), 0);
        ::chmod(file.c_str(), 0640);
        if (throughLink)
            fs::create_symlink(file, ini());
        const ino_t inode = statOf(file).st_ino;
        {
            AppIniFileStorage storage(QString::fromStdString(dirArg()));
            storage.setFileName("test.ini");
            EXPECT_FALSE(storage.isReadOnly());
            storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
            EXPECT_TRUE(storage.flush());
        }
        EXPECT_EQ(readFile(file), "[MainForm]\r\nTcpPortSpin_Value=6\r\n\r\n") << throughLink;
        const struct stat st = statOf(file);
        EXPECT_EQ(st.st_uid, nobodyUid()) << throughLink;
        EXPECT_EQ(st.st_gid, nogroupGid()) << throughLink;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << throughLink;
        EXPECT_EQ(st.st_ino, inode) << throughLink;
        EXPECT_EQ(fs::is_symlink(ini()), throughLink);
        fs::remove(ini());
        fs::remove(file);
    }
}

// Run as nobody: a file of root's that nobody may not write, directly or
// through a link, is left as it is without a word, even where nobody could
// create files beside it.
TEST_F(SettingsFileTest, AFileThisUserMayNotWriteIsLeftAlone)
{
    openDirectory(true);
    for (const bool throughLink : {false, true}) {
        const fs::path file = throughLink ? dir.file("real.ini") : ini();
        writeFile(file, before);
        ::chmod(file.c_str(), 0644);
        if (throughLink)
            fs::create_symlink(file, ini());
        const auto run = Probe::run(Probe::asNobody({Probe::program(), dirArg(), "IPAddrEdit_Text", "h"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("readonly=1\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << "nothing reported";
        EXPECT_EQ(readFile(file), before) << throughLink;
        EXPECT_EQ(statOf(file).st_uid, 0u) << throughLink;
        EXPECT_EQ(fs::is_symlink(ini()), throughLink);
        fs::remove(ini());
        fs::remove(file);
    }
}

// Run as nobody: nobody's own file is written whether or not nobody may
// write its directory (in place where it may not), with its mode kept.
TEST_F(SettingsFileTest, ThisUsersFileIsWrittenKeepingItsModeWhereverItStands)
{
    for (const bool worldWritable : {false, true}) {
        openDirectory(worldWritable);
        writeFile(ini(), before);
        ASSERT_EQ(::chown(ini().c_str(), nobodyUid(), nogroupGid()), 0);
        ::chmod(ini().c_str(), 0600);
        const auto run = Probe::run(Probe::asNobody({Probe::program(), dirArg(), "IPAddrEdit_Text", "h"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(ini()), "[MainForm]\r\nTcpPortSpin_Value=5\r\nIPAddrEdit_Text=h\r\n\r\n") << worldWritable;
        const struct stat st = statOf(ini());
        EXPECT_EQ(st.st_uid, nobodyUid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"test.ini"});
        fs::remove(ini());
    }
}

// Only "no such file" means there is none: a link that loops, a path
// through a file and a folder this user may not enter all mean a file that
// cannot be read, which stops the load and is never overwritten.
TEST_F(SettingsFileTest, AFileThatCannotBeLookedAtIsUnreadableNotAbsent)
{
    writeFile(dir.file("plain"), "x");
    fs::create_directory(dir.file("locked"));
    writeFile(dir.file("locked") / "test.ini", before);
    ::chmod(dir.file("locked").c_str(), 0700);
    for (const auto &[target, why] : std::vector<std::pair<fs::path, std::string>>{
             {ini(), systemerror::text(ELOOP)}, {dir.file("plain") / "x", systemerror::text(ENOTDIR)}}) {
        fs::create_symlink(target, ini());
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        try {
            storage.setFileName("test.ini");
            ADD_FAILURE() << why << ": loaded";
        } catch (const SettingsError &e) {
            EXPECT_NE(std::string(e.what()).find("test.ini"), std::string::npos) << e.what();
            EXPECT_NE(QByteArray(e.what()).toLower().indexOf(why), -1) << e.what();
        }
        EXPECT_FALSE(storage.flush());
        EXPECT_TRUE(fs::is_symlink(ini())) << why;
        fs::remove(ini());
    }
    openDirectory(true);
    fs::create_symlink(dir.file("locked") / "test.ini", ini());
    const auto run = Probe::run(Probe::asNobody({Probe::program(), dirArg(), "IPAddrEdit_Text", "h"}));
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("error=Не удается открыть файл"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(systemerror::text(EACCES)), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_EQ(readFile(dir.file("locked") / "test.ini"), before);
}

// A link that leads to no file reads as no file; at the end the file takes
// the link's place, and nothing is created where the link points.
TEST_F(SettingsFileTest, ALinkToNoFileIsReplacedNotFollowed)
{
    fs::create_directory(dir.file("elsewhere"));
    fs::create_symlink(dir.file("elsewhere") / "target.ini", ini());
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
        EXPECT_TRUE(storage.flush());
    }
    EXPECT_FALSE(fs::is_symlink(ini()));
    EXPECT_EQ(readFile(ini()), "[MainForm]\r\nTcpPortSpin_Value=6\r\n\r\n");
    EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

// A file-size limit below the new file's size fails the write without
// ending the program: one line on standard error, the old file whole, no
// temporary file left.
TEST_F(SettingsFileTest, AFileSizeLimitFailsTheWriteWithoutEndingTheProgram)
{
    const QByteArray old = "[MainForm]\r\nIPAddrEdit_Text=" + QByteArray(3000, 'o') + "\r\n\r\n";
    writeFile(ini(), old);
    const auto run = Probe::run(Probe::withFileSizeLimit(2, {Probe::program(), dirArg(), "--pad", "100000"}));
    EXPECT_EQ(run.status, 0) << "not ended by SIGXFSZ; " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(ini().string()), std::string::npos) << run.err;
    EXPECT_EQ(readFile(ini()), old);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"test.ini"});
}

// Killed during its save, again and again: the file is always the old text
// or the new one, whole, and after the next start no temporary file is left.
// The kills land within the time an undisturbed save takes.
TEST_F(SettingsFileTest, KilledDuringTheSaveTheFileStaysWholeAndTheNextStartLeavesNoLitter)
{
    const std::string pad = std::to_string(AppIniFileStorage::maxFileBytes - 4096); // as large as a settings file is read
    auto run = Probe::run({Probe::program(), dirArg(), "TcpPortSpin_Value", "0", "--pad", pad});
    ASSERT_EQ(run.status, 0) << run.err;
    const int saveMicroseconds = static_cast<int>(run.saving.count());
    const QByteArray first = readFile(ini());
    const auto textWith = [&](int port) {
        return QByteArray(first).replace("TcpPortSpin_Value=0\r\n", "TcpPortSpin_Value=" + QByteArray::number(port) + "\r\n");
    };
    std::mt19937 random(20240611);
    QByteArray current = first;
    int killed = 0;
    for (int i = 1; i <= 20; ++i) {
        const int delay = std::uniform_int_distribution<int>(0, saveMicroseconds)(random);
        run = Probe::run({Probe::program(), dirArg(), "TcpPortSpin_Value", std::to_string(i), "--pad", pad}, delay);
        const QByteArray now = readFile(ini());
        ASSERT_TRUE(now == current || now == textWith(i)) << "try " << i << ": the file is damaged";
        killed += run.status == 128 + SIGKILL;
        current = now;
    }
    RecordProperty("killed", killed);
    EXPECT_GE(killed, 1) << "no kill came during a save";
    run = Probe::run({Probe::program(), dirArg()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"test.ini"});
}

// Temporary files of our naming left by a writer that is gone are removed
// at the next start; nothing else is, and nothing at all while another
// writer holds the directory.
TEST_F(SettingsFileTest, TheStartRemovesStaleTemporariesButNoLiveWritersFile)
{
    writeFile(ini(), before);
    const std::string stale = std::string("test.ini") + io::FileReplacement::temporaryInfix + "a1B2c3";
    const std::vector<std::string> others = {"test.ini.saving-a1B2c", "test.ini.saving-a1B2c3d", "other.ini.saving-a1B2c3",
                                             "test.ini.bak"};
    for (const auto &name : others)
        writeFile(dir.file(name), "keep");
    fs::create_directory(dir.file("test.ini.saving-dir123"));
    writeFile(dir.file(stale), "stale");
    {
        const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(dirFd, LOCK_SH), 0) << "a writer at work";
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        EXPECT_TRUE(fs::exists(dir.file(stale)));
        ::close(dirFd);
    }
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"test.ini", "test.ini.saving-dir123"});
    std::sort(expected.begin(), expected.end());
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        EXPECT_EQ(entries(dir.path()), expected);
    }
    EXPECT_EQ(entries(dir.path()), expected) << "the save leaves nothing beside the file";
}

// Whatever stands there in place of a settings file, a start reads no more
// than the cap and never waits: a link to an endless device, a FIFO and a
// file of 191 MiB (whose document would cost gigabytes) cannot be read, and
// they are left as they are. The probe runs with a limited address space
// (where the sanitizers, which reserve much of it, allow).
TEST_F(SettingsFileTest, WhatIsNotASettingsFileCannotBeReadAndIsLeftAlone)
{
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *why;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ini()); }, "это не обычный файл"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini().c_str(), 0644), 0); }, "это не обычный файл"},
        {"191 MiB", [&] {
             writeFile(ini(), before);
             ASSERT_EQ(::truncate(ini().c_str(), off_t(191) << 20), 0);
         }, "файл больше 8192 КиБ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const struct stat made = statOf(ini());
        std::vector<std::string> argv = {Probe::program(), dirArg(), "IPAddrEdit_Text", "h"};
#if !defined(__SANITIZE_ADDRESS__)
        argv.insert(argv.begin(), {"/bin/bash", "-c", "ulimit -v 1048576; exec \"$0\" \"$@\""});
#endif
        const auto run = Probe::run(argv);
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        EXPECT_NE(run.out.find("error=Не удается открыть файл \"" + ini().string() + "\": " + c.why), std::string::npos)
            << run.out;
        const struct stat after = statOf(ini());
        EXPECT_EQ(after.st_ino, made.st_ino);
        EXPECT_EQ(after.st_mode, made.st_mode);
        EXPECT_EQ(after.st_size, made.st_size);
        fs::remove(ini());
    }
}

// A large settings file that other programs share: the bench's section and
// 10,500 keys of another, 1.1 MB. It is read, and written back whole with
// the bench's one change.
TEST_F(SettingsFileTest, ALargeSharedFileIsReadAndWrittenBackWhole)
{
    QByteArray other = "[Other]\r\n";
    for (int i = 0; i < 10500; ++i)
        other += "Key" + QByteArray::number(i) + "=" + QByteArray(95, 'v') + "\r\n";
    other += "\r\n";
    ASSERT_GT(other.size(), 1'100'000);
    writeFile(ini(), QByteArray(before) + other);
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        ASSERT_NO_THROW(storage.setFileName("test.ini"));
        EXPECT_EQ(storage.readRaw("MainForm", "TcpPortSpin_Value").value_or("?"), "5");
        EXPECT_EQ(storage.readRaw("Other", "Key10499").value_or("?"), QByteArray(95, 'v'));
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
    }
    EXPECT_TRUE(readFile(ini()) == "[MainForm]\r\nTcpPortSpin_Value=6\r\n\r\n" + other);
}

// A file saved with lone CR line ends (as some old editors save): read line
// by line, so the other sections survive the save, written back with CR LF.
TEST_F(SettingsFileTest, LoneCrLineEndsKeepTheOtherSections)
{
    writeFile(ini(), "[Other]\rkeep=1\rkeep too=two\r[MainForm]\rTcpPortSpin_Value=5\r");
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        EXPECT_EQ(storage.readRaw("MainForm", "TcpPortSpin_Value").value_or("?"), "5");
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
    }
    EXPECT_EQ(readFile(ini()), "[Other]\r\nkeep=1\r\nkeep too=two\r\n\r\n[MainForm]\r\nTcpPortSpin_Value=6\r\n\r\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// A file at the cap in its costliest form (nothing but one-letter lines,
// each a kept line) is read, changed and saved for a few times its size
// (benchmarks/SettingsMemoryProbe.cpp measures it in a fresh process: 4.6
// times; here, in a process that has freed other memory, the allocator's
// reuse adds up to about the file once more). The sanitizers' own
// bookkeeping would be measured too: not there.
TEST_F(SettingsFileTest, AFileAtTheCapCostsAFewTimesItsSize)
{
    QByteArray text = before;
    while (text.size() + 2 <= qsizetype(AppIniFileStorage::maxFileBytes))
        text += "a\n";
    writeFile(ini(), text);
    text.clear();
    text.squeeze();
    const PeakMemory peak;
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
        EXPECT_TRUE(storage.flush());
    }
    EXPECT_LT(peak.aboveStartKb(), long(6 * AppIniFileStorage::maxFileBytes / 1024));
    EXPECT_EQ(readFile(ini()).left(42), QByteArray("[MainForm]\r\nTcpPortSpin_Value=6\r\na\r\na\r\na\r\n"));
}
#endif

// A new settings file gets what the umask makes of 0666, as any program's
// new file; a file there keeps its mode, owner and group.
TEST_F(SettingsFileTest, ANewFileFollowsTheUmaskAnOldOneKeepsModeOwnerAndGroup)
{
    const auto save = [&] {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 6);
        return storage.flush();
    };
    for (const auto &[umask, mode] : {std::pair<mode_t, mode_t>{077, 0600}, {022, 0644}, {002, 0664}}) {
        const mode_t old = ::umask(umask);
        EXPECT_TRUE(save());
        ::umask(old);
        EXPECT_EQ(statOf(ini()).st_mode & 07777, mode) << "umask " << umask;
        fs::remove(ini());
    }
    writeFile(ini(), before);
    ASSERT_EQ(::chown(ini().c_str(), 0, nogroupGid()), 0);
    ::chmod(ini().c_str(), 0640);
    EXPECT_TRUE(save());
    const struct stat st = statOf(ini());
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, nogroupGid());
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(ini()), "[MainForm]\r\nTcpPortSpin_Value=6\r\n\r\n");
}

// Run from a sticky folder anyone may write (as /tmp), where another user
// planted test.ini as a link to a file of the one who runs it: the link is
// not followed, as the kernel's protected_symlinks rule has it. Nothing is
// read from the file it names, nothing is written anywhere, nothing is said.
TEST_F(SettingsFileTest, AnotherUsersLinkInASharedFolderIsNeitherReadNorWritten)
{
    ::chmod(dir.path().c_str(), 01777);
    TempDir home;
    const QByteArray precious = "[MainForm]\r\nIPAddrEdit_Text=secret\r\n\r\n";
    writeFile(home.file("profile"), precious);
    ::chmod(home.file("profile").c_str(), 0600);
    fs::create_symlink(home.file("profile"), ini());
    ASSERT_EQ(::lchown(ini().c_str(), nobodyUid(), nogroupGid()), 0);
    testing::internal::CaptureStderr();
    {
        AppIniFileStorage storage(QString::fromStdString(dirArg()));
        storage.setFileName("test.ini");
        EXPECT_TRUE(storage.isReadOnly());
        EXPECT_EQ(storage.readString("MainForm", "IPAddrEdit_Text", "start"), "start");
        storage.writeString("MainForm", "IPAddrEdit_Text", "new.example");
        EXPECT_FALSE(storage.flush());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readFile(home.file("profile")), precious);
    EXPECT_TRUE(fs::is_symlink(ini()));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"test.ini"});
}

} // namespace
