"""quorbelin-call against real servers: an SMTP EHLO whole in one ReadString
by a line pattern, and an HTTP reply's headers in one ReadString by their
terminator and its body in the next by its length; the whole output checked,
line by line, but for the milliseconds and what the server makes up (its
name, dates)."""

import importlib.metadata
import platform
import re
import subprocess

from conftest import BIN, BODY

# quorbelin-call's result line: the statement, its result, its milliseconds.
RESULT = r"{statement} -> {result} \(\d+ ms\)"


def call(*statements):
    """Runs quorbelin-call with the statements; returns its output's lines."""
    done = subprocess.run([str(BIN / "quorbelin-call"), "Quorbelin.Client", *statements], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, b""), done
    return done.stdout.decode("utf-8").split("\n")


def quoted(text):
    """A text as quorbelin-call prints it."""
    escapes = {'"': '\\"', "\\": "\\\\", "\r": "\\r", "\n": "\\n", "\t": "\\t"}
    return '"' + "".join(escapes.get(c, f"\\u{ord(c):04x}" if ord(c) < 0x20 or ord(c) == 0x7f else c)
                         for c in text) + '"'


class Exactly(str):
    """A result printed exactly so (a pattern of a 300 KB text would cost
    more than the run it checks)."""


def assert_lines(lines, expected):
    """Each line is its statement's, with its result (a pattern, or Exactly
    a text) and its milliseconds, and there are no others."""
    assert len(lines) == len(expected) + 1 and lines[-1] == "", lines
    for line, (statement, result) in zip(lines, expected):
        if isinstance(result, Exactly):
            head = f"{statement} -> {result} "
            assert line.startswith(head) and re.fullmatch(r"\(\d+ ms\)", line[len(head):]), (line[:300], line[-300:])
        else:
            assert re.fullmatch(RESULT.format(statement=re.escape(statement), result=result), line), (line, result)


def test_an_smtp_ehlo_comes_back_whole_in_one_read_string(component, smtp_server):
    version = re.escape(importlib.metadata.version("aiosmtpd"))
    lines = call("ReadTimeout=10000", r'ReadPattern="^\\d{3} "', f'Connect("127.0.0.1", {smtp_server.port})',
                 "ReadString()", "ReceivedString", 'WriteString("EHLO bench")', "ReadString()", "ReceivedString",
                 "ReadEnd", 'WriteString("QUIT")', "ReadString()", "ReceivedString")
    hostname = re.search(r' -> "220 (\S+) ', lines[4]).group(1)
    assert_lines(lines, [
        ("ReadTimeout=10000", "empty"),
        (r'ReadPattern="^\\d{3} "', "empty"),
        (f'Connect("127.0.0.1", {smtp_server.port})', "1"),
        ("ReadString()", "1"),
        ("ReceivedString", rf'"220 {re.escape(hostname)} Python SMTP {version}\\n"'),
        ('WriteString("EHLO bench")', "1"),
        ("ReadString()", "1"),
        ("ReceivedString", Exactly(quoted(f"250-{hostname}\n250-8BITMIME\n250-SMTPUTF8\n250 HELP\n"))),
        ("ReadEnd", '"pattern"'),
        ('WriteString("QUIT")', "1"),
        ("ReadString()", "1"),
        ("ReceivedString", Exactly(quoted("221 Bye\n"))),
    ])


def test_an_http_replys_headers_in_one_read_string_and_its_body_in_the_next(component, http_server):
    length = len(BODY.encode("utf-8"))
    statements = ["ReadTimeout=10000", r'ReadTerminator="\r\n\r\n"', f'Connect("127.0.0.1", {http_server.port})',
                  r'WriteString("GET /body.txt HTTP/1.0\r\n\r\n")', "ReadString()", "ReceivedString", "ReadEnd",
                  'ReadTerminator=""', f"ReadLength={length}", "ReadString()", "ReceivedString", "ReadEnd"]
    headers = (rf'"HTTP/1\.0 200 OK\\nServer: SimpleHTTP/0\.6 Python/{re.escape(platform.python_version())}\\n'
               rf'Date: [^"\\]+ GMT\\nContent-type: text/plain\\nContent-Length: {length}\\n'
               r'Last-Modified: [^"\\]+ GMT\\n\\n"')
    assert_lines(call(*statements), [
        (statements[0], "empty"), (statements[1], "empty"), (statements[2], "1"), (statements[3], "1"),
        ("ReadString()", "1"), ("ReceivedString", headers), ("ReadEnd", '"terminator"'),
        (statements[7], "empty"), (statements[8], "empty"),
        ("ReadString()", "1"), ("ReceivedString", Exactly(quoted(BODY))), ("ReadEnd", '"length"'),
    ])
