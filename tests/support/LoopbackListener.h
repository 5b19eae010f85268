#pragma once

// A TCP socket listening on 127.0.0.1 at a free port, which is stored in
// port. Throws std::runtime_error when it cannot listen.
int listenOnLoopback(int &port, int backlog = 1);
