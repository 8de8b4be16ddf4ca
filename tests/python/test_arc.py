"""Reading arc-dpa tables and drawing them beside NRT."""

from __future__ import annotations

import re
from pathlib import Path

import numpy as np
import pytest
from conftest import REPO

from korvex import ARC_COLUMNS, FormatError, plot_arc_tables, read_arc_table, read_table

DATA = Path(__file__).resolve().parent / "data"
# Fe in Fe up to 2 keV, LNS form, written by korvex --arc-dpa (the task is fe_fe.input).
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
    assert arc.data.shape == (len(result), 4)
    assert arc.energy.tobytes() == result.energy.tobytes()
    assert arc.nrt.tobytes() == result.nrt.tobytes()
    assert arc.header == tuple(FE_ARC.read_text(encoding="ascii").split("\n")[:7])
    for name in ("energy", "nrt", "arc", "ratio"):
        assert arc.column(name).tobytes() == getattr(arc, name).tobytes()
    with pytest.raises(KeyError):
        arc.column("sn_total")


def test_ratio_between_c_and_one_and_zero_without_displacements() -> None:
    arc = read_arc_table(FE_ARC)
    displacing = arc.nrt > 0
    assert displacing.any() and not displacing.all()
    assert np.all(arc.ratio[~displacing] == 0) and np.all(arc.arc[~displacing] == 0)
    ratio = arc.ratio[displacing]
    assert np.all(ratio <= 1) and np.all(ratio >= arc.c)
    assert ratio[0] == 1 and ratio[-1] < 0.7
    # The ratio agrees with the rates, each rounded to 5 digits.
    assert np.allclose(ratio, arc.arc[displacing] / arc.nrt[displacing], rtol=2e-4)


# A row of the program's header lines of the columns: "    " 1 col: ...",".
_CXX_LINE = re.compile(r'^\s*"( \d col: [^"]*)",$', re.MULTILINE)


def test_columns_are_the_programs() -> None:
    source = (REPO / "src" / "results" / "arc_file.h").read_text(encoding="utf-8")
    assert _CXX_LINE.findall(source) == [c.header for c in ARC_COLUMNS]


@pytest.mark.parametrize(
    ("edit", "line", "reason"),
    [
        (lambda ls: ls[:0], 1, "empty file"),
        (lambda ls: [ls[0].replace("(6 lines", "(7 lines")] + ls[1:], 1, "line 1"),
        (lambda ls: ls[:1] + [ls[1].replace("b=", "B=")] + ls[2:], 2, "line 2"),
        (lambda ls: ls[:3] + [" 1 col: energies"] + ls[4:], 4, "header line 4"),
        (lambda ls: ls[:5], 6, "ends inside its header"),
        (lambda ls: ls[:20] + [ls[20][:36]], 21, "four fields"),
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


def test_plot_draws_arc_beside_nrt(tmp_path: Path) -> None:
    arc = read_arc_table(FE_ARC)
    fig = plot_arc_tables([arc, arc], title="Fe")
    rates, ratios = fig.axes
    assert rates.get_yscale() == "log"
    curves = {line.get_gid(): line for ax in fig.axes for line in ax.get_lines()}
    assert set(curves) == {f"curve-{c}-{k}" for c in ("nrt", "arc", "ratio") for k in (0, 1)}
    shown = arc.nrt > 0
    assert np.array_equal(curves["curve-nrt-0"].get_ydata()[shown], arc.nrt[shown])
    assert np.isnan(curves["curve-ratio-0"].get_ydata()[~shown]).all()
    assert curves["curve-arc-0"].get_color() == curves["curve-nrt-0"].get_color()
    with pytest.raises(ValueError):
        plot_arc_tables([])
