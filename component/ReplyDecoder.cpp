#include "ReplyDecoder.h"

#include "platform/text/Encodings.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <sys/mman.h>

ReplyDecoder::ReplyDecoder() : m_buffer(new char[bufferSize]) {}

void ReplyDecoder::begin(bool utf8, bool formatting, size_t mostUnits)
{
    m_text.clear();
    m_mostUnits = mostUnits;
    m_carried = 0;
    m_hasText = false;
    m_lastByte = 0;
    m_utf8 = utf8;
    m_formatting = formatting;
    if (!formatting)
        m_lfBelongsToCr = false;
}

void ReplyDecoder::taken(size_t size)
{
    if (size == 0)
        return;
    char *bytes = room();
    m_lastByte = bytes[size - 1];
    if (m_formatting)
        size = compactBreaks(bytes, size);
    const size_t held = m_carried + size;
    if (held == 0)
        return;
    m_hasText = true;
    makeRoomFor(m_text.size() + held);
    const std::string_view all(m_buffer.get(), held);
    if (!m_utf8) {
        text::appendCp1251AsUtf16(all, m_text);
        m_carried = 0;
        return;
    }
    const size_t complete = text::utf8CompleteLength(all);
    text::appendUtf8AsUtf16(all.substr(0, complete), m_text);
    m_carried = held - complete;
    std::memmove(m_buffer.get(), m_buffer.get() + complete, m_carried);
}

namespace {

// Asks the system to back the memory with huge pages where it offers them
// (transparent huge pages on request): filling fresh memory then costs a
// page fault per 2 MiB instead of one per 4 KiB, which is most of what
// writing a long text costs. Only whole huge pages inside the range are
// named; a system without them ignores the advice.
void adviseHugePages(void *memory, size_t bytes)
{
    constexpr uintptr_t hugePage = 2 * 1024 * 1024;
    const auto begin = (reinterpret_cast<uintptr_t>(memory) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(hugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

// A long reply gets room for the longest text it can give, once: memory a
// reply does not fill is never touched, so it costs address space only,
// while growing by doubling would touch and copy twice the text on the way.
void ReplyDecoder::makeRoomFor(size_t units)
{
    constexpr size_t longReply = 1024 * 1024;
    if (units > m_text.capacity() && units > longReply && m_mostUnits > units) {
        m_text.reserve(m_mostUnits);
        adviseHugePages(m_text.data(), m_text.capacity() * sizeof(char16_t));
    }
}

// CR LF and lone CR to LF, in place; returns the new size.
size_t ReplyDecoder::compactBreaks(char *bytes, size_t size)
{
    size_t read = 0;
    size_t written = 0;
    if (m_lfBelongsToCr && bytes[0] == '\n')
        read = 1;
    m_lfBelongsToCr = false;
    while (read < size) {
        const void *cr = std::memchr(bytes + read, '\r', size - read);
        const size_t at = cr ? static_cast<size_t>(static_cast<const char *>(cr) - bytes) : size;
        if (written != read)
            std::memmove(bytes + written, bytes + read, at - read);
        written += at - read;
        if (at == size)
            break;
        bytes[written++] = '\n';
        read = at + 1;
        if (read == size)
            m_lfBelongsToCr = true;
        else if (bytes[read] == '\n')
            ++read;
    }
    return written;
}

std::u16string ReplyDecoder::finish()
{
    if (m_carried > 0) // an unfinished sequence at the very end: invalid
        text::appendUtf8AsUtf16(std::string_view(m_buffer.get(), m_carried), m_text);
    m_carried = 0;
    m_hasText = false;
    return std::move(m_text);
}

void ReplyDecoder::reset()
{
    begin(m_utf8, m_formatting, m_mostUnits);
    m_lfBelongsToCr = false;
}
