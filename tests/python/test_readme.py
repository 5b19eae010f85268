"""The README's pytest example, taken from the README as it stands, runs and passes."""

import os
import subprocess
import sys

from conftest import SOURCE
from readme_example import readme_example


def test_the_readme_example_runs_as_shown(component, tmp_path):
    example = readme_example(SOURCE / "README.md")
    assert 10 <= len(example.splitlines()) <= 20
    (tmp_path / "test_echo.py").write_text(example, encoding="utf-8")
    # As the README runs it: the build's package on PYTHONPATH, nothing installed.
    result = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "test_echo.py"],
                            cwd=tmp_path, capture_output=True, text=True, timeout=240,
                            env={**os.environ, "PYTHONPATH": os.environ["PYTHONPATH"]})
    assert result.returncode == 0, result.stdout + result.stderr
    assert " passed" in result.stdout and "failed" not in result.stdout
