#pragma once

class Connection;

// What the host does with each accepted connection. serve() runs on the
// connection's own thread and may run for many connections at once.
class ConnectionHandler {
public:
    virtual ~ConnectionHandler() = default;
    virtual void serve(Connection &connection) = 0;
};
