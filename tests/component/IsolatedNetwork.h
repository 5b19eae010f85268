#pragma once

#include <functional>
#include <map>
#include <string>

// A name server on 127.0.0.1:53 inside an isolated network: it notes every
// query and either never answers or answers that the name does not exist.
class FakeNameServer {
public:
    enum class Mode { Silent, NotFound };
    explicit FakeNameServer(Mode mode);
    ~FakeNameServer();
    FakeNameServer(const FakeNameServer &) = delete;
    FakeNameServer &operator=(const FakeNameServer &) = delete;

    // How often each question was asked, keyed "name type" (1 = A, 28 = AAAA).
    std::map<std::string, int> questions() const;

    struct State;

private:
    State *m_state;
};

// Runs body in a child process inside new network, mount and host-name
// namespaces: only loopback is up, and the system resolver looks in a small
// hosts file, then asks a FakeNameServer at 127.0.0.1 (resolv.conf and
// nsswitch.conf are bind-mounted over the system's own in the child only).
// No packet can reach a real network. The child's text comes back in
// output; allowed is false, with the reason in output, where the machine
// does not let the test make namespaces.
struct IsolatedRun {
    bool allowed = false;
    std::string output;
};
IsolatedRun runInIsolatedNetwork(FakeNameServer::Mode mode, const std::function<std::string(FakeNameServer &)> &body);
