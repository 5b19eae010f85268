#pragma once

#include <chrono>
#include <string>

struct addrinfo;

// The addresses of a host for a TCP connection, found within a deadline.
// A literal address is read at once; a name is asked of the system resolver
// once, in the background, and waited for no longer than the deadline. A
// lookup still running then is abandoned: the resolver's own thread finishes
// it and a later lookup frees it, so no code of ours runs after the fact.
class NameLookup {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Found, NotFound, TimedOut, Failed };

    NameLookup() = default;
    ~NameLookup();
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    // On Found, addresses() lists them; otherwise reason says why (Russian).
    Result resolve(const std::string &host, int port, Clock::time_point deadline, std::string &reason);
    const addrinfo *addresses() const { return m_addresses; }

private:
    Result resolveName(const std::string &host, const std::string &service, Clock::time_point deadline,
                       std::string &reason);
    Result judge(int status, std::string &reason);

    addrinfo *m_addresses = nullptr;
};
