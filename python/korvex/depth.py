"""Damage against depth: the dpa of a material along the path of an ion beam.

The primary ion enters the material at the energy E0 and slows down by dE/dx = S_e(E) + S_n(E).
S_n is the material's nuclear stopping from the tables themselves (the atom-fraction-weighted
column 3 of the primary's tables), so the profile agrees with the dpa the tables give; S_e comes
from a stopping table or, without one, from the built-in model (:mod:`korvex.electronic`). The
path length is x(E) = integral from E to E0 of dE' / S(E'); at every depth the dpa of the
material is that of a thin layer at the ion's energy there (:meth:`TaskFolder.dpa`).

The depth is the path length along the ion's track, not the projected range: for light ions in
heavy targets the track zigzags and is longer than the depth it reaches. Straggling is not
modelled: every ion of the beam is taken to lose its energy as the mean ion does.
"""

from __future__ import annotations

import os
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np

from .electronic import electronic_stopping
from .folder import TaskFolder, read_task
from .stopping import StoppingTable, read_stopping_table

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["Profile", "path_length", "profile"]

#: The relative accuracy of the path length between two points.
INTEGRATION_TOLERANCE = 1e-7
#: The largest change of the dpa between neighbouring points, relative to the larger of the two.
DPA_STEP = 0.01
# Changes below this share of the profile's highest dpa pass (where the dpa falls to 0 near the
# displacement threshold, a relative change has no bound).
_DPA_FLOOR = 1e-4
_CM_PER_UM = 1e-4
# Gauss-Legendre rule of the path length, on ln E.
_GAUSS_X, _GAUSS_W = np.polynomial.legendre.leggauss(8)


def _gauss(f: Callable[[np.ndarray], np.ndarray], a: np.ndarray, b: np.ndarray) -> np.ndarray:
    """Integrals of f(E) dE from E = exp(a) to exp(b) for every pair (a, b), on u = ln E."""
    half = 0.5 * (b - a)
    u = (0.5 * (a + b))[:, None] + half[:, None] * _GAUSS_X[None, :]
    e = np.exp(u)
    values = f(e.ravel()).reshape(e.shape) * e
    return half * (values @ _GAUSS_W)


def path_length(
    stopping: Callable[[np.ndarray], np.ndarray],
    energies: np.ndarray,
    tolerance: float = INTEGRATION_TOLERANCE,
) -> np.ndarray:
    """The path length from the first energy to each of the others: the integral of
    dE / S(E) from ``energies[k]`` up to ``energies[0]``.

    Each step between neighbouring energies is integrated by an 8-point Gauss-Legendre rule on
    ln E, halved until the rule and its two halves agree to ``tolerance`` relative, so the sums
    are accurate to that too (a stopping with kinks, such as one interpolated between the lines
    of a table, takes a few more halvings there).

    Args:
        stopping: S(E) above 0 for an array of energies (MeV), in MeV per unit length.
        energies: falling energies, MeV, above 0.

    Returns:
        The path length at each energy, in the unit of length of ``stopping`` (0 at the first).
    """
    e = np.asarray(energies, dtype=np.float64)
    if np.any(e <= 0) or np.any(np.diff(e) >= 0):
        raise ValueError("the energies must be above 0 and falling")

    def inverse(x: np.ndarray) -> np.ndarray:
        return 1.0 / stopping(x)

    logs = np.log(e)
    steps = np.zeros(len(e) - 1)
    # Pieces still to integrate: (step index, ln E low, ln E high).
    index = np.arange(len(e) - 1)
    low, high = logs[1:], logs[:-1]
    whole = _gauss(inverse, low, high)
    for _ in range(60):
        if not len(index):
            break
        mid = 0.5 * (low + high)
        left, right = _gauss(inverse, low, mid), _gauss(inverse, mid, high)
        halves = left + right
        done = np.abs(halves - whole) <= tolerance * np.abs(halves)
        np.add.at(steps, index[done], halves[done])
        keep = ~done
        index = np.concatenate([index[keep], index[keep]])
        low, high = np.concatenate([low[keep], mid[keep]]), np.concatenate([mid[keep], high[keep]])
        whole = np.concatenate([left[keep], right[keep]])
    else:
        raise ArithmeticError("the path length does not converge (a stopping that is not smooth)")
    return np.concatenate([[0.0], np.cumsum(steps)])


