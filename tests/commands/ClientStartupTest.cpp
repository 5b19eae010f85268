/*
 * Checks createConfiguredClient against a component registered under "Quorbelin.Client" in a
 * scoped registry. On success the client holds an instance on which ConvertUtf8 and then
 * DisableFormatting were put. On any failure the client is left not loaded, a created instance is
 * released at once, and one reason line goes to standard error. The variables QB_RECORDER_OMIT,
 * QB_RECORDER_FAIL and QB_RECORDER_RESULT change how the recorder library behaves, and RecorderLog
 * reads its calls back in order. LateBoundClient is also checked: it raises on a client never
 * created, passes text through the window code page, and treats results other than 1 as failure.
 */
#include "client/Client.h"
#include "client/ClientStartup.h"
#include "client/LateBoundClient.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "support/RecorderLog.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Calls = std::vector<std::string>;

class ClientStartupTest : public ::testing::Test {
protected:
    // Maps the component name to the built recorder library; tests that skip this call exercise
    // the unregistered path.
    void registerRecorder() { registry.add("Quorbelin.Client", testpaths::bin("qbtest_recorder.so")); }

    // Declared first, so the apartment scope is constructed before, and destroyed after, the
    // registry, log and client.
    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    RecorderLog log;
    Client client;
};

TEST_F(ClientStartupTest, CreatesAndConfiguresInOrder)
{
    registerRecorder();
    // ASSERT stops the test here, since the log check below means nothing without an instance; no
    // "release" is expected because the instance stays held.
    ASSERT_TRUE(createConfiguredClient(client));
    EXPECT_EQ(client.state(), Client::State::Holding);
    EXPECT_EQ(log.calls(), (Calls{"create", "put ConvertUtf8 1", "put DisableFormatting 0"}));
}

TEST_F(ClientStartupTest, UnregisteredComponentLeavesTheClientNotLoaded)
{
    // No registerRecorder call, so the registry has no entry for the name.
    EXPECT_FALSE(createConfiguredClient(client));
    EXPECT_TRUE(client.isNotLoaded());
}

TEST_F(ClientStartupTest, MissingOrFailingPropertyReleasesTheInstanceAtOnce)
{
    registerRecorder();
    ::setenv("QB_RECORDER_OMIT", "DisableFormatting", 1);
    EXPECT_FALSE(createConfiguredClient(client));
    EXPECT_TRUE(client.isNotLoaded());
    EXPECT_EQ(log.calls(), (Calls{"create", "put ConvertUtf8 1", "release"}));

    ::unsetenv("QB_RECORDER_OMIT");
    ::setenv("QB_RECORDER_FAIL", "ConvertUtf8", 1);
    // A second Client is used for the failing-ConvertUtf8 case; only the last log entry is
    // checked, and it must again be "release".
    Client second;
    EXPECT_FALSE(createConfiguredClient(second));
    EXPECT_EQ(log.calls().back(), "release");
}

