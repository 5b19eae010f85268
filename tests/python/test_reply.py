"""quorbelin.read_reply: one reply, framed as its protocol frames it, in one
line of test code, against the demo host playing servers that write a reply a
line or a part at a time."""

import textwrap

import pytest

import quorbelin

SMTP_LAST_LINE = r"^\d{3} "
CAP = 64 * 1024 * 1024
# Rules of the client's own that would each cut the replies below short: a
# read_reply must set them aside for its read and put them back after it.
OWN_RULES = {"ReadTerminator": "\r\n", "ReadPattern": ".", "ReadLength": 3, "ReadUntilClose": 0}


@pytest.fixture
def client(component, quorbelin_client):
    quorbelin_client.ReadTimeout = 10000
    return quorbelin_client


def connect(client, host):
    assert client.Connect(host.address, host.port) == 1, client.ErrorMessage


def script(*steps):
    return "".join(step + "\n" for step in steps)


def framing(client):
    return {name: getattr(client, name) for name in OWN_RULES}


@pytest.mark.parametrize("steps, rules, reply, end", [
    (['send "250-localhost\\r\\n"', "wait 60", 'send "250-8BITMIME\\r\\n"', "wait 60", 'send "250 HELP\\r\\n"'],
     {"pattern": SMTP_LAST_LINE}, "250-localhost\n250-8BITMIME\n250 HELP\n", "pattern"),
    (['send "HTTP/1.0 200 OK\\r\\n"', "wait 60", 'send "Content-Length: 5\\r\\n"', "wait 60", 'send "\\r\\n"'],
     {"terminator": "\r\n\r\n"}, "HTTP/1.0 200 OK\nContent-Length: 5\n\n", "terminator"),
    (['send "12345"', "wait 60", 'send "67890"'], {"length": 10}, "1234567890", "length"),
    (['send "a\\r\\n"', "wait 60", 'send "b"', "close"], {"until_close": True}, "a\nb", "close"),
], ids=["pattern", "terminator", "length", "until_close"])
def test_a_reply_written_in_parts_comes_whole_and_the_clients_rules_come_back(
        client, quorbelin_host, steps, rules, reply, end):
    host = quorbelin_host(script=script('expect "go\\r\\n"', *steps))
    for name, value in OWN_RULES.items():
        setattr(client, name, value)
    connect(client, host)
    assert client.WriteString("go") == 1
    assert quorbelin.read_reply(client, **rules) == reply
    assert client.ReceivedString == reply
    assert client.ReadEnd == end
    assert framing(client) == OWN_RULES
    assert client.ReadTimeout == 10000


@pytest.mark.parametrize("convert_utf8, body, length", [
    (1, "Привет", 12),
    (0, "\\xcf\\xf0\\xe8\\xe2\\xe5\\xf2", 6),
], ids=["utf-8", "windows-1251"])
def test_headers_by_terminator_then_the_body_by_its_wire_length_from_the_same_write(
        client, quorbelin_host, convert_utf8, body, length):
    host = quorbelin_host(script=script(
        'expect "GET / HTTP/1.0\\r\\n\\r\\n"', f'send "HTTP/1.0 200 OK\\r\\nContent-Length: {length}\\r\\n\\r\\n{body}"'))
    client.ConvertUtf8 = convert_utf8
    connect(client, host)
    assert client.WriteString("GET / HTTP/1.0\r\n\r\n") == 1
    headers = quorbelin.read_reply(client, terminator="\r\n\r\n")
    assert headers == f"HTTP/1.0 200 OK\nContent-Length: {length}\n\n"
    assert quorbelin.read_reply(client, length=int(headers.split("Content-Length: ")[1].split("\n")[0])) == "Привет"
    assert client.ReadEnd == "length"


