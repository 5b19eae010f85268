#include "Terminator.h"

#include <algorithm>
#include <cstring>

Terminator::Terminator(std::string bytes) : m_bytes(std::move(bytes)), m_fallback(m_bytes.size() + 1, 0)
{
    uint32_t k = 0;
    for (size_t i = 1; i < m_bytes.size(); ++i) {
        while (k > 0 && m_bytes[i] != m_bytes[k])
            k = m_fallback[k];
        if (m_bytes[i] == m_bytes[k])
            ++k;
        m_fallback[i + 1] = k;
    }
}

// How much of the terminator the stream ends in after one more byte.
size_t Terminator::step(size_t held, char byte) const
{
    if (held == m_bytes.size())
        held = m_fallback[held];
    while (held > 0 && m_bytes[held] != byte)
        held = m_fallback[held];
    return m_bytes[held] == byte ? held + 1 : 0;
}

size_t Terminator::findEnd(std::string_view piece, size_t &held) const
{
    const size_t size = m_bytes.size();
    size_t at = 0;
    // A terminator begun before this piece: follow it byte by byte until it
    // ends or nothing of it is left.
    while (held > 0 && at < piece.size()) {
        held = step(held, piece[at++]);
        if (held == size) {
            held = 0;
            return at;
        }
    }
    if (at == piece.size())
        return npos;
    const void *found = ::memmem(piece.data() + at, piece.size() - at, m_bytes.data(), size);
    if (found) {
        held = 0;
        return static_cast<size_t>(static_cast<const char *>(found) - piece.data()) + size;
    }
    // Not here: what the piece ends in can only be a start shorter than the
    // terminator, so its last size - 1 bytes decide.
    for (size_t i = std::max(at, piece.size() - std::min(piece.size(), size - 1)); i < piece.size(); ++i)
        held = step(held, piece[i]);
    return npos;
}
