"""Fixtures of the real-server suite: the component registered in a registry
of the test's own, a client of it, and the servers, each skipped with the
reason when its Debian package is missing. With QB_REQUIRE_SERVERS=1 (as
scripts/test.sh sets it, after scripts/deps.sh has installed them) a missing
server fails its tests instead. A run whose every test was skipped ends with
status 77, which ctest shows as skipped."""

import importlib.util
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import quorbelin
from servers import SERVER_PATH, LocalServer

BIN = Path(os.environ["QB_TEST_BIN_DIR"])
PYTHON = "/usr/bin/python3"
SKIPPED_ONLY = 77
# The body http_server serves: large enough to come in several pieces
# (http.server writes a file 64 KiB at a time), with text in two alphabets.
BODY_LINE = "строка {:05d}: съешь же ещё этих мягких французских булок, the quick brown fox\n"
BODY = "".join(BODY_LINE.format(number) for number in range(2600))

_SERVERS = pytest.StashKey[list]()
_outcomes = {"passed": 0, "failed": 0, "skipped": 0}


@pytest.fixture
def component(tmp_path_factory, monkeypatch):
    """Quorbelin.so registered as "Quorbelin.Client" in a registry of the
    test's own (quorbelin-call, run by a test, finds it there too), with
    empty system-wide folders: no registration on the machine answers."""
    folder = tmp_path_factory.mktemp("registry")
    monkeypatch.setenv("QB_CLASS_REGISTRY", str(folder / "classes.reg"))
    monkeypatch.setenv("XDG_CONFIG_DIRS", str(folder / "xdg"))
    subprocess.run([str(BIN / "regsvr32"), str(BIN / "Quorbelin.so")], check=True, capture_output=True, timeout=60)
    return "Quorbelin.Client"


@pytest.fixture
def client(component):
    with quorbelin.Dispatch(component) as client:
        client.ReadTimeout = 10000
        yield client


def require(present, what, package):
    """Skips the test (fails it under QB_REQUIRE_SERVERS=1) when present is false."""
    if present:
        return
    reason = f"{what} is not installed: the Debian package {package} (scripts/deps.sh installs it)"
    if os.environ.get("QB_REQUIRE_SERVERS") == "1":
        pytest.fail(reason + "; QB_REQUIRE_SERVERS=1 wants every server", pytrace=False)
    pytest.skip(reason)


@pytest.fixture
def start(request):
    """start(name, argv, prepare=None): a LocalServer, stopped after the test;
    its log is added to the report of a test that fails."""
    started = []
    request.node.stash[_SERVERS] = started

    def start_server(name, argv, prepare=None):
        server = LocalServer(name, argv, prepare=prepare)
        started.append(server)
        return server

    yield start_server
    for server in started:
        server.stop()


@pytest.fixture
def redis(start):
    """redis-server with no persistence: no save points, no append-only file,
    its folder as working directory."""
    program = shutil.which("redis-server", path=SERVER_PATH)
    require(program, "redis-server", "redis-server")
    return start("redis-server", lambda port, folder: [
        program, "--bind", "127.0.0.1", "--port", str(port), "--save", "", "--appendonly", "no",
        "--dir", str(folder), "--daemonize", "no", "--logfile", "", "--databases", "1"])


@pytest.fixture
def memcached(start):
    program = shutil.which("memcached", path=SERVER_PATH)
    require(program, "memcached", "memcached")
    return start("memcached", lambda port, folder: [
        program, "--listen=127.0.0.1", f"--port={port}", "--udp-port=0", "--memory-limit=16", "--threads=1"])


@pytest.fixture
def smtp_server(start):
    """Debian's aiosmtpd with SMTPUTF8, keeping each message it accepts in the
    maildir mail/ of its folder."""
    require(importlib.util.find_spec("aiosmtpd"), "aiosmtpd", "python3-aiosmtpd")
    return start("aiosmtpd", lambda port, folder: [
        PYTHON, "-I", "-m", "aiosmtpd", "--nosetuid", "--smtputf8", "--listen", f"127.0.0.1:{port}",
        "--class", "aiosmtpd.handlers.Mailbox", str(folder / "mail")])


@pytest.fixture
def http_server(start):
    """Python's http.server serving www/ of its folder, where body.txt holds BODY."""
    def prepare(folder):
        (folder / "www").mkdir()
        (folder / "www" / "body.txt").write_bytes(BODY.encode("utf-8"))

    return start("http.server", lambda port, folder: [
        PYTHON, "-I", "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(folder / "www"), str(port)],
        prepare)


def connect(client, server):
    assert client.Connect(server.address, server.port) == 1, client.ErrorMessage


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for server in item.stash.get(_SERVERS, []):
            report.sections.append((f"{server.name} {server.address}:{server.port} log", server.log()))


def pytest_runtest_logreport(report):
    if report.when == "call" or report.outcome != "passed":
        _outcomes[report.outcome] += 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _outcomes["skipped"] and not _outcomes["passed"] and not _outcomes["failed"]:
        session.exitstatus = SKIPPED_ONLY
