"""The demo host quorbelin-host run as a child process, as the pytest plugin's
quorbelin_host fixture starts it."""

from __future__ import annotations

import os
import selectors
import signal
import subprocess
import threading
import time
from pathlib import Path
from typing import Iterable, Sequence

MODES = ("echo", "close", "reset", "delay", "trickle", "flood", "nolf", "silent", "lines")
STARTUP_TIMEOUT_S = 30.0
STOP_TIMEOUT_S = 10.0
# The most of a dump or of the host's error output put into a test report:
# its start and its end, each half of this.
REPORT_EXCERPT_BYTES = 64 * 1024


class HostError(RuntimeError):
    """quorbelin-host did not start, or was asked something it refuses."""


class DemoHost:
    """One quorbelin-host process serving a loopback address.

    address and port are where it listens. Every byte it reads and writes goes
    to its wire dump (dump_path, read with dump()); what it writes on standard
    error (a script step that did not come true, say) to stderr_path.
    record_path is the script recorded by a proxy with record=True (whole once
    the proxied connection has ended), pcap_path the capture with pcap=True.
    The host ends by itself after its lifetime, and at stop().
    """

    def __init__(self, argv: Sequence[str], *, dump_path: Path, stderr_path: Path,
                 record_path: Path | None = None, pcap_path: Path | None = None) -> None:
        self.argv = list(argv)
        self.dump_path = dump_path
        self.stderr_path = stderr_path
        self.record_path = record_path
        self.pcap_path = pcap_path
        self.address = ""
        self.port = 0
        self.returncode: int | None = None
        self._reader: threading.Thread | None = None
        with open(stderr_path, "wb") as stderr:
            self._process = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=stderr, close_fds=True)
        try:
            self._await_listening()
        except BaseException:
            self.stop()
            raise
        # Nothing more is expected on standard output; reading it on keeps
        # the host from blocking on a full pipe all the same. stop() ends the
        # reading through a pipe of its own before it closes the output, so
        # the descriptor is never closed under a read (its number may name
        # another file by then), even when something the host started still
        # holds the output open.
        self._wake_reader, self._waker = os.pipe()
        self._reader = threading.Thread(target=self._drain, name=f"quorbelin-host {self.pid} output", daemon=True)
        self._reader.start()

    @property
    def pid(self) -> int:
        return self._process.pid

    @property
    def running(self) -> bool:
        return self._process.poll() is None

    def dump(self) -> str:
        """The wire dump so far: each connection, read and write with its time,
        and the bytes in the layout of hexdump -C."""
        return self.dump_path.read_text(encoding="utf-8", errors="replace")

    def errors(self) -> str:
        """What the host wrote on standard error so far."""
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def recorded(self) -> str:
        """The script a recording proxy wrote (empty before it has)."""
        if self.record_path is None:
            raise HostError("this host records nothing: start it with proxy=... and record=True")
        return self.record_path.read_text(encoding="utf-8", errors="replace") if self.record_path.exists() else ""

    def stop(self) -> int:
        """Ends the host (SIGTERM, then SIGKILL after STOP_TIMEOUT_S) and returns
        its exit status; harmless when it has ended already."""
        if self.returncode is None:
            if self._process.poll() is None:
                self._process.send_signal(signal.SIGTERM)
                try:
                    self._process.wait(STOP_TIMEOUT_S)
                except subprocess.TimeoutExpired:
                    self._process.kill()
                    self._process.wait()
            self.returncode = self._process.returncode
            self._stop_reader()
            self._process.stdout.close()
        return self.returncode

    def report_sections(self) -> list[tuple[str, str]]:
        """The sections a failing test's report gets from this host."""
        where = f"{self.address}:{self.port}" if self.port else " ".join(self.argv)
        sections = [(f"quorbelin-host {where} wire dump", _excerpt(self.dump_path))]
        if self.stderr_path.exists() and self.stderr_path.stat().st_size:
            sections.append((f"quorbelin-host {where} stderr", _excerpt(self.stderr_path)))
        return sections

    def __repr__(self) -> str:
        state = "running" if self.running else f"ended ({self._process.returncode})"
        return f"<DemoHost {self.address}:{self.port} pid {self.pid} {state}>"

    def _await_listening(self) -> None:
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        output = b""
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stdout, selectors.EVENT_READ)
            while b"\n" not in output:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HostError(f"quorbelin-host did not say it was listening within {STARTUP_TIMEOUT_S:g} s: "
                                    f"{self._describe()}")
                if not selector.select(left):
                    continue
                chunk = os.read(self._process.stdout.fileno(), 4096)
                if not chunk:
                    self._process.wait(STOP_TIMEOUT_S)
                    raise HostError(f"quorbelin-host ended with status {self._process.returncode} before "
                                    f"listening: {self._describe()}")
                output += chunk
        line = output.split(b"\n", 1)[0].decode("utf-8", "replace")
        words = line.split()
        if len(words) != 4 or words[:2] != ["listening", "on"] or not words[3].isdigit():
            raise HostError(f"quorbelin-host said {line!r} instead of \"listening on ADDRESS PORT\"")
        self.address, self.port = words[2], int(words[3])

    def _describe(self) -> str:
        return f"{' '.join(self.argv)}\n{self.errors().strip()}"

    def _drain(self) -> None:
        output = self._process.stdout.fileno()
        with selectors.DefaultSelector() as selector:
            selector.register(output, selectors.EVENT_READ)
            selector.register(self._wake_reader, selectors.EVENT_READ)
            while True:
                ready = {key.fd for key, _ in selector.select()}
                if self._wake_reader in ready or not os.read(output, 65536):
                    return

    def _stop_reader(self) -> None:
        if self._reader is None:
            return
        os.write(self._waker, b"x")
        self._reader.join()
        self._reader = None
        os.close(self._wake_reader)
        os.close(self._waker)


