"""An SMTP server (Debian's aiosmtpd), which writes a multi-line reply a line
at a time: each reply whole in one read by the pattern of SMTP's last line,
and a message with Cyrillic delivered through DATA and its "\\r\\n.\\r\\n"."""

import importlib.metadata
import re

from conftest import connect
from quorbelin import read_reply

LAST_LINE = r"^\d{3} "
MESSAGE = "From: a@example.org\r\nSubject: проба\r\n\r\nПривет, мир!\r\nВторая строка.\r\n"


def exchange(client, line):
    assert client.WriteString(line) == 1
    return read_reply(client, pattern=LAST_LINE)


def test_an_smtp_session_with_every_reply_whole(client, smtp_server):
    version = importlib.metadata.version("aiosmtpd")
    connect(client, smtp_server)
    greeting = read_reply(client, pattern=LAST_LINE)
    hostname = re.fullmatch(rf"220 (\S+) Python SMTP {re.escape(version)}\n", greeting).group(1)
    assert exchange(client, "EHLO bench") == f"250-{hostname}\n250-8BITMIME\n250-SMTPUTF8\n250 HELP\n"
    assert client.ReadEnd == "pattern"
    assert exchange(client, "MAIL FROM:<a@example.org>") == "250 OK\n"
    assert exchange(client, "RCPT TO:<b@example.org>") == "250 OK\n"
    assert exchange(client, "DATA") == "354 End data with <CR><LF>.<CR><LF>\n"
    assert exchange(client, MESSAGE + ".\r\n") == "250 OK\n"
    assert exchange(client, "QUIT") == "221 Bye\n"

    delivered = list((smtp_server.folder / "mail" / "new").iterdir())
    assert len(delivered) == 1
    assert re.fullmatch(
        r"From: a@example.org\nSubject: проба\nX-Peer: \('127\.0\.0\.1', \d+\)\nX-MailFrom: a@example.org\n"
        r"X-RcptTo: b@example.org\n\nПривет, мир!\nВторая строка.\n",
        delivered[0].read_text(encoding="utf-8")), delivered[0].read_text(encoding="utf-8")
