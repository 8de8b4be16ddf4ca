"""Tasks built in Python: the input written, checked by the program, and run."""

from __future__ import annotations

import io
import os
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import pytest
from conftest import GOLDEN, HE_IN_C, REPO, SIC_SRIM

import korvex.program
from korvex import (
    Component,
    ProgramNotFoundError,
    RunError,
    Task,
    TaskError,
    TaskWarning,
    check_json,
    read_task,
    run,
)
from korvex.program import start_program

COMMENT_MARKS = "*cC!"
SRIM_NOTE = "under SRIM the stopping-data names are read"


def he_in_c(**changes: object) -> Task:
    """The task of the issue's example, with some arguments changed."""
    arguments: dict[str, object] = dict(
        title="He in C",
        primary="He",
        components=[Component("C", percent=100, ed=40)],
        density=None,
        emax=1.0,
        stopping=0,
        srim=False,
        names={(0, 1): "he_c.dat"},
    )
    arguments.update(changes)
    return Task(**arguments)  # type: ignore[arg-type]


SIC = [Component("Si", percent=50, ed=35), Component("C", percent=50, ed=20)]

# Tasks that meet every trap of the input that a writer could fall into: titles and names that
# begin with a comment mark, letters of the MD switch line about, lists longer than a line,
# records longer than 80 columns, equal symbols, the skipped projectile, SRIM names.
ROUND_TRIPS = [
    pytest.param(he_in_c(), id="example-of-the-issue"),
    *[
        pytest.param(he_in_c(title=title), id=f"title-{title!r}")
        for title in ("Carbon target", "carbon", "!bang", "* star", "c", "", "x" * 80, "C" * 79)
    ],
    pytest.param(he_in_c(title="Fe – 25 °C, “quoted” \\ back"), id="title-not-ascii"),
    pytest.param(
        Task(
            "Names with comment marks",
            "N",
            SIC,
            density=3.21,
            emax=0.01,
            names={(0, 1): "c.dat", (0, 2): "C.dat", (1, 1): "!x", (1, 2): "*y", (2, 1): "c"},
        ),
        id="names-begin-with-comment-marks",
    ),
    pytest.param(
        Task(
            "Boron in MgMn",
            "B",
            [Component("Mg", percent=1), Component("Mn", percent=2, ed=25)],
            density=4.5,
            emax=0.01,
        ),
        id="letters-of-the-md-line",
    ),
    pytest.param(
        Task(
            "21 elements",
            ("Fe", 56.0)[0],
            [Component(z, percent=z, ed=20 + z) for z in range(1, 22)],
            density=5.0,
            emax=1e-5,
        ),
        id="21-components-lists-over-lines",
    ),
    pytest.param(
        Task(
            "Isotopes",
            "Fe",
            [Component("Fe", 92, mass=55.9349), Component("Fe", 8, mass=53.9396)],
            density=7.87,
            emax=0.01,
        ),
        id="isotopes",
    ),
    pytest.param(
        Task("Self-irradiation", "Fe", [Component("Fe", 100)], emax=0.01, stopping=1),
        id="component-equal-to-the-primary",
    ),
    pytest.param(
        Task(
            "SRIM",
            (7, 14.007),
            SIC,
            density=3.21,
            emax=0.25,
            stopping=13,
            srim=True,
            names={0: "c_srim", 1: "*s", (2, 2): "k_c.dat"},
        ),
        id="srim-names-with-comment-marks",
    ),
    pytest.param(
        Task(
            "Long record",
            25.999999999999996,
            [
                Component(
                    25.999999999999996,
                    1.2345678901234567e-300,
                    2.2250738585072014e-30,
                    mass=55.845000000000006,
                )
            ],
            emax=5200,
            stopping=15,
        ),
        id="record-longer-than-a-line",
    ),
    pytest.param(
        Task("Real Z", 13.9995, [Component(13.9995, 100, mass=28.0855)], emax=0.01), id="real-z"
    ),
]


