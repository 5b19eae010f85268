// Where the settings file lives: beside the executable for portable use,
// per user when the bench is installed or cannot write beside itself.
#include "SettingsProbeRun.h"
#include "settings/SettingsLocation.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace settingsprobe;

// Converts a filesystem path to the QString form that SettingsLocation's fields and its results
// use, so expectations compare equal as strings.
QString q(const fs::path &p) { return QString::fromStdString(p.string()); }

class SettingsLocationTest : public ::testing::Test {
protected:
    SettingsLocationTest()
    {
        // The folder standing in for the executable's folder must exist, because the table test
        // creates and removes test.ini inside it.
        fs::create_directory(bin());
        facts.executableDirectory = q(bin());
        facts.configHome = q(dir.file("config"));
        facts.home = q(dir.file("home"));
    }
    fs::path bin() const { return dir.file("bin"); }
    // The folder the per-user choice is expected to give when configHome is usable: the
    // quorbelin-test folder inside configHome.
    QString perUser() const { return q(dir.file("config") / "quorbelin-test"); }

    TempDir dir;
    SettingsLocation facts;
};

TEST_F(SettingsLocationTest, PortableBesideTheExecutableInstalledPerUser)
{
    // One scenario: whether the installed bin directory names the executable's folder, whether a
    // settings file already stands beside it, the configHome to use, and the folder and per-user
    // flag expected back.
    struct Case {
        const char *name;
        bool installedHere, fileBeside;
        QString configHome;
        QString expected;
        bool perUser;
    };
    // The expected fallback when configHome is empty or relative: home/.config/quorbelin-test, so
    // neither of those values is used as the base.
    const QString home = q(dir.file("home") / ".config" / "quorbelin-test");
    const Case cases[] = {
        {"a writable folder of a build", false, false, q(dir.file("config")), q(bin()), false},
        {"installed, no file beside", true, false, q(dir.file("config")), perUser(), true},
        {"installed, file beside", true, true, q(dir.file("config")), q(bin()), false},
        {"no XDG_CONFIG_HOME", true, false, QString(), home, true},
        {"a relative XDG_CONFIG_HOME", true, false, "config", home, true},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the fixture's facts, so a change made by one case
        // does not carry into the next.
        SettingsLocation location = facts;
        location.configHome = c.configHome;
        // Named another way than the executable's folder: the same folder.
        location.installedBinDirectory = c.installedHere ? q(dir.file("bin") / ".." / "bin") : q(dir.file("elsewhere"));
        // A dangling symlink is used here; the case still expects the folder beside the
        // executable, so its being there counts, not whether it can be read.
        if (c.fileBeside)
            fs::create_symlink("nowhere", bin() / "test.ini");
        const auto choice = location.choose("test.ini");
        EXPECT_EQ(choice.directory, c.expected) << c.name;
        EXPECT_EQ(choice.perUser, c.perUser) << c.name;
        // Removing it lets the next case start with no file beside the executable; fs::remove just
        // returns false when there is nothing to remove.
        fs::remove(bin() / "test.ini");
    }
}

TEST_F(SettingsLocationTest, PerUserFolderIsMadeWithItsParentsForThisUserOnly)
{
    const fs::path folder = dir.file("home") / ".config" / "quorbelin-test";
    // Neither home nor home/.config exists yet, so this one call must create three levels.
    ASSERT_TRUE(SettingsLocation::makePerUserDirectory(q(folder)));
    // Each level, including the parents created on the way, is checked for owner-only rwx.
    for (const fs::path &p : {dir.file("home"), dir.file("home") / ".config", folder})
        EXPECT_EQ(statOf(p).st_mode & 0777, 0700u) << p;
    // Calling it again on an existing folder must still succeed.
    EXPECT_TRUE(SettingsLocation::makePerUserDirectory(q(folder))) << "standing already";
    writeFile(dir.file("file"), "x");
    // errno is cleared first so the ENOTDIR check below can only reflect this call.
    errno = 0;
    // A regular file stands where a parent folder should be, so creation must fail.
    EXPECT_FALSE(SettingsLocation::makePerUserDirectory(q(dir.file("file") / "quorbelin-test")));
    EXPECT_EQ(errno, ENOTDIR);
}

// The real program as nobody, from a folder of root's: the file goes to
// nobody's configuration folder, made for it; a file already beside the
// program is the one used.
TEST_F(SettingsLocationTest, ABenchThatCannotWriteBesideItselfKeepsItsSettingsPerUser)
{
    // Root is needed because setpriv has to drop to nobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the probe as another user";
    ::chmod(dir.path().c_str(), 0777);
    const fs::path program = bin() / "qbtest_settings_probe";
    // The copy sits in bin, so the probe's executable folder is bin.
    fs::copy_file(Probe::program(), program);
    const std::string config = dir.file("config").string();
    // "-" makes the probe pick the folder itself; it then writes MainForm/IPAddrEdit_Text=h.
    const auto run = Probe::run(Probe::asNobody({"/usr/bin/env", "XDG_CONFIG_HOME=" + config, program.string(), "-",
                                                 "IPAddrEdit_Text", "h"}));
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path file = dir.file("config") / "quorbelin-test" / "test.ini";
    EXPECT_NE(run.out.find("path=" + file.string() + "\n"), std::string::npos) << run.out;
    // The saved file is expected with CRLF line ends and a blank line after the section.
    EXPECT_EQ(readFile(file), "[MainForm]\r\nIPAddrEdit_Text=h\r\n\r\n");
    EXPECT_EQ(statOf(file.parent_path()).st_mode & 0777, 0700u);
    EXPECT_EQ(statOf(file.parent_path()).st_uid, nobodyUid());
    // Nothing may be written beside the program when the per-user folder is chosen.
    EXPECT_FALSE(fs::exists(bin() / "test.ini"));

    // This file is written by root. The second run expects it to be chosen and reported read-only,
    // with nothing on standard error.
    writeFile(bin() / "test.ini", "[MainForm]\r\n");
    const auto beside = Probe::run(Probe::asNobody({"/usr/bin/env", "XDG_CONFIG_HOME=" + config, program.string(),
                                                    "-", "IPAddrEdit_Text", "h"}));
    EXPECT_NE(beside.out.find("path=" + (bin() / "test.ini").string() + "\nreadonly=1\n"), std::string::npos)
        << beside.out;
    EXPECT_EQ(beside.err, "");
}

} // namespace
