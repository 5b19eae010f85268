// The class registry and module loading as hostile input: how the registry
// file is written, what the loader accepts, and the system-wide registries.
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/system/SystemErrorText.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/automation-host/PathSnapshot.h"
#include "platform/io/FileReplacement.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace automation;
using Code = AutomationError::Code;
namespace fs = std::filesystem;

namespace {

// Returns the uid of the "nobody" account, which the trust cases use as an owner that is neither
// the running user nor root. When the account database has no such name, it falls back to a fixed
// uid so that chown still has a value to apply.
uid_t nobody()
{
    const passwd *user = ::getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

// A group that is no one's private group.
gid_t sharedGroup()
{
    // Returns the gid of "users", or a fixed gid when that group is missing. The trust rule does
    // not count this group as any owner's private group, so a group write bit given through it
    // counts as others being able to write.
    const group *users = ::getgrnam("users");
    return users ? users->gr_gid : 100;
}

// The file is opened with trunc and binary, so the text reaches disk byte for byte, including CRLF
// line ends and padding. The chmod afterwards sets the mode whatever the umask is and whatever
// mode an existing file had. The default of 0600 is a mode that a per-user registry passes the
// trust check with.
void writeFile(const fs::path &path, const std::string &text, mode_t mode = 0600)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const fs::path &path) { return testfiles::read(path); }

// Uses lstat, so a link reports its own mode and not its target's. The 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type, so a folder made 0700
// compares equal to 0700u. If lstat fails, st stays zeroed and the result is 0.
mode_t modeOf(const fs::path &path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The echo test module: its Echo method hands back its argument, which the checks below rely on to
// tell that this module answered.
std::string echoModule() { return testpaths::bin("qbtest_echo.so"); }

// Holds both the thrown error and whatever went to standard error meanwhile. A per-user registry
// that is passed over is reported there and not thrown, so both parts are needed to check it.
struct Failure {
    Code code;
    std::string message;
    std::string reported; // what was said on standard error meanwhile
};

// How creating progId fails; nullopt when it succeeds.
std::optional<Failure> creationFailure(const std::string &progId)
{
    ApartmentScope apartment;
    // Capture starts before creation so that any passed-over registry line lands in reported.
    // Gtest allows only one capture at a time, so each path out of this function must end the
    // capture with GetCapturedStderr.
    testing::internal::CaptureStderr();
    try {
        // The object created on success is dropped at the end of this statement; only whether
        // creation threw matters here.
        createObject(progId);
    } catch (const AutomationError &e) {
        return Failure{e.code(), e.what(), testing::internal::GetCapturedStderr()};
    }
    // Ends the capture on success as well, so the next call can capture again; the text is not
    // needed.
    testing::internal::GetCapturedStderr();
    return std::nullopt;
}

// A per-user registry that cannot be used is passed over with one line on
// standard error that names it and says why.
void expectPassedOver(const std::optional<Failure> &failure, const std::string &registry, const std::string &why)
{
    // An ASSERT failing here returns only from this helper; the calling test goes on.
    ASSERT_TRUE(failure) << "created";
    // Passing over a per-user registry is not an error of its own. Creation fails only because no
    // other registry names the class, hence ClassNotRegistered. Exactly one newline means exactly
    // one reported line.
    EXPECT_EQ(failure->code, Code::ClassNotRegistered) << failure->message;
    EXPECT_EQ(std::count(failure->reported.begin(), failure->reported.end(), '\n'), 1) << failure->reported;
    EXPECT_NE(failure->reported.find(registry), std::string::npos) << failure->reported;
    EXPECT_NE(failure->reported.find(why), std::string::npos) << failure->reported;
}

class RegistryTest : public ::testing::Test {
protected:
    ScopedRegistry registry;
    TempDir dir;
};

// A symlink is planted at the name "<registry>.tmp<pid>", pointing at a file outside the registry
// folder. Registration must write neither through the link nor over the registry as a link.
// Exactly two directory entries afterwards shows that no temporary file of its own was left.
TEST_F(RegistryTest, PlantedLinkAtTheOldTemporaryNameIsNotFollowed)
{
    TempDir outside;
    writeFile(outside.file("victim"), "precious");
    fs::create_symlink(outside.file("victim"), registry.file() + ".tmp" + std::to_string(::getpid()));

    ClassRegistry(registry.file()).registerClass("A.B", "/x/one.so");

    EXPECT_EQ(readFile(outside.file("victim")), "precious");
    EXPECT_FALSE(fs::is_symlink(registry.file()));
    EXPECT_EQ(ClassRegistry(registry.file()).modulePath("A.B").value_or(""), "/x/one.so");
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(fs::path(registry.file()).parent_path()))
        ++files;
    EXPECT_EQ(files, 2u) << "the registry and the planted link, no temporary file left behind";
}

TEST_F(RegistryTest, FoldersAndFileAreCreatedPrivateWhateverTheUmask)
{
    // 0000 would leave everything open, and 0277 would strip even the owner's write bit. For
    // example, a new folder would get 0777 & ~0277 = 0500, which the registry could not then write
    // into. Getting 0700 and 0600 under both shows that the modes are set explicitly rather than
    // taken from the umask.
    for (const mode_t umask : {0000, 0277}) {
        SCOPED_TRACE(umask);
        const fs::path made = dir.path() / ("made" + std::to_string(umask));
        const fs::path file = made / "deeper" / "classes.reg";
        // The old umask is restored before the checks, so that later steps and tests create files
        // under the process's usual umask.
        const mode_t old = ::umask(umask);
        ClassRegistry(file).registerClass("A.B", "/x/one.so");
        ::umask(old);
        EXPECT_EQ(modeOf(made), 0700u);
        EXPECT_EQ(modeOf(made / "deeper"), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

TEST_F(RegistryTest, RegistryPastTheSizeCapIsRefusedNotRead)
{
    const std::string entry = "Test.Echo=" + echoModule() + "\n";
    // Pads the file with '#' after the one entry so that it is exactly maxFileSize bytes. For
    // example, an entry of 40 bytes gets maxFileSize − 40 padding bytes, making maxFileSize in
    // all. This size must still be read; one more byte must not.
    const std::string full = entry + std::string(ClassRegistry::maxFileSize - entry.size(), '#');
    writeFile(registry.file(), full);
    EXPECT_FALSE(creationFailure("Test.Echo")) << "a registry of exactly the cap is read";

    const std::string justOver = full + "#";
    // Two ways past the cap. The first is one byte over. The second is a sparse file of 2^30 =
    // 1073741824 bytes made by truncate, which checks that the size is judged before any reading.
    for (const auto &make : std::vector<std::function<void()>>{
             [&] { writeFile(registry.file(), justOver); },
             [&] { // a gibibyte that takes no disk
                 writeFile(registry.file(), entry);
                 ASSERT_EQ(::truncate(registry.file().c_str(), off_t(1) << 30), 0);
             }}) {
        make();
        // The size is recorded so that the refused registration below can be shown to have left
        // the file untouched.
        const auto before = fs::file_size(registry.file());
        // Through createObject, the oversized per-user registry is passed over, with a report that
        // names the cap as 1024 KiB.
        expectPassedOver(creationFailure("Test.Echo"), registry.file(), "1024 КиБ");
        try {
            // Read directly, the same registry throws RegistryIo instead of being passed over.
            ClassRegistry(registry.file()).entries();
            ADD_FAILURE() << "a registry of " << before << " bytes was read";
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.code(), Code::RegistryIo) << e.what();
        }
        // Registration also refuses to rewrite a registry past the cap, and its size stays as
        // recorded.
        EXPECT_THROW(ClassRegistry(registry.file()).registerClass("A.B", "/x/one.so"), AutomationError);
        EXPECT_EQ(fs::file_size(registry.file()), before);
    }
}

// A registry edited by hand may name a class twice: its last entry for the
// class answers, whichever the modules are and however the names are
// spelt.
TEST_F(RegistryTest, AClassNamedTwiceIsAnsweredByItsLastEntry)
{
    const fs::path absent = dir.file("absent.so");
    // The class is named twice, in both orders, with spellings that differ only in case, so names
    // match regardless of case. In the first order the echo module is last and must answer. In the
    // second order the absent path is last and must answer.
    const std::pair<std::string, std::string> orders[] = {
        {"Test.Echo=" + absent.string() + "\ntest.ECHO=" + echoModule() + "\n", echoModule()},
        {"test.ECHO=" + echoModule() + "\nTest.Echo=" + absent.string() + "\n", absent.string()},
    };
    for (const auto &[text, answer] : orders) {
        SCOPED_TRACE(text);
        writeFile(registry.file(), text);
        // A third spelling of the name, to show that lookup also ignores case.
        EXPECT_EQ(ClassRegistry(registry.file()).modulePath("TEST.echo").value_or(""), answer);
        EXPECT_EQ(ClassRegistry::find("Test.Echo").value().modulePath, answer);
        const auto failure = creationFailure("Test.Echo");
        // Only when the last entry is the real module does creation succeed; the absent file gives
        // ModuleNotFound.
        if (answer == echoModule()) {
            EXPECT_FALSE(failure) << failure->message;
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code, Code::ModuleNotFound) << failure->message;
        }
    }
}

TEST_F(RegistryTest, CrLfLineEndsAreRead)
{
    // Each line ends in "\r\n". If the '\r' stayed in the value, the module path would end in '\r'
    // and would differ from echoModule(), and the file would not be found.
    writeFile(registry.file(), "Test.Other=/x/other.so\r\nTest.Echo=" + echoModule() + "\r\n");
    EXPECT_EQ(ClassRegistry(registry.file()).modulePath("Test.Echo").value_or(""), echoModule());
    EXPECT_FALSE(creationFailure("Test.Echo"));
}

TEST_F(RegistryTest, EntriesThatCouldNotBeReadBackAreNotWritten)
{
    ClassRegistry reg(registry.file());
    // Each pair could not be read back as it was written. These are a relative path with and
    // without "./", and a path whose newline would add a second entry C.D. They also include an id
    // containing '=', an id with a space, an empty id, and an id ending in '\r' that CRLF reading
    // would strip. The last is an id of 256 characters.
    const std::pair<std::string, std::string> refused[] = {
        {"A.B", "./evil.so"},     {"A.B", "evil.so"},     {"A.B", "/x/a\nC.D=/x/b.so"},
        {"A=B", "/x/one.so"},     {"A B", "/x/one.so"},   {"", "/x/one.so"},
        {"A.B\r", "/x/one.so"},   {std::string(256, 'A'), "/x/one.so"},
    };
    for (const auto &[id, path] : refused) {
        try {
            reg.registerClass(id, path);
            ADD_FAILURE() << "stored " << id << " = " << path;
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.code(), Code::Refused) << e.what();
        }
    }
    // No refused pair left anything behind in the registry.
    EXPECT_TRUE(reg.entries().empty());
}

TEST_F(RegistryTest, RelativeModulePathInTheRegistryIsNotLoadedFromTheWorkingFolder)
{
    // The relative path is written by hand, since registerClass would refuse it.
    writeFile(registry.file(), "Test.Echo=./qbtest_echo.so\n");
    const auto here = fs::current_path();
    // The working folder is changed to the folder that holds qbtest_echo.so, so a loader that
    // resolved the path against the working folder would succeed. It is restored before any ASSERT
    // can return early.
    fs::current_path(testpaths::binDir());
    const auto failure = creationFailure("Test.Echo");
    fs::current_path(here);
    ASSERT_TRUE(failure) << "loaded ./qbtest_echo.so from the working folder";
    EXPECT_EQ(failure->code, Code::Refused);
    EXPECT_NE(failure->message.find("./qbtest_echo.so"), std::string::npos) << failure->message;
    EXPECT_NE(failure->message.find("не абсолютный"), std::string::npos) << failure->message;
}

// A module and a registry in folders of the test's own, one of them spoilt
// per case.
struct Layout {
    // Builds a layout that passes every check: a module folder and a module at 0755, and a
    // registry folder at 0700. QB_CLASS_REGISTRY is overwritten so that lookups use this layout's
    // registry. The constructor ends with the one entry for Test.Echo.
    explicit Layout(const fs::path &top)
        : top(top), modules(top / "modules"), module(modules / "echo.so"), conf(top / "conf"),
          registry(conf / "classes.reg")
    {
        fs::create_directory(modules);
        ::chmod(modules.c_str(), 0755);
        fs::copy_file(echoModule(), module);
        ::chmod(module.c_str(), 0755);
        fs::create_directory(conf);
        ::chmod(conf.c_str(), 0700);
        ::setenv("QB_CLASS_REGISTRY", registry.c_str(), 1);
        entry(module);
    }
    // Rewrites the whole registry with a single line at mode 0600, replacing any earlier entry.
    void entry(const fs::path &modulePath) const { writeFile(registry, "Test.Echo=" + modulePath.string() + "\n"); }

