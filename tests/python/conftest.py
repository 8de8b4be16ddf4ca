"""Shared fixtures of the tests of the Python package."""

from __future__ import annotations

import os
import sys
from collections.abc import Callable
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
GOLDEN = REPO / "tests" / "golden"

# The package from the checkout, also when PYTHONPATH does not name it.
if str(REPO / "python") not in sys.path:
    sys.path.insert(0, str(REPO / "python"))

# The program of the checkout's build (tests/run-all builds it first), unless KORVEX names one.
PROGRAM = Path(os.environ.get("KORVEX") or REPO / "build" / "korvex")
os.environ["KORVEX"] = str(PROGRAM)

#: Result tables of the reference runs (every file that a run wrote besides input and check.kvx).
GOLDEN_TABLES = sorted(
    p
    for p in GOLDEN.glob("*/expected/files/*")
    if p.is_file() and p.name not in ("input", "check.kvx")
)
GOLDEN_CHECKS = sorted(GOLDEN.glob("*/expected/files/check.kvx"))
HE_IN_C = GOLDEN / "he_in_c" / "expected" / "files"
SIC_SRIM = GOLDEN / "sic_srim" / "expected" / "files"
FE_SELF = GOLDEN / "fe_self_burenkov" / "expected" / "files"


GOLDEN_CASES = sorted(p.parent.name for p in GOLDEN.glob("*/input"))


def golden_id(path: Path) -> str:
    """Test id of a reference file: case/file."""
    return f"{path.parts[-4]}/{path.name}"


@pytest.fixture
def he_c_lines() -> list[str]:
    """The lines of a real table (He in C), without line ends."""
    return (HE_IN_C / "he_c.dat").read_text(encoding="ascii").split("\n")[:-1]


@pytest.fixture
def write_file(tmp_path: Path) -> Callable[[str, str | bytes], Path]:
    """Write a file of the given text (or bytes) into the test's folder and return its path."""

    def write(name: str, content: str | bytes) -> Path:
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content, encoding="utf-8", newline="")
        return path

    return write


@pytest.fixture(scope="session")
def program() -> Path:
    """The program the package runs; the tests that need it fail without it."""
    if not (PROGRAM.is_file() and os.access(PROGRAM, os.X_OK)):
        pytest.fail(f"no program {PROGRAM}: build it first (cmake --build --preset release)")
    return PROGRAM
