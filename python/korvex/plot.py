"""Log-log figures of result tables."""

from __future__ import annotations

import math
import os
from collections import Counter
from collections.abc import Iterable, Mapping, Sequence
from pathlib import Path
from typing import NamedTuple, Union

import matplotlib
import numpy as np
from matplotlib.axes import Axes
from matplotlib.colors import LinearSegmentedColormap, to_rgba
from matplotlib.figure import Figure
from matplotlib.legend import Legend

from .arc import ArcTable
from .folder import FolderTables, TaskFolder, find_tables
from .table import COLUMNS, Column, Table

__all__ = [
    "DEFAULT_COLUMNS",
    "FORMATS",
    "Panels",
    "add_legend",
    "curve_styles",
    "gather_tables",
    "new_panels",
    "plot_arc_tables",
    "plot_tables",
    "save_figure",
    "set_log_y_range",
    "value_span",
]

#: The columns drawn when none are chosen.
DEFAULT_COLUMNS: tuple[str, ...] = ("sigma_d", "nrt", "sn_total")
#: File formats of a figure, by file suffix.
FORMATS: tuple[str, ...] = ("png", "svg", "pdf")

# Metadata that leaves the creation date out of a saved figure, by format.
_NO_DATE: dict[str, dict[str, None]] = {
    "png": {},
    "svg": {"Date": None},
    "pdf": {"CreationDate": None},
}
_BY_NAME = {c.name: c for c in COLUMNS}
_Y_COLUMNS = tuple(c.name for c in COLUMNS[1:])


# ---- The rules every figure of the package follows -------------------------------------------
#
# A figure of many curves stays readable: every curve of it has a colour of its own (and, past the
# first ten, a line style that tells it from its neighbours in the palette), the legend of more
# than a few curves stands in a column beside the panels instead of over the curves, and a log y
# axis spans the curves' values from twice their threshold energy on, so the fall to zero at the
# displacement threshold is drawn leaving the bottom of the panel instead of stretching the axis
# over many decades. plot_tables and plot_arc_tables use these functions; so can any other figure.

#: Up to this many curves the legend stands inside the panel; with more, beside the panels.
LEGEND_INSIDE_MAX = 6
#: The line styles of the curves, one per run of ten colours.
LINE_STYLES: tuple[str, ...] = ("-", "--", "-.", ":")
#: A curve that begins with zeros (a threshold within the table) sets the y range with its values
#: from this multiple of its first energy above zero on: at twice the threshold energy the
#: displacement integrals hold a fair part of their size, just above it they are arbitrarily small.
THRESHOLD_FACTOR = 2.0

# Of the height of a panel's legend: points per row of the legend's small text.
_LEGEND_ROW_POINTS = 13.0
# Of the width of a legend column: inches for the line sample and the padding, and per character.
_LEGEND_PAD_INCHES = 0.75
_LEGEND_CHAR_INCHES = 0.075


def _palette(count: int) -> list[tuple[float, float, float, float]]:
    """``count`` colours, no two alike: the qualitative palettes of matplotlib first (the dark
    colours of tab10, then their light partners and Dark2), then evenly spaced ones of turbo."""
    maps = matplotlib.colormaps
    base: list[tuple[float, float, float, float]] = []
    palettes = (("tab10", slice(None)), ("tab20", slice(1, None, 2)), ("Dark2", slice(None)))
    for name, take in palettes:
        for colour in maps[name].colors[take]:
            rgba = to_rgba(colour)
            if rgba not in base:
                base.append(rgba)
    if count <= len(base):
        return base[:count]
    # Interpolated anew for their number, so that no two are alike however many.
    extra = count - len(base)
    turbo = LinearSegmentedColormap.from_list("turbo", maps["turbo"].colors, N=max(extra, 2))
    return base + [tuple(float(v) for v in turbo(k)) for k in range(extra)]


