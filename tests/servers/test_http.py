"""Python's http.server, which writes the headers of a reply, then its body
64 KiB at a time: the headers whole in one read by their blank line, the body
whole in the next by its Content-Length."""

import platform
import re

from conftest import BODY, connect
from quorbelin import read_reply

HEADERS = (r"HTTP/1\.0 200 OK\nServer: SimpleHTTP/0\.6 Python/{version}\nDate: [^\n]+ GMT\n"
           r"Content-type: text/plain\nContent-Length: (\d+)\nLast-Modified: [^\n]+ GMT\n\n")


def test_the_headers_by_their_terminator_then_the_body_by_its_length(client, http_server):
    connect(client, http_server)
    assert client.WriteString("GET /body.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") == 1
    headers = read_reply(client, terminator="\r\n\r\n")
    assert client.ReadEnd == "terminator"
    length = re.fullmatch(HEADERS.format(version=re.escape(platform.python_version())), headers)
    assert length, headers
    assert int(length.group(1)) == len(BODY.encode("utf-8")) > 300_000
    assert read_reply(client, length=int(length.group(1))) == BODY
    assert client.ReadEnd == "length"
    # The body was all there was: the host's close comes next.
    assert client.ReadString() == 0
    assert (client.ErrorMessage, client.ReadEnd) == ("Соединение закрыто хостом", "close")
