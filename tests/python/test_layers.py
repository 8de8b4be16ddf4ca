"""The layers of src/: tools/include_layers.py finds no include that runs up and no circle."""

from __future__ import annotations

import subprocess
import sys

from conftest import REPO


def test_no_include_runs_up_a_layer_or_closes_a_circle() -> None:
    """The script's verdict on the checkout, its listing shown when it fails."""
    run = subprocess.run(
        [sys.executable, str(REPO / "tools" / "include_layers.py")],
        cwd=REPO,
        capture_output=True,
        text=True,
        check=False,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.rstrip().endswith(" 0 faults")
