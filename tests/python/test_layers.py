"""The layers of src/: tools/include_layers.py finds no include that runs up and no circle."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

from conftest import REPO


def layer_check(root: Path) -> subprocess.CompletedProcess[str]:
    """tools/include_layers.py run over the src/ folder of `root`."""
    return subprocess.run(
        [sys.executable, str(REPO / "tools" / "include_layers.py")],
        cwd=root,
        capture_output=True,
        text=True,
        check=False,
    )


def test_no_include_runs_up_a_layer_or_closes_a_circle() -> None:
    """The script's verdict on the checkout, its listing shown when it fails."""
    run = layer_check(REPO)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.rstrip().endswith(" 0 faults")


def test_the_text_layer_apart_from_the_task_and_test_headers_out_of_the_program(
    tmp_path: Path,
) -> None:
    """A tree whose text layer includes the task and whose run includes the test hooks fails on
    both, while the test hooks' own file may include its header."""
    files = {
        "textio/units.cpp": '#include "task/task.h"\n',
        "textio/test_hooks.cpp": '#include "textio/test_hooks.h"\n',
        "run/program.cpp": '#include "textio/test_hooks.h"\n#include "textio/units.h"\n',
        "task/task.h": "",
    }
    for name, text in files.items():
        path = tmp_path / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    run = layer_check(tmp_path)
    assert run.returncode == 1, run.stdout
    assert "runs up: textio/units.cpp" in run.stdout
    assert "run/program.cpp includes textio/test_hooks.h" in run.stdout
    assert "textio/test_hooks.cpp includes" not in run.stdout
    assert run.stdout.rstrip().endswith(" 2 faults")
