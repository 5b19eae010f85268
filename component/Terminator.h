#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes that end a reply, searched for in a stream that arrives in
// pieces. Each piece is looked at once: the search carries from one piece to
// the next how much of the terminator the bytes before it already hold, so
// a terminator cut anywhere by the network is found, and the time is linear
// in the stream (memmem within a piece, and a step per byte only where a
// part of the terminator spans two pieces).
class Terminator {
public:
    // bytes must not be empty.
    explicit Terminator(std::string bytes);

    const std::string &bytes() const { return m_bytes; }

    // Looks for the first end of the terminator in piece, given that the
    // stream before it ends in the first `held` bytes of the terminator
    // (start a stream with 0). Returns the offset in piece just past the
    // terminator's end, or npos when it does not end in piece; held is then
    // how much of it the stream now ends in.
    size_t findEnd(std::string_view piece, size_t &held) const;

    static constexpr size_t npos = std::string_view::npos;

private:
    size_t step(size_t held, char byte) const;

    std::string m_bytes;
    // For each count of bytes matched, the longest proper start of the
    // terminator that is also an end of those bytes (Knuth-Morris-Pratt).
    std::vector<uint32_t> m_fallback;
};