    fs::path top, modules, module, conf, registry;
};

struct TrustCase {
    const char *what;
    // Spoils the layout; returns the path the refusal must name.
    std::function<fs::path(const Layout &)> spoil;
    // A nullptr reason marks a case that must still load.
    const char *reason; // nullptr: the module loads
    // When set, the refusal concerns the registry itself. The registry is passed over with a line
    // on standard error, so the check is expectPassedOver rather than Refused.
    bool registryPassedOver = false; // the refusal is the per-user registry's, reported on standard error
};


std::vector<TrustCase> trustCases()
{
    // Each case spoils one part of the layout: the module's mode, group or owner, its folder, a
    // link on the way, or the registry and its folder. Two cases must still load. One is a sticky
    // folder owned by the running user, as /tmp is owned by root. The other is a link owned by the
    // running user.
    return {
        {"a module anyone may write", [](const Layout &l) { ::chmod(l.module.c_str(), 0666); return l.module; },
         "файл доступен для записи не только владельцу"},
        {"a module a shared group may write",
         [](const Layout &l) {
             EXPECT_EQ(::chown(l.module.c_str(), -1, sharedGroup()), 0);
             ::chmod(l.module.c_str(), 0775);
             return l.module;
         },
         "файл доступен для записи не только владельцу"},
        {"a module of another user",
         [](const Layout &l) { EXPECT_EQ(::chown(l.module.c_str(), nobody(), -1), 0); return l.module; },
         "файл принадлежит другому пользователю"},
        {"a module in a folder anyone may write",
         [](const Layout &l) { ::chmod(l.modules.c_str(), 0777); return l.modules; }, "доступна для записи"},
        {"a module in a folder a shared group may write",
         [](const Layout &l) {
             EXPECT_EQ(::chown(l.modules.c_str(), -1, sharedGroup()), 0);
             ::chmod(l.modules.c_str(), 0775);
             return l.modules;
         },
         "доступна для записи"},
        {"a module and the registry below a folder anyone may write",
         [](const Layout &l) { ::chmod(l.top.c_str(), 0777); return l.top; }, "доступна для записи", true},
        {"a module in a folder of another user",
         [](const Layout &l) { EXPECT_EQ(::chown(l.modules.c_str(), nobody(), -1), 0); return l.modules; },
         "принадлежит другому пользователю"},
        {"a module in another user's folder with the sticky bit",
         [](const Layout &l) {
             // The sticky bit keeps non-owners from renaming or removing other users' entries, but
             // the folder's owner still can. So another owner is refused even with the sticky bit.
             EXPECT_EQ(::chown(l.modules.c_str(), nobody(), -1), 0);
             ::chmod(l.modules.c_str(), 01777);
             return l.modules;
         },
         "принадлежит другому пользователю"},
        {"a module in root's folder with the sticky bit, like /tmp",
         [](const Layout &l) { ::chmod(l.modules.c_str(), 01777); return l.modules; }, nullptr},
        {"a module reached through another user's link",
         [](const Layout &l) {
             const auto link = l.modules / "link.so";
             fs::create_symlink(l.module, link);
             // lchown changes the owner of the link itself, not its target, and the refusal must
             // name the link.
             EXPECT_EQ(::lchown(link.c_str(), nobody(), -1), 0);
             l.entry(link);
             return link;
         },
         "символическая ссылка"},
        {"a module reached through the user's own link",
         [](const Layout &l) {
             fs::create_symlink(l.module, l.modules / "link.so");
             l.entry(l.modules / "link.so");
             // The path returned is never checked, because this case has no reason.
             return l.module;
         },
         nullptr},
        {"a registry anyone may write",
         [](const Layout &l) { ::chmod(l.registry.c_str(), 0666); return l.registry; },
         "файл доступен для записи не только владельцу", true},
        {"a registry of another user",
         [](const Layout &l) { EXPECT_EQ(::chown(l.registry.c_str(), nobody(), -1), 0); return l.registry; },
         "файл принадлежит другому пользователю", true},
        {"a registry in a folder anyone may write",
         [](const Layout &l) { ::chmod(l.conf.c_str(), 0777); return l.conf; }, "доступна для записи", true},
    };
}

// Each case alone; with primed, the module and the registry were read and
// loaded (and kept) before they were spoilt.
void expectTrustCases(bool primed)
{
    for (const auto &c : trustCases()) {
        SCOPED_TRACE(c.what);
        // A fresh TempDir and Layout for each case, so that no spoil carries over into the next
        // case.
        TempDir top;
        const Layout layout(top.path());
        if (primed) {
            // When primed, a first creation loads the module and reads the registry before the
            // spoil. The later refusal then shows that what was kept is checked again.
            ASSERT_FALSE(creationFailure("Test.Echo")) << "the unspoilt layout loads";
        }
        // The spoil runs after priming, so a primed case sees a change made after loading.
        const auto named = c.spoil(layout);
        const auto failure = creationFailure("Test.Echo");
        if (!c.reason) {
            EXPECT_FALSE(failure) << failure->message;
            continue;
        }
        if (c.registryPassedOver) {
            expectPassedOver(failure, named.string(), c.reason);
            ::chmod(layout.top.c_str(), 0700);
            continue;
        }
        ASSERT_TRUE(failure) << "loaded";
        EXPECT_EQ(failure->code, Code::Refused) << failure->message;
        EXPECT_NE(failure->message.find(named.string()), std::string::npos) << failure->message;
        EXPECT_NE(failure->message.find(c.reason), std::string::npos) << failure->message;
        ::chmod(layout.top.c_str(), 0700);
    }
}

TEST_F(RegistryTest, ModulesAndRegistriesOthersCouldHaveWrittenAreRefusedWithTheirReason) { expectTrustCases(false); }

// What was read and loaded is kept only while nothing on its way changed:
// spoilt after it was kept, each is refused as if it had never been read.
// Both ways a change is seen: by inotify, and by lstat (file systems
// inotify does not cover).
TEST_F(RegistryTest, ModulesAndRegistriesSpoiltAfterTheyWereKeptAreRefusedAsWell)
{
    PathSnapshot::setSettleTime(std::chrono::nanoseconds(0)); // kept snapshots are used at once
    // Runs every case twice: once with changes seen by inotify, and once with inotify off so that
    // only lstat can see them.
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "by lstat");
        PathSnapshot::setWatching(watched);
        expectTrustCases(true);
    }
    // Defaults are restored after both rounds; an ASSERT inside expectTrustCases returns only from
    // that call, so this still runs.
    PathSnapshot::setWatching(true);
    PathSnapshot::setSettleTime(PathSnapshot::defaultSettleTime);
}

