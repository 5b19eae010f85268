"""read_reply: one reply of a Quorbelin.Client, framed as its protocol frames
it, in one call."""

from __future__ import annotations

from typing import Any

from ._errors import ReplyError

# The component's framing properties and the value of each that sets no rule.
_NO_RULE = {"ReadTerminator": "", "ReadPattern": "", "ReadLength": 0, "ReadUntilClose": 0}


def read_reply(client: Any, *, terminator: str | None = None, pattern: str | None = None,
               length: int | None = None, until_close: bool = False, timeout_ms: int | None = None) -> str:
    """Reads one reply framed by the rules given and returns its text
    (ReceivedString).

        reply = quorbelin.read_reply(client, pattern=r"^\\d{3} ")      # SMTP
        headers = quorbelin.read_reply(client, terminator="\\r\\n\\r\\n")  # HTTP
        body = quorbelin.read_reply(client, length=content_length)

    terminator: the reply ends with the first occurrence of this text
    (ReadTerminator); pattern: with the first line this RE2 expression
    matches (ReadPattern); length: it is exactly this many bytes on the wire,
    1 or more (ReadLength); until_close=True: it ends when the host closes
    (ReadUntilClose). At least one rule must be given; when several are, the
    reply ends at the first one met. timeout_ms bounds this read instead of
    the client's ReadTimeout.

    The client's four framing properties are set for this read, the ones not
    given to "no rule", and ReadTimeout when timeout_ms is given; all of them
    are put back as they were before it returns or raises, so the client's
    own ReadString() afterwards reads as it did before. Bytes the host sent
    after the reply stay with the client for its next read (this helper's or
    ReadString's), as the component keeps them.

    Raises ReplyError, carrying the component's ErrorMessage and ReadEnd, when
    ReadString fails (time-out, the host closing inside the reply, the 64 MiB
    cap, not connected); after a time-out the part received waits for the
    next read, and the message says how many bytes. A rule the component
    refuses (a pattern that does not compile, a length above the cap) raises
    AutomationError with code CALL_FAILED before anything is read. ValueError
    when no rule is given, or an empty terminator or pattern, or a length
    below 1 (for the component 0 is no rule).
    """
    wanted = dict(_NO_RULE)
    if terminator is not None:
        if not terminator:
            raise ValueError("terminator is empty: give the text the reply ends with, or None")
        wanted["ReadTerminator"] = terminator
    if pattern is not None:
        if not pattern:
            raise ValueError("pattern is empty: give the expression of the reply's last line, or None")
        wanted["ReadPattern"] = pattern
    if length is not None:
        if length < 1:
            raise ValueError(f"length is {length}: a reply framed by length has 1 byte or more")
        wanted["ReadLength"] = length
    if until_close:
        wanted["ReadUntilClose"] = 1
    if wanted == _NO_RULE:
        raise ValueError("read_reply needs a rule: terminator=, pattern=, length= or until_close=True")
    if timeout_ms is not None:
        wanted["ReadTimeout"] = timeout_ms

    changed: list[tuple[str, Any]] = []
    try:
        for name, value in wanted.items():
            before = getattr(client, name)
            if before != value:
                setattr(client, name, value)
                changed.append((name, before))
        if client.ReadString() != 1:
            raise ReplyError(client.ErrorMessage, client.ReadEnd)
        return client.ReceivedString
    finally:
        for name, before in reversed(changed):
            setattr(client, name, before)
