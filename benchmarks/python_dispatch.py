#!/usr/bin/python3
"""The cost of quorbelin.Dispatch's own path, as ratios against a baseline
measured in the same run:

  property read    client.ReadTimeout (an int) and client.ErrorMessage (a
                   short str) of the component, against the same attribute
                   read on an ordinary Python object
  property write   client.ReadTimeout = 5000, against the same attribute write
  method call      client.Disconnect() while not connected (the component
                   does nothing), against a method of an ordinary class that
                   returns None
  str argument     a text of 16 Mi characters (ASCII, then Cyrillic) passed to
                   Test.Echo's Length (the test module, which reads the text
                   where the caller holds it), against Python's own
                   str.encode("utf-16-le") of the same text: the conversion
                   every str argument goes through before its call begins
  create+release   quorbelin.release(quorbelin.Dispatch("Quorbelin.Client")),
                   against the same in another build of the package
                   (--against), each in a process of its own; and, for
                   scale, loading and unloading the component's module alone
                   (dlopen, dlclose)

Each pair runs in alternating blocks, the same loop over the two objects, so
load on the machine hits both alike; it prints the median time of each (the
loop's own cost included, as timeit counts it) and the median of the
per-block ratios with their range, in wall time and in this thread's CPU
time. Pin it to one CPU, where the code path's cost shows instead of the
scheduler's moves:

    taskset -c 0 /usr/bin/python3 benchmarks/python_dispatch.py build
    taskset -c 0 /usr/bin/python3 benchmarks/python_dispatch.py build --against build-before
"""

import _ctypes
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROG_ID = "Quorbelin.Client"


class Plain:
    """The baseline: an ordinary object with the same attributes."""

    def __init__(self):
        self.ReadTimeout = 5000
        self.ErrorMessage = ""

    def Disconnect(self):
        return None


def read_int(obj, n):
    for _ in range(n):
        obj.ReadTimeout


def read_str(obj, n):
    for _ in range(n):
        obj.ErrorMessage


def write_int(obj, n):
    for _ in range(n):
        obj.ReadTimeout = 5000


def call_method(obj, n):
    for _ in range(n):
        obj.Disconnect()


def timed(work, n):
    """Nanoseconds per iteration: wall time and this thread's CPU time."""
    wall, cpu = time.perf_counter_ns(), time.thread_time_ns()
    work(n)
    return (time.perf_counter_ns() - wall) / n, (time.thread_time_ns() - cpu) / n


def register(build, folder, modules):
    """Registers the build's modules in a registry of the folder's, for this
    process and the processes it starts."""
    os.environ["QB_CLASS_REGISTRY"] = str(Path(folder) / "classes.reg")
    os.environ["XDG_CONFIG_DIRS"] = str(Path(folder) / "xdg")
    for module in modules:
        subprocess.run([build / "bin" / "regsvr32", build / "bin" / module], check=True, capture_output=True,
                       timeout=60)


def worker(build):
    """A process of one build: reads "create N" or "load N" lines and answers
    each with the wall and CPU nanoseconds per iteration."""
    sys.path.insert(0, str(build / "python"))
    import quorbelin

    module = str(build / "bin" / "Quorbelin.so")

    def create(n):
        for _ in range(n):
            quorbelin.release(quorbelin.Dispatch(PROG_ID))

    def load(n):
        for _ in range(n):
            _ctypes.dlclose(_ctypes.dlopen(module, os.RTLD_NOW | os.RTLD_LOCAL))

    work = {"create": create, "load": load}
    create(10)  # warm-up
    for line in sys.stdin:
        what, n = line.split()
        print(*timed(work[what], int(n)), flush=True)


