#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t npos = std::string::npos;
// A line longer than this is let go once done with, rather than held on to
// by the next reply.
constexpr size_t keptLineCapacity = 64 * 1024;

} // namespace

void FrameReader::begin(const FrameRules &rules, bool utf8, bool formatting, size_t capBytes)
{
    m_rules = rules;
    m_cap = capBytes;
    m_end = End::None;
    clearFrame();
    m_open = true;
    m_decoder.begin(utf8, formatting, rules.length > 0 ? rules.length : capBytes);
}

void FrameReader::clearFrame()
{
    m_held = 0;
    m_terminatorHeld = 0;
    if (m_line.capacity() > keptLineCapacity)
        std::string().swap(m_line);
    m_line.clear();
    m_lineTried = false;
}

FrameReader::Progress FrameReader::takeKept()
{
    if (m_kept.empty())
        return Progress::More;
    std::string source;
    source.swap(m_kept);
    size_t at = 0;
    Progress progress = Progress::More;
    while (at < source.size() && progress == Progress::More) {
        const size_t size = std::min(source.size() - at, roomSize());
        std::memcpy(room(), source.data() + at, size);
        at += size;
        progress = taken(size);
    }
    m_kept.append(source, at, npos); // after what the last piece left, if the reply ended in it
    return progress;
}

size_t FrameReader::roomSize() const
{
    if (framed())
        return m_decoder.roomSize();
    return std::min(m_decoder.roomSize(), m_cap + 1 - m_held);
}

FrameReader::Progress FrameReader::taken(size_t size)
{
    if (!framed()) {
        m_held += size;
        if (m_held > m_cap)
            return Progress::OverCap;
        m_decoder.taken(size);
        return Progress::More;
    }
    const char *bytes = room();
    const size_t end = framedEnd(bytes, size);
    const size_t part = end == npos ? size : end;
    if (m_held + part > m_cap)
        return Progress::OverCap;
    if (end != npos)
        m_kept.append(bytes + end, size - end); // before decoding, which works in place
    m_held += part;
    m_decoder.taken(part);
    return end == npos ? Progress::More : Progress::Complete;
}

// Where in these bytes the reply ends (just past its last byte), or npos.
// When several rules end it at the same byte, the terminator is named
// before the pattern, and the pattern before the length.
size_t FrameReader::framedEnd(const char *bytes, size_t size)
{
    size_t limit = size;
    End end = End::None;
    if (m_rules.length > 0 && m_rules.length - m_held <= size) {
        limit = m_rules.length - m_held;
        end = End::Length;
    }
    if (m_rules.terminator) {
        const size_t at = m_rules.terminator->findEnd(std::string_view(bytes, limit), m_terminatorHeld);
        if (at != npos) {
            limit = at;
            end = End::Terminator;
        }
    }
    if (m_rules.pattern) {
        const size_t at = patternEnd(bytes, limit);
        if (at != npos && (at < limit || end != End::Terminator)) {
            limit = at;
            end = End::Pattern;
        }
    }
    if (end == End::None)
        return npos;
    m_end = end;
    return limit;
}

// Runs the pattern on each line that these bytes complete; returns the
// offset just past the first line it matches, or npos. The unfinished last
// line is held, to be completed by the next bytes.
size_t FrameReader::patternEnd(const char *bytes, size_t size)
{
    size_t from = 0;
    while (from < size) {
        const void *lf = std::memchr(bytes + from, '\n', size - from);
        if (!lf)
            break;
        const size_t at = static_cast<size_t>(static_cast<const char *>(lf) - bytes);
        std::string_view line(bytes + from, at - from);
        if (!m_line.empty()) {
            m_line.append(line);
            line = m_line;
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool matched = m_rules.pattern->matches(line);
        m_line.clear();
        m_lineTried = false;
        if (matched)
            return at + 1;
        from = at + 1;
    }
    if (from < size) {
        m_line.append(bytes + from, size - from);
        m_lineTried = false;
    }
    return npos;
}

bool FrameReader::hasUntriedPrompt() const
{
    return framed() && m_rules.pattern && !m_lineTried && !m_line.empty() && m_line.size() <= promptMaxBytes &&
           m_line.back() != '\r';
}

FrameReader::Progress FrameReader::hostQuiet()
{
    if (!hasUntriedPrompt())
        return Progress::More;
    m_lineTried = true;
    if (!m_rules.pattern->matches(m_line))
        return Progress::More;
    m_end = End::Pattern;
    return Progress::Complete;
}

FrameReader::Progress FrameReader::closed()
{
    if (!framed() || !m_rules.untilClose || m_held == 0)
        return Progress::More;
    m_end = End::Close;
    return Progress::Complete;
}

std::u16string FrameReader::finish()
{
    m_open = false;
    clearFrame();
    return m_decoder.finish();
}

void FrameReader::reset()
{
    m_decoder.reset();
    m_rules = FrameRules();
    m_open = false;
    m_end = End::None;
    clearFrame();
    std::string().swap(m_kept);
}