class DemoHosts:
    """The quorbelin_host fixture's value: call it to start a host.

        host = quorbelin_host()                                  # echo
        host = quorbelin_host("delay", delay_ms=500)
        host = quorbelin_host("lines", line_pause_ms=20)         # a reply a line at a time
        host = quorbelin_host(script='expect "ping\\r\\n"\\nsend "pong\\r\\n"\\n')
        host = quorbelin_host(proxy=(device.address, device.port), record=True)

    Each host listens on a free port of bind (127.0.0.1 unless "::1" is
    given), keeps its dump and other files in the test's folder, and is
    stopped at the end of the test.
    """

    def __init__(self, program: str | os.PathLike, folder: Path) -> None:
        self.program = os.fspath(program)
        self.folder = folder
        self.hosts: list[DemoHost] = []

    def __call__(self, mode: str | None = None, *, script: str | os.PathLike | None = None,
                 proxy: str | tuple[str, int] | None = None, record: bool | os.PathLike = False,
                 pcap: bool | os.PathLike = False, bind: str = "127.0.0.1", lifetime_s: int = 600,
                 max_connections: int | None = None, delay_ms: int | None = None,
                 interval_ms: int | None = None, flood_bytes: int | None = None,
                 flood_line: int | None = None, line_pause_ms: int | None = None,
                 args: Iterable[str] = ()) -> DemoHost:
        """Starts quorbelin-host and returns it once it listens.

        mode: one of MODES (echo when neither mode, script nor proxy is given).
        script: the text of a script (expect/send/wait/close/reset/timeout
        steps, see quorbelin-host(1)), or the path of a script file.
        proxy: "HOST:PORT" or (host, port) of a real device to forward to;
        record=True (or a path) records what it said as a script.
        pcap=True (or a path) also writes a packet capture.
        The numbers are the host's options of the same names; args go to the
        host's command line as they are.
        """
        number = len(self.hosts) + 1
        stem = self.folder / f"quorbelin-host-{number}"
        argv = [self.program, "--bind", bind, "--port", "0", "--lifetime-s", str(lifetime_s),
                "--dump", f"{stem}.dump"]
        if mode is not None:
            if mode not in MODES:
                raise ValueError(f"mode is one of {', '.join(MODES)}, not {mode!r}")
            argv += ["--mode", mode]
        if isinstance(script, str):
            script_path = Path(f"{stem}.script")
            script_path.write_text(script, encoding="utf-8")
            argv += ["--script", os.fspath(script_path)]
        elif script is not None:
            argv += ["--script", os.fspath(script)]
        if proxy is not None:
            argv += ["--proxy", proxy if isinstance(proxy, str) else _host_port(*proxy)]
        record_path = _chosen_path(record, f"{stem}.record")
        if record_path is not None:
            argv += ["--record", os.fspath(record_path)]
        pcap_path = _chosen_path(pcap, f"{stem}.pcap")
        if pcap_path is not None:
            argv += ["--pcap", os.fspath(pcap_path)]
        for option, value in (("--max-connections", max_connections), ("--delay-ms", delay_ms),
                              ("--interval-ms", interval_ms), ("--flood-bytes", flood_bytes),
                              ("--flood-line", flood_line), ("--line-pause-ms", line_pause_ms)):
            if value is not None:
                argv += [option, str(value)]
        argv += list(args)
        host = DemoHost(argv, dump_path=Path(f"{stem}.dump"), stderr_path=Path(f"{stem}.stderr"),
                        record_path=record_path, pcap_path=pcap_path)
        self.hosts.append(host)
        return host

    def stop_all(self) -> None:
        for host in self.hosts:
            host.stop()

    def report_sections(self) -> list[tuple[str, str]]:
        return [section for host in self.hosts for section in host.report_sections()]


def _host_port(host: str, port: int) -> str:
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def _chosen_path(choice: bool | os.PathLike, default: str) -> Path | None:
    if choice is True:
        return Path(default)
    if not choice:
        return None
    return Path(os.fspath(choice))


def _excerpt(path: Path) -> str:
    """The file's text, or its start and end when it is longer than
    REPORT_EXCERPT_BYTES, with where the whole is."""
    try:
        with open(path, "rb") as file:
            size = os.fstat(file.fileno()).st_size
            if size <= REPORT_EXCERPT_BYTES:
                return file.read().decode("utf-8", "replace") or "(nothing)\n"
            half = REPORT_EXCERPT_BYTES // 2
            head = file.read(half)
            file.seek(size - half)
            tail = file.read(half)
    except FileNotFoundError:
        return "(no file)\n"
    return (head.decode("utf-8", "replace") + f"\n... {size - 2 * half} bytes left out; the whole: {path} ...\n"
            + tail.decode("utf-8", "replace"))
