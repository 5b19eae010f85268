/*
 * Runs a client's connect, write and read calls over one TcpConnection, turning each failure into
 * ErrorMessage through fail, which returns 0. Connect and write convert and check the caller's
 * UTF-16 text, then hand bytes to the connection under a deadline taken from readTimeout. A read
 * starts a FrameReader with the current rules unless it holds an unfinished frame. It then
 * collects either a framed reply or a plain one, ended by a quiet gap or a line feed, and
 * publishes the decoded text as a new shared string. m_readEnd records why each read ended;
 * m_peerClosed carries a host close seen with text over to the next read.
 */
#include "QuorbelinClient.h"

#include "Quorbelin.h"
#include "platform/text/Encodings.h"

#include <algorithm>

namespace {

constexpr size_t maxHostBytes = 1024;       // of the host's UTF-8 form, as the resolver gets it
// At most 3 UTF-8 bytes per UTF-16 unit (a surrogate pair gives 4 bytes for 2 units), so a piece
// needs at most 3 × 64 Ki bytes of buffer.
constexpr size_t sendPieceUnits = 64 * 1024; // text converted and sent at a time

std::string quotedHostPort(const std::string &host, int32_t port)
{
    return "хосту " + host + ", порт " + std::to_string(port);
}

bool endsInLineBreak(std::u16string_view text) { return !text.empty() && (text.back() == u'\n' || text.back() == u'\r'); }

// Any end without its own ReadEnd, None included, is reported as Error.
QuorbelinClient::ReadEnd readEndOf(FrameReader::End end)
{
    switch (end) {
    case FrameReader::End::Terminator:
        return QuorbelinClient::ReadEnd::Terminator;
    case FrameReader::End::Pattern:
        return QuorbelinClient::ReadEnd::Pattern;
    case FrameReader::End::Length:
        return QuorbelinClient::ReadEnd::Length;
    case FrameReader::End::Close:
        return QuorbelinClient::ReadEnd::Close;
    case FrameReader::End::None:
        break;
    }
    return QuorbelinClient::ReadEnd::Error;
}

// "12 байт", "2 байта", "1 байт": the noun as the number takes it.
std::string bytesText(size_t count)
{
    // Example: 22 gives last 2 and lastTwo 22, so "22 байта"; 12 gives lastTwo 12 and falls in
    // 12–14, so "12 байт"; 5 gives "5 байт".
    const size_t lastTwo = count % 100;
    const size_t last = count % 10;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(count) + (few ? " байта" : " байт");
}

} // namespace

// Returns 0 so each caller can return its failure in one statement; ErrorMessage keeps the text
// until the next failure.
int32_t QuorbelinClient::fail(const std::string &message)
{
    m_error = text::utf8ToUtf16(message);
    return 0;
}

QuorbelinClient::Clock::time_point QuorbelinClient::deadlineFrom(Clock::time_point start) const
{
    // A negative readTimeout counts as 0, so the deadline is the start itself and only data
    // already there can be taken.
    return start + std::chrono::milliseconds(std::max(readTimeout, 0));
}

int32_t QuorbelinClient::connect(std::u16string_view host16, int32_t port)
{
    // Taken before disconnect so name lookup and every address tried count against the one
    // time-out.
    const auto start = Clock::now();
    // A refused or failed connect leaves no connection open, not the previous one.
    disconnect();
    if (host16.empty())
        return fail("Не указан адрес хоста");
    if (host16.find(u'\0') != std::u16string_view::npos)
        return fail("Недопустимый адрес хоста: в нем нулевой символ");
    const std::string host = text::utf16ToUtf8(host16);
    // Checked after conversion because the limit is on UTF-8 bytes: 600 Cyrillic letters are 1200
    // bytes and are refused.
    if (host.size() > maxHostBytes)
        return fail("Недопустимый адрес хоста: " + std::to_string(host.size()) + " байт в UTF-8, допустимо не более " +
                    std::to_string(maxHostBytes));
    if (port < 1 || port > 65535)
        return fail("Недопустимый номер TCP-порта " + std::to_string(port) + ": допустимы значения от 1 до 65535");
    std::string reason;
    if (!m_connection.open(host, port, deadlineFrom(start), reason))
        return fail("Не удается подключиться к " + quotedHostPort(host, port) + ": " + reason);
    return 1;
}

void QuorbelinClient::disconnect()
{
    // Clearing m_peerClosed and m_frames keeps a pending close or kept frame bytes from reaching
    // the next connection.
    m_connection.close();
    m_peerClosed = false;
    m_frames.reset();
}

