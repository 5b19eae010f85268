"""quorbelin.Dispatch: members by name, values both ways, the layer's errors,
and the object's release."""

import builtins
import gc
import pickle

import pytest

import quorbelin
from quorbelin import AutomationError, ErrorCode, UnknownMemberError

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


@pytest.fixture
def echo(echo_class):
    with quorbelin.Dispatch(echo_class) as echo:
        yield echo


@pytest.mark.parametrize("value, back", [
    (None, None), (0, 0), (INT32_MIN, INT32_MIN), (INT32_MAX, INT32_MAX), (True, 1),
    ("", ""), ("Привет, мир", "Привет, мир"), ("a\0b", "a\0b"), ("ÿ Latin-1", "ÿ Latin-1"),
    ("😀 outside the BMP, 𝄞", "😀 outside the BMP, 𝄞"), pytest.param("x" * 100_000, "x" * 100_000, id="100000 characters"),
])
def test_values_cross_both_ways(echo, value, back):
    assert echo.Echo(value) == back
    echo.Value = value
    assert echo.Value == back


def test_a_text_outside_the_bmp_crosses_as_utf16_surrogate_pairs(echo):
    assert echo.Length("😀𝄞") == 4
    assert echo.Units(0xD83D, 0xDE00, 0x41) == "😀A"


@pytest.mark.parametrize("value, refusal", [
    (INT32_MAX + 1, OverflowError), (INT32_MIN - 1, OverflowError), (2**100, OverflowError),
    (1.5, TypeError), (b"bytes", TypeError), ([1], TypeError), (object(), TypeError),
    ("\ud800", UnicodeEncodeError), ("a\udc00b", UnicodeEncodeError),
    ("😀 \ud83d\ude00", UnicodeEncodeError),  # two surrogate code points are not one character
    ("\U0001F600\udfff", UnicodeEncodeError),
])
def test_values_with_no_automation_form_are_refused_before_the_call(echo, value, refusal):
    echo.Value = "before"
    with pytest.raises(refusal):
        echo.Value = value
    with pytest.raises(refusal):
        echo.Echo("fine", value)
    assert echo.Value == "before"
    assert echo.Echo(1) == 1


@pytest.mark.parametrize("units, text", [
    ((0xD800, 0x41), "\ufffdA"), ((0x41, 0xDC00), "A\ufffd"), ((0x41, 0xD83D), "A\ufffd"),
    ((0xDE00, 0xD83D), "\ufffd\ufffd"),
])
def test_unpaired_surrogates_in_a_result_become_replacement_characters(echo, units, text):
    assert echo.Units(*units) == text


def test_reads_are_property_gets_writes_puts_and_calls_method_calls(echo):
    assert echo.ReadOnly == 7
    echo.Value = "сохранено"
    assert echo.value == "сохранено"  # the object matches names ignoring ASCII case
    assert echo.Add(40, 2) == 42
    assert echo.ADD(1, 2) == 3
    method = echo.Add
    assert isinstance(method, quorbelin.Method)
    assert "Add" in repr(method) and "Test.Echo" in repr(method)
    assert method(2, 3) == 5


def test_a_method_is_called_only_when_called(recorder):
    with quorbelin.Dispatch("Quorbelin.Client") as client:
        connect = client.Connect
        read = client.ReadString
        assert recorder() == ["create"]
        assert connect("127.0.0.1", 5) == 1
        assert read() == 1
        assert client.ReceivedString == "текст ReceivedString"
        client.ReadTimeout = 300
        assert recorder() == ["create", "Connect 127.0.0.1 5", "ReadString", "get ReceivedString",
                              "put ReadTimeout 300"]


def error_of(action):
    with pytest.raises(AutomationError) as raised:
        action()
    return raised.value


