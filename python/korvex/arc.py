"""Reading the arc-dpa table of one projectile-target pair (``korvex --arc-dpa``).

Beside every result table the option writes a table of the same name with ``.arc`` added: per
energy the program's NRT rate (column 2 of the result table), the standard NRT rate, the arc-dpa
rate and the ratio of the last two. With T_dam the damage energy of a recoil, the standard NRT
count is 0 for T_dam < Ed, 1 for Ed <= T_dam < 2 Ed / 0.8 and 0.8 T_dam / (2 Ed) above; the
arc-dpa count is the standard count times the efficiency
xi = (1 - c) / (2 Ed / 0.8)^b * T_dam^b + c for T_dam >= 2 Ed / 0.8, else 1
(K. Nordlund et al., Nature Communications 9, 1084 (2018), Eq. 1 and 2).
"""

from __future__ import annotations

import os

import numpy as np

from ._pairfile import (
    Fields,
    Layout,
    LineReader,
    PairTable,
    Texts,
    expect_lines,
    holds_texts,
    read_pair_file,
    read_values,
)
from .table import COLUMNS, Column

__all__ = ["ARC_COLUMNS", "ArcTable", "read_arc_table"]

#: The five columns of an arc-dpa table, in file order (as the program's header names them).
ARC_COLUMNS: tuple[Column, ...] = (
    # Energy and the program's NRT rate: the first two columns of the result table.
    *COLUMNS[:2],
    Column(
        "standard_nrt",
        "1/cm",
        "standard NRT displacements",
        "N0 * Int nu_NRT(T_dam(T)) sig(T) dT: displaced atoms per unit path by the standard NRT "
        "count (0 below Ed, 1 up to 2 Ed / 0.8, 0.8 T_dam / (2 Ed) above)",
        " 3 col: N0 * ( Int nu(Tdam(T))sig(T)dt ), NRT standard  (units: 1/cm)",
    ),
    Column(
        "arc",
        "1/cm",
        "arc-dpa displacements",
        "N0 * Int nu_NRT(T_dam) xi(T_dam) sig(T) dT: arc-dpa displaced atoms per unit path",
        " 4 col: N0 * ( Int nu(Tdam(T))xi(Tdam(T))sig(T)dt ), arc-dpa  (units: 1/cm)",
    ),
    Column(
        "ratio",
        "1",
        "arc-dpa / standard NRT",
        "arc-dpa rate / standard NRT rate (0 where the standard NRT rate is 0)",
        " 5 col: col 4 / col 3  (0 where col 3 is 0)",
    ),
)

_LAYOUT = Layout("arc-dpa table", ARC_COLUMNS, "five", header_lines=9)

# Line 2: "(' ARC-DPA   Ed=',F8.2,' eV    b=',F9.4,'    c=',F9.4)"
_PARAMETER_TEXTS: Texts = (
    (0, 14, " ARC-DPA   Ed="),
    (22, 31, " eV    b="),
    (40, 46, "    c="),
)
_PARAMETER_VALUES: Fields = (("ed", 14, 22), ("b", 31, 40), ("c", 46, 55))
# Lines 3 and 4: the standard NRT count and the arc-dpa count.
_COUNT_LINES = (
    " NRT standard: nu = 0 for Tdam < Ed, 1 for Ed <= Tdam < 2Ed/0.8, 0.8*Tdam/(2Ed) above",
    " arc-dpa: nu * xi, xi = (1-c)/(2Ed/0.8)**b * Tdam**b + c  for Tdam >= 2Ed/0.8, else 1",
)


class ArcTable(PairTable):
    """The arc-dpa table of one projectile-target pair.

    Attributes:
        path: the file read.
        z1, a1, z2, a2, zeff, aeff: the pair and the material's means, as in the result table.
        ed: the displacement energy of the target component (eV, two decimals).
        b, c: the efficiency's parameters used for the target component (four decimals).
        header: the nine header lines as written, without line ends.
        data: float64 array of shape (n, 5), one row per energy, the columns in file order
            (see :data:`ARC_COLUMNS`).
    """

    _columns = ARC_COLUMNS

    def __init__(
        self,
        path: str | os.PathLike[str],
        header: tuple[str, ...],
        values: dict[str, float],
        data: np.ndarray,
    ) -> None:
        super().__init__(path, header, values, data)
        self.ed = values["ed"]
        self.b = values["b"]
        self.c = values["c"]

    @property
    def energy(self) -> np.ndarray:
        """Column 1: projectile energy E (MeV), ascending."""
        return self.data[:, 0]

    @property
    def nrt(self) -> np.ndarray:
        """Column 2: the program's NRT rate, that of the result table (1/cm)."""
        return self.data[:, 1]

    @property
    def standard_nrt(self) -> np.ndarray:
        """Column 3: the standard NRT rate (1/cm), n0 times the integral of the standard NRT
        count of the recoils' damage energies, from T_dam = Ed on."""
        return self.data[:, 2]

    @property
    def arc(self) -> np.ndarray:
        """Column 4: the arc-dpa rate (1/cm), the standard NRT count times xi."""
        return self.data[:, 3]

    @property
    def ratio(self) -> np.ndarray:
        """Column 5: arc-dpa rate / standard NRT rate, between c and 1 (0 where the standard
        NRT rate is 0)."""
        return self.data[:, 4]


def _read_header(reader: LineReader) -> tuple[list[str], dict[str, float]]:
    """Read lines 2 to 9: Ed and the efficiency's parameters, the counts and the columns."""
    line2 = reader.header_line()
    if not (len(line2) == 55 and holds_texts(line2, _PARAMETER_TEXTS)):
        reader.fail(
            "not an arc-dpa table: line 2 should name Ed and the parameters as "
            "' ARC-DPA   Ed=   40.00 eV    b=  -0.5680    c=   0.2860'"
        )
    parameters = read_values(reader, line2, _PARAMETER_VALUES)
    expected = _COUNT_LINES + tuple(c.header for c in ARC_COLUMNS)
    return [line2, *expect_lines(reader, _LAYOUT, expected)], parameters


def read_arc_table(path: str | os.PathLike[str]) -> ArcTable:
    """Read an arc-dpa table (``NAME.arc``) written by ``korvex --arc-dpa``.

    The nine header lines must be those the program writes; every data line must hold five
    fields of 12 columns (energy, the program's NRT rate, the standard NRT rate, the arc-dpa
    rate, their ratio), its energy the grid energy of its line, as :func:`~korvex.read_table`
    requires of a result table; fields read back the same way (asterisks as NaN with a warning).
    A table of the earlier layout (seven header lines, four columns, the arc-dpa rate on the
    program's NRT count) is refused: run ``korvex --arc-dpa`` again.

    Raises:
        FormatError: the file is empty, is no arc-dpa table of this layout, is cut short, or
            holds an energy that is not the grid energy of its line; the message names the file
            and line.
        OSError: the file cannot be read.
    """
    path, header, values, parameters, data = read_pair_file(path, _LAYOUT, _read_header)
    return ArcTable(path, header, {**values, **parameters}, data)
