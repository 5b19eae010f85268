/*
 * Quorbelin.so: the module serving the class "Quorbelin.Client".
 *
 * The module speaks the automation boundary of AutomationAbi.h, version 2:
 * it exports qb_module_classes and qb_module_create and declares its class
 * in the ELF note (QB_MODULE_CLASS_NOTE), so registering it runs none of
 * its code; its objects are called late-bound by member name
 * (case-insensitive), list their members with a one-line Russian
 * description each (the members entry) and offer the interrupt entry.
 *
 * Members of "Quorbelin.Client"
 *   Connect(host, port)   method -> 1 connected, 0 failed
 *   Disconnect()          method -> empty; harmless when not connected
 *   WriteString(text)     method -> 1 sent, 0 failed
 *   ReadString()          method or property get -> 1 text received, 0 failed
 *   ReceivedString        property get (or method): text of the last successful ReadString
 *   ErrorMessage          property get (or method): Russian text of the last failure
 *   ConvertUtf8           integer property, default 1
 *   DisableFormatting     integer property, default 0
 *   ReadTimeout           integer property, milliseconds, default 5000
 *   ReadTerminator        text property, default "" (none): the reply ends with this text
 *   ReadPattern           text property, default "" (none): the reply ends with the first line it matches
 *   ReadLength            integer property, default 0 (none): the reply is exactly this many bytes
 *   ReadUntilClose        integer property, default 0: not 0, the reply ends when the host closes
 *   QuietGap              integer property, milliseconds, default 50 (0: no gap rule, no prompts)
 *   EndAtLineFeed         integer property, default 1 (0: no early return at LF)
 *   ReadEnd               property get: one word for what ended the last ReadString
 * A failure is a result of 0 with ErrorMessage set; the members never raise
 * a failure code for network trouble. Each member takes exactly the
 * arguments listed (a property get none, a property put one, the value): a
 * call with any other number fails with QB_E_BAD_ARGUMENTS and does nothing.
 * ErrorMessage is Russian: what failed and why, the system's reason in
 * Russian for the common ones (refused, reset, timed out, unreachable host
 * or network, address not available, too many open files, no memory, ...;
 * see platform/system/SystemErrorText.h), in the system's own words for
 * any other.
 *
 * Wire behaviour
 *   Connect: host is a name, an IPv4 or an IPv6 literal, at most 1024 bytes
 *     in UTF-8 and without a NUL (each refused with its own message). A
 *     literal is used as it is; a name is asked of the system resolver once,
 *     in the background, and waited for no longer than what is left of
 *     ReadTimeout ("хост не найден" when the resolver knows no such host).
 *     Every address it gives is tried in turn. The port must be 1..65535
 *     (never truncated). The lookup and each attempt are bounded by what is
 *     left of ReadTimeout, counted from the start of Connect. Connecting
 *     while connected first drops the old connection. ErrorMessage names
 *     host, port and the reason.
 *   ReadTimeout: milliseconds, honoured as given up to the largest 32-bit
 *     value (about 24.8 days; no shorter cap); a value below 0 counts as 0.
 *     Every wait ends only when the clock has reached its deadline, whatever
 *     signals come, so the time-out a message names is the time waited.
 *   Encoding: ConvertUtf8 = 0 puts text on the wire as Windows-1251, byte
 *     0x98 standing for U+0098: a character it cannot hold is sent as one
 *     '?' (a surrogate pair or a lone surrogate too). Any other value: UTF-8,
 *     a lone surrogate sent as U+FFFD. Received bytes are decoded the same
 *     way; each byte that does not begin a valid UTF-8 sequence becomes
 *     U+FFFD.
 *   Formatting: DisableFormatting = 0 (formatting on): a text that does not
 *     end in CR or LF is sent with CR LF appended, so one WriteString is one
 *     message; received CR LF and lone CR are handed to the caller as LF.
 *     A CR that ends what has arrived is handed on as LF; an LF that follows
 *     it belongs to it and is dropped, even when it comes in the next reply.
 *     Any other value: bytes exactly as given, both ways.
 *   WriteString converts and sends the text a piece at a time (memory for
 *     one piece, whatever the text's size). The whole call, converting
 *     included, ends within ReadTimeout (and at most one piece's conversion,
 *     well under a millisecond): a peer that stops reading fails the call
 *     then. A failed send (time-out or broken connection) fails the
 *     call and closes the connection; part of the text may have gone out.
 *   ReadString without a framing rule (ReadTerminator and ReadPattern
 *     empty, ReadLength and ReadUntilClose 0, as by default) waits up to
 *     ReadTimeout for the first data. It then collects until the host has
 *     been quiet for QuietGap ms (QB_QUIET_GAP_MS, 50 ms, by default; a
 *     value of 0 or below: no gap rule, the read then ends at ReadTimeout);
 *     with formatting on and EndAtLineFeed not 0 it returns at once when
 *     what it holds ends in LF and nothing more has arrived. A CR at the end
 *     is not yet a complete line break: the next byte or the quiet gap
 *     decides. Whatever has arrived is taken at once, so lines the host sent
 *     together come back as one reply. It never waits past ReadTimeout from
 *     its start, or the quiet gap after the first data when that comes
 *     later: a host that trickles gets what arrived by then. A host that
 *     sends without a pause is read on until it pauses, the reply is
 *     complete, or the reply passes the cap below, so a flood ends in the
 *     cap's failure, not in a part of it. Received bytes are converted as
 *     they arrive, so nothing but a few bytes is left to convert when the
 *     reading ends.
 *     It fails (0) when not connected, when nothing arrives in time, when the
 *     host closed the connection before sending anything, when the
 *     connection is reset, and when one reply exceeds QB_READ_CAP_BYTES
 *     (64 MiB, counted on the wire; a reply of exactly that size is
 *     delivered): the connection is then closed, since the rest of the reply
 *     cannot be told apart from the next one. A host that sends a reply and
 *     then closes gets its reply delivered (1); the next call reports the
 *     closed connection.
 *   Framing: ReadTerminator, ReadPattern, ReadLength and ReadUntilClose say
 *     where a reply ends. Several may be set: the reply ends at the first
 *     one met (when two end it at the same byte, ReadEnd names the
 *     terminator before the pattern and the pattern before the length). A
 *     framed read ends only when its reply is complete, at ReadTimeout, at
 *     the cap or when the connection ends: the quiet gap (but for a prompt,
 *     below) and the early return at LF play no part, and a reply is never
 *     handed over in part.
 *     - ReadTerminator: the reply ends with the first occurrence of this
 *       text, which it includes. At most QB_TERMINATOR_MAX_BYTES (1024)
 *       bytes in UTF-8.
 *     - ReadPattern: a regular expression in RE2's syntax, at most
 *       QB_PATTERN_MAX_BYTES (65536) bytes in UTF-8, matched against each
 *       line as it completes; the reply ends with the first line it
 *       matches. A line ends at LF; the pattern sees it without the LF and
 *       without a CR right before it, and matches anywhere in it unless
 *       anchored (^ and $ are the line's start and end). A last line that
 *       has no LF yet (a prompt) is tried too once the host has been quiet
 *       for QuietGap ms within ReadTimeout (never when QuietGap is 0 or
 *       below), if it holds at most QB_PROMPT_MAX_BYTES (4096) bytes and
 *       does not end in CR (the byte after a CR decides); the reply then
 *       ends with it. It is not tried merely because nothing more has
 *       arrived yet: the network cuts lines anywhere, and a pattern may
 *       match the start of a line that its end would not. RE2 takes time
 *       linear in the line, whatever the pattern; the reply's current line
 *       is held for it (a line of n bytes without LF costs n bytes more
 *       memory).
 *     - ReadLength: the reply is exactly this many bytes on the wire, from
 *       0 (no such rule) to QB_READ_CAP_BYTES.
 *     - ReadUntilClose not 0: the reply ends when the host closes the
 *       connection, with all it sent before (at least one byte: a close with
 *       nothing sent fails); the next call reports the closed connection.
 *     A put that is refused fails the call with QB_E_FAILED and a Russian
 *     description, which ErrorMessage gives too, and the property keeps its
 *     value: a pattern that does not compile in the encoding in force (the
 *     description names RE2's reason and the part of the pattern), a
 *     pattern or a terminator above its limit, a length below 0 or above
 *     the cap.
 *     Terminators and patterns are matched against the wire bytes, before
 *     decoding and before CR LF becomes LF (so "\r\n.\r\n" and "\r\n\r\n"
 *     work with formatting on); lengths count wire bytes. Their text goes to
 *     bytes in the encoding in force when a reply begins, as WriteString's
 *     text does, so ConvertUtf8 may change before or after them: in UTF-8
 *     the pattern's '.' and classes take whole characters; in Windows-1251
 *     it runs on single bytes (Latin-1 mode: [а-я] works, case folding is
 *     promised for ASCII letters only), and a character the code page
 *     cannot hold stands for the '?' sent in its place (in a pattern, the
 *     literal \?). A pattern that compiled in the encoding in force at its
 *     put but does not in the other fails a read begun in the other (0,
 *     ErrorMessage says why; nothing is received).
 *     The reply is then decoded and formatted as a whole, as any reply: a
 *     UTF-8 sequence that a length cuts is invalid in both replies, and an
 *     LF that begins a reply belongs to a CR that ended the one before
 *     (formatting on).
 *     What arrives after a reply's end is kept, in order, for the next
 *     ReadString, which takes it first, under its own rules, and returns at
 *     once, without waiting on the host, when the kept bytes hold its whole
 *     reply (even after the host has closed). A framed read that times out
 *     fails (0) and keeps what its reply holds: ErrorMessage says how many
 *     bytes; the next ReadString goes on with that reply under the rules,
 *     encoding and formatting it began with (changes made meanwhile apply
 *     from the next reply on). A host that closes inside a framed reply
 *     (ReadUntilClose 0) fails the read, and the part received goes with
 *     the connection (ErrorMessage says how many bytes). A reply that passes
 *     the cap fails the read and closes the connection, as above. Disconnect
 *     and Connect drop what was kept.
 *   ReadEnd: what ended the last ReadString, one ASCII word, to be read with
 *     its result: "terminator", "pattern", "length" (the rule that completed
 *     the reply); "close" (the host closed: a reply of ReadUntilClose, an
 *     unframed reply then the close, or a failure); "linefeed" (the early
 *     return at LF); "gap" (the quiet gap); "timeout" (ReadTimeout: a
 *     failure, or an unframed reply that it ended); "cap" (the
 *     reply passed the cap); "error" (any other failure: not connected, the
 *     connection broken, a pattern that does not compile); empty before the
 *     first ReadString.
 *   ReceivedString keeps the text of the last successful ReadString; a
 *     failed ReadString leaves it as it was (empty before the first).
 *
 * Interrupt (the interrupt entry, from another thread while a call runs)
 *   Connect, WriteString and ReadString end within a few milliseconds of a
 *   request as failures (0), whatever their time-out, with ErrorMessage:
 *   - Connect, during the name lookup or a connection attempt: "Не удается
 *     подключиться к хосту H, порт P: вызов прерван"; no connection is left
 *     (Connect drops any old one first, as always).
 *   - WriteString, while the host does not take the text: "Ошибка отправки
 *     данных, соединение закрыто: вызов прерван"; the connection is closed,
 *     as after any failed send, since part of the text may have gone out.
 *   - ReadString, waiting for the reply or for its end. The connection
 *     stays open and ReceivedString keeps the last successful reply. With
 *     no framing rule set: "Вызов прерван: прием ответа остановлен, уже
 *     принятая часть ответа отброшена"; what this call had already taken
 *     off the connection is dropped (the next ReadString gets what arrives
 *     after). With a framing rule set, as after a time-out, nothing is
 *     lost: "Вызов прерван: прием ответа остановлен, ответ не завершен, его
 *     начало (N байт) сохранено для следующего ReadString", or, with
 *     nothing of the reply received yet, "Вызов прерван: прием ответа
 *     остановлен, данные не получены"; bytes kept after an earlier frame
 *     stay kept.
 *   Other members do not wait and are not affected. A request made while
 *   no call runs is forgotten when the next call begins; a call that is not
 *   waiting when the request comes (converting, sending into free buffer
 *   room) ends at its next wait, or finishes first.
 *   The process never receives SIGPIPE from this module.
 */
#ifndef QUORBELIN_H
#define QUORBELIN_H

#define QB_CLIENT_PROG_ID "Quorbelin.Client"
#define QB_QUIET_GAP_MS 50
#define QB_READ_CAP_BYTES (64u * 1024u * 1024u)
#define QB_TERMINATOR_MAX_BYTES 1024
#define QB_PATTERN_MAX_BYTES 65536
#define QB_PROMPT_MAX_BYTES 4096

#endif
