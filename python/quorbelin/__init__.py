r"""Drive automation components registered for the Quorbelin test bench from
Python, and test client libraries with pytest.

    import quorbelin

    with quorbelin.Dispatch("Quorbelin.Client") as client:
        client.ReadTimeout = 3000
        if client.Connect("127.0.0.1", 49152) == 1:
            client.WriteString("ping")
            if client.ReadString() == 1:
                print(client.ReceivedString)
        else:
            print(client.ErrorMessage)

Dispatch(prog_id) creates the class registered under prog_id (in the user's
class registry, then the system-wide ones, as quorbelin-call and the bench
find it) and calls its members by name: attribute reads are property gets,
attribute writes property puts, calls method calls. Values are int (32-bit),
str and None. Errors of the automation layer raise AutomationError, whose
code is an ErrorCode and whose message is the layer's own text.

Where a reply ends. By default "Quorbelin.Client" takes a reply to be
complete when the host has been quiet for QuietGap ms, or at once when it
ends in a line feed: a guess that splits a reply a server writes a line or a
part at a time (SMTP's multi-line replies, HTTP's headers then body). Say
where your protocol's reply ends instead, with these properties of the
client (component/Quorbelin.h and quorbelin-client(7) give every detail):

  ReadTerminator  text, "" = none: the reply ends with the first occurrence
                  of this text, which it includes ("\r\n.\r\n", "END\r\n",
                  "\r\n\r\n"); at most 1024 bytes
  ReadPattern     text, "" = none: a regular expression in RE2's syntax
                  (linear time, whatever the pattern), matched against each
                  line as it completes, without its CR LF; the reply ends
                  with the first line it matches (SMTP: r"^\d{3} "). A
                  pattern that does not compile is refused at the write
                  (AutomationError, code CALL_FAILED, the reason in Russian)
                  and the property keeps its value
  ReadLength      int, 0 = none: the reply is exactly this many bytes on the
                  wire (Content-Length, RESP's $N, memcached's data blocks)
  ReadUntilClose  int, 0 = off: the reply ends when the host closes
  QuietGap        int, ms, default 50: the quiet gap of unframed reads
                  (0: none)
  EndAtLineFeed   int, default 1: 0 turns off the early return at a line
                  feed of unframed reads
  ReadEnd         read-only text: what ended the last ReadString
                  ("terminator", "pattern", "length", "close", "linefeed",
                  "gap", "timeout", "cap", "error")

Terminators and patterns are matched against the bytes as they arrive, before
decoding and before CR LF becomes LF; lengths count bytes on the wire (UTF-8
or Windows-1251, as ConvertUtf8 says). Whatever framing is set, ReadTimeout
bounds each read. Bytes that arrive after a reply's end are kept, in order,
for the next ReadString; a framed read that times out fails and keeps the
part it has for the next read.

read_reply(client, terminator=..., pattern=..., length=..., until_close=True)
does one framed read in one line: it sets the rules for that read, calls
ReadString, returns ReceivedString, puts the properties back, and raises
ReplyError (with ErrorMessage and ReadEnd) when the read fails:

    client.WriteString("EHLO bench")
    reply = quorbelin.read_reply(client, pattern=r"^\d{3} ")
    client.WriteString("GET / HTTP/1.0\r\n\r\n")
    headers = quorbelin.read_reply(client, terminator="\r\n\r\n")
    body = quorbelin.read_reply(client, length=content_length)

The package is also a pytest plugin (loaded by itself once the package is on
the path): the fixtures quorbelin_host, a factory that starts the demo host
quorbelin-host on a free loopback port and attaches its wire dump to the
report of a failing test, and quorbelin_client, the Dispatch of
"Quorbelin.Client" (another class with --quorbelin-class). See
quorbelin.pytest_plugin.
"""

from ._build import VERSION as __version__
from ._errors import AutomationError, ErrorCode, ReplyError, UnknownMemberError
from ._native import Dispatch, Method, release
from ._reply import read_reply

__all__ = ["AutomationError", "Dispatch", "ErrorCode", "Method", "ReplyError", "UnknownMemberError", "read_reply",
           "release"]

for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
