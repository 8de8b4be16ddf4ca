"""A task folder: the task as the program reads it, the check file and the result tables."""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Union

import numpy as np

from .arc import ArcTable, read_arc_table
from .check import CheckFile, read_check
from .fields import FormatError
from .program import RunError
from .report import CheckReport, TaskReport, check_json
from .table import Table, read_table
from .task import CHECK_NAME, INPUT_NAME

__all__ = [
    "CutTableWarning",
    "FolderTables",
    "MaterialDpa",
    "MaterialDpaArray",
    "Pair",
    "TaskFolder",
    "find_tables",
    "read_task",
    "table_pairs",
]


class CutTableWarning(UserWarning):
    """A table of a task folder that holds fewer lines than its task writes: a run cut short
    (run ``korvex --resume`` in the folder to complete it)."""


@dataclass
class Pair:
    """One projectile-target pair of a task, in the program's order.

    Attributes:
        projectile: 0 for the primary particle, j for component j set in motion.
        target: the target component, 1 to the number of components.
        name: the pair's result name as the input gives it.
        z1, a1: projectile atomic number and mass in u (defaults filled in by the program).
        z2, a2: target atomic number and mass in u.
        table: the pair's table when its file exists, else ``None``. When two pairs share a
            name, the file holds the later pair's table, and only that pair gets it.
    """

    projectile: int
    target: int
    name: str
    z1: float
    a1: float
    z2: float
    a2: float
    table: Table | None = None


class MaterialDpa(float):
    """The displacements per atom of the material at one energy (a float), with the share of
    every component.

    Attributes:
        by_component: the share of each target component by its number (1 to the number of
            components): its atom fraction times the dpa of its table; the shares add up to the
            material's dpa.
        projectile: the projectile (0 the primary particle, j component j).
    """

    by_component: dict[int, float]
    projectile: int

    def __new__(
        cls, shares: dict[int, float], projectile: int
    ) -> MaterialDpa:
        total = 0.0
        for share in shares.values():
            total += share
        value = super().__new__(cls, total)
        value.by_component = shares
        value.projectile = projectile
        return value


class MaterialDpaArray(np.ndarray):
    """The displacements per atom of the material at an array of energies (an array of their
    shape), with the share of every component.

    Attributes:
        by_component: the share of each target component by its number, an array each (see
            :class:`MaterialDpa`).
        projectile: the projectile (0 the primary particle, j component j).
    """

    by_component: dict[int, np.ndarray]
    projectile: int

    def __new__(
        cls, shares: dict[int, np.ndarray], projectile: int, shape: tuple[int, ...]
    ) -> MaterialDpaArray:
        total = np.zeros(shape)
        for share in shares.values():
            total = total + share
        value = total.view(cls)
        value.by_component = shares
        value.projectile = projectile
        return value

    def __array_finalize__(self, obj: object) -> None:
        # Views and results of arithmetic carry the shares of the array they come from.
        self.by_component = getattr(obj, "by_component", {})
        self.projectile = getattr(obj, "projectile", 0)


