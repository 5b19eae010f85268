#pragma once

#include "ReplyDecoder.h"
#include "TcpConnection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The client behind "Quorbelin.Client": the members' logic, free of the
// automation boundary. See Quorbelin.h for the wire behaviour.
class QuorbelinClient {
public:
    int32_t connect(std::u16string_view host, int32_t port);
    void disconnect();
    // Uses a socket connected by someone else, as Connect would have.
    void adoptConnection(int fd);
    int32_t writeString(std::u16string_view text);
    int32_t readString();
    // What connect, writeString and readString watch to end early (not
    // owned; Quorbelin.h says how each ends). nullptr: nothing.
    void setInterruption(const automation::Interruption *interruption) { m_connection.setInterruption(interruption); }

    const std::u16string &receivedString() const { return *m_received; }
    // The same text, shared rather than copied.
    std::shared_ptr<const std::u16string> sharedReceivedString() const { return m_received; }
    const std::u16string &errorMessage() const { return m_error; }

    int32_t convertUtf8 = 1;
    int32_t disableFormatting = 0;
    int32_t readTimeout = 5000;

private:
    using Clock = TcpConnection::Clock;

    int32_t fail(const std::string &message);
    Clock::time_point deadlineFrom(Clock::time_point start) const;
    bool formattingOn() const { return disableFormatting == 0; }
    bool sendText(std::u16string_view text, Clock::time_point deadline, std::string &reason);
    // 1: the reply is complete in m_decoder; 0 with m_error set otherwise.
    int32_t collectReply(Clock::time_point start);

    TcpConnection m_connection;
    bool m_peerClosed = false;
    ReplyDecoder m_decoder;
    std::vector<char> m_sendBuffer;
    std::shared_ptr<const std::u16string> m_received = std::make_shared<const std::u16string>();
    std::u16string m_error;
};
