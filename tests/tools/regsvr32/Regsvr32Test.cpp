/*
 * Runs the regsvr32 tool as a child process against the registry file of a ScopedRegistry, then
 * checks exit codes, messages and the entries left behind. ClassRegistry reads the file back, and
 * createObject inside the ApartmentScope shows a registered class really works. The exit codes
 * seen here are 0 for success, 1 for a refused module or registry, 2 for a usage error, 3 for
 * nothing to remove and 4 for --system without root. Tests that change user run a copy of the tool
 * as nobody through setpriv. SystemRegistryTest points XDG_CONFIG_DIRS at temporary folders.
 * QB_TEST_MARKER names a file whose appearance shows a module's code ran.
 */
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/automation-host/ModuleLibrary.h"
#include "support/HostProcess.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include "ClassNote.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path &path) { return testfiles::read(path); }

// Only the permission bits and the setuid, setgid and sticky bits are returned.
mode_t modeOf(const fs::path &path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class Regsvr32Test : public ::testing::Test {
protected:
    // args is taken by value so the tool's path can be put first. output collects both streams,
    // since usage errors from standard error are found in it below.
    int regsvr32(std::vector<std::string> args)
    {
        args.insert(args.begin(), testpaths::bin("regsvr32"));
        output.clear();
        return runProgram(args, output);
    }
    // Only what the tool writes on standard output.
    int regsvr32Stdout(const std::vector<std::string> &args)
    {
        // exec replaces the shell with the tool, with $0 as its path and "$@" as its arguments,
        // and standard error goes to /dev/null.
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null",
                                          testpaths::bin("regsvr32")};
        shell.insert(shell.end(), args.begin(), args.end());
        output.clear();
        return runProgram(shell, output);
    }
    std::vector<automation::ClassRegistry::Entry> entries() const
    {
        // Reads the file this fixture's ScopedRegistry provides.
        return automation::ClassRegistry(registry.file()).entries();
    }

    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    std::string output;
};

TEST_F(Regsvr32Test, RegisterCreateUnregister)
{
    // The registered class's name must appear in the tool's output.
    ASSERT_EQ(regsvr32({testpaths::bin("Quorbelin.so")}), 0) << output;
    EXPECT_NE(output.find("Quorbelin.Client"), std::string::npos) << output;
    const auto stored = automation::ClassRegistry(registry.file()).modulePath("Quorbelin.Client");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->front(), '/') << "the absolute path is stored";

    // The client must get back the string it wrote, followed by a newline, from a HostProcess.
    HostProcess host;
    auto client = automation::createObject("Quorbelin.Client");
    using automation::Variant;
    ASSERT_EQ(client->call("Connect", {Variant(u"127.0.0.1"), Variant(host.port())}).toInt(), 1);
    ASSERT_EQ(client->call("WriteString", {Variant(u"Ёлка")}).toInt(), 1);
    ASSERT_EQ(client->callOrGet("ReadString").toInt(), 1);
    EXPECT_EQ(client->callOrGet("ReceivedString").toString(), u"Ёлка\n");
    // The object is released before its module is unregistered.
    client.reset();

    ASSERT_EQ(regsvr32({"/u", testpaths::bin("Quorbelin.so")}), 0) << output;
    // After /u the class must be gone, and createObject must throw ClassNotRegistered.
    try {
        automation::createObject("Quorbelin.Client");
        FAIL() << "still registered";
    } catch (const automation::AutomationError &e) {
        EXPECT_EQ(e.code(), automation::AutomationError::Code::ClassNotRegistered);
    }
}

TEST_F(Regsvr32Test, RefusesWhatIsNotAModule)
{
    TempDir dir;
    // A text file named .so, a module without the entry point, a missing file and no argument must
    // each fail, and none may register anything.
    std::ofstream(dir.file("fake.so")) << "text";
    EXPECT_NE(regsvr32({dir.file("fake.so").string()}), 0);
    EXPECT_NE(regsvr32({testpaths::bin("qbtest_noentry.so")}), 0);
    EXPECT_NE(regsvr32({dir.file("absent.so").string()}), 0);
    EXPECT_NE(regsvr32({}), 0);
    EXPECT_TRUE(automation::ClassRegistry(registry.file()).entries().empty());
}

} // namespace

