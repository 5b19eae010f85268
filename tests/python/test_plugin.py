"""The pytest plugin, run on inner test files in pytest processes of their own."""

import os
import shlex
import signal
import textwrap
import threading

import pytest

import quorbelin.pytest_plugin
from quorbelin.demo_host import DemoHost


def run_inner(pytester, source, *args):
    pytester.makepyfile(test_inner=textwrap.dedent(source))
    return pytester.runpytest_subprocess("-p", "no:cacheprovider", *args, timeout=240)


def test_the_plugin_is_loaded_from_its_entry_point(pytestconfig):
    assert pytestconfig.pluginmanager.get_plugin("quorbelin") is quorbelin.pytest_plugin


def test_a_scripted_host_and_the_client(pytester, component):
    result = run_inner(pytester, r'''
        def test_echo(quorbelin_host, quorbelin_client):
            host = quorbelin_host(script="expect \"ping\\r\\n\"\nsend \"pong\\r\\n\"\n")
            assert quorbelin_client.Connect(host.address, host.port) == 1
            assert quorbelin_client.WriteString("ping") == 1
            assert quorbelin_client.ReadString() == 1
            assert quorbelin_client.ReceivedString == "pong\n"
        ''')
    result.assert_outcomes(passed=1)


def test_a_failing_test_reports_the_wire_dump_and_the_hosts_errors(pytester, component):
    result = run_inner(pytester, r'''
        def test_fails(quorbelin_host, quorbelin_client):
            host = quorbelin_host(script='expect "hello\\r\\n"\nsend "never\\r\\n"\n')
            quorbelin_client.ReadTimeout = 3000
            assert quorbelin_client.Connect(host.address, host.port) == 1
            assert quorbelin_client.WriteString("ping") == 1
            assert quorbelin_client.ReadString() == 1, quorbelin_client.ErrorMessage

        def test_passes(quorbelin_host):
            quorbelin_host()
        ''')
    result.assert_outcomes(passed=1, failed=1)
    output = result.stdout.str()
    title = [line for line in result.stdout.lines if "quorbelin-host 127.0.0.1:" in line and "wire dump" in line]
    assert len(title) == 1, output  # the passing test's host is not shown
    assert "#1 received 6 bytes" in output
    assert "00000000  70 69 6e 67 0d 0a" in output and "|ping..|" in output
    assert "quorbelin-host 127.0.0.1:" in output and " stderr " in output  # the script's step that failed
    assert "hello" in output


def test_a_host_is_stopped_after_its_test_and_its_dump_kept(pytester, component):
    result = run_inner(pytester, '''
        import os
        seen = {}

        def test_starts(quorbelin_host):
            host = quorbelin_host("echo")
            seen["pid"], seen["dump"] = host.pid, host.dump_path

        def test_after(quorbelin_host):
            assert not os.path.exists(f"/proc/{seen['pid']}")
            assert seen["dump"].exists()
        ''')
    result.assert_outcomes(passed=2)


@pytest.mark.parametrize("start, check", [
    ('quorbelin_host("nolf")', 'assert client.ReadString() == 1 and client.ReceivedString == "ping"'),
    ('quorbelin_host("close")', "assert client.ReadString() == 0"),
    ('quorbelin_host("delay", delay_ms=100)', 'assert client.ReadString() == 1 and client.ReceivedString == "ping\\n"'),
    ('quorbelin_host("flood", flood_bytes=10, flood_line=0)',
     'assert client.ReadString() == 1 and client.ReceivedString == "x" * 10'),
    ('quorbelin_host("lines", line_pause_ms=0)',
     'assert client.ReadString() == 1 and client.ReceivedString == "ping\\n" '
     'and host.argv[host.argv.index("--line-pause-ms") + 1] == "0"'),
    ('quorbelin_host(bind="::1")', 'assert client.ReadString() == 1 and host.address == "::1"'),
])
def test_modes_and_options_reach_the_host(pytester, component, start, check):
    result = run_inner(pytester, f'''
        def test_mode(quorbelin_host, quorbelin_client):
            host = {start}
            client = quorbelin_client
            client.ReadTimeout = 10000
            assert client.Connect(host.address, host.port) == 1
            assert client.WriteString("ping") == 1
            {check}
        ''')
    result.assert_outcomes(passed=1)


