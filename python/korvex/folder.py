"""Finding the result tables of a folder."""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass
from pathlib import Path

from .check import read_check
from .fields import FormatError
from .table import Table, read_table
from .task import CHECK_NAME, INPUT_NAME, read_task, table_pairs

__all__ = ["FolderTables", "find_tables"]


@dataclass
class FolderTables:
    """The tables of a folder and the title of its task.

    Attributes:
        folder: the folder.
        title: the task title (from the check file, else from the input; empty without both).
        tables: the tables, those of the task's pairs first in pair order, then any other
            tables of the folder by file name.
    """

    folder: Path
    title: str
    tables: list[Table]


def _fallback_title(folder: Path) -> str:
    """The title when the task cannot be read: the check file's, else the input's first line."""
    check = folder / CHECK_NAME
    if check.is_file():
        try:
            return read_check(check).title
        except FormatError:
            pass
    path = folder / INPUT_NAME
    if path.is_file():
        with open(path, "rb") as f:
            return f.readline(80).decode("utf-8", "replace").rstrip("\r\n ")
    return ""


def find_tables(folder: str | os.PathLike[str] = ".") -> FolderTables:
    """Collect the result tables of a folder.

    When the folder holds a readable task (``input``), its pairs give the order. The other
    files are tried as well, by name: those that are not result tables are passed over. A table
    that the task names but that cannot be read (a run cut short) is passed over with a warning.
    """
    folder = Path(folder)
    if not folder.is_dir():
        raise NotADirectoryError(f"{folder}: no such folder")
    title: str | None = None
    tables: list[Table] = []
    tried: set[Path] = set()
    if (folder / INPUT_NAME).is_file():
        try:
            task = read_task(folder, tables=False)
        except (FormatError, OSError) as e:
            warnings.warn(f"the task cannot be read ({e}); tables taken by file name", stacklevel=2)
        else:
            title = task.title
            for pair in table_pairs(task.pairs):
                path = folder / pair.name
                if not path.is_file():
                    continue
                tried.add(path.resolve())
                try:
                    tables.append(read_table(path))
                except FormatError as e:
                    warnings.warn(f"table passed over: {e}", stacklevel=2)
    for path in sorted(folder.iterdir()):
        if path.name in (INPUT_NAME, CHECK_NAME) or not path.is_file():
            continue
        if path.resolve() in tried:
            continue
        try:
            tables.append(read_table(path))
        except (FormatError, OSError):
            continue
    if title is None:
        title = _fallback_title(folder)
    return FolderTables(folder, title, tables)
