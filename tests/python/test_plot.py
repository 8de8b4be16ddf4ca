"""Figures of many curves, rendered with Agg and judged by where their pixels fall: the legend
beside the panels, a colour of its own for every curve, the y range from above the threshold."""

from __future__ import annotations

import shutil
from pathlib import Path

import numpy as np
import pytest
from conftest import REPO, SIC_SRIM
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.colors import to_rgba
from matplotlib.figure import Figure
from matplotlib.transforms import Bbox

from korvex import find_tables, plot_arc_tables, plot_tables, read_arc_table, read_task
from korvex.plot import (
    LEGEND_INSIDE_MAX,
    THRESHOLD_FACTOR,
    curve_styles,
    gather_tables,
    value_span,
)
from korvex.program import start_program

# Fe in the 21 elements Li to V up to 1 keV: 462 cheap pairs, each across its threshold.
TASK_21 = REPO / "bench" / "tasks" / "fe_in_21_elements_0.001"
ARC = Path(__file__).parent / "data" / "fe_fe.dat.arc"


@pytest.fixture(scope="module")
def folder_21(program, tmp_path_factory: pytest.TempPathFactory) -> Path:
    folder = tmp_path_factory.mktemp("t21")
    shutil.copy(TASK_21 / "input", folder / "input")
    status, _, err = start_program(folder, threads=4)
    assert status == 0, err
    return folder


def _render(fig: Figure) -> tuple[np.ndarray, object]:
    """The figure's pixels (rows from the top) and the renderer that drew them."""
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    return np.asarray(canvas.buffer_rgba()), canvas.get_renderer()


def _pixel_box(pixels: np.ndarray, box: Bbox) -> np.ndarray:
    """The pixels inside a box of display coordinates (origin at the bottom)."""
    height = pixels.shape[0]
    x0, x1 = int(np.floor(box.x0)), int(np.ceil(box.x1))
    y0, y1 = height - int(np.ceil(box.y1)), height - int(np.floor(box.y0))
    return pixels[max(y0, 0) : y1, max(x0, 0) : x1]


def _inked(pixels: np.ndarray) -> np.ndarray:
    """Where the pixels are not the white of the background."""
    return (pixels[..., :3] < 250).any(axis=-1)


def _assert_readable(fig: Figure, curves: int) -> list[str]:
    """The legend lies inside the picture and off every panel, and every curve of a panel has
    a colour of its own. Returns the legend's texts."""
    pixels, renderer = _render(fig)
    legend = next(leg for ax in fig.axes if (leg := ax.get_legend()) is not None)
    assert len(legend.get_texts()) == curves
    box = legend.get_window_extent(renderer)
    panels = [ax for ax in fig.axes if ax.axison]
    for ax in panels:
        assert not box.overlaps(ax.get_window_extent(renderer))
    height, width = pixels.shape[:2]
    assert 0 <= box.x0 and box.x1 <= width and 0 <= box.y0 and box.y1 <= height
    # Beside the panels' labels there is ink, all of it in the legend's box, and none at the
    # picture's right edge (nothing is cut off).
    assert not _inked(pixels[:, -2:]).any()
    beside = int(np.ceil(max(ax.get_tightbbox(renderer).x1 for ax in panels))) + 2
    rows, columns = np.nonzero(_inked(pixels[:, beside:]))
    assert len(columns) > 0.02 * box.width * box.height
    assert box.x0 - 1 <= beside + columns.min() and beside + columns.max() <= box.x1 + 1
    assert height - box.y1 - 1 <= rows.min() and rows.max() <= height - box.y0 + 1
    for ax in panels:
        lines = ax.get_lines()
        looks = {(to_rgba(line.get_color()), line.get_linestyle()) for line in lines}
        assert len(looks) == len(lines)
    return [text.get_text() for text in legend.get_texts()]