namespace {

// Twenty runs of the tool at once, each with QB_TEST_CLASS naming a different class for the same
// module. All twenty entries must be present, so no run's write may lose another's.
TEST_F(Regsvr32Test, TwentyRegistrationsAtOnceAllSurvive)
{
    constexpr int runs = 20;
    std::vector<int> codes(runs, -1);
    std::vector<std::string> outputs(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
            // env sets the variable, then starts regsvr32 with the module.
            codes[i] = runProgram({"/usr/bin/env", "QB_TEST_CLASS=Test.Class" + std::to_string(i),
                                   testpaths::bin("regsvr32"), testpaths::bin("qbtest_named.so")},
                                  outputs[i], 60);
        });
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < runs; ++i)
        EXPECT_EQ(codes[i], 0) << outputs[i];
    const automation::ClassRegistry reg(registry.file());
    EXPECT_EQ(reg.entries().size(), size_t(runs));
    for (int i = 0; i < runs; ++i)
        EXPECT_TRUE(reg.modulePath("Test.Class" + std::to_string(i))) << i;
}

TEST_F(Regsvr32Test, ReadOnlyRegistryIsRefusedAndLeftAsItWas)
{
    // An existing entry makes "left as it was" a check on a file that is not empty.
    automation::ClassRegistry(registry.file()).registerClass("Other.Class", "/x/other.so");
    ::chmod(registry.file().c_str(), 0444);
    const auto before = readFile(registry.file());

    // Exit code 1, and the message must name the registry file.
    EXPECT_EQ(regsvr32({testpaths::bin("Quorbelin.so")}), 1) << output;
    EXPECT_NE(output.find("только для чтения"), std::string::npos) << output;
    EXPECT_NE(output.find(registry.file()), std::string::npos) << output;
    EXPECT_EQ(readFile(registry.file()), before);
    EXPECT_EQ(modeOf(registry.file()), 0444u);
}

TEST_F(Regsvr32Test, UnregisteringRemovesExactlyTheEntriesOfThatModule)
{
    const auto real = testpaths::bin("Quorbelin.so");
    ASSERT_EQ(regsvr32({real}), 0) << output;

    // Another module that claims the same class does not take the real entry with it.
    EXPECT_EQ(regsvr32({"/u", testpaths::bin("qbtest_recorder.so")}), 3) << output;
    EXPECT_NE(output.find("удалять нечего"), std::string::npos) << output;
    // The real module's entry still points at its path.
    EXPECT_EQ(automation::ClassRegistry(registry.file()).modulePath("Quorbelin.Client").value_or(""), real);

    ASSERT_EQ(regsvr32({"/u", real}), 0) << output;
    EXPECT_TRUE(entries().empty());
    // Nothing left to remove: said so, and not a success.
    EXPECT_EQ(regsvr32({"/u", real}), 3) << output;
    EXPECT_NE(output.find("удалять нечего"), std::string::npos) << output;

    // A module deleted after its registration: its stale entry goes by the path it names.
    TempDir dir;
    // A copy of the module, so it can be deleted after registering.
    fs::copy_file(testpaths::bin("qbtest_echo.so"), dir.file("echo.so"));
    ASSERT_EQ(regsvr32({dir.file("echo.so").string()}), 0) << output;
    // echo.so registers two classes, Test.Echo and Test.Refuse, as the output checked below shows.
    ASSERT_EQ(entries().size(), 2u);
    fs::remove(dir.file("echo.so"));
    // "-u" works like "/u". Both entries go by the stored path even though the file no longer
    // exists.
    EXPECT_EQ(regsvr32({"-u", dir.file("echo.so").string()}), 0) << output;
    EXPECT_NE(output.find("Test.Echo"), std::string::npos) << output;
    EXPECT_NE(output.find("Test.Refuse"), std::string::npos) << output;
    EXPECT_TRUE(entries().empty());
}

