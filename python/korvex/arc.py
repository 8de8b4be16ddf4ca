"""Reading the arc-dpa table of one projectile-target pair (``korvex --arc-dpa``).

Beside every result table the option writes a table of the same name with ``.arc`` added: per
energy the NRT rate of the result table, the arc-dpa rate and their ratio. The arc-dpa rate is the
NRT rate with every recoil's displacements times the efficiency
xi = (1 - c) / (2 Ed / 0.8)^b * T_dam^b + c for a damage energy T_dam of at least 2 Ed / 0.8, else 1
(K. Nordlund et al., Nature Communications 9, 1084 (2018)).
"""

from __future__ import annotations

import os
from pathlib import Path

import numpy as np

from .fields import FormatError
from .table import (
    _LINE1_TEXTS,
    _LINE1_VALUES,
    Column,
    _check_energy,
    _LineReader,
    _nuclide,
    _value,
    _warn_overflows,
)

__all__ = ["ARC_COLUMNS", "ArcTable", "read_arc_table"]

#: The four columns of an arc-dpa table, in file order (as the program's header names them).
ARC_COLUMNS: tuple[Column, ...] = (
    Column("energy", "MeV", "energy", "projectile energy E", " 1 col: energy"),
    Column(
        "nrt",
        "1/cm",
        "NRT displacements",
        "N0 * Int[Ed to Tmax] nu(T) sig(T) dT: NRT displaced atoms per unit path",
        " 2 col: N0 * ( Int[Ed to Tmax] nu(T)sig(T)dt )  (units: 1/cm)",
    ),
    Column(
        "arc",
        "1/cm",
        "arc-dpa displacements",
        "N0 * Int[Ed to Tmax] nu(T) xi(T) sig(T) dT: arc-dpa displaced atoms per unit path",
        " 3 col: N0 * ( Int[Ed to Tmax] nu(T)xi(T)sig(T)dt )  (units: 1/cm)",
    ),
    Column(
        "ratio",
        "1",
        "arc-dpa / NRT",
        "arc-dpa rate / NRT rate (0 where the NRT rate is 0)",
        " 4 col: col 3 / col 2  (0 where col 2 is 0)",
    ),
)

_FIELD_WIDTH = 12
_DATA_WIDTH = _FIELD_WIDTH * len(ARC_COLUMNS)
_HEADER_LINES = 7
_LINE1_END = "      (6 lines:comments)"
# Line 2: "(' ARC-DPA   Ed=',F8.2,' eV    b=',F9.4,'    c=',F9.4)"
_PARAMETER_TEXTS = (
    (0, 14, " ARC-DPA   Ed="),
    (22, 31, " eV    b="),
    (40, 46, "    c="),
)
_PARAMETER_VALUES = (("ed", 14, 22), ("b", 31, 40), ("c", 46, 55))
_EFFICIENCY_LINE = " xi = (1-c)/(2Ed/0.8)**b * Tdam**b + c  for Tdam >= 2Ed/0.8, else 1"


class ArcTable:
    """The arc-dpa table of one projectile-target pair.

    Attributes:
        path: the file read.
        z1, a1, z2, a2, zeff, aeff: the pair and the material's means, as in the result table.
        ed: the displacement energy of the target component (eV, two decimals).
        b, c: the efficiency's parameters used for the target component (four decimals).
        header: the seven header lines as written, without line ends.
        data: float64 array of shape (n, 4), one row per energy, the columns in file order
            (see :data:`ARC_COLUMNS`).
    """

    def __init__(
        self,
        path: str | os.PathLike[str],
        header: tuple[str, ...],
        values: dict[str, float],
        data: np.ndarray,
    ) -> None:
        self.path = Path(path)
        self.header = header
        self.z1 = values["z1"]
        self.a1 = values["a1"]
        self.z2 = values["z2"]
        self.a2 = values["a2"]
        self.zeff = values["zeff"]
        self.aeff = values["aeff"]
        self.ed = values["ed"]
        self.b = values["b"]
        self.c = values["c"]
        self.data = data

    def __repr__(self) -> str:
        return f"<ArcTable {self.path.name}: {self.label}, {len(self.data)} energies>"

    def __len__(self) -> int:
        return len(self.data)

    @property
    def name(self) -> str:
        """The file name of the table."""
        return self.path.name

    @property
    def label(self) -> str:
        """The pair in words, e.g. ``"Fe-56 in Fe-56"``."""
        return f"{_nuclide(self.z1, self.a1)} in {_nuclide(self.z2, self.a2)}"

    def column(self, name: str) -> np.ndarray:
        """Return the column called ``name`` (one of the names of :data:`ARC_COLUMNS`)."""
        for k, col in enumerate(ARC_COLUMNS):
            if col.name == name:
                return self.data[:, k]
        known = ", ".join(c.name for c in ARC_COLUMNS)
        raise KeyError(f"no column {name!r}; the columns are {known}")

    @property
    def energy(self) -> np.ndarray:
        """Column 1: projectile energy E (MeV), ascending."""
        return self.data[:, 0]

    @property
    def nrt(self) -> np.ndarray:
        """Column 2: the NRT rate of the result table (1/cm)."""
        return self.data[:, 1]

    @property
    def arc(self) -> np.ndarray:
        """Column 3: the arc-dpa rate (1/cm)."""
        return self.data[:, 2]

    @property
    def ratio(self) -> np.ndarray:
        """Column 4: arc-dpa rate / NRT rate, between c and 1 (0 where the NRT rate is 0)."""
        return self.data[:, 3]


