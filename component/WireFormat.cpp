/*
 * Handles line breaks on raw bytes: it checks for a final CR or LF, appends CR LF to a message
 * only when neither ends it, and rewrites every CR LF pair and every lone CR as a single LF.
 */
#include "WireFormat.h"

#include <cstring>

namespace wire {

bool endsInLineBreak(std::string_view bytes)
{
    return !bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r');
}

std::string asMessage(std::string bytes)
{
    if (!endsInLineBreak(bytes))
        bytes += "\r\n";
    return bytes;
}

std::string toLfBreaks(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const void *cr = std::memchr(bytes.data() + pos, '\r', bytes.size() - pos);
        const size_t at = cr ? static_cast<size_t>(static_cast<const char *>(cr) - bytes.data()) : bytes.size();
        out.append(bytes, pos, at - pos);
        if (at == bytes.size())
            break;
        out.push_back('\n');
        pos = at + 1;
        // A CR directly followed by LF counts as one break, so "a\r\nb" becomes "a\nb", while
        // "a\r\r\nb" becomes "a\n\nb".
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    return out;
}

} // namespace wire
