"""Reading the result table of one projectile-target pair."""

from __future__ import annotations

import os
from dataclasses import dataclass

import numpy as np

from ._pairfile import (
    Layout,
    OutsideGridError,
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