@dataclass
class TaskFolder:
    """A task folder as the program sees it.

    Attributes:
        folder: the folder.
        task: the task as the program's set-up completes it (from ``korvex --check --json``).
        report: the whole check: warnings, files the run could not write, the estimate.
        check: the check file of the last run, or ``None`` when there is none.
        pairs: every pair the program computes, in its order (a component equal to the primary
            particle is not taken as a projectile).
        tables: the tables that exist, by result name, in pair order (a name that several
            pairs share stands at its last pair, whose table the file holds).
        console: the console lines (standard output) of the run that made the folder, when
            :func:`~korvex.run` made it; else ``None``.
    """

    folder: Path
    task: TaskReport
    report: CheckReport
    check: CheckFile | None
    pairs: list[Pair]
    tables: dict[str, Table] = field(default_factory=dict)
    console: list[str] | None = None
    # The arc-dpa tables read for dpa(rate=...), by result name.
    _arc_tables: dict[str, ArcTable] = field(default_factory=dict, repr=False)

    @property
    def title(self) -> str:
        """The task title."""
        return self.task.title

    @property
    def n0(self) -> float:
        """The atomic density of the material, atoms per cm3 (the full double)."""
        return self.task.n0

    @property
    def result_names(self) -> list[str]:
        """The result name of every pair, in pair order."""
        return [p.name for p in self.pairs]

    def to_frame(self) -> Any:
        """The tables as one pandas data frame, long form, in pair order (see
        :func:`~korvex.frame.tables_frame`; needs pandas, Debian ``python3-pandas``)."""
        from .frame import tables_frame

        return tables_frame(self.tables.values())

    def dpa(
        self,
        energy: float | np.ndarray,
        fluence: float,
        projectile: int | None = None,
        rate: str = "nrt",
    ) -> Union[MaterialDpa, MaterialDpaArray]:
        """Displacements per atom of the material: a thin layer irradiated at one energy.

        ``dpa = sum over the components i of c_i * nrt_i(E) * fluence / n0``, with

        - ``nrt_i(E)``: column 2 of the table of the projectile in target component i at the
          energy E in MeV (log-log between lines, :meth:`Table.at`), in 1/cm;
        - ``c_i``: the atom fraction of component i, the full double of the program's set-up
          (the amounts normalised to 1; ``check.kvx`` shows them rounded);
        - ``fluence``: projectiles per cm2 through the layer;
        - ``n0``: the atomic density of the whole material (atoms per cm3, full double).

        Every table is n0 times the integral for collisions with its component as if every atom
        of the material were of that component, so one table alone is the dpa of a material
        struck everywhere as that component is; weighted by the atom fractions they give the
        material's dpa. (Adding the tables unweighted overstates a compound's dpa by about one
        over the fraction.) The layer is thin: the projectiles keep the energy E through it.

        Args:
            energy: the projectile energy in MeV, or an array of energies.
            fluence: projectiles per cm2.
            projectile: 0 (the default, ``None``) for the primary particle, j for component j set
                in motion (a recoil of that component as projectile).
            rate: the displacements per unit path: ``"nrt"`` (the default) the result tables'
                column 2; ``"standard_nrt"`` or ``"arc"`` the standard NRT or the arc-dpa rate of
                the arc-dpa tables beside them (``NAME.arc``, :func:`read_arc_table`).

        Returns:
            The material's dpa, a float (:class:`MaterialDpa`) for one energy or an array of the
            energies' shape (:class:`MaterialDpaArray`); its ``by_component`` holds the share of
            every target component by number, ``c_i * nrt_i(E) * fluence / n0``.

        Raises:
            ValueError: the projectile is no projectile of the task (also a component equal to
                the primary particle, which the program does not take as a projectile), or a
                table of it is not in the folder (not written, or replaced by the table of a
                later pair of the same name).
            FileNotFoundError: an arc-dpa rate is asked and an arc-dpa table is not there.
            OutsideGridError: the energy is outside the tables' energies.
        """
        p = 0 if projectile is None else projectile
        targets = {pair.target: pair for pair in self.pairs if pair.projectile == p}
        if not targets:
            skipped = p in self.task.skipped
            raise ValueError(
                f"{self.folder}: projectile {p!r} is no projectile of the task"
                + (" (the component is the primary particle: take projectile 0)" if skipped else "")
            )
        shares: dict[int, float | np.ndarray] = {}
        for number, component in enumerate(self.task.components, start=1):
            pair = targets[number]
            if pair.table is None:
                raise ValueError(
                    f"{self.folder}: the table {pair.name} of projectile {p} in component "
                    f"{number} is not in the folder (not written, or holding a later pair of "
                    "the same name)"
                )
            table = pair.table if rate == "nrt" else self._arc_table(pair)
            shares[number] = component.fraction * table.dpa(energy, fluence, self.n0, rate)
        if np.ndim(energy) == 0:
            return MaterialDpa({k: float(v) for k, v in shares.items()}, p)
        return MaterialDpaArray(shares, p, np.shape(energy))

    def _arc_table(self, pair: Pair) -> ArcTable:
        """The arc-dpa table beside a pair's result table, read once."""
        if pair.name not in self._arc_tables:
            self._arc_tables[pair.name] = read_arc_table(self.folder / f"{pair.name}.arc")
        return self._arc_tables[pair.name]


