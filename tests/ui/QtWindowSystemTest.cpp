// The placement record of a real top-level window: its normal rectangle is
// the frame the window manager reports around the client area, or the
// assumed frame where it reports none.
#include "platform/window/FrameExtents.h"
#include "platform/window/QtWindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// For the failure messages.
void PrintTo(const WindowPlacement::Rect &r, std::ostream *os)
{
    *os << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
}

namespace {

// A window manager of the test's own: the frame it gives a normal window
// and a maximised one, or none.
class FakeFrameExtents : public FrameExtents {
public:
    std::optional<QMargins> normal;
    std::optional<QMargins> maximised;
    int asked = 0;

    std::optional<QMargins> askBeforeShowing(QWidget &) override
    {
        ++asked;
        return normal;
    }
    std::optional<QMargins> reported(const QWidget &window) const override
    {
        return window.isMaximized() ? maximised : normal;
    }
};

QPoint workArea() { return QGuiApplication::primaryScreen()->availableGeometry().topLeft(); }

struct FrameCase {
    const char *name;
    std::optional<QMargins> reported;
    QMargins counted; // left, top, right, bottom
};

TEST(QtWindowSystem, TheNormalRectangleIsTheFrameTheWindowManagerReportsOrTheAssumedOne)
{
    const FrameCase cases[] = {
        {"reported, as openbox draws it", QMargins(1, 20, 1, 5), QMargins(1, 20, 1, 5)},
        {"reported, the standard frame", QMargins(4, 23, 4, 4), QMargins(4, 23, 4, 4)},
        {"reported as none", QMargins(), QMargins()},
        {"not reported", std::nullopt, QMargins(4, 23, 4, 4)},
    };
    for (const auto &c : cases) {
        FakeFrameExtents frames;
        frames.normal = c.reported;
        QWidget window;
        QtWindowSystem system(window, frames);
        system.prepareFirstShowing();
        EXPECT_EQ(frames.asked, 1) << c.name;
        EXPECT_EQ(system.frame(), c.counted) << c.name;

        const WindowPlacement::Rect stored{40, 30, 640, 530};
        WindowPlacement placement = system.placement();
        placement.normal = stored;
        system.setPlacement(placement);
        const QRect client(workArea() + QPoint(40 + c.counted.left(), 30 + c.counted.top()),
                           QSize(600 - c.counted.left() - c.counted.right(), 500 - c.counted.top() - c.counted.bottom()));
        EXPECT_EQ(window.geometry(), client) << c.name;
        EXPECT_EQ(system.placement().normal, stored) << c.name << ": before the showing";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(system.placement().normal, stored) << c.name << ": shown";
    }
}

// A window placed at 40,30,640,530 with openbox's frame around it.
class PlacedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        frames.normal = QMargins(1, 20, 1, 5);
        system.prepareFirstShowing();
        WindowPlacement placement = system.placement();
        placement.normal = {40, 30, 640, 530};
        system.setPlacement(placement);
    }

    FakeFrameExtents frames;
    QWidget window;
    QtWindowSystem system{window, frames};
};

// A maximised window may have another frame (openbox draws no border then):
// its normal rectangle keeps the frame of the normal state.
TEST_F(PlacedWindow, MaximisedItKeepsTheFrameOfItsNormalState)
{
    frames.maximised = QMargins(0, 19, 0, 0);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WindowPlacement maximised = system.placement();
    EXPECT_EQ(maximised.showCmd, 3);
    EXPECT_EQ(maximised.normal, (WindowPlacement::Rect{40, 30, 640, 530}));
    EXPECT_EQ(system.frame(), QMargins(1, 20, 1, 5));
}

// The window manager changes its frame while the window is normal (another
// theme): the next save counts the new one.
TEST_F(PlacedWindow, ANewFrameWhileNormalIsCountedAtTheNextSave)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    frames.normal = QMargins(2, 30, 2, 2);
    EXPECT_EQ(system.placement().normal, (WindowPlacement::Rect{39, 20, 641, 527}));
}

// Told another place while hidden (as the window manager's answer to the
// frame request can tell a native window made early), the window takes the
// place last given right before it is shown.
TEST_F(PlacedWindow, RightBeforeTheShowingItTakesThePlaceLastGiven)
{
    const QRect placed = window.geometry();
    window.setGeometry(1, 20, 792, 573);
    system.settleBeforeShowing();
    EXPECT_EQ(window.geometry(), placed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(system.placement().normal, (WindowPlacement::Rect{40, 30, 640, 530}));
}

} // namespace