# Some round trips take odd values on purpose (a tiny Ed, a round emax): the check's warnings on
# them are tested on their own.
@pytest.mark.filterwarnings("ignore::korvex.TaskWarning")
@pytest.mark.parametrize("task", ROUND_TRIPS)
def test_written_task_reads_back_as_meant(program, tmp_path: Path, task: Task) -> None:
    path = task.write(tmp_path)
    raw = path.read_bytes()
    assert raw.endswith(b"\n") and b"\r" not in raw
    lines = raw.decode("utf-8").split("\n")[:-1]
    assert all(len(line.encode()) <= 80 for line in lines)
    assert not any(line[:1] and line[0] in COMMENT_MARKS for line in lines)
    # What the program took, independently of the comparison that write made.
    report = check_json(tmp_path)
    assert report.status == 0 and report.errors == ()
    assert [t for _, t in report.warnings_of("trap") if not t.startswith(SRIM_NOTE)] == []
    got = report.task
    assert got.title == task.title_line().rstrip(" ") and got.title.strip() == task.title.strip()
    assert got.emax == task.emax and got.selector == task.stopping
    assert [(c.z, c.percent) for c in got.components] == [(c.z, c.percent) for c in task.components]
    names = task.all_names()
    assert len(set(names.values())) == len(names)
    pairs = {(p.projectile, p.target): p.name for p in got.pairs}
    skipped = {(p, i + 1): n for p, ns in got.skipped.items() for i, n in enumerate(ns)}
    assert {**pairs, **skipped} == {k: v for k, v in names.items() if isinstance(k, tuple)}
    for key, name in task.names.items():
        assert names[key] == name
    if task.srim:
        assert got.stopping_names == tuple(names[p] for p in range(len(task.components) + 1))


def test_default_names() -> None:
    assert he_in_c(names={}).all_names() == {(0, 1): "he_c.dat", (1, 1): "c_c.dat"}
    fe = Task("Isotopes", "Fe", [Component("Fe", 1, mass=56), Component("Fe", 1, mass=54)], 7.9)
    assert fe.all_names() == {
        (0, 1): "fe_fe1.dat",
        (0, 2): "fe_fe2.dat",
        (1, 1): "fe1_fe1.dat",
        (1, 2): "fe1_fe2.dat",
        (2, 1): "fe2_fe1.dat",
        (2, 2): "fe2_fe2.dat",
    }
    # The primary's name is taken first; a default never takes a name given to another pair.
    assert Task("Self", "Fe", [Component("Fe", 1)]).all_names() == {
        (0, 1): "fe_fe.dat",
        (1, 1): "fe_fe2.dat",
    }
    assert he_in_c(names={(0, 1): "c_c.dat"}).all_names()[(1, 1)] == "c_c2.dat"
    many = Task("Iron", "Fe", [Component("Fe", 1, mass=50.0 + k) for k in range(21)], 7.9)
    names = many.all_names()
    assert names[(21, 20)] == "p21_20.dat" and names[(1, 2)] == "fe1_fe2.dat"
    assert all(len(n) <= 12 for n in names.values()) and len(set(names.values())) == len(names)
    assert he_in_c(srim=True, names={}).all_names()[0] == "srim_he.txt"


def _bad_task(**changes: object) -> None:
    he_in_c(**changes)


_C = [Component("C", 100)]

