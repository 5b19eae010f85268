// The component's receive path fed from a byte stream: the host's bytes
// arrive on a connected socket and the peer closes; the client reads until
// a read fails. The first byte picks the encoding (bit 0), formatting
// (bit 1) and the framing (bits 2-4: none, a terminator taken from the
// input, a pattern from a list, a length, until the close, or several at
// once); the second, when framed, the rule's parameter.
// Checked: an unframed stream gives one reply; with formatting on no CR
// reaches the caller; in Windows-1251 without formatting (bytes one for
// one) the replies are the stream's bytes in order, a reply framed by a
// terminator or a length alone is exactly what that rule says, and what is
// left unread could not have made a reply under it.
#include "component/QuorbelinClient.h"
#include "platform/text/Encodings.h"

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char16_t *const patterns[] = {u"^\\d{3} ", u"^(a+)+$", u"END$", u"^$", u".", u"[^\\x00-\\x7F]", u"^к", u"ftp> $"};

enum Framing { None, ByTerminator, ByPattern, ByLength, UntilClose, Several, FramingCount };

// Sets the framing the input asks for; returns how many bytes of the input
// it took, or 0 when the input is too short for it.
size_t frame(QuorbelinClient &client, Framing framing, const uint8_t *data, size_t size, std::string &terminator,
             size_t &length)
{
    if (framing == None)
        return 1;
    if (size < 2)
        return 0;
    const uint8_t parameter = data[1];
    switch (framing) {
    case ByTerminator: {
        const size_t bytes = (parameter & 7) + 1;
        if (size < 2 + bytes)
            return 0;
        terminator.assign(reinterpret_cast<const char *>(data) + 2, bytes);
        // Each byte as the character it stands for in the encoding in force.
        client.setReadTerminator(client.convertUtf8 ? text::utf8ToUtf16(terminator) : text::cp1251ToUtf16(terminator));
        return 2 + bytes;
    }
    case ByPattern:
        client.setReadPattern(patterns[parameter % std::size(patterns)]);
        return 2;
    case ByLength:
        length = parameter + 1u;
        client.setReadLength(static_cast<int32_t>(length));
        return 2;
    case UntilClose:
        client.readUntilClose = 1;
        return 2;
    default:
        client.setReadTerminator(u"\n");
        client.setReadPattern(patterns[parameter % std::size(patterns)]);
        client.setReadLength(parameter + 1);
        client.readUntilClose = parameter & 1;
        return 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    const auto framing = static_cast<Framing>((data[0] >> 2) & 7);
    if (framing >= FramingCount)
        return 0;
    QuorbelinClient client;
    client.convertUtf8 = data[0] & 1;
    client.disableFormatting = (data[0] >> 1) & 1;
    client.readTimeout = 1000; // never reached: the peer has closed
    std::string terminator;
    size_t length = 0;
    const size_t skip = frame(client, framing, data, size, terminator, length);
    if (skip == 0)
        return 0;
    const std::string payload(reinterpret_cast<const char *>(data) + skip, size - skip);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    client.adoptConnection(fds[0]);
    if (!payload.empty() && ::write(fds[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
        std::abort();
    ::close(fds[1]);
    const bool bytesOneForOne = client.convertUtf8 == 0 && client.disableFormatting != 0;
    std::string delivered;
    size_t replies = 0;
    while (client.readString() == 1) {
        if (++replies > payload.size())
            std::abort(); // each reply takes at least one byte
        const std::u16string &text = client.receivedString();
        if (client.disableFormatting == 0 && text.find(u'\r') != std::u16string::npos)
            std::abort();
        if (!bytesOneForOne)
            continue;
        const std::string bytes = text::utf16ToCp1251(text);
        delivered += bytes;
        if (framing == ByLength && bytes.size() != length)
            std::abort();
        if (framing == ByTerminator &&
            (bytes.size() < terminator.size() || bytes.find(terminator) != bytes.size() - terminator.size()))
            std::abort(); // the reply must end at the terminator's first end
    }
    if (client.errorMessage().empty())
        std::abort();
    if (framing == None && replies != (payload.empty() ? 0u : 1u))
        std::abort();
    if (!bytesOneForOne)
        return 0;
    if (payload.compare(0, delivered.size(), delivered) != 0)
        std::abort();
    // Nothing a rule would have made a reply of is left over.
    const std::string rest = payload.substr(delivered.size());
    if ((framing == ByLength && rest.size() >= length) ||
        (framing == ByTerminator && rest.find(terminator) != std::string::npos) || (framing == UntilClose && !rest.empty()))
        std::abort();
    return 0;
}