TEST_F(RegistryTest, FifoInPlaceOfAModuleOrARegistryIsRefusedWithoutWaiting)
{
    const fs::path fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool asRegistry : {false, true}) {
        SCOPED_TRACE(asRegistry ? "registry" : "module");
        if (asRegistry)
            ::setenv("QB_CLASS_REGISTRY", fifo.c_str(), 1);
        else
            writeFile(registry.file(), "Test.Echo=" + fifo.string() + "\n");
        // Opening a FIFO for reading blocks until a writer appears, so creation runs on its own
        // thread under a limit of 10 seconds.
        auto outcome = std::async(std::launch::async, [] { return creationFailure("Test.Echo"); });
        // If it is still blocked, opening the write end without blocking succeeds because a reader
        // is waiting. Closing it at once gives that reader end of file, so get() below returns
        // instead of hanging the test.
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets the blocked reader go
            ADD_FAILURE() << "blocked opening the FIFO";
        }
        const auto failure = outcome.get();
        // The FIFO as a registry is passed over; the FIFO as a module is refused outright. Both
        // name the path and say it is not a regular file.
        if (asRegistry) {
            expectPassedOver(failure, fifo.string(), "не обычный файл");
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, Code::Refused) << failure->message;
        EXPECT_NE(failure->message.find(fifo.string()), std::string::npos) << failure->message;
        EXPECT_NE(failure->message.find("не обычный файл"), std::string::npos) << failure->message;
    }
}

