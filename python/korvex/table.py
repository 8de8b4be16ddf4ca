"""Reading the result table of one projectile-target pair."""

from __future__ import annotations

import os
from dataclasses import dataclass

import numpy as np

from ._pairfile import (
    Layout,
    LineReader,
    PairTable,
    expect_lines,
    holds_texts,
    read_pair_file,
    read_values,
)

__all__ = [
    "COLUMNS",
    "Column",
    "LnsParameters",
    "OutsideGridError",
    "Table",
    "read_table",
]


@dataclass(frozen=True)
class Column:
    """One column of a result table: its attribute name, unit, meaning and header line."""

    name: str
    unit: str
    label: str
    meaning: str
    header: str

    @property
    def heading(self) -> str:
        """Name and unit as a column heading, e.g. ``"nrt [1/cm]"``."""
        return f"{self.name} [{self.unit}]"


#: The six columns of a table, in file order (as the program's column table names them).
COLUMNS: tuple[Column, ...] = (
    Column("energy", "MeV", "energy", "projectile energy E", " 1 col: energy"),
    Column(
        "nrt",
        "1/cm",
        "NRT displacements",
        "N0 * Int[Ed to Tmax] nu(T) sig(T) dT: NRT displaced atoms per unit path",
        " 2 col: N0 * ( Int[Ed to Tmax] nu(T)sig(T)dt )  (units: 1/cm)",
    ),
    Column(
        "sn_total",
        "MeV/cm",
        "nuclear stopping",
        "N0 * Int[0 to Tmax] T sig(T) dT: nuclear stopping power",
        " 3 col: N0 * ( Int[ 0 to Tmax]   T* sig(T)dt )  (units: MeV/cm)",
    ),
    Column(
        "sn_below",
        "MeV/cm",
        "nuclear stopping below Ed",
        "N0 * Int[0 to Ed] T sig(T) dT: stopping in collisions below the displacement energy",
        " 4 col: N0 * ( Int[ 0 to Ed  ]   T* sig(T)dt )  (units: MeV/cm)",
    ),
    Column(
        "sn_above",
        "MeV/cm",
        "nuclear stopping above Ed",
        "N0 * Int[Ed to Tmax] T sig(T) dT: stopping in collisions above the displacement energy",
        " 5 col: N0 * ( Int[Ed to Tmax]   T* sig(T)dt )  (units: MeV/cm)",
    ),
    Column(
        "sigma_d",
        "barn",
        "displacement cross-section",
        "Int[Ed to Tmax] sig(T) dT: displacement cross-section",
        " 6 col:      ( Int[Ed to Tmax]   sig(T)dt    )  (units: barn  )",
    ),
)

# Line 1 names the pair (as in every table of a pair), lines 2 to 8 follow, then the data.
_LAYOUT = Layout("result table", COLUMNS, "six", header_lines=8)

# Lines 2 to 7: the columns' header lines (a copy of the program's column table, which a test
# holds against it).
_COLUMN_LINES = tuple(c.header for c in COLUMNS)

# Line 8, LNS form: "(' LNS  F(t1/2) FUNCTION IS USED.    Lambda=',F6.3,'  m=',F6.3,'  q=',F6.3)"
_LNS_TEXTS = (
    (0, 42, " LNS  F(t1/2) FUNCTION IS USED.    Lambda="),
    (48, 52, "  m="),
    (58, 62, "  q="),
)
_LNS_VALUES = (("lambda", 42, 48), ("m", 52, 58), ("q", 62, 68))
_BURENKOV_LINE = " BURENKOV ET AL F(t1/2) FUNCTION IS USED  "


class OutsideGridError(ValueError):
    """An energy outside the energies of a table: :meth:`Table.at` does not extrapolate."""


@dataclass(frozen=True)
class LnsParameters:
    """Parameters of the LNS form of the nuclear stopping function, as line 8 shows them."""

    lambda_: float
    m: float
    q: float