@pytest.mark.parametrize("action, code, message", [
    (lambda e: quorbelin.Dispatch("Nope.Class"), ErrorCode.CLASS_NOT_REGISTERED, "Класс не зарегистрирован: Nope.Class"),
    (lambda e: quorbelin.Dispatch("Test.Refuse"), ErrorCode.CREATION_FAILED, "не создал объект Test.Refuse"),
    (lambda e: e.NoSuchMember, ErrorCode.UNKNOWN_MEMBER, "Неизвестное имя: NoSuchMember"),
    (lambda e: setattr(e, "NoSuchMember", 1), ErrorCode.UNKNOWN_MEMBER, "Неизвестное имя: NoSuchMember"),
    (lambda e: getattr(e, "Echo\0Fail")(1), ErrorCode.UNKNOWN_MEMBER, "Неизвестное имя: Echo"),
    (lambda e: e.Add("x", 1), ErrorCode.BAD_ARGUMENTS, "Неверные параметры вызова Add"),
    (lambda e: e.Add(1), ErrorCode.BAD_ARGUMENTS, "Неверные параметры вызова Add"),
    (lambda e: setattr(e, "ReadOnly", 1), ErrorCode.WRONG_KIND, "Член ReadOnly не поддерживает такой вызов"),
    (lambda e: setattr(e, "Add", 1), ErrorCode.WRONG_KIND, "Член Add не поддерживает такой вызов"),
    (lambda e: e.Fail(), ErrorCode.CALL_FAILED, "Отказ по просьбе теста"),
    (lambda e: e.FailSilently(), ErrorCode.CALL_FAILED, "Ошибка при вызове FailSilently"),
])
def test_layer_errors_carry_its_code_and_message(echo, action, code, message):
    error = error_of(lambda: action(echo))
    assert error.code is code
    assert message in error.message
    assert str(error) == error.message
    assert isinstance(error, RuntimeError)
    # Only an unknown member is also an AttributeError: a member of the wrong
    # kind exists, and hasattr() must say so.
    assert type(error) is (UnknownMemberError if code is ErrorCode.UNKNOWN_MEMBER else AutomationError)
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.code, again.message) == (type(error), error.code, error.message)
    assert echo.Echo("still there") == "still there"


def test_an_unknown_member_is_also_an_attribute_error(echo):
    assert isinstance(error_of(lambda: echo.NoSuchMember), AttributeError)
    assert not hasattr(echo, "NoSuchMember")
    assert getattr(echo, "NoSuchMember", "default") == "default"
    assert not isinstance(error_of(lambda: echo.Add("x", 1)), AttributeError)


@pytest.mark.parametrize("member", ["ReadOnly", "Add"])
def test_writing_a_member_of_the_wrong_kind_is_not_an_attribute_error(echo, member):
    with pytest.raises(AutomationError) as raised:
        setattr(echo, member, 1)
    assert type(raised.value) is AutomationError
    assert not isinstance(raised.value, AttributeError)
    assert (raised.value.code, raised.value.message) == (ErrorCode.WRONG_KIND,
                                                         f"Член {member} не поддерживает такой вызов")
    assert hasattr(echo, member)