TEST_F(RegistryTest, SystemRegistriesAnswerAfterTheUsersInTheirOrder)
{
    const auto a = dir.path() / "a", b = dir.path() / "b";
    ::setenv("XDG_CONFIG_DIRS", ("relative/skipped:" + a.string() + ":" + b.string()).c_str(), 1);
    const auto fileA = a / "quorbelin-automation" / "classes.reg";
    const auto fileB = b / "quorbelin-automation" / "classes.reg";
    ClassRegistry(fileA, ClassRegistry::Scope::System).registerClass("Test.Shared", "/a/shared.so");
    ClassRegistry(fileA, ClassRegistry::Scope::System).registerClass("Test.Echo", echoModule());
    ClassRegistry(fileB, ClassRegistry::Scope::System).registerClass("Test.Shared", "/b/shared.so");
    ClassRegistry(fileB, ClassRegistry::Scope::System).registerClass("Test.OnlyB", "/b/only.so");

    EXPECT_EQ(ClassRegistry::systemPaths(), (std::vector<fs::path>{fileA, fileB}));
    // The lookup ignores case. Test.Shared is in both a and b, and a, which comes first, answers.
    EXPECT_EQ(ClassRegistry::find("test.shared").value().modulePath, "/a/shared.so");
    EXPECT_EQ(ClassRegistry::find("Test.OnlyB").value().registry, fileB);
    EXPECT_FALSE(creationFailure("Test.Echo"));

    // An entry in the per-user registry overrides both system registries and is reported as coming
    // from the user's file.
    registry.add("Test.Shared", "/user/shared.so");
    EXPECT_EQ(ClassRegistry::find("Test.Shared").value().modulePath, "/user/shared.so");
    EXPECT_EQ(ClassRegistry::find("Test.Shared").value().registry, registry.file());

    // Written only by root: another owner, or a write bit for others, and it is refused.
    for (const auto &spoil : std::vector<std::function<void()>>{
             [&] { EXPECT_EQ(::chown(fileB.c_str(), nobody(), -1), 0); },
             [&] { ::chmod(fileB.c_str(), 0664); },
             [&] { EXPECT_EQ(::chown(fileB.parent_path().c_str(), nobody(), -1), 0); }}) {
        spoil();
        try {
            // Test.OnlyB is only in b, so the lookup must read fileB. A refused system registry
            // throws Refused, naming fileB, rather than being passed over as a per-user one is.
            ClassRegistry::find("Test.OnlyB");
            ADD_FAILURE() << "read a system registry not kept by root";
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.code(), Code::Refused) << e.what();
            EXPECT_NE(std::string(e.what()).find(fileB.string()), std::string::npos) << e.what();
        }
        // Owner and mode are restored after each spoil so that the next spoil is the only one in
        // effect. The final find shows that the restored registry reads again.
        EXPECT_EQ(::chown(fileB.c_str(), 0, -1), 0);
        EXPECT_EQ(::chown(fileB.parent_path().c_str(), 0, -1), 0);
        ::chmod(fileB.c_str(), 0644);
    }
    EXPECT_EQ(ClassRegistry::find("Test.OnlyB").value().modulePath, "/b/only.so");
}

