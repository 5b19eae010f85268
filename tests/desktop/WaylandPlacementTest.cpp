// The bench's window on a native Wayland session (run by wayland_e2e.sh
// under a headless compositor): the compositor places the window, so a run
// leaves the stored placement keys as they were and still saves the fields.
// The toolkit draws into shared memory there, as wayland_e2e.sh asks: no GL
// driver of the machine is loaded into the test.
#include "client/Client.h"
#include "platform/automation-host/Apartment.h"
#include "platform/process/ThreadSettling.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "ui/MainUnit.h"
#include "ui/SpinField.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

QByteArray readAll(const std::filesystem::path &path)
{
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string placementLines(const QByteArray &ini)
{
    std::string lines;
    for (const QByteArray &line : ini.split('\n'))
        for (const char *key : {"ShowCmd=", "Flags=", "PixelsPerInch=", "MinMaxPos", "NormPos"})
            if (line.startsWith(key))
                lines += line.trimmed().toStdString() + '\n';
    return lines;
}

// The GL driver libraries mapped into this process (the dispatch library
// the toolkit links, libEGL.so.1, loads none by itself), one per line.
std::string glDriversLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return "/proc/self/maps: " + maps.errorString().toStdString();
    std::set<std::string> found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray path = line.mid(line.indexOf('/'));
        if (line.contains('/') && (path.contains("/libEGL_") || path.contains("/dri/") || path.contains("/libgbm")))
            found.insert(path.toStdString());
    }
    std::string out;
    for (const auto &path : found)
        out += path + '\n';
    return out;
}

TEST(WaylandPlacementTest, AWindowShownLoadsNoGlDriver)
{
    ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << QGuiApplication::platformName().toStdString();
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(glDriversLoaded(), "");
}

TEST(WaylandPlacementTest, NativeWaylandRunLeavesTheStoredPlacementAsItWas)
{
    ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland")) << QGuiApplication::platformName().toStdString();
    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
    TempDir dir;
    const QByteArray stored = "[MainForm]\r\nFormVersion=0\r\nShowCmd=1\r\nFlags=0\r\nPixelsPerInch=96\r\n"
                              "MinMaxPos(3840x2160)=-1,-1,-4,-4\r\nMinMaxPos=-1,-1,-4,-4\r\n"
                              "NormPos(3840x2160)=100,50,900,650\r\nNormPos=100,50,900,650\r\n"
                              "IPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=1234\r\n\r\n";
    {
        QFile ini(QString::fromStdString(dir.file("test.ini").string()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write(stored) == stored.size());
    }

    Client client;
    {
        TMainForm form(client, TMainForm::Options{QString::fromStdString(dir.path().string()), nullptr});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.TcpPortSpin->setValue(4321);
        form.close();
        client.release();
    } // the settings file is written here

    const QByteArray saved = readAll(dir.file("test.ini"));
    EXPECT_EQ(placementLines(saved), placementLines(stored));
    EXPECT_TRUE(saved.contains("\r\nTcpPortSpin_Value=4321\r\n")) << saved.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    settleThreadsAtExit();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