def curve_styles(count: int) -> list[dict[str, object]]:
    """The colour and line style of each of ``count`` curves of one figure, as keyword arguments
    of ``Axes.plot``: no two curves share a colour, and every run of ten has a line style of its
    own (solid, dashed, dash-dotted, dotted, then solid again)."""
    return [
        {"color": colour, "linestyle": LINE_STYLES[(k // 10) % len(LINE_STYLES)]}
        for k, colour in enumerate(_palette(count))
    ]


class Panels(NamedTuple):
    """A figure of panels stacked over a shared energy axis, and the room for their legend."""

    figure: Figure
    #: The panels, top to bottom.
    axes: list[Axes]
    #: The column beside the panels that holds the legend of many curves; None for few curves.
    legend_room: Axes | None
    #: Columns of the legend.
    legend_columns: int


def new_panels(
    panels: int, labels: Sequence[str], panel_height: float = 3.0, width: float = 7.0
) -> Panels:
    """Make a figure of ``panels`` panels (x shared) for curves labelled ``labels``.

    With more than :data:`LEGEND_INSIDE_MAX` curves the figure is wider by a column for the
    legend, with as many columns of entries as the height needs (the panels keep their size).
    """
    height = 1.0 + panel_height * panels
    fig = Figure(figsize=(width, height), layout="constrained")
    if len(labels) <= LEGEND_INSIDE_MAX:
        axes = fig.subplots(panels, 1, sharex=True, squeeze=False)[:, 0]
        return Panels(fig, list(axes), None, 1)
    rows = max(1, int((height - 0.5) * 72 / _LEGEND_ROW_POINTS))
    columns = math.ceil(len(labels) / rows)
    longest = max(len(label) for label in labels)
    room = columns * (_LEGEND_PAD_INCHES + _LEGEND_CHAR_INCHES * longest)
    fig.set_size_inches(width + room, height)
    grid = fig.add_gridspec(panels, 2, width_ratios=(width, room))
    first = fig.add_subplot(grid[0, 0])
    axes = [first] + [fig.add_subplot(grid[k, 0], sharex=first) for k in range(1, panels)]
    for ax in axes[:-1]:
        ax.tick_params(labelbottom=False)
    legend_room = fig.add_subplot(grid[:, 1])
    legend_room.axis("off")
    return Panels(fig, axes, legend_room, columns)


def add_legend(panels: Panels, source: Axes) -> Legend:
    """The legend of the curves of ``source``: inside it for a few curves, else in the column
    beside the panels."""
    if panels.legend_room is None:
        return source.legend(fontsize="small")
    handles, labels = source.get_legend_handles_labels()
    return panels.legend_room.legend(
        handles,
        labels,
        loc="upper left",
        ncol=panels.legend_columns,
        fontsize="small",
        borderaxespad=0.0,
        frameon=False,
    )


def value_span(x: np.ndarray, y: np.ndarray) -> tuple[float, float] | None:
    """The values of one curve that set a log y range: (lowest, highest), or None without a value
    above 0.

    The highest is that of every value above 0. When the curve begins with values that are not
    above 0 (zeros below a threshold), the lowest is that of the values from
    :data:`THRESHOLD_FACTOR` times the first energy with a value above 0 on (all of them when the
    curve ends before), else that of every value above 0.
    """
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    shown = np.isfinite(y) & (y > 0) & (x > 0)
    if not shown.any():
        return None
    counted = shown
    first = int(np.argmax(shown))
    if first > 0:
        beyond = shown & (x >= THRESHOLD_FACTOR * x[first])
        if beyond.any():
            counted = beyond
    return float(y[counted].min()), float(y[shown].max())


def set_log_y_range(ax: Axes, spans: Iterable[tuple[float, float] | None]) -> None:
    """Set a log y axis to the spans of its curves (see :func:`value_span`), with a margin of a
    twentieth of the decades each way; the axis is left to matplotlib without any span."""
    known = [s for s in spans if s is not None]
    if not known:
        return
    low = min(s[0] for s in known)
    high = max(s[1] for s in known)
    margin = (high / low) ** 0.05 if high > low else 2.0
    ax.set_ylim(low / margin, high * margin)


def _column(name: str) -> Column:
    if name not in _Y_COLUMNS:
        raise ValueError(f"no column {name!r} to plot; choose from {', '.join(_Y_COLUMNS)}")
    return _BY_NAME[name]


def _log_axes(ax: Axes, any_positive: bool) -> None:
    """Log-log axes for curves with a value above 0; without any, a note in the empty panel."""
    if any_positive:
        ax.set_xscale("log")
        ax.set_yscale("log")
    else:
        ax.text(0.5, 0.5, "no positive values", transform=ax.transAxes, ha="center")


def curve_labels(tables: Sequence[Table | ArcTable]) -> list[str]:
    """Labels of the curves, e.g. ``"He-4 in C-12"``; a label that several tables share is
    followed by the file name."""
    counts = Counter(t.label for t in tables)
    return [t.label if counts[t.label] == 1 else f"{t.label} ({t.name})" for t in tables]


#: What :func:`plot_tables` draws: a folder (a :class:`~korvex.TaskFolder` from
#: :func:`~korvex.read_task` or :func:`~korvex.run`, a :class:`~korvex.FolderTables` from
#: :func:`~korvex.find_tables`, or the path of a folder), tables by name (``folder.tables``), or
#: a sequence of tables.
Tables = Union[
    TaskFolder, FolderTables, str, os.PathLike, Mapping[str, Table], Sequence[Table], Table
]


def gather_tables(what: Tables, kind: type = Table) -> tuple[list, str]:
    """The tables of a folder, a mapping or a sequence, and the folder's task title ("" when
    none is known)."""
    title = ""
    if isinstance(what, (str, os.PathLike)):
        what = find_tables(what)
    if isinstance(what, TaskFolder):
        title, items = what.title, list(what.tables.values())
    elif isinstance(what, FolderTables):
        title, items = what.title, list(what.tables)
    elif isinstance(what, kind):
        items = [what]
    elif isinstance(what, Mapping):
        items = list(what.values())
    elif isinstance(what, Iterable):
        items = list(what)
    else:
        raise TypeError(f"no tables in {what!r}: give a folder, tables by name or a sequence")
    for item in items:
        if not isinstance(item, kind):
            raise TypeError(
                f"{item!r} is no {kind.__name__}: give a folder, tables by name or a sequence "
                "of tables"
            )
    if not items:
        raise ValueError("no tables to plot")
    return items, title


def plot_tables(
    tables: Tables,
    columns: Sequence[str] = DEFAULT_COLUMNS,
    title: str | None = None,
) -> Figure:
    """Draw the chosen columns of the tables against energy on log-log axes.

    One panel per column, one curve per table in each panel, labelled with the pair (in an
    SVG file each curve is the group ``curve-<column>-<k>``, k the table's index). Values
    that are zero or negative (and NaN) are left out, since a log axis cannot show them; a
    curve with no positive value stays empty but keeps its place in the legend. Every curve has a
    colour of its own; the legend of more than a few curves stands beside the panels; the y range
    is that of the values from twice a curve's threshold energy on (:func:`value_span`).

    The figure is made without pyplot, so it needs no display and leaves pyplot's figures and
    backend alone.

    Args:
        tables: a folder (read with :func:`~korvex.find_tables` when given as a path), tables by
            name, or a sequence of tables.
        columns: the columns to draw, one panel each.
        title: the figure's title; ``None`` takes the task title of a folder.

    Returns:
        The figure (save it with :func:`save_figure` or ``Figure.savefig``).
    """
    items, folder_title = gather_tables(tables)
    chosen = [_column(name) for name in columns]
    if not chosen:
        raise ValueError("no columns to plot")
    labels = curve_labels(items)
    panels = new_panels(len(chosen), labels)
    styles = curve_styles(len(items))
    for ax, col in zip(panels.axes, chosen):
        any_positive = False
        spans = []
        for k, (table, label) in enumerate(zip(items, labels)):
            y = table.column(col.name)
            shown = (y > 0) & (table.energy > 0)
            any_positive |= bool(shown.any())
            spans.append(value_span(table.energy, y))
            x = np.where(shown, table.energy, np.nan)
            # The id names the curve in an SVG file: curve-<column>-<index of the table>.
            ax.plot(
                x,
                np.where(shown, y, np.nan),
                label=label,
                gid=f"curve-{col.name}-{k}",
                **styles[k],
            )
        _log_axes(ax, any_positive)
        set_log_y_range(ax, spans)
        ax.set_ylabel(f"{col.label} [{col.unit}]")
        ax.grid(True, which="major", alpha=0.3)
    panels.axes[-1].set_xlabel(f"{COLUMNS[0].label} [{COLUMNS[0].unit}]")
    add_legend(panels, panels.axes[0])
    shown_title = folder_title if title is None else title
    if shown_title:
        panels.figure.suptitle(shown_title)
    return panels.figure


def plot_arc_tables(
    tables: Mapping[str, ArcTable] | Sequence[ArcTable] | ArcTable, title: str = ""
) -> Figure:
    """Draw arc-dpa beside NRT: the two rates of each table against energy, and their ratio.

    The upper panel holds, per table, the standard NRT rate (dashed) and the arc-dpa rate
    (solid, same colour) on log-log axes, leaving out values that are not positive; the lower one
    the ratio arc-dpa / standard NRT on a linear axis, where the standard NRT rate is positive.
    In an SVG file the curves are the groups ``curve-nrt-<k>``, ``curve-arc-<k>`` and
    ``curve-ratio-<k>``. Every table has a colour of its own, the legend of more than a few
    tables stands beside the panels, and the rates' y range is that of their values from twice
    the threshold energy on.

    Returns:
        The figure (save it with :func:`save_figure` or ``Figure.savefig``).
    """
    items, _ = gather_tables(tables, ArcTable)
    labels = curve_labels(items)
    panels = new_panels(2, [f"{label} arc-dpa" for label in labels for _ in (0, 1)], 3.0)
    rates, ratios = panels.axes
    colours = [style["color"] for style in curve_styles(len(items))]
    any_positive = False
    spans = []
    for k, (table, label, colour) in enumerate(zip(items, labels, colours)):
        positive = (table.standard_nrt > 0) & (table.energy > 0)
        any_positive |= bool(positive.any())
        spans += [
            value_span(table.energy, table.standard_nrt),
            value_span(table.energy, table.arc),
        ]
        x = np.where(positive, table.energy, np.nan)
        rates.plot(
            x,
            np.where(positive, table.standard_nrt, np.nan),
            "--",
            color=colour,
            label=f"{label} NRT standard",
            gid=f"curve-nrt-{k}",
        )
        shown = positive & (table.arc > 0)
        rates.plot(
            np.where(shown, table.energy, np.nan),
            np.where(shown, table.arc, np.nan),
            "-",
            color=colour,
            label=f"{label} arc-dpa",
            gid=f"curve-arc-{k}",
        )
        ratios.plot(
            x,
            np.where(positive, table.ratio, np.nan),
            color=colour,
            label=label,
            gid=f"curve-ratio-{k}",
        )
    _log_axes(rates, any_positive)
    set_log_y_range(rates, spans)
    rates.set_ylabel("displacements [1/cm]")
    ratios.set_ylabel("arc-dpa / NRT standard")
    ratios.set_xlabel(f"{COLUMNS[0].label} [{COLUMNS[0].unit}]")
    for ax in (rates, ratios):
        ax.grid(True, which="major", alpha=0.3)
    add_legend(panels, rates)
    if title:
        panels.figure.suptitle(title)
    return panels.figure


def save_figure(fig: Figure, path: str | os.PathLike[str]) -> Path:
    """Save a figure in the format its file suffix names (png, svg or pdf).

    The files carry no creation date, so the same tables give the same file.
    """
    path = Path(path)
    fmt = path.suffix.lower().lstrip(".")
    if fmt not in FORMATS:
        raise ValueError(
            f"{path}: unknown figure format {path.suffix!r}; use one of "
            + ", ".join(f".{f}" for f in FORMATS)
        )
    metadata = _NO_DATE[fmt]
    with matplotlib.rc_context({"svg.hashsalt": "korvex"}):
        fig.savefig(path, format=fmt, metadata=metadata, dpi=120)
    return path
