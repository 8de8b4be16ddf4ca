"""KORVEX from Python: build a task, run it, read, plot and export its tables, get dpa.

>>> import korvex
>>> t = korvex.read_table("he_c.dat")                    # doctest: +SKIP
>>> t.label, t.energy[-1], t.sigma_d[-1]                 # doctest: +SKIP
('He-4 in C-12', 1.0, 70954.0)
"""

from .arc import ARC_COLUMNS, ArcTable, read_arc_table
from .check import CheckComponent, CheckFile, read_check
from .depth import Profile, profile
from .electronic import electronic_stopping
from .export import write_csv, write_csvs
from .fields import FormatError, OverflowFieldWarning
from .folder import (
    CutTableWarning,
    FolderTables,
    MaterialDpa,
    MaterialDpaArray,
    Pair,
    TaskFolder,
    find_tables,
    read_task,
)
from .program import ProgramNotFoundError, RunError, find_program
from .report import CheckReport, TaskReport, check_json
from .runner import run
from .stopping import StoppingTable, StoppingTableError, read_stopping_table
from .table import COLUMNS, Column, LnsParameters, OutsideGridError, Table, read_table
from .task import Component, Task, TaskError, TaskWarning

__all__ = [
    "ARC_COLUMNS",
    "ArcTable",
    "COLUMNS",
    "CheckComponent",
    "CheckFile",
    "CheckReport",
    "Column",
    "Component",
    "CutTableWarning",
    "FolderTables",
    "FormatError",
    "LnsParameters",
    "MaterialDpa",
    "MaterialDpaArray",
    "OutsideGridError",
    "OverflowFieldWarning",
    "Pair",
    "Profile",
    "ProgramNotFoundError",
    "RunError",
    "StoppingTable",
    "StoppingTableError",
    "Table",
    "Task",
    "TaskError",
    "TaskFolder",
    "TaskReport",
    "TaskWarning",
    "check_json",
    "electronic_stopping",
    "find_program",
    "find_tables",
    "plot_arc_tables",
    "plot_tables",
    "profile",
    "read_arc_table",
    "read_check",
    "read_stopping_table",
    "read_table",
    "read_task",
    "run",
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
