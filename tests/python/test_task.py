"""The check file, the input reader and whole task folders."""

from __future__ import annotations

import shutil
import textwrap
from pathlib import Path

import numpy as np
import pytest
from conftest import FE_SELF, GOLDEN, GOLDEN_CHECKS, HE_IN_C, SIC_SRIM, golden_id

from korvex import FormatError, read_check, read_input, read_table, read_task
from korvex.elements import default_mass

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


@pytest.mark.parametrize(
    "case", ["he_in_c", "fe_self_burenkov", "sic_srim", "null_keeps_previous"], ids=str
)
def test_golden_task_has_every_table_the_run_wrote(case: str) -> None:
    folder = GOLDEN / case / "expected" / "files"
    task = read_task(folder)
    written = {p.name for p in folder.iterdir()} - {"input", "check.kvx"}
    assert set(task.tables) == written
    assert task.title == (folder / "input").read_text().split("\n")[0].rstrip()
    for pair in task.pairs:
        table = pair.table
        assert table is not None and table is task.tables[pair.name]
        # The table's header shows the pair that the input gives that name.
        assert (table.z1, table.z2) == (round(pair.z1, 1), round(pair.z2, 1))
        assert (table.a1, table.a2) == (round(pair.a1, 1), round(pair.a2, 1))
        assert table.data.tobytes() == read_table(folder / pair.name).data.tobytes()


def test_pair_order_of_sic() -> None:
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
    assert task.input.option == "SRIM"
    assert task.input.stopping_names == ("srim_n.txt", "srim_si.txt", "srim_c.txt")
    assert [c.ed for c in task.input.components] == [35.0, 20.0]


def test_defaults_of_he_in_c() -> None:
    task = read_task(HE_IN_C)
    # Masses given as 0 are the element table's single-precision weights, as in the program.
    assert task.pairs[0].a1 == np.float32(4.0026)
    assert task.pairs[0].a2 == task.pairs[1].a1 == np.float32(12.011)
    assert task.input.emax == 1.0 and task.input.stopping == "LNS"
    assert task.check is not None and task.check.n0 == 1.1296e23


def test_component_equal_to_the_primary_is_not_a_projectile() -> None:
    task = read_task(FE_SELF)
    assert task.input.result_names == (("fe_fe.dat",), ("fe_fe2.dat",))
    assert task.result_names == ["fe_fe.dat"]
    assert task.input.stopping == "Burenkov"


def _task(write_file, text: str) -> Path:
    """A task folder whose input is the text (common indentation removed)."""
    return write_file("input", textwrap.dedent(text).lstrip("\n")).parent


# (input, the result names in pair order)
INPUTS = [
    pytest.param(
        """
        * a comment before the title
        c and another
        Title
        ! run parameters
        2*1 .5 0
        2 0
        0 1 spar
        he.dat
        6 0 100 0
         c.dat
        """,
        ["he.dat", "c.dat"],
        id="comments-and-repeat-count",
    ),
    pytest.param(
        """
        Title
        1 1 1.0 0
        MD switch line
        0.3
        2 0
        1.0 3 SPAR
        a1 a2
        *  a star line inside a list is passed over
        a3
        6 0 50 40
        b1
        carbon b3
        14 0 25 40
        d1 d2 d3 surplus names are never read
        8 0 25 40
        e1 e2 e3
        """,
        ["a1", "a2", "a3", "b1", "carbon", "b3", "d1", "d2", "d3", "e1", "e2", "e3"],
        id="md-switch-and-lists-over-lines",
    ),
    pytest.param(
        """
        Self and a heavier isotope
        1,1,,0
        26 0
        7.87 3 A
        p1 p2 p3
        26 0 98 40
        s1 s2 s3
        26 55.849 1 40
        i1 i2 i3
        26,55.847,1,/
        j1 j2 j3
        """,
        ["p1", "p2", "p3", "i1", "i2", "i3"],
        id="equal-to-primary-within-0.001",
    ),
    pytest.param(
        """
        Same name twice
        1 1 1.0 1
        2 4
        0 1 SRIM
        x.dat
        s0
        6 12 100 40
        x.dat
        s1
        """,
        ["x.dat", "x.dat"],
        id="srim-and-a-repeated-name",
    ),
    pytest.param(
        """
        Exponents without the letter
        1 1 1.5+2 1
        2 4
        2.253 1 SPAR
        a
        6 1.2011+1 100 4-5
        b
        """,
        ["a", "b"],
        id="exponent-without-letter",
    ),
]


@pytest.mark.parametrize(("text", "names"), INPUTS)
def test_result_names_in_pair_order(write_file, text: str, names: list[str]) -> None:
    task = read_task(_task(write_file, text), tables=False)
    assert task.result_names == names


