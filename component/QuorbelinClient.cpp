#include "QuorbelinClient.h"

#include "Quorbelin.h"
#include "WireFormat.h"
#include "platform/text/Encodings.h"

#include <algorithm>

namespace {

constexpr size_t maxHostLength = 1024;

std::string quotedHostPort(const std::string &host, int32_t port)
{
    return "хосту " + host + ", порт " + std::to_string(port);
}

} // namespace

int32_t QuorbelinClient::fail(const std::string &message)
{
    m_error = text::utf8ToUtf16(message);
    return 0;
}

TcpConnection::Clock::time_point QuorbelinClient::deadlineFrom(TcpConnection::Clock::time_point start) const
{
    return start + std::chrono::milliseconds(std::max(readTimeout, 0));
}

std::string QuorbelinClient::encode(const std::u16string &text) const
{
    return convertUtf8 != 0 ? text::utf16ToUtf8(text) : text::utf16ToCp1251(text);
}

std::u16string QuorbelinClient::decode(const std::string &bytes) const
{
    return convertUtf8 != 0 ? text::utf8ToUtf16(bytes) : text::cp1251ToUtf16(bytes);
}

int32_t QuorbelinClient::connect(const std::u16string &host16, int32_t port)
{
    const auto start = TcpConnection::Clock::now();
    disconnect();
    const std::string host = text::utf16ToUtf8(host16);
    if (host.empty())
        return fail("Не указан адрес хоста");
    if (host.size() > maxHostLength || host.find('\0') != std::string::npos)
        return fail("Недопустимый адрес хоста (длина " + std::to_string(host16.size()) + " символов)");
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
}

void QuorbelinClient::adoptConnection(int fd)
{
    disconnect();
    m_connection.adopt(fd);
}

int32_t QuorbelinClient::writeString(const std::u16string &text)
{
    const auto start = TcpConnection::Clock::now();
    if (!m_connection.isOpen())
        return fail("Нет соединения с хостом");
    std::string bytes = encode(text);
    if (formattingOn())
        bytes = wire::asMessage(std::move(bytes));
    std::string reason;
    if (!m_connection.sendAll(bytes, deadlineFrom(start), reason)) {
        disconnect();
        return fail("Ошибка отправки данных, соединение закрыто: " + reason);
    }
    return 1;
}

int32_t QuorbelinClient::readString()
{
    m_received = std::make_shared<const std::u16string>();
    if (!m_connection.isOpen())
        return fail("Нет соединения с хостом");
    if (m_peerClosed) {
        disconnect();
        return fail("Соединение закрыто хостом");
    }
    std::string buffer;
    if (collectReply(buffer) != 1)
        return 0;
    if (formattingOn())
        buffer = wire::toLfBreaks(buffer);
    m_received = std::make_shared<const std::u16string>(decode(buffer));
    return 1;
}

bool QuorbelinClient::replyLooksComplete(const std::string &buffer)
{
    return formattingOn() && wire::endsInLineBreak(buffer) && !m_connection.hasPendingData();
}

int32_t QuorbelinClient::collectReply(std::string &buffer)
{
    using namespace std::chrono;
    const auto start = TcpConnection::Clock::now();
    auto deadline = deadlineFrom(start);
    const auto quietGap = milliseconds(QB_QUIET_GAP_MS);
    std::string reason;
    bool gotData = false;
    for (;;) {
        const auto now = TcpConnection::Clock::now();
        const auto waitUntil = gotData ? std::min(deadline, now + quietGap) : deadline;
        const auto wait = m_connection.waitReadable(waitUntil, reason);
        if (wait == TcpConnection::Wait::Failed) {
            disconnect();
            return fail("Ошибка приема данных, соединение закрыто: " + reason);
        }
        if (wait == TcpConnection::Wait::TimedOut) {
            if (gotData)
                return 1;
            return fail("Время ожидания ответа истекло (" + std::to_string(std::max(readTimeout, 0)) +
                        " мс): данные не получены");
        }
        const auto got = m_connection.receiveSome(buffer, QB_READ_CAP_BYTES + 1 - buffer.size(), reason);
        if (got == TcpConnection::Receive::Failed) {
            disconnect();
            return fail("Соединение разорвано хостом: " + reason);
        }
        if (got == TcpConnection::Receive::Closed) {
            if (gotData || !buffer.empty()) {
                m_peerClosed = true;
                return 1;
            }
            disconnect();
            return fail("Соединение закрыто хостом");
        }
        if (buffer.size() > QB_READ_CAP_BYTES) {
            buffer = std::string();
            disconnect();
            return fail("Ответ хоста больше " + std::to_string(QB_READ_CAP_BYTES / (1024 * 1024)) +
                        " МиБ, прием прерван, соединение закрыто");
        }
        if (!buffer.empty() && !gotData) {
            gotData = true;
            deadline = std::max(deadline, TcpConnection::Clock::now() + quietGap);
        }
        if (gotData && replyLooksComplete(buffer))
            return 1;
    }
}
