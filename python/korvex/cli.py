"""The command line: ``korvex-tables plot``, ``korvex-tables csv`` and ``korvex-tables profile``."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence
from pathlib import Path

import matplotlib

from .depth import profile
from .export import write_csvs
from .folder import FolderTables, find_tables
from .plot import DEFAULT_COLUMNS, FORMATS, plot_tables, save_figure
from .program import RunError
from .table import COLUMNS, Table

__all__ = ["main"]

PROG = "korvex-tables"
DEFAULT_FIGURE = "korvex-plot.png"


class CommandError(Exception):
    """A fault of the command's arguments or of the folder, reported in one line."""


def _add_folder_argument(command: argparse.ArgumentParser) -> None:
    """The optional task folder of a command."""
    command.add_argument(
        "folder",
        nargs="?",
        default=".",
        type=Path,
        metavar="FOLDER",
        help="task folder (default: the working folder)",
    )


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Plot and export the result tables of a KORVEX task folder.",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    plot = commands.add_parser(
        "plot",
        help="log-log figure of table columns against energy",
        description="Draw the chosen columns against energy on log-log axes, one panel per "
        "column and one curve per pair. Files that are not result tables are passed over.",
    )
    _add_folder_argument(plot)
    plot.add_argument(
        "-o",
        "--output",
        type=Path,
        metavar="FILE",
        help=f"figure file; the suffix gives the format ({', '.join(FORMATS)}); "
        f"default: FOLDER/{DEFAULT_FIGURE}",
    )
    plot.add_argument(
        "--column",
        nargs="+",
        dest="columns",
        metavar="NAME",
        choices=[c.name for c in COLUMNS[1:]],
        help=f"columns to draw (default: {' '.join(DEFAULT_COLUMNS)}); "
        f"choices: {', '.join(c.name for c in COLUMNS[1:])}",
    )
    plot.add_argument(
        "--pairs",
        nargs="+",
        metavar="NAME",
        help="draw only these tables, by result name (he_c.dat) or stem (he_c)",
    )

    csv = commands.add_parser(
        "csv",
        help="one CSV file per table",
        description="Write every result table of the folder as <name>.csv, with a header "
        "row of column names and units.",
    )
    _add_folder_argument(csv)
    csv.add_argument(
        "-o",
        "--output",
        type=Path,
        metavar="DIR",
        help="folder for the CSV files (default: FOLDER)",
    )
    profile = commands.add_parser(
        "profile",
        help="dpa against depth for a beam of the primary ion",
        description="The dpa of the material against depth for a beam of the task's primary "
        "ion entering at ENERGY with FLUENCE, and the ion's range. The electronic stopping comes "
        "from --stopping, else under the SRIM option from the table the input names for the "
        "primary, else from the built-in model.",
    )
    _add_folder_argument(profile)
    profile.add_argument(
        "--energy",
        type=float,
        required=True,
        metavar="MeV",
        help="the ion's energy entering the material, MeV",
    )
    profile.add_argument(
        "--fluence", type=float, required=True, metavar="IONS_PER_CM2", help="ions per cm2"
    )
    profile.add_argument(
        "--stopping", type=Path, metavar="FILE", help="a stopping table for the electronic stopping"
    )
    profile.add_argument("--csv", type=Path, metavar="FILE", help="write the profile as CSV")
    profile.add_argument(
        "--plot",
        type=Path,
        metavar="FILE",
        help=f"draw the profile; the suffix gives the format ({', '.join(FORMATS)})",
    )
    return parser


def _tables(folder: Path) -> FolderTables:
    try:
        found = find_tables(folder)
    except NotADirectoryError as e:
        raise CommandError(str(e)) from None
    if not found.tables:
        raise CommandError(f"{folder}: no result tables in this folder")
    return found


def _select(tables: list[Table], names: Sequence[str] | None) -> list[Table]:
    if not names:
        return tables
    chosen: list[Table] = []
    for name in names:
        match = [t for t in tables if name in (t.name, t.path.stem)]
        if not match:
            known = ", ".join(t.name for t in tables)
            raise CommandError(f"no table {name!r} in the folder; the tables are {known}")
        chosen.extend(t for t in match if t not in chosen)
    return chosen


def _plot(args: argparse.Namespace) -> None:
    found = _tables(args.folder)
    tables = _select(found.tables, args.pairs)
    output = _figure_path(args.output if args.output is not None else args.folder / DEFAULT_FIGURE)
    fig = plot_tables(tables, args.columns or DEFAULT_COLUMNS, found.title)
    save_figure(fig, output)
    print(output)


def _csv(args: argparse.Namespace) -> None:
    found = _tables(args.folder)
    out = args.output if args.output is not None else args.folder
    for path in write_csvs(found.tables, out):
        print(path)


def _figure_path(path: Path) -> Path:
    if path.suffix.lower().lstrip(".") not in FORMATS:
        raise CommandError(
            f"{path}: the suffix names no figure format; use one of "
            + ", ".join(f".{f}" for f in FORMATS)
        )
    return path


def _profile(args: argparse.Namespace) -> None:
    plot_path = _figure_path(args.plot) if args.plot is not None else None
    try:
        result = profile(args.folder, args.energy, args.fluence, args.stopping)
    except (ValueError, RunError) as e:
        raise CommandError(str(e)) from None
    print(f"range {result.range:.6g} um (path length; S_e from {result.electronic_source})")
    if result.projected_range is not None:
        print(
            f"projected range of the stopping table at {result.energy0:g} MeV: "
            f"{result.projected_range:.6g} um"
        )
    print(f"highest dpa {result.dpa.max():.6g} at {result.depth[result.dpa.argmax()]:.6g} um")
    if args.csv is not None:
        print(result.write_csv(args.csv))
    if plot_path is not None:
        print(save_figure(result.plot(), plot_path))


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; return the exit status (0 done, 1 a fault, 2 bad arguments)."""
    args = _parser().parse_args(argv)
    # Figures go to files only: no display is needed.
    matplotlib.use("Agg")
    try:
        if args.command == "plot":
            _plot(args)
        elif args.command == "profile":
            _profile(args)
        else:
            _csv(args)
    except (CommandError, OSError) as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    return 0
