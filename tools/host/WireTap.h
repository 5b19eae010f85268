#pragma once

#include <string>
#include <string_view>
#include <sys/socket.h>

// One client connection as the host sees it: its number (from 1, in the
// order of acceptance) and the two real addresses.
struct ConnectionInfo {
    int number = 0;
    sockaddr_storage host{}; // the host's own end
    sockaddr_storage peer{}; // the client's end
};

// Which end of a connection did something.
enum class Side { Host, Peer };

// Text of an address and port: "127.0.0.1:49152", "[::1]:49152".
std::string endpointText(const sockaddr_storage &address);

// An observer of the traffic on the host's connections. A tap only looks:
// nothing it does changes what the host sends or when. The calls for one
// connection come from one thread, in the order things happened; calls for
// different connections may come at once.
class WireTap {
public:
    virtual ~WireTap() = default;

    virtual void opened(const ConnectionInfo &connection) = 0;
    // Bytes that crossed the wire, from the given side, in one read or write.
    virtual void transferred(const ConnectionInfo &connection, Side from, std::string_view bytes) = 0;
    // The given side ended its sending (a FIN): the other may still send.
    virtual void closed(const ConnectionInfo &connection, Side by) = 0;
    // The given side aborted the connection (an RST): nothing more crosses it.
    virtual void reset(const ConnectionInfo &connection, Side by) = 0;
    // The host forwards the connection to target ("ADDRESS:PORT", with the
    // name it was given in parentheses when that differs): a proxy's.
    virtual void forwarded(const ConnectionInfo &connection, const std::string &target)
    {
        (void)connection;
        (void)target;
    }
    // The host let go of the connection: the last call for it.
    virtual void ended(const ConnectionInfo &connection) { (void)connection; }
};