# (arguments changed, the field named)
BAD_VALUES = [
    pytest.param({"components": []}, "components", id="no-components"),
    pytest.param({"components": [Component("C", 1)] * 22}, "components", id="22-components"),
    pytest.param({"components": ["C"]}, "components[0]", id="not-a-component"),
    pytest.param({"components": [Component("C", 0)]}, "components", id="amounts-add-up-to-0"),
    pytest.param({"names": {(0, 1): "thirteen_char"}}, "names[(0, 1)]", id="name-too-long"),
    pytest.param({"names": {(0, 1): "input"}}, "names[(0, 1)]", id="name-input"),
    pytest.param({"names": {(1, 1): "check.kvx"}}, "names[(1, 1)]", id="name-check-file"),
    pytest.param({"names": {(1, 1): "./input"}}, "names[(1, 1)]", id="name-input-in-a-path"),
    pytest.param({"names": {(0, 1): "a b"}}, "names[(0, 1)]", id="name-with-a-blank"),
    pytest.param({"names": {(0, 1): ""}}, "names[(0, 1)]", id="empty-name"),
    pytest.param({"names": {(0, 1): "é" * 7}}, "names[(0, 1)]", id="name-of-14-bytes"),
    pytest.param({"names": {(0, 2): "x"}}, "names[(0, 2)]", id="no-such-target"),
    pytest.param({"names": {(2, 1): "x"}}, "names[(2, 1)]", id="no-such-projectile"),
    pytest.param({"names": {0: "x"}}, "names[0]", id="stopping-name-under-spar"),
    pytest.param({"names": {(0, 1): "x", (1, 1): "x"}}, "names[(1, 1)]", id="name-twice"),
    pytest.param({"stopping": 2}, "stopping", id="unknown-selector"),
    pytest.param({"stopping": True}, "stopping", id="selector-not-a-number"),
    pytest.param({"emax": 0}, "emax", id="emax-0"),
    pytest.param({"emax": 5200.5}, "emax", id="emax-above-5200"),
    pytest.param({"emax": float("nan")}, "emax", id="emax-nan"),
    pytest.param({"density": -1.0}, "density", id="negative-density"),
    pytest.param({"components": SIC}, "density", id="compound-without-density"),
    pytest.param({"primary": "Xx"}, "primary", id="unknown-symbol"),
    pytest.param({"primary": 119}, "primary", id="z-above-118"),
    pytest.param({"primary": 0.5}, "primary", id="z-below-1"),
    pytest.param({"primary": (2, -4.0)}, "primary", id="negative-mass"),
    pytest.param({"primary": (2, 4.0, 1)}, "primary", id="tuple-of-three"),
    pytest.param({"title": "two\nlines"}, "title", id="title-of-two-lines"),
    pytest.param({"title": "x" * 81}, "title", id="title-of-81-columns"),
    pytest.param({"title": "c" * 80}, "title", id="title-80-needing-a-blank"),
    pytest.param({"title": "\ud800"}, "title", id="title-with-a-lone-surrogate"),
    pytest.param(
        {"names": {(0, 1): "x\ud800"}}, "names[(0, 1)]", id="name-with-a-lone-surrogate"
    ),
    pytest.param({"primary": 118.9995}, "primary", id="z-of-element-index-119"),
    pytest.param({"srim": 1}, "srim", id="srim-not-a-bool"),
]


@pytest.mark.parametrize(("changes", "field"), BAD_VALUES)
def test_bad_values_name_the_field(changes: dict[str, object], field: str) -> None:
    with pytest.raises(TaskError) as got:
        he_in_c(**changes)
    assert got.value.field == field
    assert str(got.value).startswith(f"{field}: ")


@pytest.mark.parametrize(
    ("arguments", "field"),
    [
        ({"element": "C", "percent": -1}, "percent"),
        ({"element": "C", "percent": 1, "ed": 0}, "ed"),
        ({"element": "C", "percent": 1, "mass": 0}, "mass"),
        ({"element": "Qq", "percent": 1}, "element"),
        ({"element": 6, "percent": "50"}, "percent"),
        ({"element": 118.9995, "percent": 100, "mass": 300}, "element"),
    ],
)
def test_bad_component_names_the_field(arguments: dict[str, object], field: str) -> None:
    with pytest.raises(TaskError) as got:
        Component(**arguments)  # type: ignore[arg-type]
    assert got.value.field == field


# Values only the program's element table can judge: elements above 92 have no mass or density.
@pytest.mark.parametrize(
    ("task", "field"),
    [
        (he_in_c(primary="Am"), "primary"),
        (
            he_in_c(components=[Component("C", 1), Component("Cm", 1)], density=5.0),
            "components[1].mass",
        ),
        (he_in_c(components=[Component("Cm", 1, mass=247.0)]), "density"),
        (he_in_c(names={(0, 1): "nodir/he.dat"}), "names"),
    ],
    ids=["primary-mass", "component-mass", "density", "result-in-a-missing-folder"],
)
def test_values_the_program_refuses_name_the_field(
    program, tmp_path: Path, task: Task, field: str
) -> None:
    with pytest.raises(TaskError) as got:
        task.write(tmp_path)
    assert got.value.field == field
    # The same task with the value given goes through.


def test_names_read_from_a_folder_are_written_back_as_they_were(program, tmp_path: Path) -> None:
    (tmp_path / "a").mkdir()
    (tmp_path / "a" / "input").write_bytes(
        b"Bytes\n1 1 0.01 0\n2 0\n0 1 SPAR\nt\xe9.dat\n6 0 100 40\n c.dat\n"
    )
    got = check_json(tmp_path / "a").task
    name = got.pairs[0].name
    task = he_in_c(title="Bytes \udce9", names={(0, 1): name, (1, 1): "c.dat"}, emax=0.01)
    path = task.write(tmp_path / "b")
    assert b"\nt\xe9.dat\n" in b"\n" + path.read_bytes().replace(b"\n ", b"\n")
    assert path.read_bytes().startswith(b"Bytes \xe9\n")


