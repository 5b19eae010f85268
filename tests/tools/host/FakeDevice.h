#pragma once

#include <string>
#include <thread>

// A device on 127.0.0.1 that the demo host's proxy can forward to, written
// apart from the host's own code: for one connection it greets, answers
// "ping\r\n" after a pause with bytes that are not all text, answers
// "bye\r\n" with "ok" and closes. Every wait is bounded.
class FakeDevice {
public:
    static constexpr int replyPauseMs = 150;
    static std::string greeting() { return "WELCOME\r\n"; }
    static std::string pong()
    {
        static const char bytes[] = "pong \xff\xfe\x00 \xd0\x9f\xd1\x80\xd0\xb8\r\n";
        return std::string(bytes, sizeof bytes - 1);
    }

    FakeDevice();
    ~FakeDevice();

    int port() const { return m_port; }

private:
    void serve();

    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
};