def test_twenty_one_curves_of_a_folder(folder_21: Path) -> None:
    task = read_task(folder_21)
    primary = [p.table for p in task.pairs if p.projectile == 0]
    labels = _assert_readable(plot_tables(primary), 21)
    assert labels[:2] == ["Fe-56 in Li-7", "Fe-56 in Be-9"] and "Fe-56 in Cl-35" in labels


def test_legend_of_a_few_curves_stays_in_the_panel() -> None:
    fig = plot_tables(find_tables(SIC_SRIM))
    assert len(fig.axes) == 3 and fig.axes[0].get_legend() is not None
    assert len(fig.axes[0].get_lines()) == 6 <= LEGEND_INSIDE_MAX


def test_y_range_is_that_of_the_values_above_the_threshold(folder_21: Path) -> None:
    # V-51 in V-51: at 4e-5 MeV, its threshold, the rates are 1e-7 of those one line higher.
    table = read_task(folder_21).tables["p21_21.dat"]
    first = int(np.argmax(table.nrt > 0))
    assert table.nrt[first] < 1e-6 * table.nrt[first + 1]
    fig = plot_tables([table], columns=["nrt", "sn_total"])
    nrt, sn_total = fig.axes
    low, high = nrt.get_ylim()
    above = table.energy >= THRESHOLD_FACTOR * table.energy[first]
    assert table.nrt[first] < low < table.nrt[above].min() and high > table.nrt.max()
    # The drop is drawn, leaving the bottom of the panel.
    assert nrt.get_lines()[0].get_ydata()[first] == table.nrt[first]
    # Without zeros every value counts.
    assert sn_total.get_ylim()[0] < table.sn_total.min()


def test_every_form_of_tables(folder_21: Path) -> None:
    task = read_task(folder_21)
    expected = [t.label for t in task.tables.values()][:30]
    subset = dict(list(task.tables.items())[:30])
    for given in (subset, list(subset.values())):
        fig = plot_tables(given, columns=["nrt"])
        assert [line.get_label() for line in fig.axes[0].get_lines()] == expected
    for given in (task, str(folder_21), folder_21, find_tables(folder_21)):
        tables, title = gather_tables(given)
        assert [t.label for t in tables] == [t.label for t in task.tables.values()]
        assert title == task.title
    assert plot_tables(task, columns=["nrt"])._suptitle.get_text() == task.title
    with pytest.raises(TypeError, match="'p0_01.dat' is no Table"):
        plot_tables(["p0_01.dat"])
    with pytest.raises(ValueError, match="no tables"):
        plot_tables({})


def test_arc_figure_of_many_tables() -> None:
    arc = read_arc_table(ARC)
    fig = plot_arc_tables({f"t{k}": arc for k in range(8)})
    _assert_readable(fig, 16)
    # A table's two rates share its colour, and no two tables do.
    rates = fig.axes[0].get_lines()
    assert len({to_rgba(line.get_color()) for line in rates}) == 8


@pytest.mark.parametrize("count", [1, 10, 21, 60, 500])
def test_no_two_curves_look_alike(count: int) -> None:
    styles = curve_styles(count)
    colours = [to_rgba(s["color"]) for s in styles]
    assert len(set(colours)) == count
    assert {s["linestyle"] for s in styles[:10]} == {"-"}


@pytest.mark.parametrize(
    ("y", "span"),
    [
        ([0, 0, 1e-9, 5, 7, 6], (5, 7)),  # from twice the first energy above 0 on
        ([3, 1, 2, 4, 5, 6], (1, 6)),  # no threshold: every value
        ([0, 0, 0, 0, 1e-9, 2], (1e-9, 2)),  # ends before twice the threshold energy
        ([0, np.nan, -1, 0, 0, 0], None),
    ],
)
def test_value_span(y: list[float], span: tuple[float, float] | None) -> None:
    x = np.array([1.0, 1.5, 2.0, 4.0, 6.0, 8.0])
    assert value_span(x, np.array(y, dtype=float)) == span
