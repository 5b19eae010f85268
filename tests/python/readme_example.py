"""The README's pytest example: the first code block (indented by four
spaces) of its section "Testing a client library with pytest" that is a test
file. Run as a program, prints it: readme_example.py README.md"""

import sys
import textwrap
from pathlib import Path

HEADING = "## Testing a client library with pytest"


def readme_example(readme: Path) -> str:
    lines = readme.read_text(encoding="utf-8").split(HEADING, 1)[1].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    import "))
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line)
    return textwrap.dedent("\n".join(block)).strip() + "\n"


if __name__ == "__main__":
    sys.stdout.write(readme_example(Path(sys.argv[1])))