TEST_F(Regsvr32Test, NullClassIdentifierIsRefusedCleanly)
{
    // Refused with 1, and the message names NULL and the module.
    EXPECT_EQ(regsvr32({testpaths::bin("qbtest_nullid.so")}), 1) << output;
    EXPECT_NE(output.find("NULL"), std::string::npos) << output;
    EXPECT_NE(output.find("qbtest_nullid.so"), std::string::npos) << output;
    EXPECT_TRUE(entries().empty()) << "none of the module's classes is registered";
}

TEST_F(Regsvr32Test, CommandLineManners)
{
    // Help goes to standard output and exits with 0.
    EXPECT_EQ(regsvr32Stdout({"--help"}), 0);
    EXPECT_EQ(output.rfind("Использование: regsvr32 ", 0), 0u) << output;
    EXPECT_NE(output.find("Коды выхода"), std::string::npos) << output;
    EXPECT_NE(output.find("Модуль, который перечисляет свои классы в ELF-заметке (.note.quorbelin),\n"
                          "не загружается: его код не выполняется, также с --system."),
              std::string::npos)
        << output;
    EXPECT_EQ(regsvr32Stdout({"--version"}), 0);
    EXPECT_EQ(output.rfind("regsvr32 ", 0), 0u) << output;

    // A wrong command line and a piece of the message it must give.
    struct Case {
        std::vector<std::string> args;
        const char *problem;
    };
    const Case wrong[] = {
        {{}, "не указан модуль"},
        {{"--bogus"}, "--bogus"},
        {{"/u"}, "не указан модуль"},
        {{testpaths::bin("Quorbelin.so"), testpaths::bin("Quorbelin.so")}, "лишний аргумент"},
    };
    for (const auto &c : wrong) {
        // Each usage error exits with 2 and writes nothing to standard output. On standard error,
        // the message names the problem, points at --help and is exactly two lines.
        EXPECT_EQ(regsvr32Stdout(c.args), 2);
        EXPECT_EQ(output, "") << "a usage error goes to standard error";
        EXPECT_EQ(regsvr32(c.args), 2);
        EXPECT_NE(output.find(c.problem), std::string::npos) << output;
        EXPECT_NE(output.find("regsvr32 --help"), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    }
    EXPECT_TRUE(entries().empty());

    // Named as installed, it speaks of itself by that name.
    TempDir dir;
    // Run through a link with another name, the tool must use that name in its messages.
    fs::create_symlink(testpaths::bin("regsvr32"), dir.file("quorbelin-regsvr32"));
    std::string installed;
    EXPECT_EQ(runProgram({dir.file("quorbelin-regsvr32").string()}, installed), 2);
    EXPECT_NE(installed.find("quorbelin-regsvr32: не указан модуль"), std::string::npos) << installed;
    EXPECT_NE(installed.find("quorbelin-regsvr32 --help"), std::string::npos) << installed;
}

// As a user other than root: the user's own module and registry pass, and a
// folder of the user's own that others may write does not, sticky bit or not
// (only root's, like /tmp, is shared safely).
TEST_F(Regsvr32Test, AnotherUsersOwnFilesPassButNotTheirFolderOthersMayWrite)
{
    // The user nobody must exist on the machine.
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    // A copy, so nobody can run it whatever the permissions of the build tree.
    fs::copy_file(testpaths::bin("regsvr32"), top.file("regsvr32"));
    const auto home = top.file("home");
    // Creates a folder, gives it to nobody, then sets its mode.
    const auto ownFolder = [&](const fs::path &path, mode_t mode) {
        fs::create_directory(path);
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ::chmod(path.c_str(), mode);
    };
    const auto ownModule = [&](const fs::path &path) {
        fs::copy_file(testpaths::bin("qbtest_echo.so"), path);
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ::chmod(path.c_str(), 0644);
    };
    ownFolder(home, 0755);
    ownFolder(home / "mods", 0755);
    // Owned by nobody, writable by all, with the sticky bit.
    ownFolder(home / "shared", 01777);
    ownModule(home / "mods" / "echo.so");
    ownModule(home / "shared" / "echo.so");
    const auto asNobody = [&](const fs::path &module) {
        output.clear();
        // setpriv switches the real and effective user and group to nobody and drops supplementary
        // groups. env points QB_CLASS_REGISTRY at a file in home.
        return runProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/env",
                           "QB_CLASS_REGISTRY=" + (home / "classes.reg").string(), top.file("regsvr32").string(),
                           module.string()},
                          output);
    };

    EXPECT_EQ(asNobody(home / "mods" / "echo.so"), 0) << output;
    // The module in the world-writable folder is refused with 1, and the message names that
    // folder.
    EXPECT_EQ(asNobody(home / "shared" / "echo.so"), 1) << output;
    EXPECT_NE(output.find("папка " + (home / "shared").string() + " доступна для записи"), std::string::npos) << output;

    struct stat st {};
    ASSERT_EQ(::stat((home / "classes.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    // The registry the tool creates belongs to nobody and has mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const auto stored = readFile(home / "classes.reg");
    EXPECT_NE(stored.find("Test.Echo=" + (home / "mods" / "echo.so").string() + "\n"), std::string::npos) << stored;
    // Nothing from the shared folder was stored.
    EXPECT_EQ(stored.find("shared"), std::string::npos) << stored;
}

// The module's path is walked under the trust rule before anything is
// resolved: a link another user planted in a shared folder is not followed,
// one of the user's own is, and the path stored has no link in it.
TEST_F(Regsvr32Test, AModuleThroughAnotherUsersLinkInASharedFolderIsRefused)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir shared;
    ::chmod(shared.path().c_str(), 01777);
    const fs::path module = fs::canonical(testpaths::bin("Quorbelin.so"));
    fs::create_symlink(module, shared.file("planted.so"));
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(::lchown(shared.file("planted.so").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // This link belongs to the user running the test.
    fs::create_symlink(module, shared.file("own.so"));

    EXPECT_EQ(regsvr32({shared.file("planted.so").string()}), 1) << output;
    EXPECT_NE(output.find("символическая ссылка " + shared.file("planted.so").string()), std::string::npos) << output;
    EXPECT_TRUE(entries().empty());

    ASSERT_EQ(regsvr32({shared.file("own.so").string()}), 0) << output;
    const auto stored = automation::ClassRegistry(registry.file()).modulePath("Quorbelin.Client");
    ASSERT_TRUE(stored);
    // The stored path is the canonical module path, with the link resolved.
    EXPECT_EQ(*stored, module.string());
}

// A module that declares its classes in its note is registered from the
// note alone: its code never runs (its constructor would leave a mark). The
// same module without the note is loaded to be asked, as always.
TEST_F(Regsvr32Test, AModuleWithTheClassNoteIsRegisteredWithoutRunningItsCode)
{
    TempDir dir;
    const auto marker = dir.file("marker");
    ::setenv("QB_TEST_MARKER", marker.c_str(), 1);
    ASSERT_EQ(regsvr32({testpaths::bin("qbtest_marker_noted.so")}), 0) << output;
    // Exactly one line, naming the class and the module's path.
    EXPECT_EQ(output, "Зарегистрировано: Test.Marker (" + testpaths::bin("qbtest_marker_noted.so") + ")\n");
    EXPECT_FALSE(fs::exists(marker)) << "the module with the note was loaded";
    EXPECT_EQ(automation::ClassRegistry(registry.file()).modulePath("Test.Marker").value_or(""),
              testpaths::bin("qbtest_marker_noted.so"));

    ASSERT_EQ(regsvr32({testpaths::bin("qbtest_marker_plain.so")}), 0) << output;
    // The module without the note was loaded, and its code wrote "loaded\n" to the marker.
    EXPECT_EQ(readFile(marker), "loaded\n") << "the module without the note is loaded, as before";
    ::unsetenv("QB_TEST_MARKER");
}

// The note says what qb_module_classes says, for every module of ours that
// carries one.
TEST_F(Regsvr32Test, ANoteListsWhatItsModuleDeclares)
{
    // For each module, the note read from the opened file must match what loading the module
    // reports through classes().
    for (const char *name : {"Quorbelin.so", "qbtest_listing.so", "qbtest_marker_noted.so"}) {
        SCOPED_TRACE(name);
        const auto path = testpaths::bin(name);
        const auto file = automation::ModuleLibrary::openChecked(path);
        const auto note = regsvr32::readClassNote(file.file.get());
        ASSERT_EQ(note.status, regsvr32::ClassNote::Status::Found) << note.problem;
        EXPECT_EQ(note.classes, automation::ModuleLibrary::open(path)->classes());
    }
    const auto plain = automation::ModuleLibrary::openChecked(testpaths::bin("qbtest_echo.so"));
    // A module without the note reads as Absent.
    EXPECT_EQ(regsvr32::readClassNote(plain.file.get()).status, regsvr32::ClassNote::Status::Absent);
}

// A copy of the module with the note, spoilt in one place: each is refused
// with its reason, nothing is registered, and nothing of it runs.
TEST_F(Regsvr32Test, AMalformedModuleIsRefusedWithItsReasonAndNeverLoaded)
{
    const std::string original = readFile(testpaths::bin("qbtest_marker_noted.so"));
    ASSERT_GT(original.size(), sizeof(Elf64_Ehdr));
    const auto header = [](std::string &bytes) { return reinterpret_cast<Elf64_Ehdr *>(bytes.data()); };
    // The note's descriptor: after the 12-byte header and the padded owner.
    const std::string owner("quorbelin\0\0\0", 12);
    const size_t ownerAt = original.find(owner);
    ASSERT_NE(ownerAt, std::string::npos);
    const size_t noteAt = ownerAt - 12, descriptorAt = ownerAt + 12;
    // The descriptor must start with the first class name and its NUL, or the offsets above are
    // wrong.
    ASSERT_EQ(original.compare(descriptorAt, 12, std::string("Test.Marker\0", 12)), 0);
    // The search resumes after each replacement.
    const auto replaceAll = [](std::string &bytes, const std::string &from, const std::string &to) {
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    struct Case {
        const char *what;
        std::function<void(std::string &)> spoil;
        std::string problem;
    };
    // Each problem is the rest of the single message line after the module's path.
    const Case cases[] = {
        {"cut after its header", [](std::string &b) { b.resize(sizeof(Elf64_Ehdr)); },
         "отвергнут: неверный ELF-файл (таблица разделов выходит за конец файла)"},
        {"a section table past the end",
         [&](std::string &b) { header(b)->e_shoff = uint64_t(1) << 40; },
         "отвергнут: неверный ELF-файл (таблица разделов выходит за конец файла)"},
        {"a note longer than its section",
         [&](std::string &b) {
             const uint32_t huge = 0x10000;
             // The descriptor size is the note header's second word, written here in native byte
             // order.
             std::memcpy(b.data() + noteAt + 4, &huge, 4);
         },
         "отвергнут: неверный ELF-файл (заметка со смещением 0 в разделе)"},
        {"a note without its final NUL", [&](std::string &b) { b[descriptorAt + 11] = 'X'; },
         "отвергнут: неверная запись классов .note.quorbelin: она не кончается нулевым байтом"},
        {"an identifier with a space", [&](std::string &b) { b[descriptorAt + 4] = ' '; },
         "отвергнут: неверная запись классов .note.quorbelin: недопустимый идентификатор класса №1"},
        {"an empty identifier", [&](std::string &b) { b[descriptorAt] = '\0'; },
         "отвергнут: неверная запись классов .note.quorbelin: пустой идентификатор класса №1"},
        {"another machine", [&](std::string &b) { header(b)->e_machine = EM_ARM; },
         "отвергнут: он собран не для этой машины"},
        {"a program, not a shared object", [&](std::string &b) { header(b)->e_type = ET_EXEC; },
         "отвергнут: это не разделяемая библиотека (ELF-тип 2)"},
        {"no entry point to create objects",
         [&](std::string &b) { replaceAll(b, std::string("qb_module_create\0", 17), std::string("qb_module_crXate\0", 17)); },
         "не является модулем автоматизации: нет точки входа qb_module_create"},
        {"not ELF at all", [](std::string &b) { b = "#!/bin/sh\necho hello\n"; }, "отвергнут: это не ELF-файл"},
    };
    TempDir dir;
    const auto marker = dir.file("marker");
    ::setenv("QB_TEST_MARKER", marker.c_str(), 1);
    // Each case writes a fresh spoilt copy over the same file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = original;
        c.spoil(bytes);
        const auto module = dir.file("spoilt.so");
        std::ofstream(module, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(regsvr32({module.string()}), 1);
        // Exactly one line naming the module and its problem.
        EXPECT_EQ(output, "regsvr32: Модуль " + module.string() + " " + c.problem + "\n");
        EXPECT_TRUE(entries().empty());
    }
    // Checked after all cases, the marker still does not exist, so no spoilt module was loaded.
    EXPECT_FALSE(fs::exists(marker)) << "a spoilt module was loaded";
    ::unsetenv("QB_TEST_MARKER");
}

class SystemRegistryTest : public Regsvr32Test {
protected:
    // Runs before each test. The dir member already exists, and the setting also reaches the tool
    // through the environment it inherits.
    void SetUp() override
    {
        // Never the machine's /etc/xdg: the first folder is the test's own.
        ::setenv("XDG_CONFIG_DIRS", (dir.file("first").string() + ":" + dir.file("second").string()).c_str(), 1);
    }
    // Where a --system registration must land: the first of the two folders.
    fs::path systemFile() const { return dir.path() / "first" / "quorbelin-automation" / "classes.reg"; }
    TempDir dir;
};

TEST_F(SystemRegistryTest, RootWritesTheFirstSystemFolderReadableByAll)
{
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root, as CI does";
    // With umask 077, the modes 0755 and 0644 below must come from the tool itself.
    const mode_t old = ::umask(077);
    const int code = regsvr32({"--system", testpaths::bin("Quorbelin.so")});
    ::umask(old);
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(modeOf(systemFile().parent_path()), 0755u);
    EXPECT_EQ(modeOf(systemFile()), 0644u);
    // Only the first folder is used, and the second is never created.
    EXPECT_FALSE(fs::exists(dir.path() / "second"));
    EXPECT_TRUE(entries().empty()) << "the per-user registry is left alone";
    // find must locate the class in the system file.
    EXPECT_EQ(automation::ClassRegistry::find("Quorbelin.Client").value().registry, systemFile());
    EXPECT_NO_THROW(automation::createObject("Quorbelin.Client"));

    ASSERT_EQ(regsvr32({"--system", "/u", testpaths::bin("Quorbelin.so")}), 0) << output;
    // After /u with --system, find no longer finds the class.
    EXPECT_FALSE(automation::ClassRegistry::find("Quorbelin.Client"));
}

// Registering for every user, as root, runs none of a noted module's code.
TEST_F(SystemRegistryTest, RootRegistersANotedModuleWithoutRunningItsCode)
{
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root, as CI does";
    const auto marker = dir.file("marker");
    ::setenv("QB_TEST_MARKER", marker.c_str(), 1);
    ASSERT_EQ(regsvr32({"--system", testpaths::bin("qbtest_marker_noted.so")}), 0) << output;
    EXPECT_FALSE(fs::exists(marker)) << "root ran the module's code";
    EXPECT_EQ(automation::ClassRegistry::find("Test.Marker").value().registry, systemFile());
    ::unsetenv("QB_TEST_MARKER");
}

TEST_F(SystemRegistryTest, RefusedToAnyoneButRoot)
{
    // A copy of the tool that nobody may run, wherever the build tree is.
    TempDir tool;
    ::chmod(tool.path().c_str(), 0755);
    fs::copy_file(testpaths::bin("regsvr32"), tool.file("regsvr32"));
    for (const auto &args : std::vector<std::vector<std::string>>{{"--system", testpaths::bin("Quorbelin.so")},
                                                                   {"--system", "/u", testpaths::bin("Quorbelin.so")}}) {
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         tool.file("regsvr32").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        output.clear();
        // Both registering and removing with --system exit with 4 and say only root may do it.
        EXPECT_EQ(runProgram(argv, output), 4) << output;
        EXPECT_NE(output.find("только root"), std::string::npos) << output;
    }
    // Nothing was created in the system folders.
    EXPECT_FALSE(fs::exists(dir.path() / "first"));
}

} // namespace
