"""redis-server: commands in RESP, values with Cyrillic stored and read back,
each bulk reply read as RESP frames it: its "$N" line by the terminator CR LF,
then the N bytes and their CR LF by length."""

import pytest

from conftest import connect
from quorbelin import read_reply

VALUE = "Привет, мир: значение №1"


def command(encoding, *words):
    """A RESP array of bulk strings, its lengths counted in the wire's bytes."""
    bulks = "".join(f"${len(word.encode(encoding))}\r\n{word}\r\n" for word in words)
    return f"*{len(words)}\r\n{bulks}"


def bulk(client):
    header = read_reply(client, terminator="\r\n")
    assert header.startswith("$") and header.endswith("\n"), header
    return read_reply(client, length=int(header[1:]) + 2)


@pytest.mark.parametrize("convert_utf8, encoding", [(1, "utf-8"), (0, "cp1251")])
def test_a_value_with_cyrillic_comes_back_whole_by_its_bulk_length(client, redis, convert_utf8, encoding):
    client.ConvertUtf8 = convert_utf8
    connect(client, redis)
    assert client.WriteString(command(encoding, "SET", "ключ", VALUE)) == 1
    assert read_reply(client, terminator="\r\n") == "+OK\n"
    assert client.WriteString(command(encoding, "GET", "ключ")) == 1
    assert read_reply(client, terminator="\r\n") == f"${len(VALUE.encode(encoding))}\n"
    assert read_reply(client, length=len(VALUE.encode(encoding)) + 2) == VALUE + "\n"
    assert client.ReadEnd == "length"


def test_pipelined_replies_are_taken_one_frame_at_a_time(client, redis):
    big = "".join(f"{number:06d} Ёжик в тумане\r\n" for number in range(10000))  # 270 KB, CR LF inside
    connect(client, redis)
    assert client.WriteString(command("utf-8", "SET", "big", big) + command("utf-8", "SET", "small", VALUE)) == 1
    assert read_reply(client, terminator="\r\n") == "+OK\n"
    assert read_reply(client, terminator="\r\n") == "+OK\n"
    # Three replies asked in one write: the bulks' CR LF inside and the next
    # reply's bytes in the same piece end nothing early.
    assert client.WriteString(command("utf-8", "GET", "big") + command("utf-8", "GET", "small")
                              + command("utf-8", "GET", "none")) == 1
    assert bulk(client) == big.replace("\r\n", "\n") + "\n"
    assert bulk(client) == VALUE + "\n"
    assert read_reply(client, terminator="\r\n") == "$-1\n"