@dataclass
class Profile:
    """Damage against depth for a beam of the primary ion.

    Attributes:
        folder: the task folder whose tables were used.
        energy0: the ion's energy entering the material, MeV; fluence: ions per cm2.
        electronic_source: where S_e comes from: the path of the stopping table, or
            ``"model"`` for the built-in model.
        depth: the path length along the track at each point, um (0 at the surface).
        energy: the ion's energy at each point, MeV, falling from ``energy0`` to the tables'
            first grid energy.
        dpa: the material's dpa (NRT, the weighted tables, :meth:`TaskFolder.dpa`).
        arc_dpa, standard_dpa: the arc-dpa and the standard NRT dpa from the folder's
            arc-dpa tables, ``None`` without them.
        projected_depth: R_p(E0) - R_p(E) from the stopping table's projected ranges, um (NaN
            where the table has no line), ``None`` without a table.
        electronic, nuclear: S_e and S_n at each point, MeV/um.
        range: the path length to rest, um: the depth at the last point plus the rest below
            the tables' first energy, taken with S_n alone.
        projected_range: R_p(E0) of the stopping table, um; ``None`` without a table.
    """

    folder: Path
    energy0: float
    fluence: float
    electronic_source: str
    depth: np.ndarray
    energy: np.ndarray
    dpa: np.ndarray
    arc_dpa: np.ndarray | None
    standard_dpa: np.ndarray | None
    projected_depth: np.ndarray | None
    electronic: np.ndarray
    nuclear: np.ndarray
    range: float
    projected_range: float | None

    def columns(self) -> dict[str, np.ndarray]:
        """The profile's columns by heading (name and unit), in the CSV's order."""
        columns = {
            "depth [um]": self.depth,
            "energy [MeV]": self.energy,
            "dpa [1]": self.dpa,
        }
        if self.arc_dpa is not None and self.standard_dpa is not None:
            columns["standard_nrt_dpa [1]"] = self.standard_dpa
            columns["arc_dpa [1]"] = self.arc_dpa
        if self.projected_depth is not None:
            columns["projected_depth [um]"] = self.projected_depth
        columns["s_e [MeV/um]"] = self.electronic
        columns["s_n [MeV/um]"] = self.nuclear
        return columns

    def write_csv(self, path: str | os.PathLike[str]) -> Path:
        """Write the profile as CSV: one header line of the columns with their units, then one
        line per point, every number written to read back to the same double."""
        path = Path(path)
        columns = self.columns()
        rows = np.column_stack(list(columns.values()))
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(",".join(columns) + "\n")
            for row in rows:
                f.write(",".join(repr(float(v)) for v in row) + "\n")
        return path

    def plot(self, title: str | None = None) -> Figure:
        """Draw the dpa against depth with the ion's energy on a second axis (see
        :func:`korvex.depth_plot.plot_profile`)."""
        from .depth_plot import plot_profile

        return plot_profile(self, title)


def _primary_tables(folder: TaskFolder) -> list:
    """The primary's result table in every component, in component order."""
    tables = []
    for number in range(1, len(folder.task.components) + 1):
        pair = next(p for p in folder.pairs if p.projectile == 0 and p.target == number)
        if pair.table is None:
            raise ValueError(
                f"{folder.folder}: the table {pair.name} of the primary in component {number} is "
                "not in the folder: run the task first"
            )
        tables.append(pair.table)
    return tables


def _has_arc_tables(tables: list) -> bool:
    """Tell whether every one of the primary's tables has its arc-dpa table beside it."""
    return all(t.path.with_name(t.path.name + ".arc").is_file() for t in tables)


def _stopping_table(folder: TaskFolder, stopping: str | os.PathLike[str] | None) -> Path | None:
    """The stopping table to use: the one given, else under SRIM the primary's of the input."""
    if stopping is not None:
        return Path(stopping)
    if folder.task.dedx != "SRIM":
        return None
    name = folder.task.stopping_names[0]
    path = folder.folder / name
    if not path.is_file():
        raise FileNotFoundError(
            f"{path}: the input names {name} as the stopping data of the primary, and there is "
            "no such file beside it (give the table with stopping=, or --stopping)"
        )
    return path


def _refine(energies: np.ndarray, dpa_of: Callable[[np.ndarray], np.ndarray]) -> np.ndarray:
    """Add energies between neighbours until every dpa series changes by at most DPA_STEP of the
    larger of two neighbouring values (or _DPA_FLOOR of its highest value) between them."""
    e = energies
    for _ in range(40):
        d = np.abs(dpa_of(e))
        larger = np.maximum(d[:, 1:], d[:, :-1])
        floor = _DPA_FLOOR * np.max(d, axis=1, keepdims=True)
        bound = np.maximum(DPA_STEP * larger, floor)
        wide = np.nonzero(np.any(np.abs(np.diff(d, axis=1)) > bound, axis=0))[0]
        if not len(wide):
            return e
        e = np.insert(e, wide + 1, np.sqrt(e[wide] * e[wide + 1]))
    raise ArithmeticError("the dpa does not settle between neighbouring points")


