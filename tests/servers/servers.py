"""Real servers from Debian packages, each started by a test on 127.0.0.1 in a
private folder of its own and stopped by its process id.

A server gets a free port, an environment of its own (no locale, none of the
test's variables: a sanitizer's preload stays with the tests' own programs)
and, when the tests run as root, the user nobody, as its Debian service would
run it under a user of its own (memcached refuses root outright). It counts as
started once a listening socket on its port is one of its own descriptors."""

from __future__ import annotations

import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Sequence

ADDRESS = "127.0.0.1"
STARTUP_TIMEOUT_S = 20.0
STOP_TIMEOUT_S = 10.0
# How often a start looks for the listening socket while it waits on the process.
POLL_S = 0.01
# Another program may take a free port between the search and the server's
# bind: the server then ends, and is started again on another port.
START_ATTEMPTS = 3
SERVER_USER = "nobody"
SERVER_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
LOG_EXCERPT_BYTES = 16 * 1024


class ServerError(RuntimeError):
    """A server did not start."""


def free_port() -> int:
    """A loopback port no socket is bound to at the moment of asking."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((ADDRESS, 0))
        return probe.getsockname()[1]


def _listening_inodes(port: int) -> set[str]:
    """The inodes of the sockets listening on ADDRESS:port in this network namespace."""
    local = "%08X:%04X" % (struct.unpack("=I", socket.inet_aton(ADDRESS))[0], port)
    inodes = set()
    with open("/proc/net/tcp", encoding="ascii") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[1] == local and fields[3] == "0A":
                inodes.add(fields[9])
    return inodes


def _holds_any(pid: int, inodes: set[str]) -> bool:
    wanted = {f"socket:[{inode}]" for inode in inodes}
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return False
    for descriptor in descriptors:
        try:
            if os.readlink(f"/proc/{pid}/fd/{descriptor}") in wanted:
                return True
        except FileNotFoundError:
            continue
    return False


class LocalServer:
    """One server process listening on ADDRESS:port, with its folder.

    argv(port, folder) gives the command line; the process runs in folder,
    which holds its files and its log (standard output and error) alone, and
    is removed by stop().
    """

    def __init__(self, name: str, argv: Callable[[int, Path], Sequence[str]], *,
                 prepare: Callable[[Path], None] | None = None) -> None:
        self.name = name
        self.folder = Path(tempfile.mkdtemp(prefix=f"qb-{name}-"))
        self.log_path = self.folder / "server.log"
        self.port = 0
        self._process: subprocess.Popen | None = None
        as_user = os.geteuid() == 0
        account = pwd.getpwnam(SERVER_USER) if as_user else None
        try:
            if prepare is not None:
                prepare(self.folder)
            if account is not None:
                for path in (self.folder, *self.folder.rglob("*")):
                    os.chown(path, account.pw_uid, account.pw_gid)
            self._start(argv, account)
        except BaseException:
            self.stop()
            raise

    @property
    def address(self) -> str:
        return ADDRESS

    @property
    def pid(self) -> int:
        return self._process.pid

    def log(self) -> str:
        """What the server wrote, its start and end when it is long."""
        try:
            data = self.log_path.read_bytes()
        except FileNotFoundError:
            return "(no log)"
        if len(data) > LOG_EXCERPT_BYTES:
            half = LOG_EXCERPT_BYTES // 2
            data = data[:half] + f"\n... {len(data) - 2 * half} bytes left out ...\n".encode() + data[-half:]
        return data.decode("utf-8", "replace") or "(nothing)"

    def stop(self) -> None:
        """Ends the server by its process id (SIGTERM, then SIGKILL after
        STOP_TIMEOUT_S) and removes its folder; harmless when done already."""
        self._end_process()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _start(self, argv: Callable[[int, Path], Sequence[str]], account: pwd.struct_passwd | None) -> None:
        environment = {"PATH": SERVER_PATH, "HOME": str(self.folder)}
        ids = {} if account is None else {"user": account.pw_uid, "group": account.pw_gid, "extra_groups": []}
        for _ in range(START_ATTEMPTS):
            self.port = free_port()
            command = list(argv(self.port, self.folder))
            with open(self.log_path, "ab") as log:
                self._process = subprocess.Popen(command, cwd=self.folder, env=environment, stdin=subprocess.DEVNULL,
                                                 stdout=log, stderr=subprocess.STDOUT, close_fds=True, **ids)
            if self._await_listening():
                return
        raise ServerError(f"{self.name} ended {START_ATTEMPTS} times before listening "
                          f"(last: {' '.join(command)}, status {self._process.returncode}):\n{self.log()}")

    def _await_listening(self) -> bool:
        """True once the server listens on its port; False when it ended first."""
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while self._process.poll() is None:
            inodes = _listening_inodes(self.port)
            if inodes and _holds_any(self._process.pid, inodes):
                return True
            if time.monotonic() > deadline:
                self._end_process()
                raise ServerError(f"{self.name} did not listen on {ADDRESS}:{self.port} within "
                                  f"{STARTUP_TIMEOUT_S:g} s:\n{self.log()}")
            try:
                self._process.wait(POLL_S)
            except subprocess.TimeoutExpired:
                pass
        return False

    def _end_process(self) -> None:
        if self._process is None or self._process.poll() is not None:
            return
        self._process.send_signal(signal.SIGTERM)
        try:
            self._process.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    def __repr__(self) -> str:
        return f"<{self.name} {ADDRESS}:{self.port} pid {self._process.pid if self._process else '-'}>"
