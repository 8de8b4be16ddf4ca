"""The package installs with pip into a virtual environment, without any package index, and
carries the program's version."""

import os
import re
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
    metadata = subprocess.run(
        [
            str(venv / "bin" / "python"),
            "-c",
            "import importlib.metadata, korvex;"
            "print(importlib.metadata.version('korvex'), korvex.__version__)",
        ],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        env=env,
    )
    assert metadata.stdout.split() == [project_version()] * 2, metadata.stderr


def project_version() -> str:
    """The version of the C++ program, from the project line of CMakeLists.txt."""
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(korvex VERSION (\S+)", cmake, re.MULTILINE)
    assert found, "no project line in CMakeLists.txt"
    return found.group(1)


def test_the_package_has_the_program_version() -> None:
    """One version: the package's is the program's (the build refuses to configure otherwise)."""
    import korvex

    assert korvex.__version__ == project_version()
