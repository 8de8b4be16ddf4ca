"""The check file, the program's check in JSON form against the reference runs, and whole task
folders read through it."""

from __future__ import annotations

import math
import os
import shutil
from pathlib import Path

import numpy as np
import pytest
from conftest import FE_SELF, GOLDEN, GOLDEN_CASES, GOLDEN_CHECKS, HE_IN_C, SIC_SRIM, golden_id

from korvex import (
    Component,
    CutTableWarning,
    FormatError,
    RunError,
    Task,
    check_json,
    read_check,
    read_table,
    read_task,
)
from korvex.symbols import SYMBOLS

WRITTEN_CHECKS = [p for p in GOLDEN_CHECKS if p.stat().st_size > 0]
EMPTY_CHECKS = [p for p in GOLDEN_CHECKS if p.stat().st_size == 0]


@pytest.mark.parametrize("path", WRITTEN_CHECKS, ids=golden_id)
def test_golden_check_file(path: Path) -> None:
    lines = path.read_text().split("\n")
    blank = lines.index("", 6)  # the empty line after the components
    check = read_check(path)
    assert check.title == lines[2].rstrip()
    assert (check.primary_z, check.primary_mass) == tuple(float(v) for v in lines[4].split()[-2:])
    assert [(c.z, c.mass, c.atomic_percent, c.ed) for c in check.components] == [
        tuple(float(v) for v in line.split()) for line in lines[6:blank]
    ]
    density_line = lines[blank + 1].split()
    assert (check.density, check.n0) == (float(density_line[2]), float(density_line[5]))
    zeff_line = lines[blank + 2].replace("=", " ").split()
    assert (check.zeff, check.aeff) == (float(zeff_line[1]), float(zeff_line[3]))
    assert sum(c.atomic_percent for c in check.components) == pytest.approx(100, abs=0.01)


@pytest.mark.parametrize("path", EMPTY_CHECKS, ids=golden_id)
def test_check_file_of_a_refused_run_is_an_error(path: Path) -> None:
    with pytest.raises(FormatError, match="empty check file"):
        read_check(path)


@pytest.mark.parametrize(
    ("cut", "line"), [(5, 6), (7, 8), (9, 10)], ids=["no-material-line", "no-blank", "no-zeff"]
)
def test_check_file_cut_short(write_file, cut: int, line: int) -> None:
    lines = (SIC_SRIM / "check.kvx").read_text().split("\n")
    path = write_file("check.kvx", "\n".join(lines[:cut]) + "\n")
    with pytest.raises(FormatError, match=rf"check\.kvx:{line}: "):
        read_check(path)


def test_table_is_no_check_file() -> None:
    with pytest.raises(FormatError, match=r"he_c\.dat:1: not a check file"):
        read_check(HE_IN_C / "he_c.dat")


# The offset the check file adds before it truncates a component's atomic number (single
# precision 0.0001).
_CHECK_Z_OFFSET = float(np.float32(0.0001))
# eV to MeV as the program holds it: 1e-6 in single precision.
_MEV_PER_EV = float(np.float32(1e-6))


def _golden_status(case: str) -> int:
    text = (GOLDEN / case / "expected" / "status").read_text().strip()
    return 2 if text == "nonzero" else int(text)


def _golden_report(case: str, tmp_path: Path):
    shutil.copy(GOLDEN / case / "input", tmp_path / "input")
    return check_json(tmp_path)


def _check_lines(task) -> list[str]:
    """Lines 5 on of the check file, rebuilt from the JSON task with the file's formats."""
    lines = [f" Primary particle (Z,A){task.primary.index:3d}{task.primary.mass:8.2f}"]
    lines.append(" Material      at %    Ed (eV)")
    for c in task.components:
        z = math.trunc(c.z + _CHECK_Z_OFFSET)
        lines.append(f"{z:3d}{c.mass:8.2f}{100 * c.fraction:9.2f}{c.ed_mev * 1e6:9.1f}")
    lines.append("")
    lines.append(f" Density ={task.density:8.4f} g/cm3    n0={task.n0:12.5E} 1/cm3")
    lines.append(f" Z(eff) ={task.zeff:6.2f}    A(eff)={task.aeff:7.2f}")
    return lines