def test_a_reply_cut_by_the_time_out_raises_with_the_components_words_and_goes_on_in_the_next_read(
        client, quorbelin_host):
    host = quorbelin_host(script=script('expect "GET\\r\\n"', 'send "HEAD"', 'expect "MORE\\r\\n"', 'send "ER\\r\\n\\r\\n"'))
    connect(client, host)
    assert client.WriteString("GET") == 1
    # "HEAD" is one write of the host: once its first two bytes are read,
    # the other two are with the client too.
    assert quorbelin.read_reply(client, length=2) == "HE"
    with pytest.raises(quorbelin.ReplyError) as raised:
        quorbelin.read_reply(client, terminator="\r\n\r\n", timeout_ms=100)
    message = ("Время ожидания ответа истекло (100 мс): ответ не завершен, его начало (2 байта) "
               "сохранено для следующего ReadString")
    assert (raised.value.message, raised.value.end) == (message, "timeout")
    assert str(raised.value) == f"ReadString failed (timeout): {message}"
    assert client.ErrorMessage == message
    assert client.ReadTimeout == 10000
    assert framing(client) == {"ReadTerminator": "", "ReadPattern": "", "ReadLength": 0, "ReadUntilClose": 0}
    assert client.WriteString("MORE") == 1
    assert quorbelin.read_reply(client, terminator="\r\n\r\n") == "ADER\n\n"


@pytest.mark.parametrize("rules, message", [
    ({"terminator": "END", "pattern": "("},
     "Шаблон ReadPattern не принят: не закрыта круглая скобка: «(»; свойство сохраняет прежнее значение"),
    ({"terminator": "END", "length": CAP + 1},
     f"Недопустимая длина ответа ReadLength {CAP + 1}: допустимо от 0 до {CAP} байт; "
     "свойство сохраняет прежнее значение"),
], ids=["pattern", "length"])
def test_a_refused_rule_reads_nothing_and_leaves_the_clients_rules(client, quorbelin_host, rules, message):
    host = quorbelin_host(script=script('expect "go\\r\\n"', 'send "250 OK\\r\\n"'))
    for name, value in OWN_RULES.items():
        setattr(client, name, value)
    connect(client, host)
    assert client.WriteString("go") == 1
    with pytest.raises(quorbelin.AutomationError) as raised:
        quorbelin.read_reply(client, **rules)
    assert (raised.value.code, raised.value.message) == (quorbelin.ErrorCode.CALL_FAILED, message)
    assert framing(client) == OWN_RULES
    assert client.ReadEnd == ""
    assert quorbelin.read_reply(client, pattern=SMTP_LAST_LINE) == "250 OK\n"


@pytest.mark.parametrize("rules, message", [
    ({}, "read_reply needs a rule: terminator=, pattern=, length= or until_close=True"),
    ({"until_close": False}, "read_reply needs a rule: terminator=, pattern=, length= or until_close=True"),
    ({"terminator": ""}, "terminator is empty: give the text the reply ends with, or None"),
    ({"pattern": ""}, "pattern is empty: give the expression of the reply's last line, or None"),
    ({"length": 0}, "length is 0: a reply framed by length has 1 byte or more"),
    ({"pattern": SMTP_LAST_LINE, "length": -1}, "length is -1: a reply framed by length has 1 byte or more"),
])
def test_a_call_without_a_usable_rule_is_refused_before_the_client_is_touched(rules, message):
    with pytest.raises(ValueError) as raised:
        quorbelin.read_reply(object(), **rules)
    assert str(raised.value) == message


def test_in_a_pytest_test_a_failed_read_shows_the_components_words(pytester, component):
    pytester.makepyfile(test_inner=textwrap.dedent('''
        import quorbelin

        def test_smtp(quorbelin_host, quorbelin_client):
            host = quorbelin_host("silent")
            assert quorbelin_client.Connect(host.address, host.port) == 1
            assert quorbelin_client.WriteString("EHLO bench") == 1
            quorbelin.read_reply(quorbelin_client, pattern=r"^\\d{3} ", timeout_ms=100)
        '''))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", timeout=240)
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["E *quorbelin.ReplyError: ReadString failed (timeout): "
                                 "Время ожидания ответа истекло (100 мс): данные не получены"])
