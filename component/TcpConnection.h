#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace automation {
class Interruption;
}

// A client TCP connection on a POSIX socket. Every wait is bounded by a
// deadline and ends only when the clock has reached it (signals resume it);
// reads and sends that must not wait say so per call. Failures are returned
// with a Russian description.
//
// Given an Interruption (setInterruption), every wait also watches it: a
// request ends open() and sendAll() as failures whose error is
// NameLookup::interruptedReason, and receive() as Interrupted, within a few
// milliseconds (a name lookup) or at once (the rest). receive() then never
// blocks in the read itself, which a request could not end, but waits in
// ppoll beside the interruption's descriptor.
class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Receive { Data, TimedOut, Closed, Failed, Interrupted };

    TcpConnection() = default;
    ~TcpConnection() { close(); }
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    bool open(const std::string &host, int port, Clock::time_point deadline, std::string &error);
    // Takes over a socket that is already connected (closing any other).
    void adopt(int fd);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // What the waits watch from now on; nullptr: nothing. Not owned.
    void setInterruption(const automation::Interruption *interruption) { m_interruption = interruption; }

    bool sendAll(std::string_view bytes, Clock::time_point deadline, std::string &error);
    // Reads into [out, out + room), waiting for something to read until the
    // deadline (not at all once it has passed). On Data, got is how much; a
    // read that did not fill the room took everything that had arrived.
    // Interrupted: a request was seen before anything was read; the
    // connection is as it was.
    Receive receive(char *out, size_t room, Clock::time_point deadline, size_t &got, std::string &error);

private:
    bool tryAddress(const struct addrinfo &address, Clock::time_point deadline, std::string &reason);
    bool canWaitInReceive(Clock::time_point deadline);
    bool interruptRequested() const;
    int wakeDescriptor() const;
    // For a wait that ended with ECANCELED: whether the request is real.
    bool takeWakeUp() const;

    const automation::Interruption *m_interruption = nullptr;
    int m_fd = -1;
    Clock::duration m_receiveTimeout{}; // the socket's own receive time-out; zero: none set
};