@pytest.mark.parametrize("case", GOLDEN_CASES)
def test_json_agrees_with_the_reference_run(program, tmp_path: Path, case: str) -> None:
    expected = GOLDEN / case / "expected"
    files = expected / "files"
    report = _golden_report(case, tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["input"]  # the check touches nothing
    assert report.run_status == _golden_status(case)
    check_text = (files / "check.kvx").read_text()
    if report.task is None:
        # Refused while reading or setting up: the run wrote no check file, and its message
        # lines (or the failure report's first line) are those of the document.
        assert check_text == ""
        assert report.status == 1 and report.stop_line is not None
        shown = (expected / "stdout").read_text().split("\n")[:-1]
        if not shown:
            shown = (expected / "stderr").read_text().split("\n")[:1]
        assert list(report.stop_messages) == shown
        return
    task = report.task
    check_lines = check_text.split("\n")[:-1]
    assert check_lines[2].rstrip(" ") == task.title
    assert check_lines[4:] == _check_lines(task)
    # The pairs in loop order name exactly the tables the run wrote, each holding its pair.
    written = sorted(p.name for p in files.iterdir() if p.name not in ("input", "check.kvx"))
    names = [p.name for p in task.pairs]
    if report.run_status == 0:
        assert sorted(set(names)) == written
        assert len(task.energies) == len(read_table(files / names[0]).data)
    else:
        # A file the run cannot write: the run stops at its open, after the pairs before it.
        failing = report.errors[0][1]
        assert failing in (expected / "stderr").read_text()
        assert written == sorted(set(names[: names.index(failing)]))
    for pair in task.pairs:
        if pair.name in written:
            table = read_table(files / pair.name)
            assert (table.z1, table.a1) == (round(pair.z1, 1), round(pair.a1, 1))
            assert (table.z2, table.a2) == (round(pair.z2, 1), round(pair.a2, 1))
            # The energy column is the grid energy in 5 digits.
            shown = [float(f"{e:.4e}") for e in task.energies[: len(table)]]
            assert table.energy.tolist() == shown


def test_json_holds_full_doubles(program, tmp_path: Path) -> None:
    task = _golden_report("he_in_c", tmp_path).task
    # The element table's single-precision values, widened: exactly, not as printed.
    assert task.primary.mass == float(np.float32(4.0026)) == 4.002600193023682
    assert task.components[0].mass == 12.01099967956543
    assert task.density == 2.253000020980835 and not task.density_given
    assert task.n0 == 1.1295951031550209e23
    assert task.components[0].ed_mev == 40 * float(np.float32(1e-6))
    assert (task.stopping, task.selector, task.dedx) == ("LNS", 0, "SPAR")
    assert task.energies[0] == 1e-06 and task.energies[-1] <= task.emax == 1.0


def test_json_names_the_lines_of_the_traps(program, tmp_path: Path) -> None:
    (tmp_path / "input").write_text(
        "Carbon first\nTitle\n1 1 0.01 0\n2 0 ! boron\n0.5\n2 0\n0 1 SPAR\nx.dat y.dat\n"
        "6 0 100 40\nx.dat\n"
    )
    report = check_json(tmp_path)
    assert report.status == 0 and report.task is not None
    lines = [line for line, _ in report.warnings]
    assert lines == sorted(lines) and set(lines) == {1, 4, 8, 10}
    texts = dict(report.warnings)
    assert "comment" in texts[1] and "MD switch line" in texts[4]
    assert "never read" in texts[8] and "also the name of" in texts[10]
    assert report.task.title == "Title"
    assert [p.line for p in report.task.pairs] == [8, 10]


def test_json_of_names_that_are_not_utf8(program, tmp_path: Path) -> None:
    name = b't\xe9"\\.dat'
    (tmp_path / "input").write_bytes(
        b'Ti\xe9tle "q" \\\n1 1 0.01 0\n2 0\n0 1 SPAR\n' + name + b"\n6 0 100 40\n c\xc3\xa9.dat\n"
    )
    task = check_json(tmp_path).task
    assert task.title.encode("utf-8", "surrogateescape") == b'Ti\xe9tle "q" \\'
    assert [os.fsencode(p.name) for p in task.pairs] == [name, "cé.dat".encode()]


def test_element_symbols_are_the_programs(program, tmp_path: Path) -> None:
    for first in range(1, len(SYMBOLS) + 1, 21):
        zs = range(first, min(first + 21, len(SYMBOLS) + 1))
        components = [Component(z, percent=1, mass=2.0 * z + 1) for z in zs]
        Task("Symbols", (1, 1.0), components, density=1.0, emax=1e-6).write(tmp_path)
        task = check_json(tmp_path).task
        assert [c.symbol for c in task.components] == [SYMBOLS[z - 1] for z in zs]
        assert [c.symbol for c in components] == [SYMBOLS[z - 1] for z in zs]


@pytest.mark.parametrize(
    "case", ["he_in_c", "fe_self_burenkov", "sic_srim", "null_keeps_previous"], ids=str
)
def test_golden_task_has_every_table_the_run_wrote(program, case: str) -> None:
    folder = GOLDEN / case / "expected" / "files"
    task = read_task(folder)
    written = {p.name for p in folder.iterdir()} - {"input", "check.kvx"}
    assert set(task.tables) == written
    assert task.title == (folder / "input").read_text().split("\n")[0].rstrip()
    assert task.check is not None and task.check.n0 == float(f"{task.n0:.5e}")
    for pair in task.pairs:
        table = pair.table
        assert table is not None and table is task.tables[pair.name]
        assert table.data.tobytes() == read_table(folder / pair.name).data.tobytes()


def test_pair_order_of_sic(program) -> None:
    task = read_task(SIC_SRIM)
    # Primary N first, then the components Si and C as projectiles, each against Si and C.
    assert [(p.projectile, p.target) for p in task.pairs] == [
        (0, 1),
        (0, 2),
        (1, 1),
        (1, 2),
        (2, 1),
        (2, 2),
    ]
    assert task.result_names == [
        "n_si.dat",
        "n_c.dat",
        "si_si.dat",
        "si_c.dat",
        "k_si.dat",
        "k_c.dat",
    ]
    assert task.task.dedx == "SRIM" and task.task.selector == 13
    assert task.task.stopping_names == ("srim_n.txt", "srim_si.txt", "srim_c.txt")
    assert [c.ed for c in task.task.components] == [
        35.0 * 0.9999999974752427,
        20 * 0.9999999974752427,
    ]


def test_component_equal_to_the_primary_is_not_a_projectile(program) -> None:
    task = read_task(FE_SELF)
    assert task.result_names == ["fe_fe.dat"]
    assert task.task.skipped == {1: ("fe_fe2.dat",)}
    assert task.task.stopping == "Burenkov" and task.task.lns is None


def _folder(tmp_path: Path, text: str) -> Path:
    (tmp_path / "input").write_text(text)
    return tmp_path


_SAME_NAME_TWICE = "Same name twice\n1 1 1.0 1\n2 4\n0 1 SRIM\nx.dat\ns0\n6 12 100 40\nx.dat\ns1\n"


def test_null_values_keep_the_component_record_before(program, tmp_path: Path) -> None:
    text = (
        "Nulls\n1 1 1 0\n7 0\n3.0 3 SPAR\n a b c\n14 28.0855 50 30\n d e f\n6,,50,20\n g h i\n"
        "6 12.011 25 /\n j k l\n"
    )
    components = read_task(_folder(tmp_path, text), tables=False).task.components
    assert [(c.z, c.mass, c.percent, c.ed_mev) for c in components] == [
        (14, 28.0855, 50, 30 * _MEV_PER_EV),
        (6, 28.0855, 50, 20 * _MEV_PER_EV),
        (6, 12.011, 25, 20 * _MEV_PER_EV),
    ]


def test_repeated_name_holds_the_later_pair(program, tmp_path: Path) -> None:
    folder = _folder(tmp_path, _SAME_NAME_TWICE)
    shutil.copy(HE_IN_C / "6_6.dat", folder / "x.dat")  # what the second pair, C in C, wrote
    task = read_task(folder)
    assert task.pairs[0].table is None
    assert task.pairs[1].table is task.tables["x.dat"]
    assert any("also the name of" in text for _, text in task.report.warnings)


@pytest.mark.parametrize("kept", [0, 1, 267, 540], ids=lambda k: f"{k}-lines")
def test_a_table_cut_at_a_line_end_is_flagged(program, tmp_path: Path, kept: int) -> None:
    shutil.copy(HE_IN_C / "input", tmp_path / "input")
    shutil.copy(HE_IN_C / "6_6.dat", tmp_path / "6_6.dat")
    lines = (HE_IN_C / "he_c.dat").read_bytes().splitlines(keepends=True)
    (tmp_path / "he_c.dat").write_bytes(b"".join(lines[: 8 + kept]))
    cut = rf"he_c\.dat: the table is cut short: {kept} of the task's 541 lines"
    with pytest.warns(CutTableWarning, match=cut):
        task = read_task(tmp_path)
    assert task.tables["he_c.dat"].complete is False
    assert len(task.tables["he_c.dat"]) == kept
    assert task.tables["6_6.dat"].complete is True
    assert read_table(tmp_path / "6_6.dat").complete is None


def test_table_of_another_pair_gives_a_warning(program, tmp_path: Path) -> None:
    folder = _folder(tmp_path, _SAME_NAME_TWICE)
    shutil.copy(FE_SELF / "fe_fe.dat", folder / "x.dat")
    with pytest.warns(UserWarning, match=r"x\.dat: the table shows the pair Fe-56 in Fe-56"):
        read_task(folder)


@pytest.mark.parametrize(
    ("case", "line", "words"),
    [
        ("error_e5_nk22", 4, "Number of components >  21 !"),
        ("error_e7_names_under_spar", 6, "E R R O R  in input file INPUT !!!"),
        ("failure_invalid_number", 2, "invalid number"),
        ("mended_no_components", 4, "Number of components < 1"),
    ],
)
def test_refused_tasks_raise_with_the_programs_message(
    program, tmp_path: Path, case: str, line: int, words: str
) -> None:
    shutil.copy(GOLDEN / case / "input", tmp_path / "input")
    with pytest.raises(RunError) as got:
        read_task(tmp_path)
    assert got.value.status == 1 and got.value.line == line
    assert any(words in m for m in got.value.messages)