def _read_header(reader: _LineReader) -> tuple[tuple[str, ...], dict[str, float]]:
    line1 = reader.next()
    if line1 is None:
        raise FormatError(reader.path, 1, "empty file, not an arc-dpa table")
    if not (
        len(line1) >= 75
        and all(line1[a:b] == t for a, b, t in _LINE1_TEXTS)
        and line1[75:].rstrip(" ") == _LINE1_END.rstrip(" ")
    ):
        reader.fail(
            "not an arc-dpa table: line 1 does not name a pair as "
            "'Z1 A1 Z2 A2    Z1, A1 + Z2,A2  for Zeff,Aeff= Zeff Aeff      (6 lines:comments)'"
        )
    values = {name: _value(reader, line1, name, a, b) for name, a, b in _LINE1_VALUES}
    lines = [line1]

    line2 = _header_line(reader)
    if not (len(line2) == 55 and all(line2[a:b] == t for a, b, t in _PARAMETER_TEXTS)):
        reader.fail(
            "not an arc-dpa table: line 2 should name Ed and the parameters as "
            "' ARC-DPA   Ed=   40.00 eV    b=  -0.5680    c=   0.2860'"
        )
    values.update(
        {name: _value(reader, line2, name, a, b) for name, a, b in _PARAMETER_VALUES}
    )
    lines.append(line2)

    # Trailing blanks of the header lines carry nothing; they may have been taken off.
    for expected in (_EFFICIENCY_LINE,) + tuple(c.header for c in ARC_COLUMNS):
        line = _header_line(reader)
        if line.rstrip(" ") != expected.rstrip(" "):
            reader.fail(
                f"not an arc-dpa table: header line {reader.number} should be {expected!r}"
            )
        lines.append(line)
    return tuple(lines), values


def _header_line(reader: _LineReader) -> str:
    line = reader.next()
    if line is None:
        raise FormatError(
            reader.path,
            reader.number + 1,
            f"the table ends inside its header: {_HEADER_LINES} header lines expected, "
            f"the file holds {reader.number}",
        )
    return line


def read_arc_table(path: str | os.PathLike[str]) -> ArcTable:
    """Read an arc-dpa table (``NAME.arc``) written by ``korvex --arc-dpa``.

    The seven header lines must be those the program writes; every data line must hold four
    fields of 12 columns, its energy the grid energy of its line, as :func:`~korvex.read_table`
    requires of a result table; fields read back the same way (asterisks as NaN with a warning).

    Raises:
        FormatError: the file is empty, is no arc-dpa table, is cut short, or holds an energy
            that is not the grid energy of its line; the message names the file and line.
        OSError: the file cannot be read.
    """
    path = Path(path)
    with open(path, "rb") as stream:
        reader = _LineReader(path, stream)
        header, values = _read_header(reader)
        rows: list[list[float]] = []
        while (text := reader.next()) is not None:
            if len(text) != _DATA_WIDTH:
                reader.fail(
                    f"a data line has {_DATA_WIDTH} columns (four fields of {_FIELD_WIDTH}), "
                    f"this one {len(text)}: the table is cut short or is no arc-dpa table"
                )
            row = [
                _value(
                    reader,
                    text,
                    f"field {k + 1}",
                    k * _FIELD_WIDTH,
                    (k + 1) * _FIELD_WIDTH,
                )
                for k in range(len(ARC_COLUMNS))
            ]
            _check_energy(reader, len(rows), row[0], rows[-1][0] if rows else None)
            rows.append(row)
    _warn_overflows(reader)
    data = np.array(rows, dtype=np.float64).reshape(len(rows), len(ARC_COLUMNS))
    return ArcTable(path, header, values, data)
