"""Reading the result table of one projectile-target pair."""

from __future__ import annotations

import math
import os
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import BinaryIO, NoReturn

import numpy as np

from .fields import FormatError, OverflowFieldWarning, convert_field, is_overflow
from .symbols import symbol

__all__ = ["COLUMNS", "Column", "LnsParameters", "OutsideGridError", "Table", "read_table"]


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

_FIELD_WIDTH = 12
_DATA_WIDTH = _FIELD_WIDTH * len(COLUMNS)
_HEADER_LINES = 8

# Line 1: "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (7 lines:comments)')"
_LINE1_VALUES = (
    ("z1", 0, 6),
    ("a1", 6, 12),
    ("z2", 17, 23),
    ("a2", 23, 29),
    ("zeff", 63, 69),
    ("aeff", 69, 75),
)
_LINE1_TEXTS = ((12, 17, "     "), (29, 63, "    Z1, A1 + Z2,A2  for Zeff,Aeff="))
_LINE1_END = "      (7 lines:comments)"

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

# Longest line a table holds (line 1). Every line is read with this bound (and room for a line
# end), so that a file of one huge line is refused without being read whole.
_LONGEST_LINE = 99
# Places of odd fields named in the warning of a file.
_OVERFLOWS_SHOWN = 5


class OutsideGridError(ValueError):
    """An energy outside the energies of a table: :meth:`Table.at` does not extrapolate."""


def _grid_as_written() -> tuple[float, ...]:
    """The energies of the program's grid (MeV) as a table shows them, to 5 significant digits.

    The grid is built as the program builds it: 90 mantissas 1.0, 1.1, ..., 9.9 by repeated
    addition of 0.1, times the powers of ten from 1e-06 to 1e4 by repeated multiplication, each
    step rounded to a double. The program writes an energy in ``G12.5``: rounded to 5 significant
    digits, which the field reads back to the double nearest that decimal.
    """
    mantissas: list[float] = []
    value = 0.9
    while True:
        value = value + 0.1
        if value >= 9.9999:
            break
        mantissas.append(value)
    energies: list[float] = []
    factor = 1e-7
    for _ in range(11):
        factor = factor * 10
        energies.extend(m * factor for m in mantissas)
    return tuple(float(f"{e:.4e}") for e in energies)


#: Column 1 of every table, line 9 on: the grid energies up to the run's highest energy.
_GRID = _grid_as_written()
_GRID_LINE = {e: k for k, e in enumerate(_GRID)}


@dataclass(frozen=True)
class LnsParameters:
    """Parameters of the LNS form of the nuclear stopping function, as line 8 shows them."""

    lambda_: float
    m: float
    q: float


class Table:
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
    """

    def __init__(
        self,
        path: str | os.PathLike[str],
        header: tuple[str, ...],
        values: dict[str, float],
        stopping: str,
        lns: LnsParameters | None,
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
        self.stopping = stopping
        self.lns = lns
        self.data = data

    def __repr__(self) -> str:
        return f"<Table {self.path.name}: {self.label}, {len(self.data)} energies, {self.stopping}>"

    def __len__(self) -> int:
        return len(self.data)

    @property
    def name(self) -> str:
        """The file name of the table (its result name in the input)."""
        return self.path.name

    @property
    def label(self) -> str:
        """The pair in words, e.g. ``"He-4 in C-12"``: element symbols and rounded masses."""
        return f"{_nuclide(self.z1, self.a1)} in {_nuclide(self.z2, self.a2)}"

    def column(self, name: str) -> np.ndarray:
        """Return the column called ``name`` (one of the names of :data:`COLUMNS`)."""
        for k, col in enumerate(COLUMNS):
            if col.name == name:
                return self.data[:, k]
        known = ", ".join(c.name for c in COLUMNS)
        raise KeyError(f"no column {name!r}; the columns are {known}")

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


def _nuclide(z: float, a: float) -> str:
    mass = str(round(a)) if math.isfinite(a) else "?"
    return f"{symbol(z)}-{mass}"


class _LineReader:
    """Lines of a file read as bytes, with their numbers, for exact column positions."""

    def __init__(self, path: Path, stream: BinaryIO) -> None:
        self.path = path
        self.stream = stream
        self.number = 0
        # Places of fields of asterisks, and of numbers beyond a double's range: (line, what).
        self.overflows: list[tuple[int, str]] = []
        self.infinities: list[tuple[int, str]] = []

    def next(self) -> str | None:
        """Return the next line without its line end, or None at the end of the file.

        A line longer than any line of a table is a fault; at most that much of it is read.
        """
        limit = _LONGEST_LINE + 2  # and a line end of CR LF
        raw = self.stream.readline(limit)
        if not raw:
            return None
        self.number += 1
        if raw.endswith(b"\n"):
            raw = raw[:-1]
            if raw.endswith(b"\r"):
                raw = raw[:-1]
        elif len(raw) >= limit:
            self.fail(
                "not a result table: the line is too long (the lines of a table have at most "
                f"{_LONGEST_LINE} columns)"
            )
        try:
            return raw.decode("ascii")
        except UnicodeDecodeError:
            self.fail("not a result table: the line holds characters other than ASCII text")

    def header_line(self) -> str:
        """Return the next line of the header; a file that ends before is cut short."""
        line = self.next()
        if line is None:
            raise FormatError(
                self.path,
                self.number + 1,
                f"the table ends inside its header: {_HEADER_LINES} header lines expected, "
                f"the file holds {self.number}",
            )
        return line

    def fail(self, reason: str) -> NoReturn:
        raise FormatError(self.path, self.number, reason)


def _value(reader: _LineReader, text: str, what: str, first: int, last: int) -> float:
    """Convert the field of columns first+1..last of a line, warning on asterisks."""
    field = text[first:last]
    value = convert_field(field)
    if value is None:
        reader.fail(f"{what} (columns {first + 1}-{last}) is not a number: {field!r}")
    if is_overflow(field):
        reader.overflows.append((reader.number, what))
    elif math.isinf(value) and not field.strip().lstrip("+-")[:1].isalpha():
        # Digits, not the word Infinity: a value rounded to 5 digits beyond the largest double.
        reader.infinities.append((reader.number, what))
    return value


def _warn_places(reader: _LineReader, places: list[tuple[int, str]], kind: str) -> None:
    """One warning for all odd fields of one kind in a file, naming the first few places."""
    if not places:
        return
    shown = ", ".join(f"line {line} ({what})" for line, what in places[:_OVERFLOWS_SHOWN])
    more = f" and {len(places) - _OVERFLOWS_SHOWN} more" if len(places) > _OVERFLOWS_SHOWN else ""
    where = f"{reader.path}:{places[0][0]}"
    count = "a field" if len(places) == 1 else f"{len(places)} fields"
    # Shown at the caller of read_table.
    warnings.warn(f"{where}: {count} {kind}: {shown}{more}", OverflowFieldWarning, stacklevel=4)


def _warn_overflows(reader: _LineReader) -> None:
    """The warnings of a file: fields of asterisks, and numbers beyond a double's range."""
    too_wide = "of asterisks (value too wide for the field) read as NaN"
    _warn_places(reader, reader.overflows, too_wide)
    beyond = "with a number beyond the range of a double read as infinity"
    _warn_places(reader, reader.infinities, beyond)


