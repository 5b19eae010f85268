"""An object belongs to the thread that created it; a blocking call lets the
other threads run; a process that ends with objects alive ends cleanly."""

import os
import socket
import subprocess
import sys
import textwrap
import threading

import pytest

import quorbelin
from quorbelin import AutomationError, ErrorCode

WRONG_THREAD = "Объект вызван не из того потока, в котором он создан"


def in_thread(action):
    """Runs action on a thread of its own; returns what it returned or raised."""
    outcome = {}

    def run():
        try:
            outcome["value"] = action()
        except BaseException as error:  # noqa: B902 - handed back to the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join(60)
    assert not thread.is_alive()
    return outcome


@pytest.mark.parametrize("action, member", [
    (lambda c: c.Echo(1), "Echo"),
    (lambda c: c.Value, "Value"),
    (lambda c: setattr(c, "Value", 1), "Value"),
    (lambda c: quorbelin.release(c), "release"),
    (lambda c: c.__exit__(None, None, None), "release"),
])
def test_another_thread_is_refused_as_the_layer_refuses_it(echo_class, action, member):
    with quorbelin.Dispatch(echo_class) as echo:
        echo.Value = "mine"
        error = in_thread(lambda: action(echo))["error"]
        assert isinstance(error, AutomationError)
        assert error.code is ErrorCode.WRONG_THREAD
        assert error.message == f"{WRONG_THREAD} ({member})"
        assert echo.Value == "mine"
    assert "released" in repr(echo)


def test_an_object_made_on_another_thread_belongs_to_it(echo_class):
    echo = in_thread(lambda: quorbelin.Dispatch(echo_class))["value"]
    with pytest.raises(AutomationError) as raised:
        echo.Echo(1)
    assert raised.value.code is ErrorCode.WRONG_THREAD
    del echo  # the last reference may go on any thread: no call can be running


def test_a_release_while_another_thread_is_refused_leaves_no_freed_object_behind(echo_class):
    """The refusal of another thread's call must not read the object after its
    own thread has released it (the sanitizer build sees such a read)."""
    switch_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # the two threads take turns as often as they can
    try:
        for _ in range(300):
            echo = quorbelin.Dispatch(echo_class)
            refused = []

            def call_until_released():
                while True:
                    try:
                        echo.Echo(1)
                    except AutomationError as error:
                        refused.append(error.code)
                    except ValueError:
                        return

            thread = threading.Thread(target=call_until_released)
            thread.start()
            quorbelin.release(echo)
            thread.join(60)
            assert not thread.is_alive()
            assert set(refused) <= {ErrorCode.WRONG_THREAD}
    finally:
        sys.setswitchinterval(switch_interval)


def test_a_blocking_call_lets_other_threads_run_and_refuses_their_calls(component):
    """The client reads on its own thread from a peer this thread plays; the
    peer answers only once the read is under way. Were the interpreter lock
    held through ReadString, this thread could not answer before the read
    timed out."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(60)
        port = listener.getsockname()[1]
        reading = threading.Event()
        made = {}

        def client_side():
            with quorbelin.Dispatch(component) as client:
                made["client"] = client
                client.ReadTimeout = 30000
                assert client.Connect("127.0.0.1", port) == 1
                assert client.WriteString("ping") == 1
                reading.set()
                return client.ReadString(), client.ReceivedString

        outcome = {}
        thread = threading.Thread(target=lambda: outcome.update(in_thread(client_side)))
        thread.start()
        peer, _ = listener.accept()
        peer.settimeout(60)
        with peer:
            assert peer.recv(100) == b"ping\r\n"
            assert reading.wait(60)
            refused = in_thread(lambda: made["client"].ErrorMessage).get("error")
            peer.sendall(b"pong\r\n")
            thread.join(60)
    assert outcome == {"value": (1, "pong\n")}
    assert isinstance(refused, AutomationError) and refused.code is ErrorCode.WRONG_THREAD


def test_a_process_that_ends_with_live_objects_releases_them_and_ends_cleanly(registry, recorder, echo_class,
                                                                             tmp_path, quorbelin_host):
    """A global, an object in a reference cycle, one made on a thread that has
    ended: each released once at exit. One a daemon thread is still reading
    with: left alone; one another daemon thread calls on and on, so that its
    calls end while the interpreter exits: the exit is clean all the same."""
    silent = quorbelin_host("silent")
    component_registry = tmp_path / "component.reg"
    subprocess.run([os.environ["QB_TEST_BIN_DIR"] + "/regsvr32", os.environ["QB_TEST_BIN_DIR"] + "/Quorbelin.so"],
                   env={**os.environ, "QB_CLASS_REGISTRY": str(component_registry)}, check=True,
                   capture_output=True, timeout=60)
    script = textwrap.dedent(f"""
        import os, threading
        import quorbelin

        kept = quorbelin.Dispatch("Quorbelin.Client")
        cycle = []
        cycle.append((quorbelin.Dispatch("Quorbelin.Client"), cycle))
        made = []
        worker = threading.Thread(target=lambda: made.append(quorbelin.Dispatch("Quorbelin.Client")))
        worker.start()
        worker.join()
        calling = threading.Event()

        def call_on():
            echo = quorbelin.Dispatch({echo_class!r})
            calling.set()
            while True:
                echo.Echo(1)

        threading.Thread(target=call_on, daemon=True).start()
        assert calling.wait(60)
        os.environ["QB_CLASS_REGISTRY"] = {str(component_registry)!r}
        reading = threading.Event()

        def read_forever():
            try:
                client = quorbelin.Dispatch("Quorbelin.Client")
                client.ReadTimeout = 120000
                assert client.Connect({silent.address!r}, {silent.port}) == 1
                reading.set()
                client.ReadString()
            except BaseException:
                reading.set()

        threading.Thread(target=read_forever, daemon=True).start()
        assert reading.wait(60)
        print("ending", flush=True)
        """)
    ended = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (ended.returncode, ended.stdout, ended.stderr) == (0, "ending\n", ""), ended.stderr
    assert sorted(recorder()) == ["create"] * 3 + ["release"] * 3


def test_an_object_made_while_the_interpreter_exits_is_released_as_it_ends(recorder):
    """An exit handler that runs after the package's own (registered before
    the package was imported) makes an object and keeps it in a global: the
    interpreter's end releases it, on the main thread, cleanly."""
    script = textwrap.dedent("""
        import atexit

        def create_late():
            global late
            late = quorbelin.Dispatch("Quorbelin.Client")
            late.Connect("late", 1)

        atexit.register(create_late)
        import quorbelin

        early = quorbelin.Dispatch("Quorbelin.Client")
        """)
    ended = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (ended.returncode, ended.stdout, ended.stderr) == (0, "", "")
    assert recorder() == ["create", "release", "create", "Connect late 1", "release"]