def table_pairs(pairs: list[Pair]) -> list[Pair]:
    """Return the pairs whose tables the files hold, in pair order.

    When several pairs share a result name, the file holds the table of the last of them.
    """
    owners = {p.name: p for p in pairs}
    return [p for p in pairs if owners[p.name] is p]


def _header_matches(table: Table, pair: Pair) -> bool:
    """Tell whether a table's line 1 shows the pair's Z and masses (F6.1 fields)."""
    line1 = table.header[0]
    fields = ((0, 6, pair.z1), (6, 12, pair.a1), (17, 23, pair.z2), (23, 29, pair.a2))
    return all(line1[a:b] == f"{v:6.1f}" for a, b, v in fields)


def _task_table(path: Path, pair: Pair) -> Table:
    """The table of a pair of the task, named from the pair's full values as the program names
    it when its header shows the pair (else it is left from another task, and named by its
    header)."""
    table = read_table(path)
    if _header_matches(table, pair):
        table.particles = (pair.z1, pair.a1, pair.z2, pair.a2)
    return table


def read_task(folder: str | os.PathLike[str] = ".", tables: bool = True) -> TaskFolder:
    """Read a task folder: the task as the program reads ``input`` (``korvex --check --json``,
    so the program is the one reader of the format), its ``check.kvx`` when present, and every
    table of its pairs that exists (``tables=False`` leaves the tables unread).

    A table whose header shows another pair than the input names gives a warning (it may be
    left from an earlier run of another task). A table with fewer lines than the task's energies
    (a run cut short, also at a line end) has ``complete`` false and gives a
    :class:`CutTableWarning` naming the file and its line count.

    Raises:
        RunError: the program would refuse the task; ``messages`` are its message lines and
            ``line`` the input line where it stops.
        ProgramNotFoundError: the program is not found.
        FormatError: the check file or an existing table is not as the program writes it.
    """
    folder = Path(folder)
    if not folder.is_dir():
        raise NotADirectoryError(f"{folder}: no such folder")
    report = check_json(folder)
    report.raise_for_stop()
    assert report.task is not None
    check_path = folder / CHECK_NAME
    check = read_check(check_path) if check_path.is_file() and check_path.stat().st_size else None
    pairs = [
        Pair(p.projectile, p.target, p.name, p.z1, p.a1, p.z2, p.a2) for p in report.task.pairs
    ]
    result = TaskFolder(folder, report.task, report, check, pairs)
    if not tables:
        return result
    for pair in table_pairs(pairs):
        path = folder / pair.name
        if not path.is_file():
            continue
        pair.table = _task_table(path, pair)
        result.tables[pair.name] = pair.table
        expected = len(report.task.energies)
        pair.table.complete = len(pair.table) >= expected
        if not pair.table.complete:
            warnings.warn(
                f"{path}: the table is cut short: {len(pair.table)} of the task's {expected} "
                "lines",
                CutTableWarning,
                stacklevel=2,
            )
        if not _header_matches(pair.table, pair):
            warnings.warn(
                f"{path}: the table shows the pair {pair.table.label}, the input names it "
                f"for Z {pair.z1:g} A {pair.a1:g} in Z {pair.z2:g} A {pair.a2:g}",
                stacklevel=2,
            )
    return result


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

    def to_frame(self) -> Any:
        """The tables as one pandas data frame, long form, in their order (see
        :func:`~korvex.frame.tables_frame`; needs pandas, Debian ``python3-pandas``)."""
        from .frame import tables_frame

        return tables_frame(self.tables)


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
        except (FormatError, OSError, RunError, RuntimeError) as e:
            warnings.warn(f"the task cannot be read ({e}); tables taken by file name", stacklevel=2)
        else:
            title = task.title
            for pair in table_pairs(task.pairs):
                path = folder / pair.name
                if not path.is_file():
                    continue
                tried.add(path.resolve())
                try:
                    tables.append(_task_table(path, pair))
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
