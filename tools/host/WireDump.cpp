/*
 * Turns each tap event into one text record: a head line with the local time to the millisecond,
 * the connection number and the event, followed for transfers by the bytes in hex rows. hexLines
 * and clockText only format. write joins their results and hands the record to the output under a
 * mutex, so records from different connection threads never mix and their stamps stay in order.
 */
#include "WireDump.h"

#include <chrono>
#include <ctime>

namespace {

// Side::Peer is the client's end, so anything other than Host reads as the client.
const char *sideName(Side side) { return side == Side::Host ? "the host" : "the client"; }

void appendHex(std::string &line, unsigned char byte)
{
    // The high nibble comes first, giving two lowercase digits per byte: 0xd0 becomes "d0".
    static const char digits[] = "0123456789abcdef";
    line += digits[byte >> 4];
    line += digits[byte & 15];
}

} // namespace

std::string WireDump::hexLines(std::string_view bytes)
{
    std::string out;
    // Each pass takes one row of 16 bytes. Empty input gives an empty string, so events without
    // bytes get only their head line.
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        char head[24];
        // The offset is zero-padded to eight hex digits (offset 32 becomes "00000020 "), and 24
        // bytes still hold a full 64-bit offset.
        std::snprintf(head, sizeof head, "%08zx ", offset);
        std::string line = head;
        const auto row = bytes.substr(offset, 16);
        for (size_t i = 0; i < 16; ++i) {
            // Every byte is preceded by a space, with one more before the ninth. Together with the
            // space after the offset, this gives hexdump's two groups of eight.
            line += i == 8 ? "  " : " ";
            // A short last row is padded with blanks so that its printable column lines up with
            // the full rows.
            if (i < row.size())
                appendHex(line, static_cast<unsigned char>(row[i]));
            else
                line += "  ";
        }
        line += "  |";
        // Only 0x20 to 0x7e print as themselves. Bytes of 0x80 and above fail one of the two tests
        // whether char is signed or not, so they print as '.'.
        for (const char c : row)
            line += c >= 0x20 && c < 0x7f ? c : '.';
        line += "|\n";
        out += line;
    }
    return out;
}

std::string WireDump::clockText(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // to_time_t drops the fraction, so the milliseconds come from the epoch count: 1234 ms gives
    // 234.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

void WireDump::opened(const ConnectionInfo &connection)
{
    write(connection, "connected from " + endpointText(connection.peer) + " to " + endpointText(connection.host));
}

void WireDump::transferred(const ConnectionInfo &connection, Side from, std::string_view bytes)
{
    // Peer bytes are what the host received and host bytes what it sent. A single byte gets the
    // singular "byte".
    write(connection,
          (from == Side::Peer ? "received " : "sent ") + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes"),
          bytes);
}

void WireDump::closed(const ConnectionInfo &connection, Side by)
{
    write(connection, std::string("closed by ") + sideName(by));
}

void WireDump::reset(const ConnectionInfo &connection, Side by)
{
    write(connection, std::string("reset by ") + sideName(by));
}

void WireDump::forwarded(const ConnectionInfo &connection, const std::string &target)
{
    write(connection, "forwarded to " + target);
}

void WireDump::write(const ConnectionInfo &connection, const std::string &event, std::string_view bytes)
{
    // The hex text is built before the lock, so only the clock read and the record are serialized.
    // That keeps the stamps in the order the records are written.
    const std::string hex = hexLines(bytes);
    const std::lock_guard lock(m_mutex); // the time stamps go up, line after line
    m_out.record(clockText(std::chrono::system_clock::now()) + " #" + std::to_string(connection.number) + " " + event +
                 "\n" + hex);
}