def test_values_as_read(write_file) -> None:
    folder = _task(write_file, INPUTS[4].values[0])
    task_input = read_task(folder).input
    assert task_input.emax == 150.0
    assert task_input.components[0].mass == 12.011
    assert task_input.components[0].ed == 4e-5


def test_null_values_keep_the_component_record_before(write_file) -> None:
    text = """
        Nulls
        1 1 1 0
        7 0
        3.0 3 SPAR
        a b c
        14 28.0855 50 30
        d e f
        6,,50,20
        g h i
        6 12.011 25 /
        j k l
        """
    components = read_task(_task(write_file, text), tables=False).input.components
    assert [(c.z, c.mass, c.amount, c.ed) for c in components] == [
        (14, 28.0855, 50, 30),
        (6, 28.0855, 50, 20),
        (6, 12.011, 25, 20),
    ]


def test_repeated_name_holds_the_later_pair(write_file) -> None:
    folder = _task(write_file, INPUTS[3].values[0])
    shutil.copy(HE_IN_C / "6_6.dat", folder / "x.dat")  # what the second pair, C in C, wrote
    task = read_task(folder)
    assert task.pairs[0].table is None
    assert task.pairs[1].table is task.tables["x.dat"]


def test_table_of_another_pair_gives_a_warning(write_file) -> None:
    folder = _task(write_file, INPUTS[3].values[0])
    shutil.copy(FE_SELF / "fe_fe.dat", folder / "x.dat")
    with pytest.warns(UserWarning, match=r"x\.dat: the table shows the pair Fe-56 in Fe-56"):
        read_task(folder)


# (input, line named in the error, words of the error)
BAD_INPUTS = [
    pytest.param("", 1, "unexpected end of input", id="empty"),
    pytest.param(
        "Title\n1 1 1.0 0\n2 0\n0 1 SPAR\na\n6 0 100 40\nb",
        7,
        "no line end",
        id="last-line-without-line-end",
    ),
    pytest.param(
        "Title\n1 1 1.0 0\n2 0\n0 1 SPAR\na\n6 0 100 40\nc.dat\n",
        8,
        "are comments",
        id="name-list-taken-for-a-comment",
    ),
    pytest.param("Title\n1 1 x 0\n", 2, "'x' is not a number", id="letter-for-a-number"),
    pytest.param("Title\n1 1 1.0 0.5\n", 2, "not an integer", id="point-in-an-integer"),
    pytest.param("Title\n1 1 6000 0\n", 2, "above 5200", id="emax-too-high"),
    pytest.param("Title\n1 1 1 7\n", 2, "selector 7", id="unknown-stopping-function"),
    pytest.param("Title\n1 1 1 0\n2 0\n0 1 SPR\n", 4, "no dE/dx option", id="no-option"),
    pytest.param("Title\n1 1 1 0\n2 0\n1 22 SPAR\n", 4, "more than 21", id="22-components"),
    # Beyond 32 bits a count is -2147483648, not 22 (2^32 + 22 taken modulo 2^32).
    pytest.param(
        "Title\n1 1 1 0\n2 0\n1 4294967318 SPAR\n", 4, "no components", id="count-beyond-32-bits"
    ),
    pytest.param("Title\n1 1 1 0\n2 0\n0 2 SPAR\n", 4, "needs its density", id="no-density"),
    pytest.param(
        "Title\n1 1 1 0\n2 0\n0 1 SPAR\nthirteen_char\n", 5, "longer than 12", id="long-name"
    ),
    pytest.param(
        "Title\n1 1 1 0\n2 0\n0 1 SPAR\na\nstop.dat\n6 0 100 40\nb\n",
        6,
        "dE/dx option may not fit",
        id="stopping-name-under-spar",
    ),
    pytest.param("Title\n1 1 1 0\n2 0\n0 1 SPAR\na\n6 0\n", 7, "ends inside", id="record-cut"),
    pytest.param(
        "Title\n1 1 1 0\n2 0\n0 1 SPAR\na\n95 0 100 40\nb\n",
        None,
        "no default mass",
        id="no-mass-for-element-95",
    ),
]


@pytest.mark.parametrize(("text", "line", "words"), BAD_INPUTS)
def test_bad_input_gives_an_error(write_file, text: str, line: int | None, words: str) -> None:
    folder = write_file("input", text).parent
    with pytest.raises(FormatError) as got:
        read_task(folder)
    assert got.value.line == line
    assert words in str(got.value)
    assert str(got.value).startswith(str(folder / "input"))


@pytest.mark.parametrize(
    "case",
    [
        "error_e5_nk22",
        "error_e7_names_under_spar",
        "failure_invalid_number",
        "mended_no_components",
    ],
)
def test_golden_refused_tasks_are_refused(case: str) -> None:
    with pytest.raises(FormatError):
        read_input(GOLDEN / case / "input")


def test_default_mass_beyond_the_table() -> None:
    assert default_mass(92) == np.float32(238.03)
    assert default_mass(93) == 0.0
