"""The README's pytest example, taken from the README as it stands, runs and passes."""

import os
import subprocess
import sys
import textwrap

from conftest import SOURCE

HEADING = "## Testing a client library with pytest"


def readme_example() -> str:
    """The section's first code block (indented by four spaces) that is a test file."""
    lines = (SOURCE / "README.md").read_text(encoding="utf-8").split(HEADING, 1)[1].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    import "))
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line)
    return textwrap.dedent("\n".join(block)).strip() + "\n"


def test_the_readme_example_runs_as_shown(component, tmp_path):
    example = readme_example()
    assert 10 <= len(example.splitlines()) <= 20
    (tmp_path / "test_echo.py").write_text(example, encoding="utf-8")
    # As the README runs it: the build's package on PYTHONPATH, nothing installed.
    result = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "test_echo.py"],
                            cwd=tmp_path, capture_output=True, text=True, timeout=240,
                            env={**os.environ, "PYTHONPATH": os.environ["PYTHONPATH"]})
    assert result.returncode == 0, result.stdout + result.stderr
    assert " passed" in result.stdout and "failed" not in result.stdout
