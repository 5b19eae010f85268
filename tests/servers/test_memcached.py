"""memcached: storage with its data blocks read by length, and "stats", many
lines written as the server pleases, whole by its "END" line."""

from conftest import connect
from quorbelin import read_reply

VALUE = "Привет\r\nмир"  # a data block may hold CR LF


def test_a_stored_value_comes_back_in_its_data_block_by_length(client, memcached):
    size = len(VALUE.encode("utf-8"))
    connect(client, memcached)
    assert client.WriteString(f"set k1 0 0 {size}\r\n{VALUE}\r\n") == 1
    assert read_reply(client, terminator="\r\n") == "STORED\n"
    assert client.WriteString("get k1 k2") == 1
    assert read_reply(client, terminator="\r\n") == f"VALUE k1 0 {size}\n"
    assert read_reply(client, length=size + 2) == "Привет\nмир\n"
    assert read_reply(client, terminator="END\r\n") == "END\n"
    assert client.WriteString("delete k1") == 1
    assert read_reply(client, terminator="\r\n") == "DELETED\n"


def test_stats_come_whole_by_their_end_line(client, memcached):
    connect(client, memcached)
    assert client.WriteString("stats") == 1
    lines = read_reply(client, terminator="END\r\n").split("\n")
    assert lines[-2:] == ["END", ""]
    stats = dict(line.split(" ", 2)[1:] for line in lines[:-2])
    assert all(line.startswith("STAT ") for line in lines[:-2]) and len(stats) == len(lines) - 2
    assert stats["pid"] == str(memcached.pid)
    assert {"uptime", "curr_connections", "total_items", "threads"} <= stats.keys()
    # Nothing of the stats is left for the next reply.
    assert client.WriteString("version") == 1
    assert read_reply(client, terminator="\r\n") == f"VERSION {stats['version']}\n"
