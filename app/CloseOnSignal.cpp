#include "CloseOnSignal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> closeSignals = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which may run on any thread at any moment: the
// pipe's write end (-1 once it is being closed), and how many handlers are
// between reading it and being done with it, so that the destructor closes
// it only when none can still write to that number.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_writing{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
// When the first signal came (CLOCK_MONOTONIC, ns), 0 before it. Other
// threads of the process may take a signal at the same moment as the main
// thread, so the exchange decides which is first.
std::atomic<long long> g_firstAt{0};
static_assert(std::atomic<long long>::is_always_lock_free, "used from a signal handler");
std::array<bool, closeSignals.size()> g_installed{};
std::array<struct sigaction, closeSignals.size()> g_previous{};

// One event can deliver a close signal twice within milliseconds: a terminal
// that closes sends SIGHUP from the kernel and again from its shell, and
// `timeout` signals the program and then its process group. Such a repeat is
// not the operator asking a second time, and must not cut the save short.
constexpr long long repeatGraceNs = 1'000'000'000;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + 1; // never 0
}

extern "C" void requestClose(int signal)
{
    // Only async-signal-safe calls: the event loop learns of the first signal
    // through the pipe; a later one, past the grace, gets its default action.
    const int savedErrno = errno;
    const long long now = monotonicNs();
    long long first = 0;
    if (g_firstAt.compare_exchange_strong(first, now)) {
        ++g_writing;
        if (const int fd = g_writeEnd.load(); fd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
        }
        --g_writing;
    } else if (now - first >= repeatGraceNs) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
        raise(signal); // delivered as soon as this handler returns
    }
    errno = savedErrno;
}

void closeModalDialogs()
{
    // Bounded: each pass hides one dialog, and a hidden one is no longer modal.
    for (int i = 0; i < 32; ++i) {
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal && modal->isVisible())
            modal->hide();
    }
}

} // namespace

CloseOnSignal::CloseOnSignal()
{
    Q_ASSERT(g_writeEnd < 0);
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no close on signals then: each keeps its default action
    g_writeEnd = m_pipe[1];
    g_firstAt = 0;
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CloseOnSignal::onSignal);

    struct sigaction handler {};
    handler.sa_handler = requestClose;
    sigemptyset(&handler.sa_mask);
    for (int s : closeSignals) // one at a time, so that a second is never lost in the first
        sigaddset(&handler.sa_mask, s);
    handler.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < closeSignals.size(); ++i) {
        sigaction(closeSignals[i], nullptr, &g_previous[i]);
        g_installed[i] = g_previous[i].sa_handler != SIG_IGN;
        if (g_installed[i])
            sigaction(closeSignals[i], &handler, nullptr);
    }
}

CloseOnSignal::~CloseOnSignal()
{
    for (std::size_t i = 0; i < closeSignals.size(); ++i)
        if (g_installed[i])
            sigaction(closeSignals[i], &g_previous[i], nullptr);
    g_installed = {};
    m_notifier.reset();
    g_writeEnd = -1;
    while (g_writing.load() != 0) // a handler on another thread, a write away from done
        sched_yield();
    for (int fd : m_pipe)
        if (fd >= 0)
            close(fd);
}

void CloseOnSignal::setWindow(QWidget *window)
{
    m_window = window;
    if (m_requested)
        closeWindow();
}

void CloseOnSignal::onSignal()
{
    char bytes[16];
    while (read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_requested)
        return;
    m_requested = true;
    closeModalDialogs();
    closeWindow();
}

void CloseOnSignal::closeWindow()
{
    if (!m_window)
        return; // setWindow comes back here
    if (m_window->isVisible()) {
        m_window->close();
        return;
    }
    // Closed while hidden, the window would still be shown afterwards and
    // stay: it is closed once it is up, with every box before that.
    qApp->installEventFilter(this);
}

bool CloseOnSignal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget == m_window) {
        qApp->removeEventFilter(this);
        QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    } else if (widget->isWindow() && widget->isModal()) {
        QMetaObject::invokeMethod(this, &closeModalDialogs, Qt::QueuedConnection);
    }
    return false;
}
