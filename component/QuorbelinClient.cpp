#include "QuorbelinClient.h"

#include "Quorbelin.h"
#include "platform/text/Encodings.h"

#include <algorithm>

namespace {

constexpr size_t maxHostBytes = 1024;       // of the host's UTF-8 form, as the resolver gets it
constexpr size_t sendPieceUnits = 64 * 1024; // text converted and sent at a time

std::string quotedHostPort(const std::string &host, int32_t port)
{
    return "хосту " + host + ", порт " + std::to_string(port);
}

bool endsInLineBreak(std::u16string_view text) { return !text.empty() && (text.back() == u'\n' || text.back() == u'\r'); }

} // namespace

int32_t QuorbelinClient::fail(const std::string &message)
{
    m_error = text::utf8ToUtf16(message);
    return 0;
}

QuorbelinClient::Clock::time_point QuorbelinClient::deadlineFrom(Clock::time_point start) const
{
    return start + std::chrono::milliseconds(std::max(readTimeout, 0));
}

int32_t QuorbelinClient::connect(std::u16string_view host16, int32_t port)
{
    const auto start = Clock::now();
    disconnect();
    if (host16.empty())
        return fail("Не указан адрес хоста");
    if (host16.find(u'\0') != std::u16string_view::npos)
        return fail("Недопустимый адрес хоста: в нем нулевой символ");
    const std::string host = text::utf16ToUtf8(host16);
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
    m_connection.close();
    m_peerClosed = false;
    m_decoder.reset();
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
        disconnect();
        return fail("Ошибка отправки данных, соединение закрыто: " + reason);
    }
    return 1;
}

// Converts and sends the text a piece at a time, so a send takes memory for
// one piece whatever its size, and converting counts against the deadline.
bool QuorbelinClient::sendText(std::u16string_view text, Clock::time_point deadline, std::string &reason)
{
    const bool addBreak = formattingOn() && !endsInLineBreak(text); // one WriteString, one message
    const size_t pieceUnits = std::min(text.size(), sendPieceUnits);
    m_sendBuffer.resize(std::max(m_sendBuffer.size(), pieceUnits * 3 + 2));
    bool first = true;
    do {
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

int32_t QuorbelinClient::readString()
{
    const auto start = Clock::now();
    if (!m_connection.isOpen())
        return fail("Нет соединения с хостом");
    if (m_peerClosed) {
        disconnect();
        return fail("Соединение закрыто хостом");
    }
    m_decoder.begin(convertUtf8 != 0, formattingOn(), QB_READ_CAP_BYTES);
    if (collectReply(start) != 1)
        return 0; // the text of the last successful read stays
    m_received = std::make_shared<const std::u16string>(m_decoder.finish());
    return 1;
}

// Reads until the reply is complete: with formatting on, at a line break
// with nothing more arrived; otherwise when the host has been quiet for the
// quiet gap. Never waits past the time-out, or the quiet gap after the first
// text when that comes later; what is already there is read regardless, up
// to the cap.
int32_t QuorbelinClient::collectReply(Clock::time_point start)
{
    const auto timeOut = deadlineFrom(start);
    const auto quietGap = std::chrono::milliseconds(QB_QUIET_GAP_MS);
    auto end = timeOut;
    size_t wireBytes = 0;
    bool mayBeComplete = false; // ends in a line break; done unless more is already there
    std::string reason;
    for (;;) {
        const auto now = Clock::now();
        const bool gotText = m_decoder.hasText();
        const auto waitUntil = !gotText ? timeOut : mayBeComplete ? now : std::min(end, now + quietGap);
        const size_t room = std::min(m_decoder.roomSize(), QB_READ_CAP_BYTES + 1 - wireBytes);
        size_t got = 0;
        switch (m_connection.receive(m_decoder.room(), room, waitUntil, got, reason)) {
        case TcpConnection::Receive::TimedOut:
            if (gotText)
                return 1;
            return fail("Время ожидания ответа истекло (" + std::to_string(std::max(readTimeout, 0)) +
                        " мс): данные не получены");
        case TcpConnection::Receive::Failed:
            disconnect();
            return fail("Ошибка приема данных, соединение закрыто: " + reason);
        case TcpConnection::Receive::Interrupted:
            return fail("Вызов прерван: прием ответа остановлен, уже принятая часть ответа отброшена");
        case TcpConnection::Receive::Closed:
            if (gotText) {
                m_peerClosed = true;
                return 1;
            }
            disconnect();
            return fail("Соединение закрыто хостом");
        case TcpConnection::Receive::Data:
            break;
        }
        wireBytes += got;
        if (wireBytes > QB_READ_CAP_BYTES) {
            disconnect();
            return fail("Ответ хоста больше " + std::to_string(QB_READ_CAP_BYTES / (1024 * 1024)) +
                        " МиБ, прием прерван, соединение закрыто");
        }
        m_decoder.taken(got);
        if (!gotText && m_decoder.hasText())
            end = std::max(timeOut, Clock::now() + quietGap);
        mayBeComplete = formattingOn() && m_decoder.hasText() && m_decoder.endsInCompleteBreak();
        if (mayBeComplete && got < room)
            return 1; // a read that did not fill its room took everything there was
    }
}
