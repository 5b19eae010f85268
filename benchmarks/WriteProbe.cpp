// WriteString of 100 MB (ASCII, so 100 MB encoded) to a host that never
// reads, at ReadTimeout 3000: how long the call takes beside the time-out,
// and the peak memory it adds beside the encoded size. Once on the client
// itself, once through the automation layer as the bench calls it.
//   write-probe
#include "support/PeakMemory.h"
#include "component/QuorbelinClient.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "platform/automation-host/DispatchObject.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int readTimeout = 3000;
constexpr size_t encodedBytes = 100u * 1000 * 1000;

// A listener nobody accepts from: connections complete, nothing is read.
int deafListener(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

template <typename Write> void measure(const char *what, Write write)
{
    const PeakMemory memory;
    const auto start = std::chrono::steady_clock::now();
    const int result = write();
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double peakMb = memory.aboveStartKb() / 1024.0;
    std::printf("%-28s result %d, %.1f ms at ReadTimeout %d (%+.1f ms), peak +%.1f MiB = %.2fx the encoded size\n", what,
                result, ms, readTimeout, ms - readTimeout, peakMb, peakMb * 1024 * 1024 / encodedBytes);
}

} // namespace

int main()
{
    int port = 0;
    const int listener = deafListener(port);
    const std::u16string text(encodedBytes, u'x');
    {
        QuorbelinClient client;
        client.readTimeout = readTimeout;
        client.connect(u"127.0.0.1", port);
        measure("client itself:", [&] { return client.writeString(text); });
    }
    {
        char registry[] = "/tmp/qbprobe-XXXXXX";
        ::close(::mkstemp(registry));
        ::setenv("QB_CLASS_REGISTRY", registry, 1);
        automation::ApartmentScope apartment;
        automation::ClassRegistry(registry).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
        auto client = automation::createObject("Quorbelin.Client");
        using automation::Variant;
        client->put("ReadTimeout", Variant(readTimeout));
        client->call("Connect", {Variant(u"127.0.0.1"), Variant(port)});
        const Variant argument(text);
        measure("through the automation layer:", [&] { return client->call("WriteString", {argument}).toInt(); });
        client.reset();
        ::unlink(registry);
    }
    ::close(listener);
    return 0;
}
