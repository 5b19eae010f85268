#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The signal that wakes a writer blocked in write() when its file is given
// up: its handler does nothing, and it is installed without SA_RESTART, so
// the write returns EINTR.
constexpr int wakeSignal = SIGUSR1;

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(wakeSignal, &action, nullptr);
    });
}

ssize_t writeToCookie(void *cookie, const char *bytes, size_t size)
{
    static_cast<OutputFile *>(cookie)->append(std::string_view(bytes, size));
    return static_cast<ssize_t>(size);
}

std::string byteCount(long long bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

} // namespace

OutputFile::OutputFile(int fd, std::string name, Report report)
    : m_fd(fd), m_name(std::move(name)), m_report(std::move(report))
{
    installWakeHandler();
    m_writer = std::thread([this] { writeQueued(); });
}

OutputFile::~OutputFile()
{
    const std::atomic<bool> now{true};
    if (m_writer.joinable())
        finish(Clock::now(), now);
}

void OutputFile::append(std::string_view bytes)
{
    const std::lock_guard lock(m_mutex);
    if (!m_failed && !m_closing)
        m_open.append(bytes);
}

void OutputFile::endRecord()
{
    const std::lock_guard lock(m_mutex);
    queue(std::move(m_open));
    m_open.clear();
}

void OutputFile::record(std::string_view bytes)
{
    const std::lock_guard lock(m_mutex);
    queue(std::string(bytes));
}

void OutputFile::queue(std::string &&bytes)
{
    if (m_failed || m_closing || bytes.empty())
        return;
    if (m_queuedBytes + bytes.size() > maxQueuedBytes) {
        fail("it fell more than " + byteCount(maxQueuedBytes) + " behind");
        return;
    }
    m_queuedBytes += bytes.size();
    m_queue.push_back(std::move(bytes));
    m_changed.notify_all();
}

std::FILE *OutputFile::stream()
{
    static const cookie_io_functions_t functions{nullptr, writeToCookie, nullptr, nullptr};
    return ::fopencookie(this, "w", functions);
}

bool OutputFile::failed() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

void OutputFile::writeQueued()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing || m_failed || m_abandoned; });
        if (m_failed || m_abandoned || m_queue.empty())
            break;
        const std::string bytes = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= bytes.size();
        m_inFlight = bytes.size();
        lock.unlock();
        const bool written = writeRecord(bytes);
        const int error = errno;
        lock.lock();
        m_inFlight = 0;
        if (written)
            m_written += static_cast<long long>(bytes.size());
        else if (!m_abandoned)
            fail(std::strerror(error));
    }
    // A regular file keeps its whole records only, so it can still be read.
    struct stat st {};
    if (m_failed && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Best effort: the failure is already said; at worst the last record stays partial.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_written);
    }
    m_done = true;
    m_changed.notify_all();
}

bool OutputFile::writeRecord(const std::string &bytes)
{
    std::string_view left = bytes;
    while (!left.empty()) {
        const ssize_t n = ::write(m_fd, left.data(), left.size());
        if (n > 0) {
            left.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR && !m_abandoned)
            continue;
        if (n == 0)
            errno = EIO;
        return false;
    }
    return true;
}

void OutputFile::fail(const std::string &why)
{
    if (m_failed)
        return;
    m_failed = true;
    m_queue.clear();
    m_queuedBytes = 0;
    m_open.clear();
    m_changed.notify_all();
    m_report("cannot write " + m_name + ": " + why + "; nothing more goes to it");
}

bool OutputFile::finish(Clock::time_point deadline, const std::atomic<bool> &stopNow)
{
    std::unique_lock lock(m_mutex);
    m_closing = true;
    m_open.clear(); // an unfinished record is no record
    m_changed.notify_all();
    bool stopSeen = false;
    // With nothing queued and nothing being written, the writer ends as soon
    // as it sees the file closing: waiting for that is no wait, and the file
    // is whole, however late it is (a start that fails at once).
    const auto nothingLeft = [&] { return m_queue.empty() && m_inFlight == 0; };
    while (!m_done && (Clock::now() < deadline || nothingLeft())) {
        if (stopNow && !stopSeen) {
            stopSeen = true;
            deadline = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (!m_done)
        fail("the host ended before it was written out (" +
             byteCount(static_cast<long long>(m_queuedBytes + m_inFlight)) + " were left)");
    lock.unlock();
    giveUp();
    if (m_fd != STDOUT_FILENO && ::close(m_fd) != 0) {
        const std::lock_guard relock(m_mutex);
        fail(std::strerror(errno));
    }
    m_fd = -1;
    return !failed();
}

void OutputFile::giveUp()
{
    m_abandoned = true;
    std::unique_lock lock(m_mutex);
    m_changed.notify_all();
    while (!m_done) {
        ::pthread_kill(m_writer.native_handle(), wakeSignal);
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    m_writer.join();
}
