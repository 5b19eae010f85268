#pragma once

#include <chrono>
#include <string>

struct addrinfo;

namespace automation {
class Interruption;
}

// The addresses of a host for a TCP connection, found within a deadline.
// A literal address is read at once; a name is asked of the system resolver
// once, in the background, and waited for no longer than the deadline. A
// lookup still running then is abandoned: the resolver's own thread finishes
// it and a later lookup frees it, so no code of ours runs after the fact.
// A lookup given an Interruption is abandoned in the same way within a few
// milliseconds of a request (the resolver is looked at every
// interruptCheck while it works: it offers no descriptor to wait on).
class NameLookup {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Found, NotFound, TimedOut, Failed, Interrupted };
    static constexpr auto interruptCheck = std::chrono::milliseconds(2);
    // The reason an interrupted wait gives, here and in TcpConnection.
    static constexpr const char *interruptedReason = "вызов прерван";

    NameLookup() = default;
    ~NameLookup();
    NameLookup(const NameLookup &) = delete;
    NameLookup &operator=(const NameLookup &) = delete;

    // On Found, addresses() lists them; otherwise reason says why (Russian).
    // Interrupted: interruption (when given) was requested while a name was
    // looked up; reason is then interruptedReason.
    Result resolve(const std::string &host, int port, Clock::time_point deadline, std::string &reason,
                   const automation::Interruption *interruption = nullptr);
    const addrinfo *addresses() const { return m_addresses; }

private:
    Result resolveName(const std::string &host, const std::string &service, Clock::time_point deadline,
                       std::string &reason, const automation::Interruption *interruption);
    Result judge(int status, std::string &reason);

    addrinfo *m_addresses = nullptr;
};
