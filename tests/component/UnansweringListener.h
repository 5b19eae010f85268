#pragma once

#include "platform/net/ConnectWithin.h"
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <unistd.h>

// A listener on 127.0.0.1 whose one-place accept queue is taken by a
// connection nobody accepts: the system drops every further SYN, so a new
// attempt to connect to it is never answered.
class UnansweringListener {
public:
    UnansweringListener()
    {
        m_fd = listenOnLoopback(m_port, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int error = 0;
        m_queued = net::connectWithin(reinterpret_cast<const sockaddr &>(address), sizeof address,
                                      net::Clock::now() + std::chrono::seconds(5), error);
    }
    ~UnansweringListener()
    {
        if (m_queued >= 0)
            ::close(m_queued);
        ::close(m_fd);
    }
    UnansweringListener(const UnansweringListener &) = delete;
    UnansweringListener &operator=(const UnansweringListener &) = delete;

    int port() const { return m_port; }
    bool ready() const { return m_queued >= 0; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_queued = -1;
};
