"""Log-log figures of result tables."""

from __future__ import annotations

import os
from collections import Counter
from collections.abc import Sequence
from pathlib import Path

import matplotlib
import numpy as np
from matplotlib.axes import Axes
from matplotlib.figure import Figure

from .arc import ArcTable
from .table import COLUMNS, Column, Table

__all__ = [
    "DEFAULT_COLUMNS",
    "FORMATS",
    "plot_arc_tables",
    "plot_tables",
    "save_figure",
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


def plot_tables(
    tables: Sequence[Table],
    columns: Sequence[str] = DEFAULT_COLUMNS,
    title: str = "",
) -> Figure:
    """Draw the chosen columns of the tables against energy on log-log axes.

    One panel per column, one curve per table in each panel, labelled with the pair (in an
    SVG file each curve is the group ``curve-<column>-<k>``, k the table's index). Values
    that are zero or negative (and NaN) are left out, since a log axis cannot show them; a
    curve with no positive value stays empty but keeps its place in the legend.

    The figure is made without pyplot, so it needs no display and leaves pyplot's figures and
    backend alone.

    Returns:
        The figure (save it with :func:`save_figure` or ``Figure.savefig``).
    """
    if not tables:
        raise ValueError("no tables to plot")
    chosen = [_column(name) for name in columns]
    if not chosen:
        raise ValueError("no columns to plot")
    labels = curve_labels(tables)
    fig = Figure(figsize=(7.0, 1.0 + 3.0 * len(chosen)), layout="constrained")
    axes = fig.subplots(len(chosen), 1, sharex=True, squeeze=False)[:, 0]
    for ax, col in zip(axes, chosen):
        any_positive = False
        for k, (table, label) in enumerate(zip(tables, labels)):
            y = table.column(col.name)
            shown = (y > 0) & (table.energy > 0)
            any_positive |= bool(shown.any())
            x = np.where(shown, table.energy, np.nan)
            # The id names the curve in an SVG file: curve-<column>-<index of the table>.
            ax.plot(x, np.where(shown, y, np.nan), label=label, gid=f"curve-{col.name}-{k}")
        _log_axes(ax, any_positive)
        ax.set_ylabel(f"{col.label} [{col.unit}]")
        ax.grid(True, which="major", alpha=0.3)
    axes[-1].set_xlabel(f"{COLUMNS[0].label} [{COLUMNS[0].unit}]")
    axes[0].legend(fontsize="small")
    if title:
        fig.suptitle(title)
    return fig


def plot_arc_tables(tables: Sequence[ArcTable], title: str = "") -> Figure:
    """Draw arc-dpa beside NRT: the two rates of each table against energy, and their ratio.

    The upper panel holds, per table, the standard NRT rate (dashed) and the arc-dpa rate
    (solid, same colour) on log-log axes, leaving out values that are not positive; the lower one
    the ratio arc-dpa / standard NRT on a linear axis, where the standard NRT rate is positive.
    In an SVG file the curves are the groups ``curve-nrt-<k>``, ``curve-arc-<k>`` and
    ``curve-ratio-<k>``.

    Returns:
        The figure (save it with :func:`save_figure` or ``Figure.savefig``).
    """
    if not tables:
        raise ValueError("no tables to plot")
    labels = curve_labels(tables)
    fig = Figure(figsize=(7.0, 7.0), layout="constrained")
    rates, ratios = fig.subplots(2, 1, sharex=True)
    any_positive = False
    for k, (table, label) in enumerate(zip(tables, labels)):
        positive = (table.standard_nrt > 0) & (table.energy > 0)
        any_positive |= bool(positive.any())
        x = np.where(positive, table.energy, np.nan)
        (nrt_line,) = rates.plot(
            x,
            np.where(positive, table.standard_nrt, np.nan),
            "--",
            label=f"{label} NRT standard",
            gid=f"curve-nrt-{k}",
        )
        shown = positive & (table.arc > 0)
        rates.plot(
            np.where(shown, table.energy, np.nan),
            np.where(shown, table.arc, np.nan),
            "-",
            color=nrt_line.get_color(),
            label=f"{label} arc-dpa",
            gid=f"curve-arc-{k}",
        )
        ratios.plot(
            x,
            np.where(positive, table.ratio, np.nan),
            color=nrt_line.get_color(),
            label=label,
            gid=f"curve-ratio-{k}",
        )
    _log_axes(rates, any_positive)
    rates.set_ylabel("displacements [1/cm]")
    ratios.set_ylabel("arc-dpa / NRT standard")
    ratios.set_xlabel(f"{COLUMNS[0].label} [{COLUMNS[0].unit}]")
    for ax in (rates, ratios):
        ax.grid(True, which="major", alpha=0.3)
    rates.legend(fontsize="small")
    if title:
        fig.suptitle(title)
    return fig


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
