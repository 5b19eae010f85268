#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Turns the bytes of a reply, as they arrive, into the text handed to the
// caller: line breaks made LF when formatting is on, then decoded from UTF-8
// or Windows-1251. The work is done as the bytes come, so nothing is left
// for the end but a few bytes of an unfinished UTF-8 sequence.
//
// Formatting: CR LF and a lone CR become LF. A CR is handed on as LF at
// once; an LF right after it belongs to it and is dropped, even when it
// comes in the next reply.
class ReplyDecoder {
public:
    ReplyDecoder();

    // mostUnits: the longest text the reply can give (one unit per byte at most).
    void begin(bool utf8, bool formatting, size_t mostUnits);
    // Room for the next bytes, to be filled and then passed to taken().
    char *room() { return m_buffer.get() + m_carried; }
    size_t roomSize() const { return bufferSize - m_carried; }
    void taken(size_t size);

    // Whether the reply holds any text yet (an LF dropped for an earlier CR is none).
    bool hasText() const { return m_hasText; }
    // Whether the last byte taken is an LF: a line break that no later byte
    // can change. A CR is not one until the next byte or the quiet gap says so.
    bool endsInCompleteBreak() const { return m_lastByte == '\n'; }
    // The text of the reply; the next one begins empty.
    std::u16string finish();
    // Drops the reply, and the memory of a CR (the connection is gone).
    void reset();

private:
    static constexpr size_t bufferSize = 64 * 1024;

    size_t compactBreaks(char *bytes, size_t size);
    void makeRoomFor(size_t units);

    std::unique_ptr<char[]> m_buffer;
    size_t m_carried = 0; // bytes of an unfinished UTF-8 sequence at the buffer's start
    bool m_utf8 = true;
    bool m_formatting = true;
    size_t m_mostUnits = 0;
    bool m_lfBelongsToCr = false;
    bool m_hasText = false;
    char m_lastByte = 0;
    std::u16string m_text;
};
