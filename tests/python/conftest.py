"""Fixtures of the quorbelin package's own tests. They run with the build's
package on PYTHONPATH and QB_TEST_BIN_DIR naming the build's programs and
test modules (tests/CMakeLists.txt sets both)."""

import gc
import os
import subprocess
from pathlib import Path

import pytest

pytest_plugins = ["pytester"]

BIN = Path(os.environ["QB_TEST_BIN_DIR"])
SOURCE = Path(__file__).resolve().parents[2]


class Registry:
    """A class registry of the test's own, filled by the build's regsvr32, with
    empty system-wide folders, so that no registration on the machine answers
    for a test."""

    def __init__(self, folder: Path) -> None:
        self.file = folder / "classes.reg"
        self.system_folders = folder / "xdg"
        self.environment = {"QB_CLASS_REGISTRY": str(self.file), "XDG_CONFIG_DIRS": str(self.system_folders)}

    def register(self, module: str) -> None:
        """Registers the classes of a module of the build (qbtest_echo.so, Quorbelin.so, ...)."""
        subprocess.run([str(BIN / "regsvr32"), str(BIN / module)], env={**os.environ, **self.environment},
                       check=True, capture_output=True, timeout=60)


@pytest.fixture
def registry(tmp_path_factory, monkeypatch):
    registry = Registry(tmp_path_factory.mktemp("registry"))
    for name, value in registry.environment.items():
        monkeypatch.setenv(name, value)
    return registry


@pytest.fixture
def echo_class(registry):
    """"Test.Echo" registered: Echo, Add, Length, Units, Fail, FailSilently, Value, ReadOnly."""
    registry.register("qbtest_echo.so")
    return "Test.Echo"


@pytest.fixture
def recorder(registry, tmp_path, monkeypatch):
    """A stand-in "Quorbelin.Client" that writes each call it gets to a log;
    returns the log's lines (a function)."""
    registry.register("qbtest_recorder.so")
    # An earlier test's object still held by a reference cycle (an exception's
    # traceback, say) would write its release into this test's log when the
    # collector happens to run.
    gc.collect()
    log = tmp_path / "recorder.log"
    monkeypatch.setenv("QB_RECORDER_LOG", str(log))
    return lambda: log.read_text(encoding="utf-8").splitlines() if log.exists() else []


@pytest.fixture
def component(registry):
    """The real component registered as "Quorbelin.Client"."""
    registry.register("Quorbelin.so")
    return "Quorbelin.Client"
