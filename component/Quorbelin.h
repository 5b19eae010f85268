/*
 * Quorbelin.so: the module serving the class "Quorbelin.Client".
 *
 * The module speaks the automation boundary of AutomationAbi.h: it exports
 * qb_module_classes and qb_module_create, and its objects are called
 * late-bound by member name (case-insensitive).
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
 * A failure is a result of 0 with ErrorMessage set; the members never raise
 * a failure code for network trouble.
 *
 * Wire behaviour
 *   Connect: host is a name, an IPv4 or an IPv6 literal, resolved by the
 *     system resolver; every address it gives is tried in turn. The port must
 *     be 1..65535 (never truncated). Each attempt is bounded by what is left
 *     of ReadTimeout, counted from the start of Connect (a value below 0
 *     counts as 0). Connecting while connected first drops the old
 *     connection. ErrorMessage names host, port and the system's reason.
 *   Encoding: ConvertUtf8 = 0 puts text on the wire as Windows-1251 (a
 *     character it cannot hold is sent as '?'); any other value as UTF-8.
 *     Received bytes are decoded the same way; invalid bytes become U+FFFD.
 *   Formatting: DisableFormatting = 0 (formatting on): a text that does not
 *     end in CR or LF is sent with CR LF appended, so one WriteString is one
 *     message; received CR LF and lone CR are handed to the caller as LF.
 *     Any other value: bytes exactly as given, both ways.
 *   WriteString sends every byte; a peer that stops reading fails the call
 *     after ReadTimeout. A broken connection fails the call and is closed.
 *   ReadString waits up to ReadTimeout for the first data. It then collects
 *     until the host has been quiet for QB_QUIET_GAP_MS (50 ms); with
 *     formatting on it returns at once when what it holds ends in a line
 *     break and nothing more is pending. It never runs past ReadTimeout from
 *     its start, or the quiet gap after the first data when that comes later:
 *     a host that trickles gets what arrived by then.
 *     It fails (0) when not connected, when nothing arrives in time, when the
 *     host closed the connection before sending anything, when the
 *     connection is reset, and when one reply exceeds QB_READ_CAP_BYTES
 *     (64 MiB): the connection is then closed, since the rest of the reply
 *     cannot be told apart from the next one. A host that sends a reply and
 *     then closes gets its reply delivered (1); the next call reports the
 *     closed connection.
 *   The process never receives SIGPIPE from this module.
 */
#ifndef QUORBELIN_H
#define QUORBELIN_H

#define QB_CLIENT_PROG_ID "Quorbelin.Client"
#define QB_QUIET_GAP_MS 50
#define QB_READ_CAP_BYTES (64u * 1024u * 1024u)

#endif
