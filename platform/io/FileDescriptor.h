#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace io {

// An owned file descriptor, closed with the object. Moving one into another
// closes the descriptor the target held.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes what is held and holds fd instead; errno is kept.
    void reset(int fd = -1)
    {
        const int held = std::exchange(m_fd, fd);
        if (held >= 0) {
            const int error = errno;
            ::close(held);
            errno = error;
        }
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Takes over a descriptor just opened (or -1, errno kept). Every descriptor
// platform/io opens comes through here and is never one of 0, 1 and 2: in a
// program started with one of those closed, the kernel hands out the
// lowest, and what the program then writes to standard output or error
// would land in the file. Such a one is moved above 2 and the low number
// closed again; when it cannot be moved (EMFILE), the open fails.
inline FileDescriptor adoptDescriptor(int fd)
{
    if (fd < 0 || fd > 2)
        return FileDescriptor(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return FileDescriptor(moved);
}

} // namespace io
