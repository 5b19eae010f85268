/*
 * Tests the INI-file store and the form-state store together by living through the program's
 * settings in a temporary directory, with a fake screen in place of the window system. Each run
 * builds a SettingsRun, which wires an AppIniFileStorage and a FormStorage over four field values,
 * restores, optionally lets the test change things, then saves. Afterwards the test reads the
 * bytes of test.ini and what the fake screen was handed. The fake screen keeps what it received,
 * such as `applied` and `record`, so tests reset it before each new run. Bad stored integers raise
 * SettingsError only after everything else is restored.
 */
#include "FakeWindowSystem.h"
#include "settings/AppIniFileStorage.h"
#include "settings/FormStorage.h"
#include "settings/IniDocument.h"
#include "settings/SettingsError.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as the text "<missing>" rather than as empty bytes, so a
// missing file never passes for an empty one.
QByteArray readFile(const std::filesystem::path &path)
{
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the test that called it
// carries on.
void writeFile(const std::filesystem::path &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One run of the program's settings: the store and the form-state store over
// the fields' values, as the window wires them.
struct SettingsRun {
    // Members are initialised in declaration order: the four fields, then storage, then form. That
    // order lets form take storage, and lets the lambdas below read fields that already hold their
    // defaults.
    explicit SettingsRun(const TempDir &dir, FakeWindowSystem &screen) : storage(QString::fromStdString(dir.path().string())), form(storage, screen)
    {
        // Every test writes its keys under [MainForm], the section that this path pattern and form
        // name lead to.
        form.setAppStoragePath("%FORM_NAME%\\", "MainForm");
        // Each stored property reads and writes one field through its getter and setter. The key
        // names are the ones that appear in the INI file.
        form.setStoredProps({
            StoredProperty::text("IPAddrEdit_Text", [this] { return host; }, [this](const QString &v) { host = v; }),
            StoredProperty::integer("TcpPortSpin_Value", [this] { return port; }, [this](int32_t v) { port = v; }),
            StoredProperty::integer("ReadTimeoutSpin_Value", [this] { return timeout; }, [this](int32_t v) { timeout = v; }),
            StoredProperty::integer("Panel5_Width", [this] { return width; }, [this](int32_t v) { width = v; }),
        });
    }
    // The whole life: load, first showing, close, end.
    void startAndShow()
    {
        // setFileName already reads the file: when test.ini is a directory it throws
        // SettingsError, as UnreadableFileIsReportedAndNotOverwritten shows.
        storage.setFileName("test.ini");
        form.restore();
    }

    // These defaults are what a first run writes. They also stay in place when a stored value does
    // not read, for example when TcpPortSpin_Value=abc leaves the port at 49152.
    QString host = "192.168.1.100";
    int32_t port = 49152;
    int32_t timeout = 5000;
    int32_t width = 280;
    AppIniFileStorage storage;
    FormStorage form;
};

class FormStorageTest : public ::testing::Test {
protected:
    // whileOpen runs between the restore and the saves, so a test can change fields or the fake
    // screen while the window is open.
    QByteArray runOnce(const std::function<void(SettingsRun &)> &whileOpen = nullptr)
    {
        {
            SettingsRun run(dir, screen);
            run.startAndShow();
            if (whileOpen)
                whileOpen(run);
            // The close saves first, then the end-of-life save follows, in the order the window
            // runs them.
            run.form.save();
            run.form.saveAtDestruction();
            // The field values are copied out before the run is destroyed, so tests can check them
            // after the file has been read.
            last = {run.host, run.port, run.timeout, run.width};
        }
        // The file is read only after the block closes, once the run and its stores are gone.
        return readFile(ini());
    }
    std::filesystem::path ini() const { return dir.file("test.ini"); }

    struct Values {
        QString host;
        int32_t port, timeout, width;
    } last;
    TempDir dir;
    FakeWindowSystem screen;
};

// The expected output of a first run is kept as a file in the source tree.
QByteArray golden() { return readFile(testpaths::sourceDir() + "/tests/settings/golden/first-run.ini"); }

TEST_F(FormStorageTest, FirstRunWritesTheFourteenLines)
{
    EXPECT_EQ(runOnce(), golden());
    EXPECT_FALSE(screen.applied) << "no stored placement: the window stays centred";
}

// The first run stores the centred placement. The second run gets a fresh screen, so `applied`
// reflects only the restore of that second run.
TEST_F(FormStorageTest, SecondRunAppliesThePlacementAndWritesTheSameBytes)
{
    runOnce();
    screen = FakeWindowSystem();
    EXPECT_EQ(runOnce(), golden());
    EXPECT_TRUE(screen.applied);
    EXPECT_EQ(screen.record.normal, (WindowPlacement::Rect{560, 240, 1360, 840}));
}

TEST_F(FormStorageTest, OtherSectionsSurviveAndKeysAreWrittenInTheProgramsCase)
{
    // The input has a comment, a key padded with blanks, a lowercase section name and an unknown
    // key. The output drops the comment, writes "a=1", keeps "[mainform]" as written, restores the
    // key in the program's case, keeps Extra, and adds FormVersion=0.
    writeFile(ini(), "; mine\r\n[Before]\r\n a = 1 \r\n\r\n[mainform]\r\ntcpportspin_value=7\r\nExtra=x\r\n[After]\r\nb=2\r\n");
    const QByteArray out = runOnce();
    EXPECT_EQ(last.port, 7);
    EXPECT_TRUE(out.startsWith("[Before]\r\na=1\r\n\r\n[mainform]\r\nTcpPortSpin_Value=7\r\nExtra=x\r\nFormVersion=0\r\n"))
        << out.toStdString();
    // The section ends with a blank line, and the file ends with one after [After].
    EXPECT_TRUE(out.endsWith("Panel5_Width=280\r\n\r\n[After]\r\nb=2\r\n\r\n")) << out.toStdString();
}

// Each case gives the lines placed under [MainForm] and the host and port expected once they are
// restored.
struct PropertyCase {
    const char *name;
    QByteArray lines;
    QString host;
    int32_t port;
};

// gtest uses this overload to print the parameter, here just the case's name.
void PrintTo(const PropertyCase &c, std::ostream *os) { *os << c.name; }

class PropertyRestoreTest : public FormStorageTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyRestoreTest, RestoresWhatReadsAndSkipsTheRest)
{
    // Only the restore is checked here; nothing is saved.
    writeFile(ini(), "[MainForm]\r\n" + GetParam().lines);
    SettingsRun run(dir, screen);
    run.startAndShow();
    EXPECT_EQ(run.host, GetParam().host);
    EXPECT_EQ(run.port, GetParam().port);
}

// "TcpPortSpin_Value=" reads as 0, while "abc" is skipped and the port keeps 49152 even though the
// host on the next line still reads. "$50" reads as hexadecimal, giving 80, and blanks around the
// host are stripped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyRestoreTest,
    ::testing::Values(PropertyCase{"EmptyPortIsZero", "TcpPortSpin_Value=\r\n", "192.168.1.100", 0},
                      PropertyCase{"BadPortSkipped", "TcpPortSpin_Value=abc\r\nIPAddrEdit_Text=h\r\n", "h", 49152},
                      PropertyCase{"HexPort", "TcpPortSpin_Value=$50\r\n", "192.168.1.100", 80},
                      PropertyCase{"HostBlanksStripped", "IPAddrEdit_Text=  localhost  \r\n", "localhost", 49152},
                      PropertyCase{"CyrillicHost", "IPAddrEdit_Text=\xF5\xEE\xF1\xF2\r\n", "хост", 49152}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormStorageTest, BadPortIsRepairedAtTheNextSave)
{
    writeFile(ini(), "[MainForm]\r\nTcpPortSpin_Value=abc\r\n");
    // The skipped value is replaced by the field's current value at the next save.
    EXPECT_TRUE(runOnce().contains("TcpPortSpin_Value=49152\r\n"));
}

TEST_F(FormStorageTest, HostWithBlanksIsWrittenWithThemAndComesBackWithout)
{
    // The blanks reach the file exactly as they were typed. The next restore strips them.
    runOnce([](SettingsRun &r) { r.host = "  127.0.0.1  "; });
    EXPECT_TRUE(readFile(ini()).contains("IPAddrEdit_Text=  127.0.0.1  \r\n"));
    runOnce();
    EXPECT_EQ(last.host, "127.0.0.1");
}

// A host field that somehow holds a line break: what follows it never
// reaches the file, so no line is injected and the next run starts clean.
TEST_F(FormStorageTest, AHostWithALineBreakIsSavedUpToTheBreak)
{
    // The case runs with each of the three kinds of line break: LF, CRLF and CR alone.
    for (const char *host : {"127.0.0.1\nShowCmd=abc", "127.0.0.1\r\nShowCmd=abc", "127.0.0.1\rShowCmd=abc"}) {
        runOnce([host](SettingsRun &r) { r.host = QString::fromLatin1(host); });
        const QByteArray out = readFile(ini());
        // The host is written only up to the break, and the next key follows straight after it.
        EXPECT_TRUE(out.contains("IPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=")) << out.toStdString();
        EXPECT_FALSE(out.contains("abc")) << out.toStdString();
        // The screen is reset so that the next run starts from the fake's defaults.
        screen = FakeWindowSystem();
        SettingsRun next(dir, screen);
        EXPECT_NO_THROW(next.startAndShow());
        EXPECT_EQ(next.host, "127.0.0.1");
    }
}

// Flag bit 1 says that a minimised window comes back maximised; it counts
// with or without a stored rectangle, and only for a minimised start.
TEST_F(FormStorageTest, ShowCmdAndFlagBitOneChooseTheFirstState)
{
    using S = WindowSystem::ShowState;
    // Worked cases: ShowCmd 3 is maximised, while 2 and 7 are minimised, and 0, 9 and 4 are
    // normal. Flags 2 sets bit 1, so ShowCmd 2 becomes MinimizedRestoresMaximized. Flags 1 leaves
    // that bit clear. With ShowCmd 3 or 1 the flag is ignored, because the start is not minimised.
    const std::tuple<const char *, const char *, S> cases[] = {
        {"3", nullptr, S::Maximized}, {"2", nullptr, S::Minimized}, {"7", nullptr, S::Minimized},
        {"0", nullptr, S::Normal},    {"9", nullptr, S::Normal},    {"4", nullptr, S::Normal},
        {"2", "2", S::MinimizedRestoresMaximized}, {"6", "3", S::MinimizedRestoresMaximized},
        {"2", "1", S::Minimized},     {"3", "2", S::Maximized},     {"1", "2", S::Normal},
    };
    for (const auto &[cmd, flags, state] : cases) {
        // Each case runs twice, without and with a stored rectangle. The placement is applied
        // exactly when a rectangle is present.
        for (const QByteArray &placement : {QByteArray(), QByteArray("PixelsPerInch=96\r\nNormPos=10,20,810,620\r\n")}) {
            QByteArray lines = "[MainForm]\r\n" + placement + "ShowCmd=" + cmd + "\r\n";
            if (flags)
                lines += QByteArray("Flags=") + flags + "\r\n";
            writeFile(ini(), lines);
            screen = FakeWindowSystem();
            SettingsRun run(dir, screen);
            run.startAndShow();
            EXPECT_EQ(screen.initialState, state) << lines.toStdString();
            EXPECT_EQ(screen.applied, !placement.isEmpty()) << lines.toStdString();
        }
    }
}

TEST_F(FormStorageTest, OtherDensityRejectsThePlacementButNotTheRest)
{
    // The stored density of 120 differs from the fake's 96, so only the placement is refused. The
    // port and ShowCmd=3 are still restored.
    writeFile(ini(), "[MainForm]\r\nPixelsPerInch=120\r\nNormPos=10,10,810,610\r\nTcpPortSpin_Value=1\r\nShowCmd=3\r\n");
    SettingsRun run(dir, screen);
    run.startAndShow();
    EXPECT_FALSE(screen.applied);
    EXPECT_EQ(run.port, 1);
    EXPECT_EQ(screen.initialState, WindowSystem::ShowState::Maximized);
}

TEST_F(FormStorageTest, WhereTheCompositorPlacesTheWindowThePlacementKeysAreLeftAsTheyWere)
{
    // When the window system does not allow placement, the first run writes none of the five
    // placement keys.
    screen.placementAllowed = false;
    const QByteArray first = runOnce();
    EXPECT_FALSE(first.contains("ShowCmd") || first.contains("Flags") || first.contains("PixelsPerInch") ||
                 first.contains("MinMaxPos") || first.contains("NormPos"))
        << first.toStdString();
    EXPECT_TRUE(first.contains("FormVersion=0\r\n") && first.contains("TcpPortSpin_Value=49152\r\n"));

    // With the golden file in place, neither the record this window system reports nor a different
    // desktop size changes the placement keys. Only the port edit reaches the file.
    writeFile(ini(), golden());
    const QByteArray kept = runOnce([this](SettingsRun &run) {
        screen.record = {3, 2, {0, 0}, {0, 0}, {0, 0, 100, 100}}; // what such a window system reports
        screen.desktop = {1024, 768};
        run.port = 5000;
    });
    QByteArray expected = golden();
    expected.replace("TcpPortSpin_Value=49152", "TcpPortSpin_Value=5000");
    EXPECT_EQ(kept, expected);
}

TEST_F(FormStorageTest, PlacementOffEveryMonitorOrInvertedIsRejected)
{
    // On the 1920×1080 monitor these rectangles are: starting off the monitor, reaching past its
    // right edge, inverted horizontally, zero width, inverted vertically, zero height, and lying
    // wholly at negative coordinates.
    for (const char *norm : {"3000,10,3800,610", "10,10,5000,610", "800,10,10,610", "800,10,800,610",
                             "10,600,810,10", "10,600,810,600", "-900,-900,-100,-300"}) {
        writeFile(ini(), QByteArray("[MainForm]\r\nPixelsPerInch=96\r\nNormPos=") + norm + "\r\n");
        screen = FakeWindowSystem();
        SettingsRun run(dir, screen);
        run.startAndShow();
        EXPECT_FALSE(screen.applied) << norm;
    }
}

// The right and bottom edges are outside the rectangle: one that ends at the
// monitor's right and bottom edges (a window snapped into the corner) lies
// on it, and one a pixel further does not.
TEST_F(FormStorageTest, ARectangleEndingAtTheMonitorsEdgesIsApplied)
{
    // 1120+800 ends exactly at 1920, so that rectangle is applied. Shifting it by a pixel right or
    // down, or starting at left −1, takes a corner off the monitor.
    const std::pair<WindowPlacement::Rect, bool> cases[] = {
        {{1120, 480, 1920, 1080}, true},  {{0, 0, 1920, 1080}, true},   {{0, 0, 800, 600}, true},
        {{1121, 480, 1921, 1080}, false}, {{1120, 481, 1920, 1081}, false}, {{-1, 0, 799, 600}, false},
    };
    for (const auto &[rect, applied] : cases) {
        const QByteArray norm = QByteArray::number(rect.left) + ',' + QByteArray::number(rect.top) + ',' +
                                QByteArray::number(rect.right) + ',' + QByteArray::number(rect.bottom);
        writeFile(ini(), "[MainForm]\r\nPixelsPerInch=96\r\nNormPos=" + norm + "\r\n");
        screen = FakeWindowSystem();
        SettingsRun run(dir, screen);
        run.startAndShow();
        EXPECT_EQ(screen.applied, applied) << norm.toStdString();
        if (applied) {
            EXPECT_EQ(screen.record.normal, rect) << norm.toStdString();
        }
    }
}

TEST_F(FormStorageTest, PlainKeysServeAnotherDesktopSizeAndANewSuffixedPairIsAdded)
{
    // No key is suffixed with the current desktop size, 1920x1080, so the plain NormPos is used.
    // The save keeps the 1024x768 entry and adds a suffixed pair for the current size.
    writeFile(ini(), "[MainForm]\r\nPixelsPerInch=96\r\nNormPos(1024x768)=1,1,801,601\r\nNormPos=20,30,820,630\r\n");
    const QByteArray out = runOnce();
    EXPECT_EQ(screen.record.normal, (WindowPlacement::Rect{20, 30, 820, 630}));
    EXPECT_TRUE(out.contains("NormPos(1024x768)=1,1,801,601\r\n"));
    EXPECT_TRUE(out.contains("NormPos(1920x1080)=20,30,820,630\r\n"));
}

TEST_F(FormStorageTest, MissingNormPosNumbersFollowTheCurrentWindow)
{
    // The missing right and bottom follow the current 800×600 window: 100+800 gives 900 and 50+600
    // gives 650. The unreadable MinMaxPos raises no error, and the minimum position comes out as
    // (0,0) rather than the fake's (−1,−1).
    writeFile(ini(), "[MainForm]\r\nNormPos=100,50\r\nMinMaxPos=,x\r\n");
    SettingsRun run(dir, screen);
    run.startAndShow();
    ASSERT_TRUE(screen.applied);
    EXPECT_EQ(screen.record.normal, (WindowPlacement::Rect{100, 50, 900, 650}));
    EXPECT_EQ(screen.record.minPosition, QPoint(0, 0));
}

TEST_F(FormStorageTest, NegativeFormVersionRestoresNothingAndIsRewritten)
{
    // A negative FormVersion restores neither the placement nor the properties. The save writes
    // FormVersion=0 as the section's first key.
    writeFile(ini(), "[MainForm]\r\nFormVersion=-1\r\nNormPos=1,1,801,601\r\nTcpPortSpin_Value=1\r\n");
    const QByteArray out = runOnce();
    EXPECT_FALSE(screen.applied);
    EXPECT_EQ(last.port, 49152);
    EXPECT_TRUE(out.startsWith("[MainForm]\r\nFormVersion=0\r\n"));
    EXPECT_TRUE(out.contains("TcpPortSpin_Value=49152\r\n"));
}

// A placement integer that does not read: the error is raised at the first
// showing, once everything else is restored; the bad value alone is skipped
// (as if absent), the stored placement, show state and properties are
// applied, and the close saves the whole set, so the next run starts clean
// and nothing stored is lost.
TEST_F(FormStorageTest, ABadPlacementIntegerIsSkippedAloneAndTheFileHealsAtTheClose)
{
    using S = WindowSystem::ShowState;
    // The value is quoted as the window shows text: Windows-1251 in the file.
    const std::tuple<const char *, const char *, const char *, S> cases[] = {
        {"Flags", "1e9", "1e9", S::Maximized},       {"ShowCmd", "zz", "zz", S::Normal},
        {"ShowCmd", "3x", "3x", S::Normal},
        {"FormVersion", "0.5", "0.5", S::Maximized}, {"Flags", "\xE4\xE0", "да", S::Maximized}};
    // Only the bad key differs between cases. The good ShowCmd=3 gives Maximized unless ShowCmd
    // itself is the bad key, which leaves Normal.
    for (const auto &[key, bad, shown, state] : cases) {
        const QByteArray good = "PixelsPerInch=96\r\nShowCmd=3\r\nMinMaxPos=-1,-1,-8,-8\r\nNormPos=100,100,900,700\r\n"
                                "IPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=1\r\nPanel5_Width=100\r\n";
        writeFile(ini(), "[MainForm]\r\n" + good + key + "=" + bad + "\r\n");
        screen = FakeWindowSystem();
        {
            SettingsRun run(dir, screen);
            // restore is called directly rather than through startAndShow, so the expected
            // SettingsError can be caught here while the run stays alive to be saved.
            run.storage.setFileName("test.ini");
            try {
                run.form.restore();
                ADD_FAILURE() << key << ": no error";
            } catch (const SettingsError &e) {
                EXPECT_EQ(e.what(), "'" + std::string(shown) + "' не является допустимым целым числом") << key;
            }
            EXPECT_TRUE(screen.applied) << key << ": the stored placement is applied";
            EXPECT_EQ(screen.record.normal, (WindowPlacement::Rect{100, 100, 900, 700})) << key;
            EXPECT_EQ(screen.record.minPosition, QPoint(-1, -1)) << key;
            // The file said −8,−8 here, yet the saved MinMaxPos carries the −4,−4 the screen was
            // given.
            EXPECT_EQ(screen.record.maxPosition, QPoint(-4, -4)) << key << ": set after the restore, as always";
            EXPECT_EQ(screen.initialState, state) << key;
            EXPECT_EQ(run.host, "127.0.0.1") << key;
            EXPECT_EQ(run.port, 1) << key;
            EXPECT_EQ(run.width, 100) << key;
            run.port = 2;
            run.form.save();
            run.form.saveAtDestruction();
        }
        const QByteArray out = readFile(ini());
        // The bad text does not survive the close.
        EXPECT_FALSE(out.contains(bad)) << key << ": " << out.toStdString();
        // Both the size-suffixed and the plain NormPos are written with the restored rectangle.
        for (const char *line : {"\nNormPos(1920x1080)=100,100,900,700\r\n", "\nNormPos=100,100,900,700\r\n",
                                 "\nMinMaxPos=-1,-1,-4,-4\r\n"})
            EXPECT_TRUE(out.contains(line)) << key << ": " << out.toStdString();
        EXPECT_TRUE(out.contains("TcpPortSpin_Value=2\r\n")) << key;
        EXPECT_TRUE(out.contains("IPAddrEdit_Text=127.0.0.1\r\n")) << key;
        screen = FakeWindowSystem();
        SettingsRun next(dir, screen);
        EXPECT_NO_THROW(next.startAndShow()) << key;
        EXPECT_TRUE(screen.applied) << key;
        EXPECT_EQ(screen.record.normal, (WindowPlacement::Rect{100, 100, 900, 700})) << key;
    }
}

// The density the placement was stored at decides whether it is applied: an
// absent one counts as the current density; one that does not read is a bad
// value (the error at the first showing) and, being unknown, keeps the
// stored placement from being applied; the show state and the properties
// are restored all the same, and the close writes the current density.
TEST_F(FormStorageTest, APlacementIsAppliedOnlyAtAKnownEqualDensity)
{
    struct DensityCase {
        const char *line; // the "PixelsPerInch" line, or none
        bool applied;
        const char *error; // the whole message, or none
    };
    // An absent density, 96, and "$60" (hexadecimal for 96) apply the placement. 120 and an empty
    // value refuse it without an error. Text that does not read both refuses it and raises an
    // error.
    const DensityCase cases[] = {
        {nullptr, true, nullptr},
        {"PixelsPerInch=96", true, nullptr},
        {"PixelsPerInch=$60", true, nullptr},
        {"PixelsPerInch=120", false, nullptr},
        {"PixelsPerInch=", false, nullptr},
        {"PixelsPerInch=abc", false, "'abc' не является допустимым целым числом"},
        {"PixelsPerInch=96dpi", false, "'96dpi' не является допустимым целым числом"},
    };
    for (const auto &c : cases) {
        const std::string name = c.line ? c.line : "no density";
        const QByteArray density = c.line ? QByteArray(c.line) + "\r\n" : QByteArray();
        writeFile(ini(), "[MainForm]\r\n" + density + "ShowCmd=3\r\nNormPos=100,100,900,700\r\nTcpPortSpin_Value=1\r\n");
        screen = FakeWindowSystem();
        {
            SettingsRun run(dir, screen);
            run.storage.setFileName("test.ini");
            std::string error;
            try {
                run.form.restore();
            } catch (const SettingsError &e) {
                error = e.what();
            }
            EXPECT_EQ(error, c.error ? c.error : "") << name;
            EXPECT_EQ(screen.applied, c.applied) << name;
            const WindowPlacement::Rect where = c.applied ? WindowPlacement::Rect{100, 100, 900, 700}
                                                          : WindowPlacement::Rect{560, 240, 1360, 840};
            EXPECT_EQ(screen.record.normal, where) << name;
            EXPECT_EQ(screen.initialState, WindowSystem::ShowState::Maximized) << name;
            EXPECT_EQ(run.port, 1) << name;
            run.form.save();
            run.form.saveAtDestruction();
        }
        const QByteArray out = readFile(ini());
        // Whatever was read, the close writes the screen's 96.
        EXPECT_TRUE(out.contains("\r\nPixelsPerInch=96\r\n")) << name << ": " << out.toStdString();
    }
}

// Placement numbers at the 32-bit limits, with the window standing where the
// fake screen says: no arithmetic on them may overflow (the sanitizer build
// stops on signed overflow), and none of these rectangles is taken.
TEST_F(FormStorageTest, PlacementNumbersAtTheLimitsAreRefusedWithoutOverflow)
{
    // In the "0,0" case the missing right and bottom would follow a current window spanning the
    // whole int range, whose width 2147483647 − (−2147483648) does not fit in 32 bits.
    const std::pair<const char *, WindowPlacement::Rect> cases[] = {
        {"2147483647,0", {560, 240, 1360, 840}},
        {"0,2147483647", {560, 240, 1360, 840}},
        {"0,0,100,-2147483648", {560, 240, 1360, 840}},
        {"-2147483648,-2147483648,2147483647,2147483647", {560, 240, 1360, 840}},
        {"0,0", {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}},
        {"2147483647,2147483647,-2147483648,-2147483648", {560, 240, 1360, 840}},
        {"10,10,10,610", {560, 240, 1360, 840}},
    };
    for (const auto &[norm, current] : cases) {
        writeFile(ini(), QByteArray("[MainForm]\r\nPixelsPerInch=96\r\nNormPos=") + norm + "\r\n");
        screen = FakeWindowSystem();
        // The current rectangle is set before the run, so missing numbers are taken from it.
        screen.record.normal = current;
        SettingsRun run(dir, screen);
        run.startAndShow();
        EXPECT_FALSE(screen.applied) << norm;
    }
}

TEST_F(FormStorageTest, ReadOnlyFileIsReadButNeverWritten)
{
    const QByteArray before = "[MainForm]\r\nTcpPortSpin_Value=5\r\n";
    writeFile(ini(), before);
    ::chmod(ini().c_str(), 0444);
    // The store reports itself read-only. The field change still stays in memory, as `last` shows,
    // but the file's bytes stay the same.
    runOnce([](SettingsRun &r) { EXPECT_TRUE(r.storage.isReadOnly()); r.port = 6; });
    EXPECT_EQ(last.port, 6);
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(FormStorageTest, UnreadableFileIsReportedAndNotOverwritten)
{
    // A directory stands where the file should be, so opening it fails.
    std::filesystem::create_directory(ini());
    SettingsRun run(dir, screen);
    try {
        run.storage.setFileName("test.ini");
        FAIL() << "a directory in place of the file must not load";
    } catch (const SettingsError &e) {
        EXPECT_NE(std::string(e.what()).find("test.ini"), std::string::npos) << e.what();
        // The reason follows the last "\": " in the message. It must contain no ASCII letter;
        // isalpha here works in the C locale.
        const std::string reason = std::string(e.what()).substr(std::string(e.what()).rfind("\": ") + 3);
        EXPECT_TRUE(std::none_of(reason.begin(), reason.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            << "the reason is Russian: " << e.what();
    }
    // flush reports failure and leaves the directory in place.
    EXPECT_FALSE(run.storage.flush());
    EXPECT_TRUE(std::filesystem::is_directory(ini()));
}

TEST_F(FormStorageTest, FailedWriteLeavesThePreviousFileWhole)
{
    const QByteArray before = "[MainForm]\r\nTcpPortSpin_Value=5\r\n";
    writeFile(ini(), before);
    AppIniFileStorage storage(QString::fromStdString(dir.path().string()));
    storage.setFileName("test.ini");
    // 4096 characters make the text to write far larger than the 16-byte limit set below.
    storage.writeString("MainForm", "IPAddrEdit_Text", QString(4096, u'x'));
    // Files may grow no larger than 16 bytes while the store writes.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    const bool written = storage.flush();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(ini()), before);
    // Only test.ini remains in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file is left";
}

TEST_F(FormStorageTest, WriteKeepsPermissionBitsAndGoesThroughASymbolicLink)
{
    writeFile(dir.file("real.ini"), "[MainForm]\r\n");
    ::chmod(dir.file("real.ini").c_str(), 0640);
    // test.ini is a symbolic link to real.ini. After the run the link still stands, its target
    // holds the golden text, and the target's mode 0640 is unchanged.
    std::filesystem::create_symlink(dir.file("real.ini"), ini());
    runOnce();
    EXPECT_TRUE(std::filesystem::is_symlink(ini()));
    EXPECT_EQ(readFile(dir.file("real.ini")), golden());
    struct stat st {};
    ::stat(dir.file("real.ini").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FormStorageTest, GarbageAsLargeAsASettingsFileIsReadLoadsAndIsRewrittenAsADocument)
{
    // Exactly maxFileBytes bytes come from a linear congruential sequence seeded with 12345,
    // taking the top byte of each state, so every run gets the same garbage.
    QByteArray garbage(AppIniFileStorage::maxFileBytes, '\0');
    uint32_t state = 12345;
    for (char &c : garbage) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    writeFile(ini(), garbage);
    const QByteArray out = runOnce();
    EXPECT_EQ(last.port, 49152);
    // The output must parse, hold the default port, and give the same document again when written
    // out and parsed once more.
    const auto reread = IniDocument::parse(out);
    EXPECT_EQ(reread.value("MainForm", "TcpPortSpin_Value").value_or(""), "49152");
    EXPECT_EQ(IniDocument::parse(reread.toText()), reread);
}

TEST_F(FormStorageTest, FileNameGetsIniExtensionAndTheStoresDirectory)
{
    AppIniFileStorage storage(QString::fromStdString(dir.path().string()));
    // The directory part of the given name is dropped and ".ini" is added. The store's own
    // directory is used instead.
    storage.setFileName("/elsewhere/settings");
    EXPECT_EQ(storage.fullPath().toStdString(), dir.file("settings.ini").string());
    storage.setFileName("test.ini");
    EXPECT_EQ(storage.fullPath().toStdString(), ini().string());
}

} // namespace