void QuorbelinClient::adoptConnection(int fd)
{
    disconnect();
    m_connection.adopt(fd);
}

int32_t QuorbelinClient::writeString(std::u16string_view text)
{
    const auto start = Clock::now();
    if (!m_connection.isOpen())
        return fail("Нет соединения с хостом");
    std::string reason;
    if (!sendText(text, deadlineFrom(start), reason)) {
        // After a failed send the next call reports no connection.
        disconnect();
        return fail("Ошибка отправки данных, соединение закрыто: " + reason);
    }
    return 1;
}

// Converts and sends the text a piece at a time, so a send takes memory for
// one piece whatever its size, and converting counts against the deadline.
bool QuorbelinClient::sendText(std::u16string_view text, Clock::time_point deadline, std::string &reason)
{
    // Judged on the whole text, so CR LF follows only the last piece; empty text with formatting
    // on sends just CR LF, because the do-while always runs once.
    const bool addBreak = formattingOn() && !endsInLineBreak(text); // one WriteString, one message
    const size_t pieceUnits = std::min(text.size(), sendPieceUnits);
    // The +2 is room for the CR LF written after the last piece; the buffer only grows, so later
    // sends reuse it.
    m_sendBuffer.resize(std::max(m_sendBuffer.size(), pieceUnits * 3 + 2));
    bool first = true;
    do {
        // The first piece is always sent; sendAll checks the deadline while it waits.
        if (!first && Clock::now() >= deadline) {
            reason = "время ожидания отправки истекло";
            return false;
        }
        const size_t take = text::pairSafeCut(text, pieceUnits);
        const auto piece = text.substr(0, take);
        size_t size = convertUtf8 != 0 ? text::utf16ToUtf8Into(piece, m_sendBuffer.data())
                                       : text::utf16ToCp1251Into(piece, m_sendBuffer.data());
        text.remove_prefix(take);
        first = false;
        if (text.empty() && addBreak) {
            m_sendBuffer[size++] = '\r';
            m_sendBuffer[size++] = '\n';
        }
        if (!m_connection.sendAll(std::string_view(m_sendBuffer.data(), size), deadline, reason))
            return false;
    } while (!text.empty());
    return true;
}

int32_t QuorbelinClient::setReadTerminator(std::u16string_view text)
{
    std::string why;
    return m_framing.setTerminator(text, why) ? 1 : fail(why);
}

int32_t QuorbelinClient::setReadPattern(std::u16string_view text)
{
    std::string why;
    // The encoding is passed because the pattern is checked against it; framingRules checks it
    // again at read time for the encoding then in force.
    return m_framing.setPattern(text, convertUtf8 != 0, why) ? 1 : fail(why);
}

int32_t QuorbelinClient::setReadLength(int32_t bytes)
{
    // 0 up to the cap are taken; anything else leaves the earlier length in force.
    if (bytes < 0 || static_cast<uint32_t>(bytes) > QB_READ_CAP_BYTES)
        return fail("Недопустимая длина ответа ReadLength " + std::to_string(bytes) + ": допустимо от 0 до " +
                    std::to_string(QB_READ_CAP_BYTES) + " байт; свойство сохраняет прежнее значение");
    m_readLength = bytes;
    return 1;
}

std::u16string_view QuorbelinClient::readEndWord(ReadEnd end)
{
    switch (end) {
    case ReadEnd::None:
        // None is the state before any ReadString.
        return u"";
    case ReadEnd::Terminator:
        return u"terminator";
    case ReadEnd::Pattern:
        return u"pattern";
    case ReadEnd::Length:
        return u"length";
    case ReadEnd::Close:
        return u"close";
    case ReadEnd::LineFeed:
        return u"linefeed";
    case ReadEnd::Gap:
        return u"gap";
    case ReadEnd::Timeout:
        return u"timeout";
    case ReadEnd::Cap:
        return u"cap";
    case ReadEnd::Error:
        break;
    }
    return u"error";
}

bool QuorbelinClient::framingRules(bool utf8, FrameRules &rules, std::string &why)
{
    rules.terminator = m_framing.terminatorFor(utf8);
    // patternFor gives null both with no pattern and with one that fails, so the stored pattern
    // text tells the two apart.
    rules.pattern = m_framing.patternFor(utf8, why);
    if (!rules.pattern && !m_framing.pattern().empty())
        return false;
    rules.length = static_cast<size_t>(m_readLength);
    rules.untilClose = readUntilClose != 0;
    return true;
}

