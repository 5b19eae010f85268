// SIGTERM, SIGINT and SIGHUP as a close request: raised in this process,
// with the window and dialogs of the test's own.
#include "app/CloseOnSignal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr std::array<int, 3> closeSignals = {SIGTERM, SIGINT, SIGHUP};

// The three signals at their default action while a test runs, whatever the
// test program was started with; put back afterwards.
class DefaultDispositions {
public:
    DefaultDispositions()
    {
        for (std::size_t i = 0; i < closeSignals.size(); ++i) {
            sigaction(closeSignals[i], nullptr, &m_previous[i]);
            std::signal(closeSignals[i], SIG_DFL);
        }
    }
    ~DefaultDispositions()
    {
        for (std::size_t i = 0; i < closeSignals.size(); ++i)
            sigaction(closeSignals[i], &m_previous[i], nullptr);
    }

private:
    std::array<struct sigaction, closeSignals.size()> m_previous{};
};

template <typename Pred> bool waitFor(Pred pred)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < 10000)
        QTest::qWait(10);
    return pred();
}

auto handlerOf(int signal)
{
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

// A window whose first showing waits for a message box, as the bench's does
// when a stored value does not read; it can raise a signal while the box is
// up. Bounded: a box nothing closes gives up after 10 s with 42.
class BoxBeforeShowing : public QWidget {
public:
    bool raiseWhileTheBoxIsUp = false;
    int boxResult = -1;
    int closesWhileShown = 0;

    void setVisible(bool visible) override
    {
        if (visible && !m_shown) {
            m_shown = true;
            QMessageBox box(QMessageBox::Critical, "quorbelin-test", "'abc' is no integer", QMessageBox::Ok);
            if (raiseWhileTheBoxIsUp)
                QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
            QTimer::singleShot(10000, &box, [&box] { box.done(42); });
            boxResult = box.exec();
        }
        QWidget::setVisible(visible);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        closesWhileShown += isVisible() ? 1 : 0;
        event->accept();
    }

private:
    bool m_shown = false;
};

TEST(CloseOnSignal, EachSignalClosesTheWindow)
{
    for (int signal : closeSignals) {
        DefaultDispositions defaults;
        QWidget window;
        window.show();
        CloseOnSignal closer;
        closer.setWindow(&window);
        std::raise(signal);
        EXPECT_TRUE(waitFor([&] { return !window.isVisible(); })) << signal;
        EXPECT_TRUE(closer.closeRequested());
    }
}

TEST(CloseOnSignal, ASignalDuringAModalDialogClosesTheDialogThenTheWindow)
{
    DefaultDispositions defaults;
    QWidget window;
    window.show();
    CloseOnSignal closer;
    closer.setWindow(&window);
    QMessageBox box(QMessageBox::Critical, "Информация", "text", QMessageBox::Ok, &window);
    QTimer::singleShot(50, [] { std::raise(SIGTERM); });
    QTimer::singleShot(10000, &box, [&box] { box.done(42); }); // bounds the test if nothing closes it
    EXPECT_NE(box.exec(), 42);
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
}

// The signal while a box holds up the first showing, or earlier, before the
// window was set (over an earlier box): the box is closed, then the window
// once it is up, as the operator would close it.
TEST(CloseOnSignal, ASignalBeforeTheFirstShowingClosesItsBoxThenTheWindowOnceShown)
{
    for (const bool beforeTheWindow : {false, true}) {
        DefaultDispositions defaults;
        CloseOnSignal closer;
        if (beforeTheWindow) {
            std::raise(SIGINT);
            EXPECT_TRUE(waitFor([&] { return closer.closeRequested(); }));
        }
        BoxBeforeShowing window;
        window.raiseWhileTheBoxIsUp = !beforeTheWindow;
        closer.setWindow(&window);
        window.show();
        EXPECT_NE(window.boxResult, 42) << beforeTheWindow << ": the box was closed";
        EXPECT_TRUE(waitFor([&] { return !window.isVisible(); })) << beforeTheWindow;
        EXPECT_EQ(window.closesWhileShown, 1) << beforeTheWindow;
    }
}

TEST(CloseOnSignal, ARequestBeforeTheWindowExistsClosesItOnceItIsSet)
{
    DefaultDispositions defaults;
    CloseOnSignal closer;
    std::raise(SIGHUP);
    EXPECT_TRUE(waitFor([&] { return closer.closeRequested(); }));
    QWidget window;
    window.show();
    closer.setWindow(&window);
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
}

TEST(CloseOnSignal, ASignalStartedIgnoredStaysIgnored)
{
    DefaultDispositions defaults;
    std::signal(SIGHUP, SIG_IGN);
    {
        CloseOnSignal closer;
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
        std::raise(SIGHUP);
        QTest::qWait(50);
        EXPECT_FALSE(closer.closeRequested());
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL) << "the previous handler is back";
}

TEST(CloseOnSignalDeathTest, ASecondSignalEndsTheProgramAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DefaultDispositions defaults;
            CloseOnSignal closer;
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            std::raise(SIGHUP);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

// In the child of a death test: a shown window that closes on signals, the
// signals raised, and exit status 7 once the window has closed.
[[noreturn]] void raiseThenExitOnceClosed(const std::function<void()> &raiseSignals)
{
    DefaultDispositions defaults;
    QWidget window;
    window.show();
    CloseOnSignal closer;
    closer.setWindow(&window);
    raiseSignals();
    std::_Exit(waitFor([&] { return !window.isVisible(); }) ? 7 : 1);
}

TEST(CloseOnSignalDeathTest, ARepeatHalfASecondLaterIsStillOneCloseRequest)
{
    // Within the second of grace, well clear of both its ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raiseThenExitOnceClosed([] {
                    const auto first = std::chrono::steady_clock::now();
                    std::raise(SIGTERM);
                    std::this_thread::sleep_until(first + std::chrono::milliseconds(500));
                    std::raise(SIGTERM);
                }),
                ::testing::ExitedWithCode(7), "");
}

TEST(CloseOnSignalDeathTest, ASignalRepeatedAtOnceIsOneCloseRequest)
{
    // As when a terminal closes: SIGHUP from the kernel, then from the shell.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raiseThenExitOnceClosed([] {
                    std::raise(SIGHUP);
                    std::raise(SIGHUP);
                    std::raise(SIGTERM);
                }),
                ::testing::ExitedWithCode(7), "");
}

} // namespace