class Table(PairTable):
    """The result table of one projectile-target pair.

    Attributes:
        path: the file read.
        z1, a1: atomic number and mass (u) of the projectile, as the header shows them (one
            decimal).
        z2, a2: atomic number and mass (u) of the target component (one decimal).
        zeff, aeff: mean atomic number and mass (u) of the whole material (one decimal).
        stopping: ``"LNS"`` or ``"Burenkov"``, the form of the nuclear stopping function used.
        lns: the LNS parameters lambda, m and q (three decimals); ``None`` for the Burenkov form.
        header: the eight header lines as written, without line ends.
        data: float64 array of shape (n, 6), one row per energy, the columns in file order
            (see :data:`COLUMNS`).
        complete: whether the table holds every energy of its task; known when read with its
            task (:func:`~korvex.read_task`), ``None`` when read alone.
    """

    _columns = COLUMNS

    def __init__(
        self,
        path: str | os.PathLike[str],
        header: tuple[str, ...],
        values: dict[str, float],
        stopping: str,
        lns: LnsParameters | None,
        data: np.ndarray,
    ) -> None:
        super().__init__(path, header, values, data)
        self.stopping = stopping
        self.lns = lns

    def _summary(self) -> str:
        return f"{super()._summary()}, {self.stopping}"

    @property
    def energy(self) -> np.ndarray:
        """Column 1: projectile energy E (MeV), ascending."""
        return self.data[:, 0]

    @property
    def nrt(self) -> np.ndarray:
        """Column 2: N0 * Int[Ed to Tmax] nu(T) sig(T) dT (1/cm).

        The number of atoms displaced per unit path length in the NRT model.
        """
        return self.data[:, 1]

    @property
    def sn_total(self) -> np.ndarray:
        """Column 3: N0 * Int[0 to Tmax] T sig(T) dT (MeV/cm): the nuclear stopping power."""
        return self.data[:, 2]

    @property
    def sn_below(self) -> np.ndarray:
        """Column 4: N0 * Int[0 to Ed] T sig(T) dT (MeV/cm).

        Nuclear stopping in collisions that transfer less than the displacement energy Ed (the
        integral ends at Tmax when Tmax is below Ed).
        """
        return self.data[:, 3]

    @property
    def sn_above(self) -> np.ndarray:
        """Column 5: N0 * Int[Ed to Tmax] T sig(T) dT (MeV/cm).

        Nuclear stopping in collisions that transfer more than the displacement energy Ed.
        """
        return self.data[:, 4]

    @property
    def sigma_d(self) -> np.ndarray:
        """Column 6: Int[Ed to Tmax] sig(T) dT (barn): the displacement cross-section."""
        return self.data[:, 5]

    def at(self, energy: float | np.ndarray) -> dict[str, float | np.ndarray]:
        """Interpolate every column at an energy (MeV) or an array of energies.

        Between two table energies E1 <= E <= E2 a column's values y1, y2 are interpolated
        log-log, ``y = y1 * (y2 / y1) ** (log(E / E1) / log(E2 / E1))``, the law of a
        power-law piece; where y1 or y2 is not above 0 (a column of zeros below the
        displacement threshold) the interpolation is linear in E instead, so a 0 stays 0 and
        the step to the first value above 0 has no pole. At a table energy the result is that
        line's value exactly.

        Returns:
            The six columns by name (``"energy"``, ``"nrt"``, ... see :data:`COLUMNS`): floats
            for one energy, arrays of the energies' shape for an array.

        Raises:
            OutsideGridError: an energy below the first or above the last energy of the table
                (a table's grid ends at its ``emax``; nothing is extrapolated), or a table
                without data lines.
        """
        e = np.asarray(energy, dtype=np.float64)
        grid = self.energy
        if len(grid) == 0:
            raise OutsideGridError(f"{self.path}: the table holds no data lines")
        outside = ~((e >= grid[0]) & (e <= grid[-1]))
        if np.any(outside):
            bad = e[outside] if e.ndim else e
            raise OutsideGridError(
                f"{self.path}: the energy {np.ravel(bad)[0]:g} MeV is outside the table's "
                f"energies {grid[0]:g} to {grid[-1]:g} MeV"
            )
        k = np.clip(np.searchsorted(grid, e, side="right") - 1, 0, max(len(grid) - 2, 0))
        if len(grid) == 1:
            values = {
                c.name: np.broadcast_to(self.data[0, n], e.shape).copy()
                for n, c in enumerate(COLUMNS)
            }
        else:
            e1, e2 = grid[k], grid[k + 1]
            with np.errstate(divide="ignore", invalid="ignore"):
                t_log = np.log(e / e1) / np.log(e2 / e1)
                t_lin = (e - e1) / (e2 - e1)
                values = {}
                for n, column in enumerate(COLUMNS):
                    y1, y2 = self.data[k, n], self.data[k + 1, n]
                    positive = (y1 > 0) & (y2 > 0)
                    loglog = y1 * np.exp(t_log * np.log(np.where(positive, y2 / y1, 1.0)))
                    linear = y1 + (y2 - y1) * t_lin
                    y = np.where(positive, loglog, linear)
                    # At a table energy the line's own value, without rounding.
                    y = np.where(e == e1, y1, np.where(e == e2, y2, y))
                    values[column.name] = y
            values["energy"] = e.copy()
        if e.ndim == 0:
            return {name: float(v) for name, v in values.items()}
        return values

    def dpa(
        self, energy: float | np.ndarray, fluence: float, n0: float | None = None
    ) -> float | np.ndarray:
        """Displacements per atom of a thin layer irradiated at one energy.

        ``dpa = nrt(E) * fluence / n0``, with

        - ``nrt(E)``: column 2 at the energy E in MeV (:meth:`at`, log-log between lines), the
          NRT displacements of the target component per unit path of the projectile, in 1/cm
          (it is already n0 times the integral of nu(T) dsigma);
        - ``fluence``: projectiles per cm2 through the layer;
        - ``n0``: the atomic density of the whole material in atoms per cm3; when not given,
          the one of the file ``check.kvx`` beside the table (shown there to 6 digits).

        The layer is thin: the projectiles keep the energy E through it. The result counts the
        atoms of this table's target component displaced per atom of the whole material; the
        tables of one projectile against every component add up to the material's dpa.

        Raises:
            OutsideGridError: the energy is outside the table's energies.
            FileNotFoundError: no ``n0`` is given and there is no check file beside the table.
        """
        rate = self.at(energy)["nrt"]
        if n0 is None:
            from .check import read_check

            n0 = read_check(self.path.parent / "check.kvx").n0
        if not n0 > 0:
            raise ValueError(f"n0 must be above 0 atoms/cm3, not {n0!r}")
        return rate * fluence / n0


