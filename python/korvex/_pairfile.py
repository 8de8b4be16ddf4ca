"""What the tables the program writes for one projectile-target pair share.

A result table and its arc-dpa table both start with the line naming the pair, hold fixed-width
fields of 12 columns, one data line per energy of the grid, and are read the same way: line by
line with a bound on the length, every field converted as the program writes it, odd fields
gathered into one warning per file.
"""

from __future__ import annotations

import math
import os
import warnings
from collections.abc import Callable, Iterable
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any, BinaryIO, ClassVar, NoReturn, TypeVar

import numpy as np

from .fields import FormatError, OverflowFieldWarning, convert_field, is_overflow
from .symbols import particle_label

if TYPE_CHECKING:
    from .table import Column

# Line 1: "(2F6.1,5X,2F6.1,'    Z1, A1 + Z2,A2  for Zeff,Aeff=',2F6.1,'      (N lines:comments)')"
_LINE1_VALUES = (
    ("z1", 0, 6),
    ("a1", 6, 12),
    ("z2", 17, 23),
    ("a2", 23, 29),
    ("zeff", 63, 69),
    ("aeff", 69, 75),
)
_LINE1_TEXTS = ((12, 17, "     "), (29, 63, "    Z1, A1 + Z2,A2  for Zeff,Aeff="))

# Longest line a table holds (line 1). Every line is read with this bound (and room for a line
# end), so that a file of one huge line is refused without being read whole.
_LONGEST_LINE = 99
# Places of odd fields named in the warning of a file.
_OVERFLOWS_SHOWN = 5

#: A fixed text of a line: its columns first+1..last and the text they hold.
Texts = tuple[tuple[int, int, str], ...]
#: Numbers of a line: their names and columns first+1..last.
Fields = tuple[tuple[str, int, int], ...]


class OutsideGridError(ValueError):
    """An energy outside the energies of a table: :meth:`Table.at` does not extrapolate."""


@dataclass(frozen=True)
class Layout:
    """The layout of one kind of pair table, as far as the shared reading needs it."""

    #: The kind in words, e.g. ``"result table"``, for the messages.
    noun: str
    #: The columns of a data line, in file order.
    columns: tuple[Column, ...]
    #: The number of columns in words, e.g. ``"six"``, for the messages.
    count: str
    #: The number of header lines, line 1 included.
    header_lines: int
    #: Columns of one field of a data line.
    field_width: int = 12

    @property
    def kind(self) -> str:
        """The kind with its article, e.g. ``"an arc-dpa table"``."""
        article = "an" if self.noun[:1] in "aeiou" else "a"
        return f"{article} {self.noun}"

    @property
    def data_width(self) -> int:
        """Columns of a data line."""
        return self.field_width * len(self.columns)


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


#: Column 1 of every table after its header: the grid energies up to the run's highest energy.
_GRID = _grid_as_written()
_GRID_LINE = {e: k for k, e in enumerate(_GRID)}


