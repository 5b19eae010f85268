// The component's receive path fed from a byte stream: the host's bytes
// arrive on a connected socket and the peer closes. The first byte picks the
// encoding and formatting. ReadString never fails on data, and with
// formatting on no CR reaches the caller.
#include "component/QuorbelinClient.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    QuorbelinClient client;
    client.convertUtf8 = data[0] & 1;
    client.disableFormatting = (data[0] >> 1) & 1;
    client.readTimeout = 1000;
    client.adoptConnection(fds[0]);
    const bool hasPayload = size > 1;
    if (hasPayload && ::write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        std::abort();
    ::close(fds[1]);
    const int32_t result = client.readString();
    if (hasPayload && result != 1)
        std::abort();
    if (!hasPayload && (result != 0 || client.errorMessage().empty()))
        std::abort();
    if (client.disableFormatting == 0 && client.receivedString().find(u'\r') != std::u16string::npos)
        std::abort();
    return 0;
}