def _read_header(
    reader: LineReader,
) -> tuple[list[str], tuple[str, LnsParameters | None]]:
    """Read lines 2 to 8: the columns' lines and the stopping function."""
    lines = expect_lines(reader, _LAYOUT, _COLUMN_LINES)
    line8 = reader.header_line()
    lns: LnsParameters | None = None
    if line8.rstrip(" ") == _BURENKOV_LINE.rstrip(" "):
        stopping = "Burenkov"
    elif len(line8) == 68 and holds_texts(line8, _LNS_TEXTS):
        stopping = "LNS"
        p = read_values(reader, line8, _LNS_VALUES)
        lns = LnsParameters(p["lambda"], p["m"], p["q"])
    else:
        reader.fail(
            "not a result table: line 8 should name the stopping function "
            "(' LNS  F(t1/2) FUNCTION IS USED.    Lambda=...' or "
            f"{_BURENKOV_LINE!r})"
        )
    lines.append(line8)
    return lines, (stopping, lns)


def read_table(path: str | os.PathLike[str]) -> Table:
    """Read a result table written by the program.

    The eight header lines must be those the program writes; every data line must hold six
    fields of 12 columns, and its energy (column 1) must be the grid energy of its line: the
    grid's energies from 1e-06 MeV on, rising, as the program writes them (5 significant
    digits). Each field reads back to the double nearest its text, in any of the program's forms
    (fixed, ``0.12346E-01``, ``0.12346-100``). A field of asterisks becomes NaN, and a number
    beyond the range of a double (``0.17977+309``) infinity; each gives an
    :class:`~korvex.OverflowFieldWarning` naming the file and line. Every line is read with a
    bound on its length, so a file of one huge line is refused at once.

    Raises:
        FormatError: the file is empty, is no result table (also a line longer than 99
            columns), is cut short (a missing header line, a partial data line), or holds an
            energy that is not the grid energy of its line (energies shuffled, repeated, missing
            or not on the grid); the message names the file and line.
        OSError: the file cannot be read.
    """
    path, header, values, (stopping, lns), data = read_pair_file(path, _LAYOUT, _read_header)
    return Table(path, header, values, stopping, lns, data)