class PairTable:
    """What the tables of one projectile-target pair share: the file, the pair and the data.

    A subclass names its columns in ``_columns`` and gives each as a property of its own.
    """

    _columns: ClassVar[tuple[Column, ...]]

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
        self.data = data
        # Whether the table holds every energy of its task: known when read with its task
        # (read_task), None when read alone.
        self.complete: bool | None = None
        # The pair's atomic numbers and masses in full (z1, a1, z2, a2), when the task of the
        # table's folder gave them; else the header's values, to one decimal, name the pair.
        self.particles: tuple[float, float, float, float] | None = None

    def _summary(self) -> str:
        """What the representation shows after the file name."""
        return f"{self.label}, {len(self.data)} energies"

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self.path.name}: {self._summary()}>"

    def __len__(self) -> int:
        return len(self.data)

    @property
    def name(self) -> str:
        """The file name of the table (a result table's is its result name in the input)."""
        return self.path.name

    @property
    def label(self) -> str:
        """The pair in words as the program writes it, e.g. ``"He-4 in C-12"``: the element
        symbols and the masses rounded to whole numbers (:func:`~korvex.symbols.particle_label`).

        A table read through its task folder (:func:`~korvex.read_task`, :func:`~korvex.run`,
        :func:`~korvex.find_tables`) is named from the pair's full values, so its label is the
        program's; a table read alone only has the header's values to one decimal, which name a
        mass within 0.05 u of a half (a header's ``35.5``) or an atomic number within 0.05 below
        a whole one possibly otherwise.
        """
        return f"{self.projectile} in {self.target}"

    @property
    def projectile(self) -> str:
        """The projectile as the program names it, e.g. ``"He-4"`` (see :attr:`label`)."""
        z1, a1, _, _ = self.particles or (self.z1, self.a1, self.z2, self.a2)
        return particle_label(z1, a1)

    @property
    def target(self) -> str:
        """The target component as the program names it, e.g. ``"C-12"`` (see :attr:`label`)."""
        _, _, z2, a2 = self.particles or (self.z1, self.a1, self.z2, self.a2)
        return particle_label(z2, a2)

    def to_frame(self) -> Any:
        """The table as a pandas data frame, one row per energy: the columns ``table``,
        ``projectile`` and ``target``, then the table's columns by name (see
        :func:`~korvex.frame.tables_frame`; needs pandas, Debian ``python3-pandas``)."""
        from .frame import tables_frame

        return tables_frame([self])

    def column(self, name: str) -> np.ndarray:
        """Return the column called ``name`` (one of the names of the table's columns)."""
        for k, col in enumerate(self._columns):
            if col.name == name:
                return self.data[:, k]
        known = ", ".join(c.name for c in self._columns)
        raise KeyError(f"no column {name!r}; the columns are {known}")


    def at(self, energy: float | np.ndarray) -> dict[str, float | np.ndarray]:
        """Interpolate every column at an energy (MeV) or an array of energies.

        Between two table energies E1 <= E <= E2 a column's values y1, y2 are interpolated
        log-log, ``y = y1 * (y2 / y1) ** (log(E / E1) / log(E2 / E1))``, the law of a
        power-law piece; where y1 or y2 is not above 0 (a column of zeros below the
        displacement threshold) the interpolation is linear in E instead, so a 0 stays 0 and
        the step to the first value above 0 has no pole. At a table energy the result is that
        line's value exactly.

        Returns:
            Every column by name (a result table's ``"energy"``, ``"nrt"``, ... see
            :data:`~korvex.COLUMNS`): floats for one energy, arrays of the energies' shape for an
            array.

        Raises:
            OutsideGridError: an energy below the first or above the last energy of the table
                (a table's grid ends at its ``emax``; nothing is extrapolated), or a table
                without data lines.
        """
        e = np.asarray(energy, dtype=np.float64)
        grid = self.data[:, 0]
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
                for n, c in enumerate(self._columns)
            }
        else:
            e1, e2 = grid[k], grid[k + 1]
            with np.errstate(divide="ignore", invalid="ignore"):
                t_log = np.log(e / e1) / np.log(e2 / e1)
                t_lin = (e - e1) / (e2 - e1)
                values = {}
                for n, column in enumerate(self._columns):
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
        self,
        energy: float | np.ndarray,
        fluence: float,
        n0: float | None = None,
        rate: str = "nrt",
    ) -> float | np.ndarray:
        """Displacements per atom of a thin layer irradiated at one energy, if every atom of
        the material were struck as this table's target component is.

        ``dpa = nrt(E) * fluence / n0``, with

        - ``nrt(E)``: the column ``rate`` at the energy E in MeV (:meth:`at`, log-log between
          lines), in 1/cm, column 2 by default (``"nrt"``; an arc-dpa table also holds
          ``"standard_nrt"`` and ``"arc"``): n0 times the integral of nu(T) dsigma for
          collisions with the target component, n0 being the atomic density of the whole
          material, as if every atom were of that component;
        - ``fluence``: projectiles per cm2 through the layer;
        - ``n0``: the atomic density of the whole material in atoms per cm3; when not given,
          the one of the file ``check.kvx`` beside the table (shown there to 6 digits).

        The layer is thin: the projectiles keep the energy E through it. For a material of one
        component this is the material's dpa. In a compound it is not: the component's share
        of the material's dpa is its atom fraction c_i times this value, and the tables of one
        projectile against every component, each weighted so, add up to the material's dpa
        (:meth:`TaskFolder.dpa <korvex.TaskFolder.dpa>` does that); added unweighted they
        overstate it by about one over the fraction.

        Raises:
            OutsideGridError: the energy is outside the table's energies.
            FileNotFoundError: no ``n0`` is given and there is no check file beside the table.
        """
        displacements = self.at(energy)[rate]
        if n0 is None:
            from .check import read_check

            n0 = read_check(self.path.parent / "check.kvx").n0
        if not n0 > 0:
            raise ValueError(f"n0 must be above 0 atoms/cm3, not {n0!r}")
        return displacements * fluence / n0


class LineReader:
    """Lines of a file read as bytes, with their numbers, for exact column positions."""

    def __init__(self, path: Path, stream: BinaryIO, header_lines: int, kind: str) -> None:
        self.path = path
        self.stream = stream
        self.header_lines = header_lines
        # The kind of table with its article, e.g. "a result table", for the messages.
        self.kind = kind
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
                f"not {self.kind}: the line is too long (the lines of a table have at most "
                f"{_LONGEST_LINE} columns)"
            )
        try:
            return raw.decode("ascii")
        except UnicodeDecodeError:
            self.fail(f"not {self.kind}: the line holds characters other than ASCII text")

    def header_line(self) -> str:
        """Return the next line of the header; a file that ends before is cut short."""
        line = self.next()
        if line is None:
            raise FormatError(
                self.path,
                self.number + 1,
                f"the table ends inside its header: {self.header_lines} header lines expected, "
                f"the file holds {self.number}",
            )
        return line

    def fail(self, reason: str) -> NoReturn:
        raise FormatError(self.path, self.number, reason)