def test_an_element_above_92_with_its_values_given(program, tmp_path: Path) -> None:
    task = he_in_c(primary=(95, 243.06), components=[Component("Cm", 1, mass=247.07)], density=13.5)
    task.write(tmp_path)
    assert check_json(tmp_path).task.components[0].symbol == "Cm"


def test_run_of_a_task_gives_the_reference_tables(program, tmp_path: Path) -> None:
    task = he_in_c(
        title="He in C, LNS, all defaults", names={(0, 1): "he_c.dat", (1, 1): "6_6.dat"}
    )
    progress = io.StringIO()
    result = run(task, threads=2, folder=tmp_path / "run", progress=progress)
    assert list(result.tables) == ["he_c.dat", "6_6.dat"]
    for name in ("he_c.dat", "6_6.dat", "check.kvx"):
        assert (tmp_path / "run" / name).read_bytes() == (HE_IN_C / name).read_bytes()
    # The console lines came through as the run went.
    assert progress.getvalue() == (GOLDEN / "he_in_c" / "expected" / "stdout").read_text()
    assert [p.table for p in result.pairs] == list(result.tables.values())


def test_run_of_a_folder(program, tmp_path: Path) -> None:
    shutil.copy(SIC_SRIM / "input", tmp_path / "input")
    result = run(tmp_path, threads=1, progress=io.StringIO())
    assert len(result.pairs) == 6
    for pair in result.pairs:
        assert (tmp_path / pair.name).read_bytes() == (SIC_SRIM / pair.name).read_bytes()


@pytest.mark.parametrize(
    ("case", "status", "line", "stream"),
    [
        ("error_e5_nk22", 1, 4, "stdout"),
        ("mended_values_out_of_range", 1, None, "stdout"),
        ("failure_open_result", 2, 5, "stderr"),
        ("failure_invalid_number", 2, 2, "stderr"),
    ],
)
def test_run_of_a_refused_task_raises(
    program, tmp_path: Path, case: str, status: int, line: int | None, stream: str
) -> None:
    shutil.copy(GOLDEN / case / "input", tmp_path / "input")
    with pytest.raises(RunError) as got:
        run(tmp_path, progress=io.StringIO())
    expected = (GOLDEN / case / "expected" / stream).read_text().split("\n")[:-1]
    assert got.value.status == status
    # The message lines without the prompt of the pause, in the lines and the error's text.
    assert got.value.messages == [m for m in expected if m.strip() != "press any key..."]
    assert "press any key" not in str(got.value)
    if line is not None:
        assert got.value.line == line
    else:
        assert got.value.line is not None
    assert expected[0].strip() in str(got.value)


def test_run_error_carries_the_checks_explanation(program, tmp_path: Path) -> None:
    (tmp_path / "input").write_text(
        "He in C\n1 1 1.0 0\n2 0\n0 1 SPAR\n he_c.dat\n6 0 5O 40\n 6_6.dat\n"
    )
    reason = (
        'input line 6, column 5: "5O" is not a number: 5 is read as the amount (atomic per '
        'cent) of component 1, then "O" is not a number, where Ed (eV) of component 1 is expected'
    )
    # The run refuses the task with a message of its own that does not say why.
    with pytest.raises(RunError) as ran:
        run(tmp_path, progress=io.StringIO())
    with pytest.raises(RunError) as read:
        read_task(tmp_path)
    for got in (ran.value, read.value):
        assert got.status == 1 and got.line == 6
        assert "E R R O R  in input file INPUT !!!" in got.messages[1]
        assert got.reasons == [reason]
        assert reason in str(got) and "press any key" not in str(got)
        assert not any("press any key" in m for m in got.messages)
    # A value that cannot be read ends the run with the failure report, explained the same way.
    shutil.copy(GOLDEN / "failure_invalid_number" / "input", tmp_path / "input")
    with pytest.raises(RunError) as failed:
        run(tmp_path, progress=io.StringIO())
    assert failed.value.status == 2 and failed.value.line == 2
    assert len(failed.value.reasons) == 1 and failed.value.reasons[0] in str(failed.value)
    assert failed.value.reasons[0].startswith("input line 2, column ")


