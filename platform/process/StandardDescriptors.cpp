#include "StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, as the ones below it are open.
        // Opened the other way round, so that using it fails as before.
        const int opened = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened < 0)
            ::_exit(127);
        if (opened != fd) {
            if (::dup2(opened, fd) != fd)
                ::_exit(127);
            ::close(opened);
        }
    }
}
