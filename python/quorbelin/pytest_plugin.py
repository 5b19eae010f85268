"""The quorbelin pytest plugin, loaded by pytest itself (entry point pytest11)
once the package is on the path.

Fixtures:
  quorbelin_host    a factory (quorbelin.demo_host.DemoHosts): each call
                    starts the demo host quorbelin-host on a free loopback
                    port in a mode, with a script, or as a recording proxy, and
                    returns it (address, port, dump(), ...) once it listens.
                    The hosts are stopped at the end of the test; their wire
                    dumps stay in the test's tmp_path and are added to the
                    report of a test that fails.
  quorbelin_client  a quorbelin.Dispatch of "Quorbelin.Client" (or of the
                    class named by --quorbelin-class), released after the test.

Options:
  --quorbelin-class PROG_ID          the class quorbelin_client creates
  --quorbelin-host-program PATH      the quorbelin-host to start

    def test_echo(quorbelin_host, quorbelin_client):
        host = quorbelin_host(script='expect "ping\\r\\n"\\nsend "pong\\r\\n"\\n')
        assert quorbelin_client.Connect(host.address, host.port) == 1
        assert quorbelin_client.WriteString("ping") == 1
        assert quorbelin_client.ReadString() == 1
        assert quorbelin_client.ReceivedString == "pong\\n"

A reply that a server writes a line or a part at a time is read whole, in one
line, by saying where it ends (quorbelin.read_reply; it raises
quorbelin.ReplyError, with the client's ErrorMessage, when the read fails):

        assert quorbelin_client.WriteString("EHLO bench") == 1
        reply = quorbelin.read_reply(quorbelin_client, pattern=r"^\\d{3} ")
"""

from __future__ import annotations

import os
import shutil
from pathlib import Path
from typing import Iterator

import pytest

from . import _build
from ._native import Dispatch
from .demo_host import DemoHosts, HostError

_HOSTS = pytest.StashKey[DemoHosts]()


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("quorbelin", "the Quorbelin test bench")
    group.addoption("--quorbelin-class", default="Quorbelin.Client", metavar="PROG_ID",
                    help="the class the quorbelin_client fixture creates (default: %(default)s)")
    group.addoption("--quorbelin-host-program", default=None, metavar="PATH",
                    help=f"the quorbelin-host the quorbelin_host fixture starts (default: {_build.HOST_PROGRAM}, "
                         "else the one on PATH)")


@pytest.fixture
def quorbelin_host(request: pytest.FixtureRequest, tmp_path: Path) -> Iterator[DemoHosts]:
    """A factory: quorbelin_host(mode=None, *, script=None, proxy=None,
    record=False, pcap=False, ...) starts quorbelin-host and returns it once it
    listens; see quorbelin.demo_host.DemoHosts."""
    hosts = DemoHosts(_host_program(request.config), tmp_path)
    request.node.stash[_HOSTS] = hosts
    try:
        yield hosts
    finally:
        hosts.stop_all()


@pytest.fixture
def quorbelin_client(request: pytest.FixtureRequest) -> Iterator[Dispatch]:
    """The Dispatch of "Quorbelin.Client" (--quorbelin-class), released after the test."""
    with Dispatch(request.config.getoption("quorbelin_class")) as client:
        yield client


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo) -> Iterator[None]:
    outcome = yield
    report = outcome.get_result()
    hosts = item.stash.get(_HOSTS, None)
    if hosts is None or not report.failed:
        return
    # A host dumps a write once it has made it, perhaps after the client has
    # seen the bytes: only a host that has ended has dumped everything.
    hosts.stop_all()
    report.sections.extend(hosts.report_sections())


def _host_program(config: pytest.Config) -> str:
    chosen = config.getoption("quorbelin_host_program")
    if chosen:
        if not os.access(chosen, os.X_OK):
            raise HostError(f"--quorbelin-host-program {chosen}: no program there")
        return chosen
    if os.access(_build.HOST_PROGRAM, os.X_OK):
        return _build.HOST_PROGRAM
    found = shutil.which("quorbelin-host")
    if found is None:
        raise HostError(f"quorbelin-host is neither at {_build.HOST_PROGRAM} nor on PATH: "
                        "name it with --quorbelin-host-program")
    return found
