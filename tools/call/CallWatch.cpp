#include "CallWatch.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

CallWatch::CallWatch(ResultOutput &output, int terminalFd) : m_output(output), m_terminalFd(terminalFd)
{
    m_terminalSaved = ::isatty(terminalFd) && ::tcgetattr(terminalFd, &m_terminal) == 0;
    sigemptyset(&m_stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&m_stopSignals, signal);
    ::pthread_sigmask(SIG_BLOCK, &m_stopSignals, nullptr);
    m_signalFd = ::signalfd(-1, &m_stopSignals, SFD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        if (m_signalFd >= 0 && m_wakeFd >= 0)
            m_thread = std::thread([this] { watch(); });
    } catch (const std::system_error &) {
        // No thread: the signals keep their default action below.
    }
    if (!m_thread.joinable())
        ::pthread_sigmask(SIG_UNBLOCK, &m_stopSignals, nullptr);
}

CallWatch::~CallWatch()
{
    m_ending = true;
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(m_wakeFd, &one, sizeof one); // an eventfd write cannot fail here
        m_thread.join();
    }
    for (const int fd : {m_signalFd, m_wakeFd})
        if (fd >= 0)
            ::close(fd);
}

void CallWatch::callStarts()
{
    m_calls.store(m_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_inCall = true;
    if (m_resting && m_resting.exchange(false)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(m_wakeFd, &one, sizeof one);
    }
}

void CallWatch::callEnded() { m_inCall = false; }

void CallWatch::watch()
{
    int quietLooks = 0;
    unsigned long long callSeen = 0; // the call running at the last look
    while (!m_ending) {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, nextLook(quietLooks)) > 0) {
            signalfd_siginfo info{};
            if ((fds[0].revents & POLLIN) && ::read(m_signalFd, &info, sizeof info) == sizeof info)
                stopSignal(static_cast<int>(info.ssi_signo));
            uint64_t count = 0;
            if ((fds[1].revents & POLLIN) && ::read(m_wakeFd, &count, sizeof count) == sizeof count)
                quietLooks = 0; // woken by a call: look often again
        }
        // The same call at two looks a patience apart has run for longer.
        const unsigned long long call = m_calls;
        if (m_inCall && call == callSeen)
            m_output.flushReady(); // what the descriptor takes now; the rest at the next look
        callSeen = m_inCall ? call : 0;
    }
}

int CallWatch::nextLook(int &quietLooks)
{
    if (m_inCall) {
        quietLooks = 0;
        return static_cast<int>(callPatience.count());
    }
    if (++quietLooks * callPatience < restAfter)
        return static_cast<int>(callPatience.count());
    m_resting = true;
    if (m_inCall) { // a call started meanwhile, and may not have seen the rest
        m_resting = false;
        return 0;
    }
    return -1;
}

void CallWatch::stopSignal(int signal)
{
    m_output.flushBefore(ResultOutput::Clock::now() + stopFlushLimit);
    if (m_terminalSaved)
        ::tcsetattr(m_terminalFd, TCSANOW, &m_terminal);
    // Ends the program as the signal would have without the watch.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}
