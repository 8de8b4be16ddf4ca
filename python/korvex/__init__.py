"""Reading, plotting and exporting the result tables of KORVEX.

>>> import korvex
>>> t = korvex.read_table("he_c.dat")                    # doctest: +SKIP
>>> t.label, t.energy[-1], t.sigma_d[-1]                 # doctest: +SKIP
('He-4 in C-12', 1.0, 70954.0)
"""

from .arc import ARC_COLUMNS, ArcTable, read_arc_table
from .check import CheckFile, Component, read_check
from .export import write_csv, write_csvs
from .fields import FormatError, OverflowFieldWarning
from .folder import FolderTables, find_tables
from .table import COLUMNS, Column, LnsParameters, Table, read_table
from .task import InputComponent, Pair, Task, TaskInput, read_input, read_task

__all__ = [
    "ARC_COLUMNS",
    "ArcTable",
    "COLUMNS",
    "CheckFile",
    "Column",
    "Component",
    "FolderTables",
    "FormatError",
    "InputComponent",
    "LnsParameters",
    "OverflowFieldWarning",
    "Pair",
    "Table",
    "Task",
    "TaskInput",
    "find_tables",
    "plot_arc_tables",
    "plot_tables",
    "read_arc_table",
    "read_check",
    "read_input",
    "read_table",
    "read_task",
    "save_figure",
    "write_csv",
    "write_csvs",
]

# The version of the program korvex too (the C++ build refuses another).
__version__ = "1.1.0"


def __getattr__(name: str) -> object:
    # The plot functions load matplotlib, which reading tables does not need.
    if name in ("plot_arc_tables", "plot_tables", "save_figure"):
        from . import plot

        return getattr(plot, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