class Worker:
    def __init__(self, build):
        self.process = subprocess.Popen([sys.executable, __file__, str(build), "--worker"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def __call__(self, what, n):
        print(what, n, file=self.process.stdin, flush=True)
        answer = self.process.stdout.readline().split()
        if len(answer) != 2:
            raise RuntimeError(f"the worker of {what} ended")
        return float(answer[0]), float(answer[1])

    def close(self):
        self.process.stdin.close()
        self.process.wait(60)


def alternate(blocks, ours, baseline):
    """Runs the two in alternating blocks, each first in every other pair, so
    that neither always runs in the other's wake; returns each one's
    results."""
    results = {"ours": [], "baseline": []}
    ours(), baseline()  # warm-up
    for block in range(blocks):
        for name in ("ours", "baseline") if block % 2 == 0 else ("baseline", "ours"):
            results[name].append(ours() if name == "ours" else baseline())
    return results


def report(what, results, ours_name, baseline_name):
    ours, baseline = results["ours"], results["baseline"]
    unit, scale = ("ns", 1) if statistics.median(r[0] for r in ours) < 10_000 else ("us", 1000)
    for index, clock in ((0, "wall"), (1, "CPU ")):
        ratios = sorted(o[index] / b[index] for o, b in zip(ours, baseline))
        print(f"{what:<34} {clock}: {ours_name} {statistics.median(r[index] for r in ours) / scale:8.1f} {unit}, "
              f"{baseline_name} {statistics.median(r[index] for r in baseline) / scale:8.1f} {unit}, "
              f"ratio {statistics.median(ratios):6.3f} (blocks {ratios[0]:.3f} to {ratios[-1]:.3f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path, help="the build folder (bin/ and python/ in it)")
    parser.add_argument("--against", type=Path, metavar="BUILD",
                        help="another build whose Dispatch create+release is the baseline")
    parser.add_argument("--blocks", type=int, default=15)
    parser.add_argument("--reads", type=int, default=200_000, help="reads, writes or calls per block")
    parser.add_argument("--creations", type=int, default=200, help="objects created and released per block")
    parser.add_argument("--text-mi", type=int, default=16, help="the str argument's length in Mi characters")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    build = options.build.resolve()
    if options.worker:
        worker(build)
        return

    print(f"{options.blocks} alternating blocks, CPUs {sorted(os.sched_getaffinity(0))}")
    with tempfile.TemporaryDirectory() as folder:
        register(build, Path(folder) / "ours", ("Quorbelin.so", "qbtest_echo.so"))
        sys.path.insert(0, str(build / "python"))
        import quorbelin

        with quorbelin.Dispatch(PROG_ID) as client:
            plain = Plain()
            for what, loop in (("property read (ReadTimeout, int)", read_int),
                               ("property read (ErrorMessage, str)", read_str),
                               ("property write (ReadTimeout)", write_int),
                               ("method call (Disconnect)", call_method)):
                results = alternate(options.blocks, lambda: timed(lambda n: loop(client, n), options.reads),
                                    lambda: timed(lambda n: loop(plain, n), options.reads))
                report(what, results, "quorbelin", "plain")

        with quorbelin.Dispatch("Test.Echo") as echo:
            for what, letter in (("str argument, ASCII, per character", "x"),
                                 ("str argument, Cyrillic, per char.", "я")):
                text = letter * (options.text_mi << 20)
                results = alternate(options.blocks, lambda: timed(lambda n: echo.Length(text), len(text)),
                                    lambda: timed(lambda n: text.encode("utf-16-le"), len(text)))
                report(what, results, "quorbelin", "encode")
            del text

        ours = Worker(build)
        workers = [ours]
        try:
            if options.against:
                against = options.against.resolve()
                # Its own registry, naming its own module: each build's
                # package loads its own build's component.
                register(against, Path(folder) / "against", ("Quorbelin.so",))
                workers.append(Worker(against))
                results = alternate(options.blocks, lambda: ours("create", options.creations),
                                    lambda: workers[1]("create", options.creations))
                report("create+release", results, "this build", "--against")
            results = alternate(options.blocks, lambda: ours("create", options.creations),
                                lambda: ours("load", options.creations))
            report("create+release, module load alone", results, "create", "dlopen")
        finally:
            for each in workers:
                each.close()


if __name__ == "__main__":
    main()