int32_t QuorbelinClient::readString()
{
    const auto start = Clock::now();
    // Set first so any early failure below reports error unless it names another end.
    m_readEnd = ReadEnd::Error;
    if (!m_connection.isOpen())
        return fail("Нет соединения с хостом");
    // The previous read returned text that arrived with the host's close; this read reports the
    // close and drops the connection.
    if (m_peerClosed) {
        m_readEnd = ReadEnd::Close;
        disconnect();
        return fail("Соединение закрыто хостом");
    }
    // An unfinished frame kept from a timed-out or interrupted read continues under the rules it
    // began with, even if the settings changed since.
    if (!m_frames.unfinished()) {
        const bool utf8 = convertUtf8 != 0;
        FrameRules rules;
        std::string why;
        if (!framingRules(utf8, rules, why))
            return fail(why);
        m_frames.begin(rules, utf8, formattingOn(), QB_READ_CAP_BYTES);
    }
    if ((m_frames.framed() ? collectFrame(start) : collectReply(start)) != 1)
        return 0; // the text of the last successful read stays
    // A new string rather than an overwrite, so holders of sharedReceivedString keep the text they
    // were given.
    m_received = std::make_shared<const std::u16string>(m_frames.finish());
    return 1;
}

int32_t QuorbelinClient::failOverCap()
{
    m_readEnd = ReadEnd::Cap;
    disconnect();
    // Integer division, so the cap shows in whole MiB.
    return fail("Ответ хоста больше " + std::to_string(QB_READ_CAP_BYTES / (1024 * 1024)) +
                " МиБ, прием прерван, соединение закрыто");
}

bool QuorbelinClient::lineFeedEnds() const
{
    // With formatting off, or endAtLineFeed 0, a line feed never ends a reply early.
    return endAtLineFeed != 0 && formattingOn() && m_frames.hasText() && m_frames.endsInCompleteBreak();
}

// Reads until the reply is complete: with formatting on, at a line break
// with nothing more arrived; otherwise when the host has been quiet for the
// quiet gap. Never waits past the time-out, or the quiet gap after the first
// text when that comes later; what is already there is read regardless, up
// to the cap. Bytes kept from a framed reply before are the first to come.
int32_t QuorbelinClient::collectReply(Clock::time_point start)
{
    const auto timeOut = deadlineFrom(start);
    const bool gapRule = quietGap > 0;
    const auto gap = std::chrono::milliseconds(std::max(quietGap, 0));
    auto end = timeOut;
    if (m_frames.takeKept() == FrameReader::Progress::OverCap)
        return failOverCap();
    // Kept text still gets a full quiet gap, even when that runs past the time-out.
    if (m_frames.hasText())
        end = std::max(timeOut, Clock::now() + gap);
    bool mayBeComplete = lineFeedEnds(); // ends in a line break; done unless more is already there
    std::string reason;
    for (;;) {
        const auto now = Clock::now();
        const bool gotText = m_frames.hasText();
        // No text: wait to the time-out. A possible line end: wait no time, taking only what is
        // already there. Gap rule: each wait is one gap but never past end. Example: time-out 5000
        // ms, gap 200 ms, first text at 4900 ms gives end 5100 ms.
        const auto waitUntil = !gotText ? timeOut : mayBeComplete ? now : gapRule ? std::min(end, now + gap) : end;
        const size_t room = m_frames.roomSize();
        size_t got = 0;
        switch (m_connection.receive(m_frames.room(), room, waitUntil, got, reason)) {
        case TcpConnection::Receive::TimedOut:
            if (gotText) {
                // Gap if the wait stopped before end, or end itself came from a gap after the
                // time-out; otherwise the time-out ended it.
                const bool gapEnded = gapRule && (waitUntil < end || end > timeOut);
                m_readEnd = mayBeComplete ? ReadEnd::LineFeed : gapEnded ? ReadEnd::Gap : ReadEnd::Timeout;
                return 1;
            }
            m_readEnd = ReadEnd::Timeout;
            return fail("Время ожидания ответа истекло (" + std::to_string(std::max(readTimeout, 0)) +
                        " мс): данные не получены");
        case TcpConnection::Receive::Failed:
            disconnect();
            return fail("Ошибка приема данных, соединение закрыто: " + reason);
        case TcpConnection::Receive::Interrupted:
            return fail("Вызов прерван: прием ответа остановлен, уже принятая часть ответа отброшена");
        case TcpConnection::Receive::Closed:
            m_readEnd = ReadEnd::Close;
            if (gotText) {
                // The text is returned now; the close is reported by the next ReadString.
                m_peerClosed = true;
                return 1;
            }
            disconnect();
            return fail("Соединение закрыто хостом");
        case TcpConnection::Receive::Data:
            break;
        }
        if (m_frames.taken(got) == FrameReader::Progress::OverCap)
            return failOverCap();
        if (!gotText && m_frames.hasText())
            end = std::max(timeOut, Clock::now() + gap);
        mayBeComplete = lineFeedEnds();
        if (mayBeComplete && got < room) {
            m_readEnd = ReadEnd::LineFeed;
            return 1; // a read that did not fill its room took everything there was
        }
    }
}