def read_value(reader: LineReader, text: str, what: str, first: int, last: int) -> float:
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


def read_values(reader: LineReader, text: str, fields: Fields) -> dict[str, float]:
    """Convert the named fields of a line."""
    return {name: read_value(reader, text, name, a, b) for name, a, b in fields}


def holds_texts(line: str, texts: Texts) -> bool:
    """Whether the line holds the fixed texts at their columns."""
    return all(line[a:b] == t for a, b, t in texts)


def expect_lines(reader: LineReader, layout: Layout, expected: Iterable[str]) -> list[str]:
    """Read header lines that must be the given texts, and return them as written."""
    lines = []
    # Trailing blanks of the header lines carry nothing; they may have been taken off.
    for text in expected:
        line = reader.header_line()
        if line.rstrip(" ") != text.rstrip(" "):
            reader.fail(f"not {layout.kind}: header line {reader.number} should be {text!r}")
        lines.append(line)
    return lines


def _read_pair_line(reader: LineReader, layout: Layout) -> tuple[str, dict[str, float]]:
    """Read line 1, the pair and the material's means."""
    line1 = reader.next()
    if line1 is None:
        raise FormatError(reader.path, 1, f"empty file, not {layout.kind}")
    end = f"      ({layout.header_lines - 1} lines:comments)"
    if not (
        len(line1) >= 75
        and holds_texts(line1, _LINE1_TEXTS)
        and line1[75:].rstrip(" ") == end.rstrip(" ")
    ):
        reader.fail(
            f"not {layout.kind}: line 1 does not name a pair as "
            f"'Z1 A1 Z2 A2    Z1, A1 + Z2,A2  for Zeff,Aeff= Zeff Aeff{end}'"
        )
    return line1, read_values(reader, line1, _LINE1_VALUES)


def _check_energy(reader: LineReader, row: int, energy: float, previous: float | None) -> None:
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


def _read_rows(reader: LineReader, layout: Layout) -> np.ndarray:
    """Read the data lines up to the end of the file."""
    width = layout.field_width
    rows: list[list[float]] = []
    while (text := reader.next()) is not None:
        if len(text) != layout.data_width:
            reader.fail(
                f"a data line has {layout.data_width} columns ({layout.count} fields of "
                f"{width}), this one {len(text)}: the table is cut short or is no {layout.noun}"
            )
        row = [
            read_value(reader, text, f"field {k + 1}", k * width, (k + 1) * width)
            for k in range(len(layout.columns))
        ]
        _check_energy(reader, len(rows), row[0], rows[-1][0] if rows else None)
        rows.append(row)
    return np.array(rows, dtype=np.float64).reshape(len(rows), len(layout.columns))


def _warn_places(reader: LineReader, places: list[tuple[int, str]], kind: str) -> None:
    """One warning for all odd fields of one kind in a file, naming the first few places."""
    if not places:
        return
    shown = ", ".join(f"line {line} ({what})" for line, what in places[:_OVERFLOWS_SHOWN])
    more = f" and {len(places) - _OVERFLOWS_SHOWN} more" if len(places) > _OVERFLOWS_SHOWN else ""
    where = f"{reader.path}:{places[0][0]}"
    count = "a field" if len(places) == 1 else f"{len(places)} fields"
    # Shown at the caller of read_table or read_arc_table, which call read_pair_file.
    warnings.warn(f"{where}: {count} {kind}: {shown}{more}", OverflowFieldWarning, stacklevel=5)


def _warn_overflows(reader: LineReader) -> None:
    """The warnings of a file: fields of asterisks, and numbers beyond a double's range."""
    too_wide = "of asterisks (value too wide for the field) read as NaN"
    _warn_places(reader, reader.overflows, too_wide)
    beyond = "with a number beyond the range of a double read as infinity"
    _warn_places(reader, reader.infinities, beyond)


R = TypeVar("R")


def read_pair_file(
    path: str | os.PathLike[str],
    layout: Layout,
    read_header: Callable[[LineReader], tuple[list[str], R]],
) -> tuple[Path, tuple[str, ...], dict[str, float], R, np.ndarray]:
    """Read a pair table: line 1, the rest of the header, the data lines.

    ``read_header`` reads the header lines after line 1 and returns them as written with what
    they hold. Returns the path, the header lines, the values of line 1, what ``read_header``
    returned and the data, one row per data line.
    """
    path = Path(path)
    with open(path, "rb") as stream:
        reader = LineReader(path, stream, layout.header_lines, layout.kind)
        line1, values = _read_pair_line(reader, layout)
        lines, held = read_header(reader)
        data = _read_rows(reader, layout)
    _warn_overflows(reader)
    return path, (line1, *lines), values, held, data
