// A WriteString + ReadString round trip through the automation layer and the
// component, beside a raw socket doing the same exchange with the same peer.
#include "EchoServer.h"
#include "platform/automation/Apartment.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/DispatchObject.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::u16string message = u"Привет, хост! Строка для замера";

// Gives the floor for a trip: a plain blocking socket to the same echo server, with no automation
// layer or component in the way.
void BM_RawSocketRoundTrip(benchmark::State &state)
{
    EchoServer server;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // TCP_NODELAY sends each small write at once instead of holding it for an acknowledgement,
    // which would otherwise dominate a loopback round trip.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The bytes sent each trip, ending in CR LF; the loop below waits until as many bytes have
    // come back.
    const std::string wire = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, хост! Строка для замера\r\n";
    std::string reply(4096, '\0');
    for (auto _ : state) {
        ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
        size_t got = 0;
        // The echo can arrive in several pieces, so recv repeats until the whole line is back;
        // zero or a negative result ends the wait.
        while (got < wire.size()) {
            const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(reply.data());
    }
    ::close(fd);
}
// Wall time is reported, because most of a trip is spent waiting on the server's thread rather
// than using this thread's CPU.
BENCHMARK(BM_RawSocketRoundTrip)->UseRealTime();

void BM_ComponentRoundTrip(benchmark::State &state)
{
    EchoServer server;
    automation::ApartmentScope apartment;
    // mkstemp replaces the X's with a unique name and creates the file; only the path is needed,
    // so the descriptor is closed at once.
    char registry[] = "/tmp/qbbench-XXXXXX";
    const int tmp = ::mkstemp(registry);
    ::close(tmp);
    ::setenv("QB_CLASS_REGISTRY", registry, 1);
    automation::ClassRegistry(registry).registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
    auto client = automation::createObject("Quorbelin.Client");
    using automation::Variant;
    client->call("Connect", {Variant(u"127.0.0.1"), Variant(server.port())});
    for (auto _ : state) {
        client->call("WriteString", {Variant(message)});
        // ReadString answers one on success; anything else marks the benchmark as failed.
        if (!client->callOrGet("ReadString").isOne())
            state.SkipWithError("read failed");
        // The received text is fetched each trip, so getting the reply out of the component is
        // part of the measure.
        benchmark::DoNotOptimize(client->callOrGet("ReceivedString"));
    }
    // Released here, while the echo server and apartment still exist, before the registry file is
    // removed.
    client.reset();
    ::unlink(registry);
}
BENCHMARK(BM_ComponentRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