// Reads until the framing rules end the reply, taking first what was kept
// from before. Only the time-out, the cap and the connection's end stop it
// short; a time-out keeps what the reply holds for the next read. A last
// line that may be a prompt is tried once the host has been quiet for the
// quiet gap (no gap rule: never).
int32_t QuorbelinClient::collectFrame(Clock::time_point start)
{
    const auto timeOut = deadlineFrom(start);
    const bool gapRule = quietGap > 0;
    const auto gap = std::chrono::milliseconds(std::max(quietGap, 0));
    // Until data arrives, the quiet gap is measured from the call's start.
    auto lastData = start;
    auto progress = m_frames.takeKept();
    std::string reason;
    for (;;) {
        if (progress == FrameReader::Progress::Complete) {
            m_readEnd = readEndOf(m_frames.end());
            return 1;
        }
        if (progress == FrameReader::Progress::OverCap)
            return failOverCap();
        // A possible prompt is only tried when its gap ends before the time-out; otherwise the
        // wait runs to the time-out.
        const bool awaitsQuiet = gapRule && m_frames.hasUntriedPrompt() && lastData + gap < timeOut;
        const auto waitUntil = awaitsQuiet ? lastData + gap : timeOut;
        size_t got = 0;
        switch (m_connection.receive(m_frames.room(), m_frames.roomSize(), waitUntil, got, reason)) {
        case TcpConnection::Receive::TimedOut:
            if (awaitsQuiet) {
                // The frame reader judges the prompt; its progress is checked at the top of the
                // loop, and if it is not complete the wait goes on.
                progress = m_frames.hostQuiet();
                continue;
            }
            m_readEnd = ReadEnd::Timeout;
            // The connection stays open and held bytes stay in m_frames, so the next ReadString
            // continues this frame.
            if (m_frames.heldBytes() == 0)
                return fail("Время ожидания ответа истекло (" + std::to_string(std::max(readTimeout, 0)) +
                            " мс): данные не получены");
            return fail("Время ожидания ответа истекло (" + std::to_string(std::max(readTimeout, 0)) +
                        " мс): ответ не завершен, его начало (" + bytesText(m_frames.heldBytes()) +
                        ") сохранено для следующего ReadString");
        case TcpConnection::Receive::Failed:
            disconnect();
            return fail("Ошибка приема данных, соединение закрыто: " + reason);
        case TcpConnection::Receive::Interrupted:
            // As after a time-out: the frame's beginning waits for the next read.
            m_readEnd = ReadEnd::Error;
            if (m_frames.heldBytes() == 0)
                return fail("Вызов прерван: прием ответа остановлен, данные не получены");
            return fail("Вызов прерван: прием ответа остановлен, ответ не завершен, его начало (" +
                        bytesText(m_frames.heldBytes()) + ") сохранено для следующего ReadString");
        case TcpConnection::Receive::Closed: {
            m_readEnd = ReadEnd::Close;
            // When the close itself completes the frame, the reply is returned and the close is
            // reported by the next read.
            if (m_frames.closed() == FrameReader::Progress::Complete) {
                m_peerClosed = true;
                return 1;
            }
            // Taken before disconnect, which resets the frame reader and its count.
            const size_t held = m_frames.heldBytes();
            disconnect();
            if (held == 0)
                return fail("Соединение закрыто хостом");
            return fail("Соединение закрыто хостом до конца ответа: полученное начало ответа (" + bytesText(held) +
                        ") отброшено");
        }
        case TcpConnection::Receive::Data:
            // Each arrival restarts the quiet gap for a possible prompt.
            lastData = Clock::now();
            progress = m_frames.taken(got);
            break;
        }
    }
}
