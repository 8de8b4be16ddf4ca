"""Reading arc-dpa tables and drawing them beside NRT."""

from __future__ import annotations

import re
from pathlib import Path

import numpy as np
import pytest
from conftest import REPO

from korvex import ARC_COLUMNS, FormatError, plot_arc_tables, read_arc_table, read_table

DATA = Path(__file__).resolve().parent / "data"
# Fe in Fe up to 2 keV, LNS form, written by korvex --arc-dpa (the task is fe_fe.input; the
# result table is byte for byte that of the run without the option).
FE_ARC = DATA / "fe_fe.dat.arc"
FE_RESULT = DATA / "fe_fe.dat"


def test_reads_the_table_beside_its_result_table() -> None:
    arc = read_arc_table(FE_ARC)
    result = read_table(FE_RESULT)
    assert arc.label == result.label == "Fe-56 in Fe-56"
    assert (arc.z1, arc.a1, arc.z2, arc.a2) == (
        result.z1,
        result.a1,
        result.z2,
        result.a2,
    )
    assert (arc.ed, arc.b, arc.c) == (40.0, -0.568, 0.286)
    assert arc.data.shape == (len(result), 5)
    assert arc.energy.tobytes() == result.energy.tobytes()
    assert arc.nrt.tobytes() == result.nrt.tobytes()
    assert arc.header == tuple(FE_ARC.read_text(encoding="ascii").split("\n")[:9])
    for name in ("energy", "nrt", "standard_nrt", "arc", "ratio"):
        assert arc.column(name).tobytes() == getattr(arc, name).tobytes()
    with pytest.raises(KeyError):
        arc.column("sn_total")


def test_ratio_between_c_and_one_and_zero_without_displacements() -> None:
    arc = read_arc_table(FE_ARC)
    displacing = arc.standard_nrt > 0
    assert displacing.any() and not displacing.all()
    assert np.all(arc.ratio[~displacing] == 0) and np.all(arc.arc[~displacing] == 0)
    # The standard count starts at a damage energy of Ed, above the program's start at T = Ed.
    assert np.all(arc.nrt[displacing] > 0) and (arc.nrt[~displacing] > 0).any()
    ratio = arc.ratio[displacing]
    assert np.all(ratio <= 1) and np.all(ratio >= arc.c)
    assert ratio[0] == 1 and ratio[-1] < 0.7
    # The ratio agrees with the rates, each rounded to 5 digits.
    assert np.allclose(ratio, arc.arc[displacing] / arc.standard_nrt[displacing], rtol=2e-4)


# A row of the program's header lines of the columns: "    " 1 col: ...",".
_CXX_LINE = re.compile(r'^\s*"( \d col: [^"]*)",$', re.MULTILINE)
# The program's header lines of the counts: the rows of arc_count_lines.
_CXX_COUNTS = re.compile(r"arc_count_lines\[\] = \{\n((?:\s*\"[^\n]*\",\n)+)\};")


def test_header_lines_are_the_programs() -> None:
    source = (REPO / "src" / "results" / "arc_file.h").read_text(encoding="utf-8")
    assert _CXX_LINE.findall(source) == [c.header for c in ARC_COLUMNS]
    counts = _CXX_COUNTS.search(source)
    assert counts is not None
    assert re.findall(r'"([^"]*)"', counts.group(1)) == list(read_arc_table(FE_ARC).header[2:4])


@pytest.mark.parametrize(
    ("edit", "line", "reason"),
    [
        (lambda ls: ls[:0], 1, "empty file"),
        (lambda ls: [ls[0].replace("(8 lines", "(6 lines")] + ls[1:], 1, "line 1"),
        (lambda ls: ls[:1] + [ls[1].replace("b=", "B=")] + ls[2:], 2, "line 2"),
        (lambda ls: ls[:2] + [ls[2].replace("0.8*", "0.8 *")] + ls[3:], 3, "header line 3"),
        (lambda ls: ls[:4] + [" 1 col: energies"] + ls[5:], 5, "header line 5"),
        (lambda ls: ls[:7], 8, "ends inside its header"),
        (lambda ls: ls[:20] + [ls[20][:48]], 21, "five fields"),
        (lambda ls: ls[:20] + [ls[21], ls[20]] + ls[22:], 21, "grid energy"),
        (
            lambda ls: ls[:20] + [ls[20] + " " * 200],
            21,
            "not an arc-dpa table: the line is too long",
        ),
        (lambda ls: ls[:20] + [ls[20].replace(" ", "\u00b5", 1)], 21, "not an arc-dpa table"),
    ],
    ids=[
        "empty",
        "line 1",
        "line 2",
        "counts",
        "columns",
        "short header",
        "short line",
        "shuffled",
        "long line",
        "not ASCII",
    ],
)
def test_bad_tables_name_file_and_line(write_file, edit, line: int, reason: str) -> None:
    lines = FE_ARC.read_text(encoding="ascii").split("\n")[:-1]
    path = write_file("bad.arc", "".join(f"{x}\n" for x in edit(lines)))
    with pytest.raises(FormatError) as caught:
        read_arc_table(path)
    assert caught.value.line == line
    assert reason in str(caught.value)


def test_a_result_table_is_no_arc_table() -> None:
    with pytest.raises(FormatError, match="not an arc-dpa table"):
        read_arc_table(FE_RESULT)


def test_a_table_of_the_earlier_layout_is_refused(write_file) -> None:
    # Seven header lines and four columns: the pair, the parameters, the efficiency, the columns.
    lines = FE_ARC.read_text(encoding="ascii").split("\n")[:-1]
    earlier = [lines[0].replace("(8 lines", "(6 lines"), lines[1]]
    earlier.append(" xi = (1-c)/(2Ed/0.8)**b * Tdam**b + c  for Tdam >= 2Ed/0.8, else 1")
    earlier += lines[4:6] + [
        " 3 col: N0 * ( Int[Ed to Tmax] nu(T)xi(T)sig(T)dt )  (units: 1/cm)",
        " 4 col: col 3 / col 2  (0 where col 2 is 0)",
    ]
    earlier += [line[:24] + line[36:] for line in lines[9:]]
    with pytest.raises(FormatError, match=r"bad\.arc:1: not an arc-dpa table"):
        read_arc_table(write_file("bad.arc", "".join(f"{x}\n" for x in earlier)))


def test_plot_draws_arc_beside_nrt(tmp_path: Path) -> None:
    arc = read_arc_table(FE_ARC)
    fig = plot_arc_tables([arc, arc], title="Fe")
    rates, ratios = fig.axes
    assert rates.get_yscale() == "log"
    curves = {line.get_gid(): line for ax in fig.axes for line in ax.get_lines()}
    assert set(curves) == {f"curve-{c}-{k}" for c in ("nrt", "arc", "ratio") for k in (0, 1)}
    shown = arc.standard_nrt > 0
    assert np.array_equal(curves["curve-nrt-0"].get_ydata()[shown], arc.standard_nrt[shown])
    assert np.isnan(curves["curve-ratio-0"].get_ydata()[~shown]).all()
    assert curves["curve-arc-0"].get_color() == curves["curve-nrt-0"].get_color()
    with pytest.raises(ValueError):
        plot_arc_tables([])
