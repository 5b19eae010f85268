#include "Interruption.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace automation {

Interruption::~Interruption()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Never one of 0, 1 and 2: in a program started with one of them closed,
// what it writes to "standard output" must not land here.
bool Interruption::open() noexcept
{
    if (m_fd >= 0)
        return true;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0 && fd < 3) {
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = high;
    }
    m_fd = fd;
    return m_fd >= 0;
}

// The flag before the wake-up: a wait that empties the descriptor and then
// reads the flag cannot miss a request whose write it emptied.
void Interruption::request() noexcept
{
    m_requested.store(true);
    if (m_fd < 0)
        return;
    const int saved = errno;
    const uint64_t one = 1;
    // Fails only when the counter is at its ceiling (EAGAIN): readable then
    // anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    errno = saved;
}

bool Interruption::takeWakeUp() const noexcept
{
    if (m_fd >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count); // EAGAIN: already empty
    }
    return m_requested.load();
}

} // namespace automation