def test_errors_do_not_import_anything(echo, monkeypatch):
    error_of(echo.Fail)  # the first error may take the package's classes
    imported = []
    real_import = builtins.__import__

    def counting_import(name, *args, **kwargs):
        imported.append(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", counting_import)
    for _ in range(3):
        assert error_of(echo.Fail).code is ErrorCode.CALL_FAILED
        assert type(error_of(lambda: echo.NoSuchMember)) is UnknownMemberError
    monkeypatch.undo()
    assert imported == []


@pytest.mark.parametrize("name", [
    pytest.param("".join(["Ec", "ho"]), id="a str of the same value made at run time"),
    pytest.param(type("Name", (str,), {})("Echo"), id="a str subclass"),
    pytest.param("eCHO", id="another spelling"),
])
def test_a_member_is_found_whatever_str_names_it(echo, name):
    assert echo.Echo(1) == 1
    assert getattr(echo, name)(2) == 2
    assert getattr(echo, name)(3) == 3


def test_members_past_the_names_the_object_keeps_still_reach_it(echo):
    for i in range(1500):
        assert getattr(echo, f"Missing{i}", None) is None
    # Each seen for the first time, past what the object keeps: converted at
    # each use, with nothing remembered.
    for _ in range(2):
        assert echo.aDD(40, 2) == 42
        echo.vALUE = "past"
        assert echo.vALUE == "past"
        assert type(error_of(lambda: echo.Missing9999)) is UnknownMemberError
    assert echo.Add(1, 2) == 3


def test_python_names_are_not_asked_of_the_object(recorder):
    with quorbelin.Dispatch("Quorbelin.Client") as client:
        for name in ("__wrapped__", "__len__", "__array__"):
            with pytest.raises(AttributeError) as raised:
                getattr(client, name)
            assert not isinstance(raised.value, AutomationError)
        with pytest.raises(AttributeError):
            client.__custom__ = 1
        assert recorder() == ["create"]


def test_a_component_that_fails_its_calls(recorder, monkeypatch):
    monkeypatch.setenv("QB_RECORDER_FAIL", "Connect")
    client = quorbelin.Dispatch("Quorbelin.Client")
    error = error_of(lambda: client.Connect("127.0.0.1", 1))
    assert (error.code, error.message) == (ErrorCode.CALL_FAILED, "Отказ Connect")
    monkeypatch.setenv("QB_RECORDER_FAIL", "ReadTimeout")
    error = error_of(lambda: setattr(client, "ReadTimeout", 5))
    assert (error.code, error.message) == (ErrorCode.CALL_FAILED, "Отказ ReadTimeout")
    # A method that returns 0 has failed, but that is a result, not an error.
    monkeypatch.setenv("QB_RECORDER_RESULT", "0")
    monkeypatch.delenv("QB_RECORDER_FAIL")
    failed = quorbelin.Dispatch("Quorbelin.Client")
    assert failed.WriteString("x") == 0
    assert failed.ErrorMessage == "текст ErrorMessage"


def test_the_component_against_the_demo_host(component, quorbelin_host):
    host = quorbelin_host()
    with quorbelin.Dispatch(component) as client:
        client.ReadTimeout = 10000
        assert client.Connect(host.address, host.port) == 1
        text = "Привет, хост! 😀 ✓"
        assert client.WriteString(text) == 1
        assert client.ReadString() == 1
        assert client.ReceivedString == text + "\n"
        assert client.Disconnect() is None
        assert client.Connect("127.0.0.1", 1) == 0
        assert "Не удается подключиться к хосту 127.0.0.1, порт 1" in client.ErrorMessage


class TestRelease:
    def test_a_with_block_releases_at_its_end(self, recorder):
        with quorbelin.Dispatch("Quorbelin.Client") as client:
            assert client.Connect("h", 1) == 1
        assert recorder() == ["create", "Connect h 1", "release"]
        assert "released" in repr(client)
        with pytest.raises(ValueError, match="released"):
            client.Connect("h", 1)
        with pytest.raises(ValueError, match="released"):
            client.ReadTimeout = 1
        quorbelin.release(client)
        assert recorder() == ["create", "Connect h 1", "release"]

    def test_the_last_reference_releases(self, recorder):
        client = quorbelin.Dispatch("Quorbelin.Client")
        method = client.Disconnect
        del client
        assert recorder() == ["create"]  # the bound method holds it
        method()
        del method
        assert recorder() == ["create", "Disconnect", "release"]

    def test_release_at_once(self, recorder):
        client = quorbelin.Dispatch("Quorbelin.Client")
        quorbelin.release(client)
        assert recorder() == ["create", "release"]

    def test_a_reference_cycle_releases_when_collected(self, recorder):
        holder = []
        holder.append((quorbelin.Dispatch("Quorbelin.Client"), holder))
        del holder
        gc.collect()
        assert recorder() == ["create", "release"]