def test_a_recording_proxy(pytester, component):
    result = run_inner(pytester, r'''
        def test_record(quorbelin_host, quorbelin_client):
            device = quorbelin_host(script='expect "ping\\r\\n"\nsend "pong\\r\\n"\n')
            proxy = quorbelin_host(proxy=(device.address, device.port), record=True)
            assert quorbelin_client.Connect(proxy.address, proxy.port) == 1
            assert quorbelin_client.WriteString("ping") == 1
            assert quorbelin_client.ReadString() == 1
            assert quorbelin_client.ReceivedString == "pong\n"
            quorbelin_client.Disconnect()
            proxy.stop()
            recorded = proxy.recorded()
            assert 'expect "ping\\r\\n"' in recorded and 'send "pong\\r\\n"' in recorded
            replay = quorbelin_host(script=proxy.record_path)
            assert quorbelin_client.Connect(replay.address, replay.port) == 1
            assert quorbelin_client.WriteString("ping") == 1
            assert quorbelin_client.ReadString() == 1
            assert quorbelin_client.ReceivedString == "pong\n"
        ''')
    result.assert_outcomes(passed=1)


def test_the_client_is_released_after_its_test_and_another_class_can_stand_in(pytester, recorder, echo_class):
    log = os.environ["QB_RECORDER_LOG"]
    result = run_inner(pytester, f'''
        def test_uses(quorbelin_client):
            assert quorbelin_client.Connect("h", 1) == 1

        def test_after():
            assert open({log!r}).read().split("\\n")[-2] == "release"
        ''')
    result.assert_outcomes(passed=2)
    result = run_inner(pytester, '''
        def test_echo(quorbelin_client):
            assert quorbelin_client.Echo(5) == 5
            assert "Test.Echo" in repr(quorbelin_client)
        ''', "--quorbelin-class", echo_class)
    result.assert_outcomes(passed=1)


def test_a_host_that_cannot_start_says_why(pytester, registry):
    result = run_inner(pytester, '''
        import pytest
        from quorbelin.demo_host import HostError

        def test_missing_script(quorbelin_host, tmp_path):
            with pytest.raises(HostError, match="status 1") as raised:
                quorbelin_host(script=tmp_path / "missing.script")
            assert "missing.script" in str(raised.value)

        def test_usage(quorbelin_host):
            with pytest.raises(HostError, match="needs --proxy"):
                quorbelin_host(record=True)
            with pytest.raises(ValueError, match="echo, close"):
                quorbelin_host("loud")
        ''')
    result.assert_outcomes(passed=2)


def test_another_host_program_can_be_named(pytester, registry):
    result = run_inner(pytester, '''
        def test_start(quorbelin_host):
            quorbelin_host()
        ''', "--quorbelin-host-program", "/nonexistent/quorbelin-host")
    result.assert_outcomes(errors=1)
    assert "/nonexistent/quorbelin-host" in result.stdout.str()


def test_stop_ends_the_output_reader_before_it_closes_the_output(tmp_path):
    """A host whose output another process still holds open after the host
    has ended (here a child it started): stop() still ends the thread that
    reads the output, rather than closing the descriptor under its read."""
    keeper = tmp_path / "keeper.pid"
    script = f'sleep 600 & echo $! > {shlex.quote(str(keeper))}; echo "listening on 127.0.0.1 1"; exec sleep 600'
    host = DemoHost(["/bin/sh", "-c", script], dump_path=tmp_path / "dump", stderr_path=tmp_path / "stderr")
    try:
        reader = [thread for thread in threading.enumerate() if thread.name == f"quorbelin-host {host.pid} output"]
        assert len(reader) == 1 and reader[0].is_alive()
        assert host.stop() == -signal.SIGTERM
        assert not reader[0].is_alive()
    finally:
        os.kill(int(keeper.read_text()), signal.SIGKILL)