// Modules loaded in turn, each again and again: the loader must never hand
// back an earlier module for a later one.
TEST_F(RegistryTest, ModulesLoadedInTurnAreEachThemselves)
{
    registry.add("Test.Echo", echoModule());
    registry.add("Quorbelin.Client", testpaths::bin("qbtest_recorder.so"));
    ApartmentScope apartment;
    // Two modules alternate over three rounds, and each result proves which module answered. Echo
    // hands back the round number, and the recorder gives its fixed string.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(createObject("Test.Echo")->call("Echo", {Variant(round)}).toInt(), round);
        EXPECT_EQ(createObject("Quorbelin.Client")->callOrGet("ReceivedString").toString(), u"текст ReceivedString");
    }
}

TEST_F(RegistryTest, ObjectOfAnotherAbiIsLeftAloneAndItsModuleStaysLoaded)
{
    // This module hands out an object whose table has a layout the host does not know, so creation
    // fails with CreationFailed.
    const auto module = testpaths::bin("qbtest_otherabi.so");
    registry.add("Test.OtherAbi", module);
    const auto failure = creationFailure("Test.OtherAbi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, Code::CreationFailed);
    EXPECT_NE(failure->message.find("несовместимой версии"), std::string::npos) << failure->message;

    // RTLD_NOLOAD returns a handle only if the module is already loaded, and adds a reference that
    // the dlclose below gives back.
    void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the module was unloaded while its object lives";
    const auto released = reinterpret_cast<int (*)()>(::dlsym(handle, "qbtest_released"));
    ASSERT_NE(released, nullptr);
    // A zero from qbtest_released shows that nothing was released through the object's table.
    EXPECT_EQ(released(), 0) << "released through a table of unknown layout";
    ::dlclose(handle);
}

// A module with a library of its own beside it, found through its run path
// $ORIGIN, loads as it would into any program.
TEST_F(RegistryTest, AModuleThatBringsItsOwnLibraryBesideItLoads)
{
    // The module and its helper library are copied into a fresh folder, so the helper can only be
    // found through the module's $ORIGIN run path.
    const fs::path modules = dir.file("modules");
    fs::create_directory(modules);
    fs::copy_file(testpaths::bin("qbtest_origin.so"), modules / "origin.so");
    fs::copy_file(testpaths::bin("libqbtest_originhelper.so"), modules / "libqbtest_originhelper.so");
    // The RTLD_NOLOAD check shows that no copy from this folder was loaded beforehand.
    void *plain = ::dlopen((modules / "origin.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_EQ(plain, nullptr) << "loaded before the test";
    registry.add("Test.Origin", (modules / "origin.so").string());
    ApartmentScope apartment;
    try {
        // The value 42 comes from the helper library, which proves it was found.
        EXPECT_EQ(createObject("Test.Origin")->call("HelperValue").toInt(), 42);
    } catch (const AutomationError &e) {
        ADD_FAILURE() << e.what();
    }
}

// The loader hands back an object it holds by the name it was loaded under,
// whatever file stands there by then: a module replaced on disk while the
// old one is still loaded is refused, never served by the old code.
TEST_F(RegistryTest, AModuleReplacedOnDiskWhileTheOldOneIsLoadedIsRefused)
{
    const fs::path module = dir.file("module.so");
    fs::copy_file(echoModule(), module);
    // Both ids name the same path, so the second creation goes back to a file the loader already
    // holds under that name.
    registry.add("Test.Echo", module.string());
    registry.add("Quorbelin.Client", module.string());
    ApartmentScope apartment;
    const auto echo = createObject("Test.Echo");
    fs::copy_file(testpaths::bin("qbtest_recorder.so"), dir.file("new.so"));
    // The rename puts a different file, with a new inode, at the same path while the old module
    // stays loaded.
    fs::rename(dir.file("new.so"), module);
    try {
        createObject("Quorbelin.Client");
        ADD_FAILURE() << "created from a module other than the file checked";
    } catch (const AutomationError &e) {
        // The refusal is a ModuleLoadFailed whose text says it is not the same file.
        EXPECT_EQ(e.code(), Code::ModuleLoadFailed) << e.what();
        EXPECT_NE(std::string(e.what()).find("не тот файл"), std::string::npos) << e.what();
    }
    // The object made from the old module still answers.
    EXPECT_EQ(echo->call("Echo", {Variant(5)}).toInt(), 5);
}

// The loader rewrites $ORIGIN, $LIB and $PLATFORM in a path it is given,
// so a module path holding a '$' could load a file other than the one
// checked, and run its code before anything could compare them: such a
// path is refused before the loader sees it. The files the loader could
// make of "$PLATFORM" here stand in a folder anyone may write.
TEST_F(RegistryTest, AModulePathTheLoaderWouldRewriteIsRefusedBeforeItIsLoaded)
{
    // The folder is named "$PLATFORM" literally and holds the echo module, which is the file that
    // would pass the checks.
    const fs::path checked = dir.file("$PLATFORM");
    fs::create_directory(checked);
    fs::copy_file(echoModule(), checked / "m.so");
    // AT_PLATFORM gives the kernel's platform string, or 0 when there is none, so a fixed list of
    // names is tried as well. Each named folder is open to all and holds the recorder, which is
    // what a rewriting loader would load.
    const char *platform = reinterpret_cast<const char *>(::getauxval(AT_PLATFORM));
    for (const std::string &name : {std::string(platform ? platform : "x86_64"), std::string("haswell"),
                                   std::string("xeon_phi"), std::string("x86_64"), std::string("i686")}) {
        fs::create_directories(dir.file(name));
        ::chmod(dir.file(name).c_str(), 0777);
        fs::copy_file(testpaths::bin("qbtest_recorder.so"), dir.file(name) / "m.so",
                      fs::copy_options::overwrite_existing);
    }
    registry.add("Test.Echo", (checked / "m.so").string());
    const auto failure = creationFailure("Test.Echo");
    ASSERT_TRUE(failure) << "created";
    EXPECT_EQ(failure->code, Code::Refused) << failure->message;
    // The refusal quotes the '$' character in guillemets.
    EXPECT_NE(failure->message.find("«$»"), std::string::npos) << failure->message;
}

// Only "no such file" is a missing module; a path that cannot be followed
// says so.
TEST_F(RegistryTest, AModuleThatCannotBeReachedIsNotMissing)
{
    // The self-link gives ELOOP, and a path through a plain file gives ENOTDIR. Only the absent
    // file gives ENOENT.
    fs::create_symlink(dir.file("loop.so"), dir.file("loop.so"));
    std::ofstream(dir.file("plain")) << "x";
    const std::tuple<std::string, fs::path, Code, std::string> cases[] = {
        {"Test.Loop", dir.file("loop.so"), Code::ModuleLoadFailed, systemerror::text(ELOOP)},
        {"Test.Through", dir.file("plain") / "m.so", Code::ModuleLoadFailed, systemerror::text(ENOTDIR)},
        {"Test.Absent", dir.file("absent.so"), Code::ModuleNotFound, systemerror::text(ENOENT)},
    };
    for (const auto &[id, path, code, why] : cases) {
        registry.add(id, path.string());
        const auto failure = creationFailure(id);
        ASSERT_TRUE(failure) << id;
        EXPECT_EQ(failure->code, code) << failure->message;
        // The "not found" phrase is present exactly when the code is ModuleNotFound. For
        // Test.Absent, the right side is false, so find must not return npos.
        EXPECT_EQ(failure->message.find("Не найден") == std::string::npos, code != Code::ModuleNotFound)
            << failure->message;
        EXPECT_NE(failure->message.find(why), std::string::npos) << failure->message;
    }
}

// A per-user registry that cannot be used (refused, or not readable) is one
// line on standard error, and the system-wide registries still answer.
TEST_F(RegistryTest, AnUnusableUserRegistryIsReportedAndTheSystemRegistriesStillAnswer)
{
    const fs::path system = fs::path(registry.systemFolder()) / "quorbelin-automation" / "classes.reg";
    // The system registry maps Test.Echo to the real module, while each round's per-user entry
    // names a file that is not there. Echo(3) returning 3 therefore shows that the user's registry
    // was skipped and the system registry answered.
    ClassRegistry(system, ClassRegistry::Scope::System).registerClass("Test.Echo", echoModule());
    const std::pair<std::function<void()>, std::string> spoilers[] = {
        {[&] { ::chmod(registry.file().c_str(), 0666); }, "файл доступен для записи не только владельцу"},
        {[&] {
             ::chmod(registry.file().c_str(), 0600);
             ASSERT_EQ(::truncate(registry.file().c_str(), 2 * ClassRegistry::maxFileSize), 0);
         },
         "1024 КиБ"},
        {[&] {
             fs::remove(registry.file());
             ASSERT_EQ(::mkfifo(registry.file().c_str(), 0600), 0);
         },
         "не обычный файл"},
    };
    for (const auto &[spoil, why] : spoilers) {
        SCOPED_TRACE(why);
        // The user's registry is made again in each round, because the previous round ends by
        // removing it.
        registry.add("Test.Echo", "/user/echo.so");
        spoil();
        ApartmentScope apartment;
        testing::internal::CaptureStderr();
        try {
            EXPECT_EQ(createObject("Test.Echo")->call("Echo", {Variant(3)}).toInt(), 3);
        } catch (const AutomationError &e) {
            ADD_FAILURE() << e.what();
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // Exactly one line was written to standard error, and it names the registry and the
        // reason.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(registry.file()), std::string::npos) << said;
        EXPECT_NE(said.find(why), std::string::npos) << said;
        fs::remove(registry.file());
    }
}

// Temporary files a registration killed on its way left in the registry's
// folder go with the next change.
TEST_F(RegistryTest, AChangeRemovesTheTemporariesAKilledRegistrationLeft)
{
    registry.add("A.B", "/x/one.so");
    const fs::path folder = fs::path(registry.file()).parent_path();
    // The name follows the pattern of a temporary made by FileReplacement, with a suffix of its
    // own.
    const std::string stale = "classes.reg" + std::string(io::FileReplacement::temporaryInfix) + "Ab12Cd";
    writeFile(folder / stale, "A.B=/x/stale.so\n");
    writeFile(folder / "classes.reg.bak", "kept");
    // Any later change clears temporaries that match the pattern. The ".bak" file does not match
    // and is kept.
    registry.add("C.D", "/x/two.so");
    EXPECT_FALSE(fs::exists(folder / stale));
    EXPECT_TRUE(fs::exists(folder / "classes.reg.bak"));
}

// A registry reached through another user's link is refused before
// anything is made: no folder appears where the link points.
TEST_F(RegistryTest, ARegistryThroughAnotherUsersLinkIsRefusedBeforeAnythingIsMade)
{
    fs::create_directory(dir.file("target"));
    fs::create_directory_symlink(dir.file("target"), dir.file("link"));
    // lchown gives the link itself to another user; the target folder stays the running user's.
    ASSERT_EQ(::lchown(dir.file("link").c_str(), nobody(), -1), 0);
    try {
        ClassRegistry(dir.file("link") / "sub" / "classes.reg").registerClass("A.B", "/x/one.so");
        ADD_FAILURE() << "registered";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.code(), Code::Refused) << e.what();
        EXPECT_NE(std::string(e.what()).find("символическая ссылка " + dir.file("link").string()), std::string::npos)
            << e.what();
    }
    // The target stays empty, so "sub" was not made through the link.
    EXPECT_TRUE(fs::is_empty(dir.file("target")));
}

// A registry kept as a link (as dotfile managers keep them) stays a link:
// the file it leads to is replaced, keeping its mode.
TEST_F(RegistryTest, ALinkedRegistryStaysALinkAndItsTargetIsReplaced)
{
    fs::create_directory(dir.file("dotfiles"));
    writeFile(dir.file("dotfiles") / "classes.reg", "Other.Class=/x/other.so\n", 0640);
    fs::remove(registry.file());
    // The registry is replaced by a link to a file at 0640 in another folder.
    fs::create_symlink(dir.file("dotfiles") / "classes.reg", registry.file());
    ClassRegistry(registry.file()).registerClass("A.B", "/x/one.so");
    EXPECT_TRUE(fs::is_symlink(registry.file()));
    // The link is left in place and the target is rewritten: the earlier line is kept and the new
    // entry follows it.
    EXPECT_EQ(readFile(dir.file("dotfiles") / "classes.reg"), "Other.Class=/x/other.so\nA.B=/x/one.so\n");
    // The target keeps its 0640, unlike a newly made registry, which gets 0600.
    EXPECT_EQ(modeOf(dir.file("dotfiles") / "classes.reg"), 0640u);
}

// A registry whose folder others may write is refused before it is locked
// or written: nothing appears there.
TEST_F(RegistryTest, ARegistryInAFolderOthersMayWriteIsRefusedAndNothingIsWritten)
{
    const fs::path open = dir.file("open");
    fs::create_directory(open);
    // Each round gives root a folder that is writable by others in one of two ways: by all users
    // at 0777, or by a shared group at 0775. Root's ownership passes on its own, so only the write
    // bits cause the refusal.
    for (const auto &[mode, group] : {std::pair<mode_t, gid_t>{0777, 0}, {0775, sharedGroup()}}) {
        ::chmod(open.c_str(), mode);
        ASSERT_EQ(::chown(open.c_str(), 0, group), 0);
        try {
            ClassRegistry(open / "classes.reg").registerClass("A.B", "/x/one.so");
            ADD_FAILURE() << "registered in a folder of mode " << std::oct << mode;
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.code(), Code::Refused) << e.what();
            EXPECT_NE(std::string(e.what()).find("папка " + open.string() + " доступна для записи"), std::string::npos)
                << e.what();
        }
        // Nothing was made in the folder, neither a lock nor a temporary file, so the refusal came
        // before any writing.
        EXPECT_TRUE(fs::is_empty(open));
    }
}

} // namespace
