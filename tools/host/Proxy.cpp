/*
 * Forwards each client connection to one target given as HOST:PORT. resolve() turns that text into
 * the addresses to try. serve() connects to the first one reachable within connectTimeoutMs,
 * reports where, and then forward() pumps bytes both ways until both sides have closed, one side
 * resets, or the host stops. Half-closes are passed on as shutdowns and resets as resets. When a
 * ScriptRecorder is set, only the connection that claims it is recorded, each event with its time,
 * and the recording is saved once forwarding ends.
 */
#include "Proxy.h"

#include "Connection.h"
#include "ScriptRecorder.h"
#include "platform/net/ConnectWithin.h"
#include "tools/common/QuotedText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using Clock = ScriptRecorder::Clock;

bool splitHostPort(const std::string &text, std::string &host, std::string &port)
{
    if (text.empty())
        return false;
    // The last colon splits host from port, so "[::1]:8080" gives host "::1" and port "8080",
    // while "::1:8080" is refused. An empty host or port is refused too.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false; // an IPv6 literal needs brackets
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The port must be all digits and in 1 to 65535: "080" passes as 80, but "+80" and "70000" do
    // not.
    return ec == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

// Sends every byte to the target, giving up when the host stops.
bool sendToTarget(int fd, std::string_view bytes, const Connection &client)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        // EAGAIN comes when the 50 ms send time-out set in connectTarget() lapses. Retrying then
        // rechecks stopping(), so a stalled target cannot keep the host from ending.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && !client.stopping())
            continue;
        return false;
    }
    return true;
}

void resetSocket(int fd)
{
    // Lingering with a zero time-out makes close() abort the connection with a RST instead of an
    // orderly FIN.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

} // namespace

bool Proxy::split(const std::string &hostPort, std::string &host, std::string &port, std::string &error)
{
    if (splitHostPort(hostPort, host, port))
        return true;
    error = "--proxy wants HOST:PORT (an IPv6 address in brackets, a port from 1 to 65535), not " +
            QuotedText::echo(hostPort);
    return false;
}

bool Proxy::resolve(const std::string &hostPort, Target &target, std::string &error)
{
    std::string host, port;
    if (!split(hostPort, host, port, error))
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // The port is already known to be numeric. No family is set, so both IPv4 and IPv6 addresses
    // can come back; they are kept in getaddrinfo's order.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + QuotedText::echo(host) + ": " + ::gai_strerror(rc);
        return false;
    }
    target.text = hostPort;
    target.addresses.clear();
    for (const addrinfo *a = found; a; a = a->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof address));
        target.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return !target.addresses.empty();
}

int Proxy::connectTarget(const Connection &client, sockaddr_storage &reached, std::string &error) const
{
    // One deadline covers all the addresses, so a slow first address leaves less time for the
    // rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    for (const auto &address : m_target.addresses) {
        const socklen_t len = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int status = 0;
        const int fd = net::connectWithin(*reinterpret_cast<const sockaddr *>(&address), len, deadline, status,
                                          [&client] { return client.stopping(); });
        if (fd >= 0) { // blocking, with a short send time-out
            const timeval sendStep{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendStep, sizeof sendStep);
            reached = address;
            return fd;
        }
        // Keeps the reason from the last failed attempt; with no addresses at all, the caller's
        // text stays.
        error = std::strerror(status);
    }
    return -1;
}

void Proxy::serve(Connection &client)
{
    std::string error = "no address";
    sockaddr_storage reached{};
    const int target = connectTarget(client, reached, error);
    if (target < 0) {
        m_report("#" + std::to_string(client.number()) + " cannot reach " + m_target.text + ": " + error);
        client.close();
        return;
    }
    const std::string where = endpointText(reached);
    // Names the address reached, adding the target text in parentheses when the two differ.
    client.forwarded(where == m_target.text ? where : where + " (" + m_target.text + ")");
    // Only one connection can claim the recorder; the others are still forwarded, and the report
    // says they are not recorded.
    ScriptRecorder *recorder = m_recorder && m_recorder->claim() ? m_recorder : nullptr;
    if (m_recorder && !recorder)
        m_report("#" + std::to_string(client.number()) + " is forwarded but not recorded: --record keeps the first connection");
    if (recorder)
        recorder->opened(Clock::now());
    forward(client, target, recorder);
    if (recorder) {
        std::string saveError;
        if (!recorder->save(saveError))
            m_report("cannot write the recording: " + saveError);
    }
}

void Proxy::forward(Connection &client, int target, ScriptRecorder *recorder) const
{
    bool clientDone = false, targetDone = false;
    while (!(clientDone && targetDone) && !client.stopping()) {
        // A descriptor of -1 makes poll() skip a side once it is done; the 50 ms time-out brings
        // the loop back to recheck stopping().
        pollfd fds[2] = {{clientDone ? -1 : client.pollDescriptor(), POLLIN, 0}, {targetDone ? -1 : target, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0)
            continue;
        if (fds[0].revents) {
            std::string bytes;
            const auto got = client.receive(bytes);
            if (got == Connection::Received::Reset) {
                if (recorder)
                    recorder->clientReset();
                // A client reset becomes a target reset, and forwarding ends at once without
                // closing the client.
                resetSocket(target);
                return;
            }
            if (got == Connection::Received::Closed) {
                clientDone = true;
                ::shutdown(target, SHUT_WR);
                if (recorder)
                    recorder->clientClosed();
            } else if (!bytes.empty()) {
                if (recorder)
                    recorder->clientSent(bytes, Clock::now());
                if (!sendToTarget(target, bytes, client)) {
                    client.reset();
                    resetSocket(target);
                    return;
                }
            }
        }
        if (fds[1].revents) {
            char buffer[65536];
            // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking; EINTR and EAGAIN
            // are simply retried at the next poll.
            const ssize_t n = ::recv(target, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                const std::string_view bytes(buffer, static_cast<size_t>(n));
                if (recorder)
                    recorder->hostSent(bytes, Clock::now());
                if (!client.send(bytes)) {
                    resetSocket(target);
                    return;
                }
            } else if (n == 0) {
                targetDone = true;
                if (recorder)
                    recorder->hostClosed(Clock::now());
                // Passes the target's close on to the client, whose own bytes keep flowing to the
                // target until it closes too.
                client.shutdownWrite();
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (recorder)
                    recorder->hostReset(Clock::now());
                // Any other receive error counts as a target reset and is passed to the client as
                // a reset.
                client.reset();
                ::close(target);
                return;
            }
        }
    }
    ::close(target);
    client.close();
}
