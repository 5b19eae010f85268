#!/usr/bin/python3
"""WriteString + ReadString (+ ReceivedString) of a 100-byte line from Python,
through quorbelin.Dispatch, the automation layer and the component, against
Python's own socket doing the same exchange (the text out as UTF-8 with CR LF,
the reply read whole and decoded, CR LF made LF) with the same echo peer as
bench_roundtrip. The two run in alternating blocks, so load on the machine
hits both alike; it prints the median of each, and of the per-block ratios,
in wall time and in the client thread's CPU time. Pin it to one CPU, where
the code path's cost shows instead of the scheduler's wake-ups:

    taskset -c 0 /usr/bin/python3 benchmarks/python_roundtrip.py build
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TEXT = "Привет, хост! " + "x" * (98 - 14)  # as bench_roundtrip sends it


class SocketClient:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.length = len((TEXT + "\r\n").encode())

    def trip(self):
        self.socket.sendall((TEXT + "\r\n").encode())
        reply = b""
        while len(reply) < self.length:
            piece = self.socket.recv(4096)
            if not piece:
                raise ConnectionError("the peer closed")
            reply += piece
        return reply.decode().replace("\r\n", "\n")

    def close(self):
        self.socket.close()


class DispatchClient:
    def __init__(self, port, quorbelin):
        self.client = quorbelin.Dispatch("Quorbelin.Client")
        if self.client.Connect("127.0.0.1", port) != 1:
            raise ConnectionError(self.client.ErrorMessage)

    def trip(self):
        client = self.client
        if client.WriteString(TEXT) != 1 or client.ReadString() != 1:
            raise ConnectionError(client.ErrorMessage)
        return client.ReceivedString

    def close(self):
        self.client.Disconnect()


def block(client, trips):
    """Microseconds per round trip: wall time and this thread's CPU time."""
    wall, cpu = time.perf_counter(), time.thread_time()
    for _ in range(trips):
        client.trip()
    return (time.perf_counter() - wall) / trips * 1e6, (time.thread_time() - cpu) / trips * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the build folder (bin/ and python/ in it)")
    parser.add_argument("--blocks", type=int, default=15)
    parser.add_argument("--trips", type=int, default=2000, help="round trips per block")
    options = parser.parse_args()
    build = options.build.resolve()
    sys.path.insert(0, str(build / "python"))
    import quorbelin

    with tempfile.TemporaryDirectory() as folder:
        os.environ["QB_CLASS_REGISTRY"] = str(Path(folder) / "classes.reg")
        subprocess.run([build / "bin" / "regsvr32", build / "bin" / "Quorbelin.so"], check=True,
                       capture_output=True, timeout=60)
        peer = subprocess.Popen([build / "bin" / "bench_echo_peer"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True)
        clients = {}
        try:
            port = int(peer.stdout.readline())
            clients = {"socket": SocketClient(port), "quorbelin": DispatchClient(port, quorbelin)}
            for client in clients.values():  # warm-up, and both give the same text
                assert client.trip() == TEXT + "\n"
                block(client, options.trips)
            results = {name: [] for name in clients}
            for _ in range(options.blocks):
                for name, client in clients.items():
                    results[name].append(block(client, options.trips))
        finally:
            for client in clients.values():
                client.close()
            peer.stdin.close()
            peer.wait(30)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    def ratios(index):
        return sorted(q[index] / s[index] for q, s in zip(results["quorbelin"], results["socket"]))

    cpus = sorted(os.sched_getaffinity(0))
    print(f"{options.blocks} alternating blocks of {options.trips} round trips, CPUs {cpus}")
    for index, what in ((0, "wall"), (1, "CPU ")):
        spread = ratios(index)
        print(f"{what}: quorbelin {median('quorbelin', index):6.2f} us, socket {median('socket', index):6.2f} us, "
              f"ratio {statistics.median(spread):.3f} (blocks {spread[0]:.3f} to {spread[-1]:.3f})")


if __name__ == "__main__":
    main()