def profile(
    folder: str | os.PathLike[str] | TaskFolder,
    energy: float,
    fluence: float,
    stopping: str | os.PathLike[str] | None = None,
) -> Profile:
    """Damage against depth for a beam of the task's primary ion entering at ``energy`` MeV.

    Args:
        folder: a task folder where the program has run (or the folder read by
            :func:`read_task`): the tables of the primary in every component are needed, and
            the arc-dpa tables beside them are used when all are there.
        energy: the ion's energy entering the material, MeV: within the tables' energies.
        fluence: ions per cm2.
        stopping: a stopping table for S_e (the layout of SRIM's stopping program); without
            it, under the SRIM option the file the input names for the primary, found beside
            ``input``, and under the SPAR option the built-in model.

    The points are the tables' grid energies below ``energy`` and more between them, so that
    the dpa changes by less than 1 % from point to point (or by less than 1e-4 of its highest
    value, where it falls to 0 at the displacement threshold). The depth between points is
    integrated to 1e-7 relative (:func:`path_length`).

    Raises:
        ValueError: the energy is not within the tables' energies (naming emax), a table is
            missing, or the fluence is not above 0.
        StoppingTableError: the stopping table is for another ion or density, or does not
            cover the energies of the profile.
        FileNotFoundError: the SRIM option names a stopping table that is not in the folder.
        FormatError: the stopping table or a result table is not in its layout.
    """
    task_folder = folder if isinstance(folder, TaskFolder) else read_task(folder)
    task = task_folder.task
    if not fluence > 0:
        raise ValueError(f"the fluence must be above 0 ions/cm2, not {fluence!r}")
    tables = _primary_tables(task_folder)
    grid = tables[0].energy
    if not grid[0] < energy <= grid[-1]:
        raise ValueError(
            f"{task_folder.folder}: the energy {energy:g} MeV is outside the tables' energies "
            f"{grid[0]:g} to {grid[-1]:g} MeV (emax {task.emax:g} MeV): run the task with an "
            "emax that reaches it"
        )
    fractions = np.array([c.fraction for c in task.components])
    arcs = _has_arc_tables(tables)
    density_mg = task.density * 1e3

    def nuclear(e: np.ndarray) -> np.ndarray:
        return sum(f * t.at(e)["sn_total"] for f, t in zip(fractions, tables))

    table_path = _stopping_table(task_folder, stopping)
    table: StoppingTable | None = None
    if table_path is not None:
        table = read_stopping_table(table_path)
        table.check_task(task.primary.z, task.density)
        table.check_covers(grid[0], energy)

        def electronic(e: np.ndarray) -> np.ndarray:
            return table.electronic_at(e) * density_mg

    else:
        components = [(c.z, c.fraction, c.mass) for c in task.components]

        def electronic(e: np.ndarray) -> np.ndarray:
            z1, a1 = task.primary.z, task.primary.mass
            return electronic_stopping(z1, a1, components, task.density, e) * density_mg

    def series(e: np.ndarray) -> np.ndarray:
        rates = ("nrt", "standard_nrt", "arc") if arcs else ("nrt",)
        return np.array([np.asarray(task_folder.dpa(e, fluence, rate=r)) for r in rates])

    energies = np.concatenate([[energy], grid[grid < energy][::-1]])
    energies = _refine(energies, series)
    depth_cm = path_length(lambda e: electronic(e) + nuclear(e), energies)
    values = series(energies)
    s_n, s_e = nuclear(energies), electronic(energies)
    # Below the first grid energy S_n goes as a power of E (that of the first two lines).
    slope = np.log(nuclear(grid[1:2]) / nuclear(grid[:1]))[0] / np.log(grid[1] / grid[0])
    rest = grid[0] / ((1.0 - slope) * nuclear(grid[:1])[0])
    projected = projected_range = None
    if table is not None:
        r0 = float(table.projected_range_at(energy))
        projected = (r0 - table.projected_range_at(energies)) / _CM_PER_UM
        projected_range = r0 / _CM_PER_UM
    return Profile(
        folder=task_folder.folder,
        energy0=float(energy),
        fluence=float(fluence),
        electronic_source=str(table_path) if table_path is not None else "model",
        depth=depth_cm / _CM_PER_UM,
        energy=energies,
        dpa=values[0],
        arc_dpa=values[2] if arcs else None,
        standard_dpa=values[1] if arcs else None,
        projected_depth=projected,
        electronic=s_e * _CM_PER_UM,
        nuclear=s_n * _CM_PER_UM,
        range=float(depth_cm[-1] + rest) / _CM_PER_UM,
        projected_range=projected_range,
    )