def _check_energy(reader: _LineReader, row: int, energy: float, previous: float | None) -> None:
    """Data line ``row`` (0 the first) must hold grid energy ``row``, so the energies rise."""
    at = _GRID_LINE.get(energy)
    if at is None:
        reader.fail(
            f"the energy {energy!r} MeV is not an energy of the grid (90 per decade from 1e-06 "
            "MeV, as the program writes them)"
        )
    if previous is not None and not energy > previous:
        reader.fail(
            f"the energy {energy!r} MeV is not above the one of the line before ({previous!r}): "
            "the energies of a table rise, one line per energy of the grid"
        )
    if at != row:
        reader.fail(
            f"the energy {energy!r} MeV is grid energy number {at + 1}, but data line {row + 1} "
            f"of a table holds grid energy number {row + 1}, {_GRID[row]!r} MeV"
        )


def _read_header(
    reader: _LineReader,
) -> tuple[tuple[str, ...], dict[str, float], str, LnsParameters | None]:
    line1 = reader.next()
    if line1 is None:
        raise FormatError(reader.path, 1, "empty file, not a result table")
    if not (
        len(line1) >= 75
        and all(line1[a:b] == t for a, b, t in _LINE1_TEXTS)
        and line1[75:].rstrip(" ") == _LINE1_END.rstrip(" ")
    ):
        reader.fail(
            "not a result table: line 1 does not name a pair as "
            "'Z1 A1 Z2 A2    Z1, A1 + Z2,A2  for Zeff,Aeff= Zeff Aeff      (7 lines:comments)'"
        )
    values = {name: _value(reader, line1, name, a, b) for name, a, b in _LINE1_VALUES}
    lines = [line1]

    # Trailing blanks of the header lines carry nothing; they may have been taken off.
    for expected in _COLUMN_LINES:
        line = reader.header_line()
        if line.rstrip(" ") != expected.rstrip(" "):
            reader.fail(f"not a result table: header line {reader.number} should be {expected!r}")
        lines.append(line)

    line8 = reader.header_line()
    lns: LnsParameters | None = None
    if line8.rstrip(" ") == _BURENKOV_LINE.rstrip(" "):
        stopping = "Burenkov"
    elif len(line8) == 68 and all(line8[a:b] == t for a, b, t in _LNS_TEXTS):
        stopping = "LNS"
        p = {name: _value(reader, line8, name, a, b) for name, a, b in _LNS_VALUES}
        lns = LnsParameters(p["lambda"], p["m"], p["q"])
    else:
        reader.fail(
            "not a result table: line 8 should name the stopping function "
            "(' LNS  F(t1/2) FUNCTION IS USED.    Lambda=...' or "
            f"{_BURENKOV_LINE!r})"
        )
    lines.append(line8)
    return tuple(lines), values, stopping, lns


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
    path = Path(path)
    with open(path, "rb") as stream:
        reader = _LineReader(path, stream)
        header, values, stopping, lns = _read_header(reader)
        rows: list[list[float]] = []
        while (text := reader.next()) is not None:
            if len(text) != _DATA_WIDTH:
                reader.fail(
                    f"a data line has {_DATA_WIDTH} columns (six fields of {_FIELD_WIDTH}), "
                    f"this one {len(text)}: the table is cut short or is no result table"
                )
            row = [
                _value(reader, text, f"field {k + 1}", k * _FIELD_WIDTH, (k + 1) * _FIELD_WIDTH)
                for k in range(len(COLUMNS))
            ]
            _check_energy(reader, len(rows), row[0], rows[-1][0] if rows else None)
            rows.append(row)
    _warn_overflows(reader)
    data = np.array(rows, dtype=np.float64).reshape(len(rows), len(COLUMNS))
    return Table(path, header, values, stopping, lns, data)
