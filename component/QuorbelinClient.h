#pragma once

#include "TcpConnection.h"

#include <cstdint>
#include <memory>
#include <string>

// The client behind "Quorbelin.Client": the members' logic, free of the
// automation boundary. See Quorbelin.h for the wire behaviour.
class QuorbelinClient {
public:
    int32_t connect(const std::u16string &host, int32_t port);
    void disconnect();
    // Uses a socket connected by someone else, as Connect would have.
    void adoptConnection(int fd);
    int32_t writeString(const std::u16string &text);
    int32_t readString();

    const std::u16string &receivedString() const { return *m_received; }
    // The same text, shared rather than copied.
    std::shared_ptr<const std::u16string> sharedReceivedString() const { return m_received; }
    const std::u16string &errorMessage() const { return m_error; }

    int32_t convertUtf8 = 1;
    int32_t disableFormatting = 0;
    int32_t readTimeout = 5000;

private:
    int32_t fail(const std::string &message);
    TcpConnection::Clock::time_point deadlineFrom(TcpConnection::Clock::time_point start) const;
    bool formattingOn() const { return disableFormatting == 0; }
    std::string encode(const std::u16string &text) const;
    std::u16string decode(const std::string &bytes) const;
    // 1: reply complete in buffer; 0 with m_error set otherwise.
    int32_t collectReply(std::string &buffer);
    bool replyLooksComplete(const std::string &buffer);

    TcpConnection m_connection;
    bool m_peerClosed = false;
    std::shared_ptr<const std::u16string> m_received = std::make_shared<const std::u16string>();
    std::u16string m_error;
};
