"""The package installs with pip into a virtual environment, without any package index."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def test_pip_install_gives_the_console_script(tmp_path: Path) -> None:
    """`pip install --no-build-isolation ./python` in a venv of Debian's interpreter works offline."""
    # Only the installed package may answer, not the checkout's.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    venv = tmp_path / "venv"
    made = subprocess.run(
        [sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
        capture_output=True,
        text=True,
    )
    if made.returncode != 0:
        pytest.fail(f"venv could not be made: {made.stderr}")
    pip = subprocess.run(
        [
            str(venv / "bin" / "pip"),
            "install",
            "--no-index",
            "--no-build-isolation",
            "--no-cache-dir",
            str(ROOT / "python"),
        ],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=env,
    )
    assert pip.returncode == 0, pip.stdout + pip.stderr
    tables = ROOT / "tests" / "golden" / "he_in_c" / "expected" / "files"
    out = tmp_path / "csv"
    script = subprocess.run(
        [str(venv / "bin" / "korvex-tables"), "csv", str(tables), "-o", str(out)],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=env,
    )
    assert script.returncode == 0, script.stderr
    assert sorted(p.name for p in out.iterdir()) == ["6_6.csv", "he_c.csv"]
