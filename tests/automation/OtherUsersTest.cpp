// The trust rule as users other than root meet it: "nobody", and a user of
// the test's own with a private group and umask 002 (as systems that give
// each user such a group have it). The programs run as those users, from
// copies in a folder of the test's own.
#include "platform/automation-host/AutomationError.h"
#include "support/HostProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Code = automation::AutomationError::Code;

std::string codeMark(Code code) { return "error=" + std::to_string(static_cast<int>(code)) + ":"; }

// Programs and a module, copied where any user may run them.
class OtherUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run programs as other users";
        ::chmod(top.path().c_str(), 0755);
        fs::create_directory(top.file("bin"));
        for (const char *program : {"regsvr32", "qbtest_automation_probe"})
            fs::copy_file(testpaths::bin(program), top.file("bin") / program);
    }
    std::string program(const char *name) const { return (top.file("bin") / name).string(); }
    // argv with a clean environment: the given variables and a PATH.
    static std::vector<std::string> withEnvironment(std::vector<std::string> variables, const std::vector<std::string> &argv)
    {
        variables.insert(variables.begin(), {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin"});
        variables.insert(variables.end(), argv.begin(), argv.end());
        return variables;
    }

    TempDir top;
    std::string output;
};

// A system-wide registry must be root's, also for a program that does not
// run as root (to which its own files would otherwise be good enough).
TEST_F(OtherUsersTest, ASystemRegistryNotOwnedByRootIsRefusedWhenNotRunningAsRoot)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directory(top.file("modules"));
    fs::copy_file(testpaths::bin("qbtest_echo.so"), top.file("modules") / "echo.so");
    const fs::path folder = top.file("xdg") / "quorbelin-automation";
    fs::create_directories(folder);
    ::chmod(top.file("xdg").c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    const fs::path registry = folder / "classes.reg";
    std::ofstream(registry) << "Test.Echo=" << (top.file("modules") / "echo.so").string() << "\n";
    ::chmod(registry.c_str(), 0644);
    const auto probe = [&] {
        output.clear();
        return runProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                           "/usr/bin/env", "-i", "HOME=/nonexistent", "XDG_CONFIG_DIRS=" + top.file("xdg").string(),
                           program("qbtest_automation_probe"), "Test.Echo", "Echo", "5"},
                          output);
    };
    for (const uid_t owner : {nobody->pw_uid, uid_t(0)}) {
        ASSERT_EQ(::chown(registry.c_str(), owner, static_cast<gid_t>(-1)), 0);
        const int code = probe();
        if (owner == 0) {
            EXPECT_EQ(code, 0) << output;
            EXPECT_NE(output.find("result=5"), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(code, 3) << output;
        EXPECT_NE(output.find(codeMark(Code::Refused)), std::string::npos) << output;
        EXPECT_NE(output.find(registry.string()), std::string::npos) << output;
        EXPECT_NE(output.find("принадлежит не root"), std::string::npos) << output;
    }
}

// A user of the test's own, with a private group (named like the user, the
// user its only member), known only inside a mount namespace whose
// /etc/passwd and /etc/group are copies with the user added: the machine's
// account files are never changed.
class PrivateGroupUser {
public:
    explicit PrivateGroupUser(const fs::path &folder) : m_folder(folder)
    {
        m_name = "qbt" + std::to_string(::getpid());
        for (m_id = 64000; m_id < 65000 && (::getpwuid(m_id) || ::getgrgid(m_id)); ++m_id) {
        }
        writeAccounts({}, m_name + ":x:" + std::to_string(m_id) + ":");
    }
    uid_t id() const { return m_id; }
    const std::string &name() const { return m_name; }
    // The account files as the machine has them, with the user and, after
    // it, extraAccount (when not empty), and groupLine for the user's group.
    void writeAccounts(const std::string &extraAccount, const std::string &groupLine) const
    {
        const std::string id = std::to_string(m_id);
        std::string accounts = m_name + ":x:" + id + ":" + id + "::" + home().string() + ":/bin/sh";
        if (!extraAccount.empty())
            accounts += "\n" + extraAccount;
        copyWith("/etc/passwd", m_folder / "passwd", accounts);
        copyWith("/etc/group", m_folder / "group", groupLine);
    }
    fs::path home() const { return m_folder / "home"; }

    // argv run as the user, with umask 002.
    std::vector<std::string> run(const std::vector<std::string> &argv) const
    {
        std::vector<std::string> wrapped = {
            "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            "mount --bind \"$0\" /etc/passwd && mount --bind \"$1\" /etc/group && id=$2 && shift 2 && umask 002 && "
            "exec /usr/bin/setpriv --reuid=\"$id\" --regid=\"$id\" --clear-groups -- \"$@\"",
            (m_folder / "passwd").string(), (m_folder / "group").string(), std::to_string(m_id)};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return wrapped;
    }

private:
    static void copyWith(const fs::path &from, const fs::path &to, const std::string &lines)
    {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        std::ofstream(to, std::ios::app) << lines << "\n";
        ::chmod(to.c_str(), 0644);
    }

    fs::path m_folder;
    std::string m_name;
    uid_t m_id = 0;
};

// Made under umask 002 by a user with a private group, ~/.config and a
// build folder are 0775, the module 0775: the module registers and loads,
// and the per-user registry is read. A group that is not the user's own
// (here "users") writing a folder still refuses it.
TEST_F(OtherUsersTest, ATreeMadeUnderUmask002ByAUserWithAPrivateGroupRegistersAndLoads)
{
    const PrivateGroupUser user(top.path());
    ASSERT_EQ(runProgram(user.run({"/usr/bin/id", "-gn"}), output), 0) << output;
    if (output != user.name() + "\n")
        GTEST_SKIP() << "the account database is not read from /etc here (" << output << ")";

    fs::create_directory(user.home());
    ASSERT_EQ(::chown(user.home().c_str(), user.id(), user.id()), 0);
    ::chmod(user.home().c_str(), 0775);
    fs::copy_file(testpaths::bin("qbtest_echo.so"), top.file("echo.so"));
    ::chmod(top.file("echo.so").c_str(), 0644);
    const std::string home = user.home().string();
    const std::vector<std::string> environment = {"HOME=" + home, "XDG_CONFIG_DIRS=" + top.file("xdg").string()};
    const auto asUser = [&](const std::vector<std::string> &argv) {
        output.clear();
        return runProgram(user.run(withEnvironment(environment, argv)), output);
    };
    ASSERT_EQ(asUser({"/bin/sh", "-c",
                      "mkdir -p \"$HOME/.config\" \"$HOME/build\" \"$HOME/shared\" && cp \"$0\" \"$HOME/build/echo.so\" && "
                      "cp \"$0\" \"$HOME/shared/echo.so\" && chmod g+w \"$HOME/build/echo.so\"",
                      top.file("echo.so").string()}),
              0)
        << output;
    struct stat st {};
    ASSERT_EQ(::stat((user.home() / ".config").c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0775u) << "made under another umask";
    ASSERT_EQ(st.st_gid, user.id());

    EXPECT_EQ(asUser({program("regsvr32"), home + "/build/echo.so"}), 0) << output;
    EXPECT_EQ(asUser({program("qbtest_automation_probe"), "Test.Echo", "Echo", "7"}), 0) << output;
    EXPECT_NE(output.find("result=7"), std::string::npos) << output;
    EXPECT_EQ(output.find("используются только"), std::string::npos) << "the per-user registry was passed over: " << output;

    const group *users = ::getgrnam("users");
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(::chown((user.home() / "shared").c_str(), static_cast<uid_t>(-1), users->gr_gid), 0);
    EXPECT_EQ(asUser({program("regsvr32"), home + "/shared/echo.so"}), 1) << output;
    EXPECT_NE(output.find("папка " + home + "/shared доступна для записи не только владельцу"), std::string::npos)
        << output;

    // Not the user's own group after all: the home folder is refused.
    const std::string name = user.name(), id = std::to_string(user.id());
    const std::pair<std::string, std::string> notPrivate[] = {
        {name + "x:x:" + std::to_string(user.id() + 1) + ":" + id + "::/nonexistent:/bin/sh", name + ":x:" + id + ":"},
        {name + "x:x:" + std::to_string(user.id() + 1) + ":100::/nonexistent:/bin/sh", name + ":x:" + id + ":" + name + "x"},
        {{}, name + "g:x:" + id + ":" + name},
    };
    for (const auto &[account, groupLine] : notPrivate) {
        SCOPED_TRACE(groupLine);
        user.writeAccounts(account, groupLine);
        EXPECT_EQ(asUser({program("regsvr32"), home + "/build/echo.so"}), 1) << output;
        EXPECT_NE(output.find("папка " + home + " доступна для записи не только владельцу"), std::string::npos)
            << output;
    }
}

// Sets the access control list of path from its text form; false with
// errno when it cannot.
bool setAccessList(const fs::path &path, const std::string &text)
{
    acl_t acl = ::acl_from_text(text.c_str());
    if (!acl)
        return false;
    const bool set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    const int error = errno;
    ::acl_free(acl);
    errno = error;
    return set;
}

// The user's tree of the test above, with its registry and module; then an
// access control list on each part of the way, one at a time. Where a list
// lets another user (or a group other than the user's own) write, the group
// bits show only the list's mask (rwx), and the part is refused as any part
// others may write is: the module is not loaded, the registry not read. A
// list that lets only the user's own private group write changes nothing.
TEST_F(OtherUsersTest, AnAccessListThatLetsAnotherUserWriteIsRefused)
{
    const PrivateGroupUser user(top.path());
    ASSERT_EQ(runProgram(user.run({"/usr/bin/id", "-gn"}), output), 0) << output;
    if (output != user.name() + "\n")
        GTEST_SKIP() << "the account database is not read from /etc here (" << output << ")";
    fs::create_directory(user.home());
    ASSERT_EQ(::chown(user.home().c_str(), user.id(), user.id()), 0);
    ::chmod(user.home().c_str(), 0775);
    if (!setAccessList(user.home(), "u::rwx,g::rwx,o::r-x"))
        GTEST_SKIP() << "no POSIX access control lists on " << top.path() << " (" << std::strerror(errno)
                     << "; a tmpfs has them only with CONFIG_TMPFS_POSIX_ACL)";
    fs::copy_file(testpaths::bin("qbtest_echo.so"), top.file("echo.so"));
    ::chmod(top.file("echo.so").c_str(), 0644);
    const std::string home = user.home().string();
    const auto asUser = [&](const std::vector<std::string> &argv) {
        output.clear();
        return runProgram(user.run(withEnvironment({"HOME=" + home, "XDG_CONFIG_DIRS=" + top.file("xdg").string()}, argv)),
                          output);
    };
    ASSERT_EQ(asUser({"/bin/sh", "-c", "mkdir -p \"$HOME/build\" && cp \"$0\" \"$HOME/build/echo.so\"",
                      top.file("echo.so").string()}),
              0)
        << output;
    ASSERT_EQ(asUser({program("regsvr32"), home + "/build/echo.so"}), 0) << output;
    ASSERT_EQ(asUser({program("qbtest_automation_probe"), "Test.Echo", "Echo", "7"}), 0) << output;

    const group *users = ::getgrnam("users");
    ASSERT_NE(users, nullptr);
    const std::string other = "4242", usersGroup = std::to_string(users->gr_gid);
    const fs::path registryFolder = user.home() / ".config" / "quorbelin-automation";
    struct Case {
        fs::path path;
        bool folder;
        std::string entry;  // the ACL entry that lets someone else write
        std::string refusal; // what the refusal says
    };
    const std::string anotherUser = " доступна для записи не только владельцу (список доступа разрешает запись "
                                    "пользователю с uid " + other + ")";
    const std::string anotherGroup = " доступна для записи не только владельцу (список доступа разрешает запись "
                                     "группе с gid " + usersGroup + ")";
    const Case cases[] = {
        {user.home() / "build" / "echo.so", false, "u:" + other + ":rwx",
         "файл доступен для записи не только владельцу (список доступа разрешает запись пользователю с uid " + other + ")"},
        {user.home() / "build" / "echo.so", false, "g:" + usersGroup + ":rw-",
         "файл доступен для записи не только владельцу (список доступа разрешает запись группе с gid " + usersGroup + ")"},
        {user.home() / "build", true, "u:" + other + ":rwx", "папка " + home + "/build" + anotherUser},
        {registryFolder / "classes.reg", false, "u:" + other + ":rw-",
         "файл доступен для записи не только владельцу (список доступа разрешает запись пользователю с uid " + other + ")"},
        {registryFolder, true, "g:" + usersGroup + ":rwx", "папка " + registryFolder.string() + anotherGroup},
        {user.home(), true, "u:" + other + ":rwx", "папка " + home + anotherUser},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string() + " " + c.entry);
        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        const std::string owner = c.folder || (st.st_mode & S_IXUSR) ? "rwx" : "rw-";
        const std::string plain = "u::" + owner + ",g::r-x,o::r-x";
        ASSERT_TRUE(setAccessList(c.path, "u::" + owner + ",g::r-x," + c.entry + ",m::rwx,o::r-x")) << std::strerror(errno);
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 070, 070u) << "the group bits show the mask";
        EXPECT_NE(asUser({program("qbtest_automation_probe"), "Test.Echo", "Echo", "7"}), 0) << output;
        EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
        EXPECT_EQ(output.find("result=7"), std::string::npos) << output;

        // The same list with the user's own private group in the entry's place.
        ASSERT_TRUE(setAccessList(c.path, "u::" + owner + ",g::r-x,g:" + std::to_string(user.id()) + ":rwx,m::rwx,o::r-x"));
        EXPECT_EQ(asUser({program("qbtest_automation_probe"), "Test.Echo", "Echo", "7"}), 0) << output;
        ASSERT_TRUE(setAccessList(c.path, plain));
        EXPECT_EQ(asUser({program("qbtest_automation_probe"), "Test.Echo", "Echo", "7"}), 0) << output;
        EXPECT_NE(output.find("result=7"), std::string::npos) << output;
    }
}

} // namespace
