#pragma once

#include "WireTap.h"

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// One accepted client connection. Every byte read or written and every
// close or reset goes through here and is shown to the taps, so that what
// they see is exactly what crossed the wire. Waits end early when the host
// is stopping. Used by one thread at a time.
class Connection {
public:
    enum class Wait { Readable, TimedOut, Stopping };
    // Nothing: no byte was there to read (a wait can say readable and the
    // bytes be gone, or never come).
    enum class Received { Data, Nothing, Closed, Reset };
    // The most one read takes, and one write gives, at a time.
    static constexpr size_t maxPiece = 64 * 1024;

    // Takes over fd; number is the connection's number in the host.
    Connection(int fd, int number, const std::atomic<bool> &stopping, std::vector<WireTap *> taps);
    // Closes the connection when it is still open.
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const ConnectionInfo &info() const { return m_info; }
    int number() const { return m_info.number; }
    bool stopping() const { return m_stopping; }
    bool isOpen() const { return m_fd >= 0; }
    bool peerClosed() const { return m_peerClosed; }
    // The socket, to wait on it together with others; reading and writing
    // go through receive() and send().
    int pollDescriptor() const { return m_fd; }

    // Waits up to limit for bytes (or the peer's close) to be readable.
    Wait waitReadable(std::chrono::milliseconds limit);
    // One read, without waiting: appends what arrived to out. Closed and
    // Reset are lasting: later calls give the same answer.
    Received receive(std::string &out);
    // Sends every byte; false when the connection broke or the host is stopping.
    bool send(std::string_view bytes);
    // From now on each send() leaves at once in segments of its own, never
    // held back to be joined with the next (TCP_NODELAY).
    void sendEachWriteAtOnce();

    // Tells the taps that the connection is forwarded to target (a proxy's).
    void forwarded(const std::string &target);
    // Ends the host's sending (FIN) but keeps reading.
    void shutdownWrite();
    // Closes the connection (FIN).
    void close();
    // Aborts the connection (RST).
    void reset();
    // Sleeps for the given time, or less when the host is stopping.
    void pause(std::chrono::milliseconds time) const;

private:
    template <typename Fn> void tell(Fn fn)
    {
        for (WireTap *tap : m_taps)
            fn(*tap);
    }
    void peerReset();

    int m_fd;
    ConnectionInfo m_info;
    const std::atomic<bool> &m_stopping;
    std::vector<WireTap *> m_taps;
    bool m_peerClosed = false;
    bool m_peerReset = false;
    bool m_writeShut = false;
};
