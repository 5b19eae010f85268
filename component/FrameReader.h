#pragma once

#include "LinePattern.h"
#include "Quorbelin.h"
#include "ReplyDecoder.h"
#include "Terminator.h"

#include <cstddef>
#include <memory>
#include <string>

// What ends a framed reply, in wire bytes. A reply ends at the first rule
// met; with none set the reply is unframed, and its end is the caller's
// (the quiet gap, the early return at LF).
struct FrameRules {
    std::shared_ptr<const Terminator> terminator; // the reply ends with these bytes
    std::shared_ptr<const LinePattern> pattern;   // the reply ends with the first line it matches
    size_t length = 0;                            // the reply is exactly this many bytes; 0: no such rule
    bool untilClose = false;                      // the reply ends when the host closes

    bool any() const { return terminator || pattern || length > 0 || untilClose; }
};

// Turns the bytes of the connection, as they arrive, into replies: finds
// where a framed reply ends, decodes its bytes as they come (ReplyDecoder),
// and keeps what arrived after its end, in order, for the next reply. Free
// of sockets and clocks: the caller receives into room() and says what came.
//
// Matching is on the wire bytes, before decoding and before CR LF becomes LF,
// and each byte is looked at once (the terminator's search carries across
// pieces; the pattern runs once per line as the line completes), so a reply
// of any size costs time linear in its size.
//
// Lines, for the pattern: a line ends at LF; the line the pattern sees is
// its bytes without the LF and without a CR right before it. A last line
// still without its LF (a prompt) is tried too when the caller says the host
// has gone quiet (hostQuiet()), if it holds at most promptMaxBytes bytes and
// does not end in CR (the byte after a CR decides whether the line ends
// there); it is tried again only when more of it has come. A line is never
// tried merely because a read found nothing more for now: the network cuts
// lines anywhere, and a pattern may match the start of a line that its end
// would not.
class FrameReader {
public:
    enum class Progress {
        More,     // the reply is not complete yet
        Complete, // the reply is complete: finish() gives it
        OverCap,  // the reply passed the cap; what it held is useless now
    };
    // The rule that completed a framed reply.
    enum class End { None, Terminator, Pattern, Length, Close };

    static constexpr size_t promptMaxBytes = QB_PROMPT_MAX_BYTES;

    // Whether a framed reply that already holds bytes is unfinished (its
    // read timed out): the next read goes on with it, under the rules and
    // decoding it began with, instead of beginning a new one.
    bool unfinished() const { return m_open && framed() && m_held > 0; }
    // Begins the next reply under these rules and decoding, with a cap on
    // its wire bytes (whatever was unfinished is dropped, kept bytes stay).
    void begin(const FrameRules &rules, bool utf8, bool formatting, size_t capBytes);
    // Whether the reply being read has a framing rule.
    bool framed() const { return m_rules.any(); }

    // Moves the bytes kept from earlier replies into this one, as if they had
    // just arrived. Complete when they hold the whole framed reply (the rest
    // stays kept); an unframed reply takes them all.
    Progress takeKept();
    bool hasKept() const { return !m_kept.empty(); }

    // Room for the next bytes, to be filled and then passed to taken(). An
    // unframed reply gets no more room than one byte past its cap, so that
    // passing the cap shows without taking what follows.
    char *room() { return m_decoder.room(); }
    size_t roomSize() const;
    // Takes size bytes from room(). Framed: bytes after the reply's end are
    // kept for the next reply.
    Progress taken(size_t size);
    // The host has gone quiet: a last line without its LF is tried against
    // the pattern (see above). Complete when it matches.
    Progress hostQuiet();
    // Whether hostQuiet() has a line to try, so that the caller should tell
    // when the host goes quiet.
    bool hasUntriedPrompt() const;
    // The host closed the connection: Complete when the reply ends there
    // (the rule of ending at the close, and something was received).
    Progress closed();

    // Wire bytes the reply holds so far.
    size_t heldBytes() const { return m_held; }
    // For an unframed reply, as ReplyDecoder has them.
    bool hasText() const { return m_decoder.hasText(); }
    bool endsInCompleteBreak() const { return m_decoder.endsInCompleteBreak(); }
    // What completed the last framed reply; None for an unframed one.
    End end() const { return m_end; }

    // The reply's text; the next begin() starts a new reply. Kept bytes stay.
    std::u16string finish();
    // Drops the reply, the kept bytes and the memory of a CR (the
    // connection is gone).
    void reset();

private:
    size_t framedEnd(const char *bytes, size_t size);
    size_t patternEnd(const char *bytes, size_t size);
    Progress complete(End end);
    void clearFrame();

    ReplyDecoder m_decoder;
    FrameRules m_rules;
    size_t m_cap = 0;
    size_t m_held = 0;
    bool m_open = false; // a reply was begun and not finished
    End m_end = End::None;
    size_t m_terminatorHeld = 0; // how much of the terminator the reply ends in
    std::string m_line;          // the pattern's current line so far, without its LF
    bool m_lineTried = false;    // m_line as it is was tried as a prompt
    std::string m_kept;          // bytes after the last reply's end
};