def test_check_warnings_on_values_are_task_warnings(program, tmp_path: Path) -> None:
    with pytest.warns(TaskWarning) as caught:
        he_in_c(components=[Component("C", percent=100, ed=0.04)], emax=20).write(tmp_path)
    shown = sorted((w.message.kind, w.message.line, w.message.text) for w in caught)
    assert [(kind, line) for kind, line, _ in shown] == [("note", 2), ("value", 6)]
    assert "just above emax 20, so the last line is at 19.000 MeV" in shown[0][2]
    assert "Ed 0.04 eV of component 1 (C-12) is below 5 eV: is it in keV?" in shown[1][2]
    assert str(caught[0].message).startswith("input line ")
    assert all(w.filename == __file__ for w in caught)  # at the caller of write
    with pytest.warns(TaskWarning, match=r"1249\.2 MeV per nucleon of He-4 .* above 77\.6 MeV"):
        he_in_c(emax=5000).write(tmp_path)
    # A task of plausible values, its emax on the grid: no warning at all.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        he_in_c().write(tmp_path)
        run(he_in_c(emax=20.0001), folder=tmp_path / "run", progress=io.StringIO())


def test_run_arguments(tmp_path: Path) -> None:
    with pytest.raises(TypeError, match="folder"):
        run(he_in_c())
    with pytest.raises(TypeError, match="folder"):
        run(tmp_path, folder=tmp_path)
    with pytest.raises(FileNotFoundError, match="no file input"):
        run(tmp_path)
    with pytest.raises(ValueError, match="threads"):
        start_program(tmp_path, threads=0)


def test_program_gets_threads_no_input_and_no_terminal(tmp_path: Path, monkeypatch) -> None:
    # A stand-in program that shows what it was given: OMP_NUM_THREADS, its standard input, and
    # whether it can open a terminal, where a pause would wait.
    fake = tmp_path / "fake-korvex"
    fake.write_text(
        '#!/bin/sh\necho "threads=$OMP_NUM_THREADS"\necho "input=$(cat)"\n'
        "if (exec 3</dev/tty) 2>/dev/null; then echo terminal; else echo no terminal; fi\n"
        "echo to-stderr >&2\nexit 3\n"
    )
    fake.chmod(0o755)
    monkeypatch.setenv("KORVEX", str(fake))
    echo = io.StringIO()
    status, out, err = start_program(tmp_path, threads=3, echo=echo)
    assert (status, out, err) == (3, ["threads=3", "input=", "no terminal"], ["to-stderr"])
    assert sorted(echo.getvalue().split("\n")) == sorted(["", *out, *err])


def test_program_not_found(program, tmp_path: Path, monkeypatch) -> None:
    monkeypatch.setenv("KORVEX", str(tmp_path / "missing"))
    with pytest.raises(ProgramNotFoundError, match="KORVEX="):
        check_json(tmp_path)
    monkeypatch.delenv("KORVEX")
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.setattr(korvex.program, "_candidates", lambda: [tmp_path / "korvex"])
    with pytest.raises(ProgramNotFoundError, match="set KORVEX"):
        run(he_in_c(), folder=tmp_path)
    # Found on the PATH.
    (tmp_path / "korvex").symlink_to(program)
    assert korvex.program.find_program() == program.resolve()


def test_example_script_draws_the_figure(program, tmp_path: Path) -> None:
    figure = tmp_path / "ed.png"
    env = {**os.environ, "PYTHONPATH": str(REPO / "python"), "KORVEX": str(program)}
    done = subprocess.run(
        [
            sys.executable,
            str(REPO / "examples" / "python" / "ed_scan.py"),
            str(figure),
            "--emax",
            "0.01",
            "--runs",
            str(tmp_path / "runs"),
        ],
        capture_output=True,
        text=True,
        env=env,
        cwd=tmp_path,
    )
    assert done.returncode == 0, done.stderr
    assert figure.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    lines = done.stdout.split("\n")
    assert [line.split(" eV:")[0] for line in lines[:3]] == ["Ed 25", "Ed 40", "Ed 60"]
    dpa = [float(line.split(": ")[1].split()[0]) for line in lines[:3]]
    assert dpa[0] > dpa[1] > dpa[2] > 0  # a lower threshold displaces more atoms
    for ed in ("25", "40", "60"):
        assert (tmp_path / "runs" / f"ed{ed}" / "fe_fe.dat").is_file()
