"""CSV files of result tables."""

from __future__ import annotations

import os
from collections import Counter
from collections.abc import Sequence
from pathlib import Path

from .table import COLUMNS, Table

__all__ = ["csv_header", "write_csv", "write_csvs"]


def csv_header() -> str:
    """The header row: column names with units, e.g. ``energy [MeV],nrt [1/cm],...``."""
    return ",".join(c.heading for c in COLUMNS)


def write_csv(table: Table, path: str | os.PathLike[str]) -> Path:
    """Write one table as CSV: the header row, then one row per energy.

    Every number is written in Python's shortest form that reads back to the same double
    (``1e-06``, ``123.66``); a NaN of a field of asterisks is written ``nan``.
    """
    path = Path(path)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(csv_header() + "\n")
        for row in table.data.tolist():
            f.write(",".join(repr(v) for v in row) + "\n")
    return path


def write_csvs(tables: Sequence[Table], folder: str | os.PathLike[str]) -> list[Path]:
    """Write every table as ``<stem>.csv`` into ``folder`` (created when missing).

    When two tables share a stem, or a table's own file would be overwritten, the whole file
    name is kept: ``he_c.dat`` becomes ``he_c.dat.csv``.
    """
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    stems = Counter(t.path.stem for t in tables)
    written: list[Path] = []
    for table in tables:
        target = folder / f"{table.path.stem}.csv"
        if stems[table.path.stem] > 1 or _same_file(target, table.path):
            target = folder / f"{table.path.name}.csv"
        written.append(write_csv(table, target))
    return written


def _same_file(a: Path, b: Path) -> bool:
    return a.resolve() == b.resolve()
