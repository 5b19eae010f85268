#pragma once

#include "FrameReader.h"
#include "FramingSettings.h"
#include "Quorbelin.h"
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
    // What ended the last ReadString (ReadEnd).
    enum class ReadEnd { None, Terminator, Pattern, Length, Close, LineFeed, Gap, Timeout, Cap, Error };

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

    // The framing puts: 1 taken, or 0 with ErrorMessage set and the value
    // unchanged (see Quorbelin.h for what each refuses).
    int32_t setReadTerminator(std::u16string_view text);
    int32_t setReadPattern(std::u16string_view text);
    int32_t setReadLength(int32_t bytes);
    const std::u16string &readTerminator() const { return m_framing.terminator(); }
    const std::u16string &readPattern() const { return m_framing.pattern(); }
    int32_t readLength() const { return m_readLength; }
    ReadEnd readEnd() const { return m_readEnd; }
    // ReadEnd's word: "terminator", "pattern", "length", "close", "linefeed",
    // "gap", "timeout", "cap", "error"; empty before the first ReadString.
    static std::u16string_view readEndWord(ReadEnd end);

    int32_t convertUtf8 = 1;
    int32_t disableFormatting = 0;
    int32_t readTimeout = 5000;
    int32_t readUntilClose = 0;
    int32_t quietGap = QB_QUIET_GAP_MS;
    int32_t endAtLineFeed = 1;

private:
    using Clock = TcpConnection::Clock;

    int32_t fail(const std::string &message);
    Clock::time_point deadlineFrom(Clock::time_point start) const;
    bool formattingOn() const { return disableFormatting == 0; }
    bool sendText(std::u16string_view text, Clock::time_point deadline, std::string &reason);
    // The framing rules in force, for replies in this encoding; false with
    // why set when the pattern does not compile in it.
    bool framingRules(bool utf8, FrameRules &rules, std::string &why);
    // Each: 1 when the reply is complete in m_frames; 0 with m_error set
    // otherwise. Unframed: the quiet gap and the early return at LF end it.
    int32_t collectReply(Clock::time_point start);
    int32_t collectFrame(Clock::time_point start);
    int32_t failOverCap();
    bool lineFeedEnds() const;

    TcpConnection m_connection;
    bool m_peerClosed = false;
    FrameReader m_frames;
    FramingSettings m_framing;
    int32_t m_readLength = 0;
    ReadEnd m_readEnd = ReadEnd::None;
    std::vector<char> m_sendBuffer;
    std::shared_ptr<const std::u16string> m_received = std::make_shared<const std::u16string>();
    std::u16string m_error;
};
