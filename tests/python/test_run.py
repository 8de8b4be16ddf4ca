"""A run from Python: quiet but for its progress (a bar, a line per pair or the caller's
function), the console kept in the result, and where the program is looked for."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest
from conftest import GOLDEN, HE_IN_C, REPO

import korvex
from korvex import ProgramNotFoundError, RunError, run
from korvex.progress import parse_progress_line

HE_IN_C_STDOUT = (GOLDEN / "he_in_c" / "expected" / "stdout").read_text().split("\n")[:-1]
TASK_21 = REPO / "bench" / "tasks" / "fe_in_21_elements_0.001"


def _folder(tmp_path: Path, source: Path) -> Path:
    folder = tmp_path / "run"
    folder.mkdir()
    shutil.copy(source / "input", folder / "input")
    return folder


def test_notebook_run_of_21_elements_shows_a_bar_and_no_console(
    program, tmp_path: Path, capsys
) -> None:
    result = run(_folder(tmp_path, TASK_21), threads=4)
    out, err = capsys.readouterr()
    assert out == ""
    assert "korvex pair 462 of 462: 100.0% of the work |" in err
    assert "INTERACTION" not in err and "energies" not in err
    assert len(result.pairs) == 462 and len(result.console) > 462
    assert not (result.folder / "console.txt").exists()


def test_without_tqdm_a_line_per_pair(program, tmp_path: Path, capsys, monkeypatch) -> None:
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    result = run(_folder(tmp_path, HE_IN_C), threads=2, console_file=True)
    lines = capsys.readouterr().err.split("\n")[:-1]
    steps = [parse_progress_line(line) for line in lines]
    assert [(s.done, s.pairs, s.pair) for s in steps] == [
        (1, 2, "He-4 in C-12"),
        (2, 2, "C-12 in C-12"),
    ]
    assert steps[-1].fraction == 1.0
    # The console is kept, in the result and in the file asked for.
    assert result.console == HE_IN_C_STDOUT
    assert (result.folder / "console.txt").read_text() == "\n".join(HE_IN_C_STDOUT) + "\n"


def test_progress_function_gets_every_pair(program, tmp_path: Path, capsys) -> None:
    calls = []
    own = tmp_path / "own.txt"
    run(
        _folder(tmp_path, TASK_21),
        threads=4,
        progress=lambda *step: calls.append(step),
        console_file=own,
    )
    assert capsys.readouterr() == ("", "")
    assert [c[:2] for c in calls] == [(k, 462) for k in range(1, 463)]
    fractions = [c[2] for c in calls]
    assert fractions == sorted(fractions) and fractions[-1] == 1.0 and calls[-1][3] == 0.0
    assert all(c[3] is None or c[3] >= 0 for c in calls)
    assert own.is_file()


def test_failure_report_without_progress_lines(program, tmp_path: Path) -> None:
    folder = _folder(tmp_path, GOLDEN / "failure_open_result")
    with pytest.raises(RunError) as got:
        run(folder, progress=False)
    expected = (GOLDEN / "failure_open_result" / "expected" / "stderr").read_text()
    assert got.value.messages == expected.split("\n")[:-1]


@pytest.mark.parametrize(
    ("line", "step"),
    [
        (
            "pair 3 of 12 done: Si-28 in C-12, 41.2% of the work, 1 min 3 s so far, "
            "about 2 h 10 min left",
            (3, 12, "Si-28 in C-12", 0.412, 63.0, 7800.0),
        ),
        (
            "pair 1 of 12 done: Fe-56 in Fe-56, 0.0% of the work, 0 s so far",
            (1, 12, "Fe-56 in Fe-56", 0.0, 0.0, None),
        ),
        (
            "pair 12 of 12 done: C-12 in C-12, 100.0% of the work, 3 min 13 s in all",
            (12, 12, "C-12 in C-12", 1.0, 193.0, 0.0),
        ),
    ],
)
def test_progress_lines(line: str, step: tuple) -> None:
    got = parse_progress_line(line)
    assert (got.done, got.pairs, got.pair, got.fraction, got.seconds, got.left) == step


@pytest.mark.parametrize(
    "line", ["", " INTERACTION    2.0   4.0 +   6.0  12.0    energies:", "pair 1"]
)
def test_other_lines_are_no_progress(line: str) -> None:
    assert parse_progress_line(line) is None


def test_program_search_order_and_message(program, tmp_path: Path, monkeypatch) -> None:
    monkeypatch.delenv("KORVEX")
    monkeypatch.setenv("PATH", str(tmp_path / "bin"))
    # The package installed into a virtual environment made in a checkout.
    checkout = tmp_path / "checkout"
    package = checkout / ".venv" / "lib" / "python3.11" / "site-packages" / "korvex"
    package.mkdir(parents=True)
    (checkout / "python").mkdir()
    (checkout / "python" / "pyproject.toml").write_text("")
    monkeypatch.setattr(korvex.program, "_PACKAGE", package)
    with pytest.raises(ProgramNotFoundError) as got:
        korvex.program.find_program()
    message = str(got.value)
    places = [
        "KORVEX (not set)",
        f"the PATH ({tmp_path / 'bin'})",
        str(package / "korvex"),
        str(checkout / ".venv" / "bin" / "korvex"),
        str(checkout / "build" / "korvex"),
    ]
    assert all(place in message for place in places), message
    assert [message.index(place) for place in places] == sorted(message.index(p) for p in places)
    (checkout / "build").mkdir()
    (checkout / "build" / "korvex").symlink_to(program)
    assert korvex.program.find_program() == checkout / "build" / "korvex"
    # The PATH comes first, the variable before it.
    (tmp_path / "bin").mkdir()
    (tmp_path / "bin" / "korvex").symlink_to(program)
    assert korvex.program.find_program() == program.resolve()
    monkeypatch.setenv("KORVEX", str(tmp_path / "missing"))
    with pytest.raises(ProgramNotFoundError, match="KORVEX="):
        korvex.program.find_program()