// The operator's message is the same for every failure; the loader's own
// reason goes to standard error as one line.
TEST_F(ClientStartupTest, TheReasonOfAFailureGoesToStandardErrorAsOneLine)
{
    // what labels the trace; arrange prepares the registry or files before the attempt; reason is
    // a fragment expected somewhere in the captured line.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *reason;
    };
    TempDir dir;
    const Case cases[] = {
        {"not registered", [] {}, "Класс не зарегистрирован: Quorbelin.Client"},
        {"module missing, named with control characters",
         [&] {
             // Writes the registry file directly, so the module path keeps the CR and ESC
             // characters that the final check requires to be kept out of the printed line.
             std::ofstream(registry.file()) << "Quorbelin.Client=" << dir.file("gone\r\x1b.so").string() << "\n";
         },
         "Не найден модуль "},
        {"refuses to load",
         [&] {
             // A file holding plain text rather than a shared library, so the load is refused.
             std::ofstream(dir.file("text.so")) << "text";
             registry.add("Quorbelin.Client", dir.file("text.so").string());
         },
         "Не удается загрузить модуль "},
        {"other version", [&] { registry.add("Quorbelin.Client", testpaths::bin("qbtest_otherabi.so")); },
         "несовместимой версии"},
        {"refused file",
         [&] {
             ::chmod(dir.file("text.so").c_str(), 0666);
             // Reuses text.so written by the "refuses to load" case, so this case depends on the
             // array order; mode 0666 makes the file writable by group and others.
             registry.add("Quorbelin.Client", dir.file("text.so").string());
         },
         "файл доступен для записи не только владельцу"},
        {"lacks a property",
         [&] {
             // Last case: registers the real recorder but leaves DisableFormatting missing, so the
             // failure comes from configuration rather than loading.
             registerRecorder();
             ::setenv("QB_RECORDER_OMIT", "DisableFormatting", 1);
         },
         "DisableFormatting"},
    };
    // Cases run in array order and share one registry and one TempDir, so each arrange adds the
    // same name again on top of what earlier cases left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Client fresh;
        ::testing::internal::CaptureStderr();
        // Standard error is captured only around this call, so only createConfiguredClient's
        // output is checked.
        EXPECT_FALSE(createConfiguredClient(fresh));
        const auto written = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fresh.isNotLoaded());
        EXPECT_NE(written.find(c.reason), std::string::npos) << written;
        // rfind at position 0 is a prefix test: the fixed operator message must open the line,
        // ahead of the loader's reason.
        EXPECT_EQ(written.rfind("Не удается создать Quorbelin.Client: ", 0), 0u) << written;
        EXPECT_EQ(written.back(), '\n');
        // Every character before the final newline must be at least 0x20 and not DEL. The unsigned
        // cast matters because char may be signed; without it, UTF-8 bytes of the Cyrillic text
        // would be negative and would count as control characters.
        EXPECT_TRUE(std::none_of(written.begin(), written.end() - 1,
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            << "one line, no control characters: " << written;
    }
}

TEST_F(ClientStartupTest, CallsOnANeverCreatedClientRaise)
{
    // client was never passed to createConfiguredClient; the wrapper does not report it as not
    // loaded, yet a call raises AutomationError instead of returning false.
    LateBoundClient api(client);
    EXPECT_FALSE(api.isNotLoaded());
    EXPECT_THROW(api.connect("127.0.0.1", 1), automation::AutomationError);
}

TEST_F(ClientStartupTest, TextCrossesThroughTheWindowCodePage)
{
    registerRecorder();
    ASSERT_TRUE(createConfiguredClient(client));
    LateBoundClient api(client);
    // log.calls()[0..2] are create and the two property puts, so entries 3 to 5 are the calls made
    // here.
    api.setReadTimeout(250);
    // Port 70000 is outside the 16-bit range but still reaches the component unchanged, as entry 4
    // shows.
    EXPECT_TRUE(api.connect(QStringLiteral("хост ✓"), 70000));
    EXPECT_TRUE(api.writeString(QStringLiteral("Привет €✓\r\n")));
    // The recorder's reply comes back decoded to the same Cyrillic text.
    EXPECT_EQ(api.receivedString(), QStringLiteral("текст ReceivedString"));
    const auto calls = log.calls();
    EXPECT_EQ(calls[3], "put ReadTimeout 250");
    // "✓" is outside the window code page and arrives as "?", while Cyrillic and "€" survive the
    // round trip.
    EXPECT_EQ(calls[4], "Connect хост ? 70000");
    EXPECT_EQ(calls[5], "WriteString Привет €?\r");
}

TEST_F(ClientStartupTest, ResultsOtherThanOneAreFailures)
{
    registerRecorder();
    ::setenv("QB_RECORDER_RESULT", "2", 1);
    ASSERT_TRUE(createConfiguredClient(client));
    LateBoundClient api(client);
    EXPECT_FALSE(api.connect("127.0.0.1", 1));
    EXPECT_FALSE(api.readString());
}

} // namespace
