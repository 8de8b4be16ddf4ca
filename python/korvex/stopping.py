"""Reading a stopping table: the electronic and nuclear stopping of one ion in one target.

The layout is that of SRIM's stopping program (SR Module): a header naming the ion with its atomic
number in brackets and its mass, the target's density and composition, the line
``Stopping Units = ...``, three column-title lines and a rule, one line per energy (the energy
with its unit eV, keV, MeV or GeV; electronic and nuclear stopping in the stated unit; projected
range, longitudinal and lateral straggling, each with its unit A, um or mm), a rule, and a footer
``Multiply Stopping by ... for Stopping Units`` with the factor of each unit. Files written where
Windows uses a decimal comma hold ``1,599E-01``; both line ends (CR LF and LF) occur.
"""

from __future__ import annotations

import math
import os
import re
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from .fields import FormatError

__all__ = [
    "STOPPING_UNITS",
    "StoppingTable",
    "StoppingTableError",
    "read_stopping_table",
    "velocity_proportional_limit",
]

#: The stopping units of the footer, as the file names them.
STOPPING_UNITS: tuple[str, ...] = (
    "eV/Angstrom",
    "keV/micron",
    "MeV/mm",
    "keV/(ug/cm2)",
    "MeV/(mg/cm2)",
    "keV/(mg/cm2)",
    "eV/(1E15 atoms/cm2)",
    "L.S.S. reduced units",
)
_TABLE_UNIT = "MeV/(mg/cm2)"
_ENERGY_UNITS = {"eV": 1e-6, "keV": 1e-3, "MeV": 1.0, "GeV": 1e3}
# Range units in cm.
_LENGTH_UNITS = {"A": 1e-8, "um": 1e-4, "mm": 1e-1}

_NUM = r"[0-9]+(?:\.[0-9]*)?(?:[Ee][+-]?[0-9]+)?"
_DATA_LINE = re.compile(
    rf"\s*(?P<e>{_NUM})\s*(?P<eu>eV|keV|MeV|GeV)\s+(?P<se>{_NUM})\s+(?P<sn>{_NUM})"
    rf"\s+(?P<r>{_NUM})\s*(?P<ru>A|um|mm)\s+(?P<l>{_NUM})\s*(?P<lu>A|um|mm)"
    rf"\s+(?P<t>{_NUM})\s*(?P<tu>A|um|mm)\s*"
)
_ION = re.compile(rf"\s*Ion\s*=\s*(?P<name>\S+)\s*\[(?P<z>[0-9]+)\]\s*,\s*Mass\s*=\s*(?P<m>{_NUM})")
_DENSITY = re.compile(rf"\s*Density\s*=\s*(?P<rho>{_NUM})\s*g/cm3\s*=\s*(?P<n>{_NUM})\s*atoms/cm3")
_UNITS_LINE = re.compile(r"\s*Stopping Units\s*=\s*(?P<unit>.*?)\s*")
_FOOTER_TITLE = re.compile(r"\s*Multiply Stopping by\s+for Stopping Units\s*")
_FACTOR = re.compile(rf"\s*(?P<f>{_NUM})\s+(?P<unit>\S.*?)\s*")
_RULE = re.compile(r"\s*-{5,}[- ]*")
# A comma between two digits is a decimal comma (other commas stand between blanks).
_DECIMAL_COMMA = re.compile(r"(?<=[0-9]),(?=[0-9])")

# The energy per nucleon at the Bohr velocity v0, keV/u: m_u c^2 alpha^2 / 2.
_KEV_PER_U_AT_V0 = 0.5 * 931494.10242 / 137.035999084**2
# A table's longest line is well below this bound; a longer one is no stopping table.
_LONGEST_LINE = 400


class StoppingTableError(ValueError):
    """A stopping table that does not serve the task: another ion or density, or energies that
    do not cover those needed. The message names the file, what the file holds and what the task
    needs."""


def velocity_proportional_limit(z1: float) -> float:
    """The energy per nucleon (MeV/u) below which electronic stopping is proportional to the
    velocity: v below v0 Z1^(2/3) (Lindhard and Scharff), 24.8 keV/u times Z1^(4/3)."""
    return _KEV_PER_U_AT_V0 * z1 ** (4.0 / 3.0) * 1e-3


@dataclass(frozen=True)
class StoppingTable:
    """A stopping table as read, in the package's units.

    Attributes:
        path: the file read.
        ion: the ion's name as the file writes it (``"Xenon"``); z1: its atomic number;
            a1: its mass in u.
        density: the target's density, g/cm3; atom_density: atoms/cm3, as the header shows them.
        unit: the stopping unit the file is written in (one of :data:`STOPPING_UNITS`).
        energy: MeV, rising.
        electronic, nuclear: the stopping, converted to MeV/(mg/cm2) with the file's own
            factor of its footer.
        projected_range, longitudinal, lateral: the projected range and the straggling, cm.
    """

    path: Path
    ion: str
    z1: int
    a1: float
    density: float
    atom_density: float
    unit: str
    energy: np.ndarray
    electronic: np.ndarray
    nuclear: np.ndarray
    projected_range: np.ndarray
    longitudinal: np.ndarray
    lateral: np.ndarray

    def check_task(self, z1: float, density: float) -> None:
        """Refuse the table for a task of another ion or density.

        The density matches when it agrees with the header's five digits (1e-4 relative).

        Raises:
            StoppingTableError: the ion's atomic number or the density differs, naming both.
        """
        if round(z1) != self.z1:
            raise StoppingTableError(
                f"{self.path}: the table is for the ion {self.ion} (Z {self.z1}), the task's "
                f"primary particle has Z {z1:g}"
            )
        if not abs(self.density - density) <= 1e-4 * density:
            raise StoppingTableError(
                f"{self.path}: the table is for a target of density {self.density:g} g/cm3, the "
                f"task's material has {density:g} g/cm3"
            )

    def check_covers(self, low: float, high: float) -> None:
        """Refuse the table when it does not hold the energies from ``low`` to ``high`` (MeV).

        Above its last energy nothing is extrapolated; below its first one the electronic
        stopping goes as the velocity (see :meth:`electronic_at`), which holds below
        :func:`velocity_proportional_limit`, so the table must start at or below that energy.

        Raises:
            StoppingTableError: naming the gap.
        """
        first, last = float(self.energy[0]), float(self.energy[-1])
        if high > last:
            raise StoppingTableError(
                f"{self.path}: the table ends at {last:g} MeV; the energies from {last:g} to "
                f"{high:g} MeV are missing"
            )
        limit = velocity_proportional_limit(self.z1) * self.a1
        if first > max(low, limit):
            raise StoppingTableError(
                f"{self.path}: the table starts at {first:g} MeV; the energies from "
                f"{max(low, limit):g} to {first:g} MeV are missing (below {limit:g} MeV the "
                "stopping of this ion goes as its velocity and is taken so)"
            )

    def electronic_at(self, energy: float | np.ndarray) -> np.ndarray:
        """The electronic stopping at energies (MeV), MeV/(mg/cm2), log-log between lines.

        Below the first energy it goes as the velocity, sqrt(E), from the first line (the
        law of Lindhard and Scharff at low velocity). Above the last energy it is not defined.

        Raises:
            ValueError: an energy above the table's last energy.
        """
        e = np.asarray(energy, dtype=np.float64)
        if np.any(e > self.energy[-1]):
            raise ValueError(f"{self.path}: energies above {self.energy[-1]:g} MeV")
        inside = _loglog(self.energy, self.electronic, np.maximum(e, self.energy[0]))
        below = self.electronic[0] * np.sqrt(np.maximum(e, 0.0) / self.energy[0])
        return np.where(e < self.energy[0], below, inside)

    def projected_range_at(self, energy: float | np.ndarray) -> np.ndarray:
        """The projected range at energies (MeV), cm, log-log between lines; NaN outside the
        table's energies."""
        e = np.asarray(energy, dtype=np.float64)
        inside = (e >= self.energy[0]) & (e <= self.energy[-1])
        values = _loglog(self.energy, self.projected_range, np.clip(e, *self.energy[[0, -1]]))
        return np.where(inside, values, np.nan)


def _loglog(x: np.ndarray, y: np.ndarray, at: np.ndarray) -> np.ndarray:
    """Interpolate positive values log-log (a power law between two points); at a line's
    energy its value exactly."""
    k = np.clip(np.searchsorted(x, at), 0, len(x) - 1)
    between = np.exp(np.interp(np.log(at), np.log(x), np.log(y)))
    return np.where(x[k] == at, y[k], between)


def _lines(path: Path) -> list[str]:
    """The file's lines without line ends, every decimal comma made a point."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError as e:
        line = raw[: e.start].count(b"\n") + 1
        raise FormatError(path, line, "not a stopping table: a byte that is not ASCII") from None
    lines = text.replace("\r\n", "\n").split("\n")
    for k, line in enumerate(lines, start=1):
        if len(line) > _LONGEST_LINE:
            raise FormatError(path, k, "not a stopping table: a line that long")
    return [_DECIMAL_COMMA.sub(".", line) for line in lines]


def read_stopping_table(path: str | os.PathLike[str]) -> StoppingTable:
    """Read a stopping table in the layout of SRIM's stopping program.

    Every stopping unit of the footer is taken: the file's line ``Stopping Units = ...`` says
    which one it is written in, and the footer's factor for MeV/(mg/cm2) converts it. Energies in
    eV, keV, MeV and GeV, ranges in A, um and mm, a decimal comma and both line ends are read.

    Raises:
        FormatError: the file is no stopping table, is cut short (no footer), names a stopping
            unit the footer does not list (or whose factor there is not 1), or its energies do
            not rise; the message names the file and line.
        OSError: the file cannot be read.
    """
    path = Path(path)
    lines = _lines(path)
    ion = density = unit = None
    k = 0
    while k < len(lines) and not _RULE.fullmatch(lines[k]):
        line = lines[k]
        if ion is None and (m := _ION.match(line)):
            ion = m
        elif density is None and (m := _DENSITY.match(line)):
            density = m
        elif unit is None and (m := _UNITS_LINE.fullmatch(line)):
            unit = m.group("unit"), k + 1
        k += 1
    expected = (
        (ion, "'Ion = ... [Z] , Mass = ...'"),
        (density, "'Density = ...'"),
        (unit, "'Stopping Units = ...'"),
    )
    for found, what in expected:
        if found is None:
            raise FormatError(
                path, None, f"not a stopping table: no line {what} before the column titles"
            )
    # The data lines: the first line that reads as one and those that follow it.
    rows: list[tuple[float, ...]] = []
    start = end = k
    while end < len(lines):
        m = _DATA_LINE.fullmatch(lines[end])
        if m is None and rows:
            break
        if m is None:
            start = end = end + 1
            continue
        rows.append(
            (
                float(m["e"]) * _ENERGY_UNITS[m["eu"]],
                float(m["se"]),
                float(m["sn"]),
                float(m["r"]) * _LENGTH_UNITS[m["ru"]],
                float(m["l"]) * _LENGTH_UNITS[m["lu"]],
                float(m["t"]) * _LENGTH_UNITS[m["tu"]],
            )
        )
        end += 1
    if not rows:
        raise FormatError(path, None, "not a stopping table: no data lines")
    if end >= len(lines) or not _RULE.fullmatch(lines[end]):
        shown = lines[end].strip()[:40] if end < len(lines) else ""
        raise FormatError(
            path,
            min(end + 1, len(lines)),
            "the table is cut: the data lines end without the rule that closes them"
            + (f" (a line that is no data line: {shown!r})" if shown else ""),
        )
    data = np.array(rows)
    for n in range(1, len(data)):
        if not data[n, 0] > data[n - 1, 0]:
            raise FormatError(
                path,
                start + n + 1,
                f"the energies do not rise: {data[n, 0]:g} MeV after {data[n - 1, 0]:g} MeV",
            )
    factors = _footer(path, lines, end + 1)
    name, line = unit
    if name not in factors:
        known = ", ".join(factors)
        raise FormatError(
            path, line, f"the stopping unit {name!r} is not one of the footer's: {known}"
        )
    if not math.isclose(factors[name], 1.0, rel_tol=1e-4):
        raise FormatError(
            path,
            line,
            f"the footer's factor for the table's own unit {name} is {factors[name]:g}, not 1",
        )
    to_table_unit = factors[_TABLE_UNIT]
    return StoppingTable(
        path=path,
        ion=ion["name"],
        z1=int(ion["z"]),
        a1=float(ion["m"]),
        density=float(density["rho"]),
        atom_density=float(density["n"]),
        unit=name,
        energy=data[:, 0].copy(),
        electronic=data[:, 1] * to_table_unit,
        nuclear=data[:, 2] * to_table_unit,
        projected_range=data[:, 3].copy(),
        longitudinal=data[:, 4].copy(),
        lateral=data[:, 5].copy(),
    )


def _footer(path: Path, lines: list[str], k: int) -> dict[str, float]:
    """Read the footer from line index k on: the factor of each stopping unit."""
    while k < len(lines) and not lines[k].strip():
        k += 1
    if k >= len(lines) or not _FOOTER_TITLE.fullmatch(lines[k]):
        raise FormatError(
            path,
            min(k + 1, len(lines)),
            "the table is cut: no footer 'Multiply Stopping by ... for Stopping Units' after "
            "the data lines",
        )
    factors: dict[str, float] = {}
    for line in lines[k + 2 : k + 2 + len(STOPPING_UNITS)]:
        m = _FACTOR.fullmatch(line)
        if m is None or m["unit"] not in STOPPING_UNITS:
            break
        factors[m["unit"]] = float(m["f"])
    missing = [u for u in STOPPING_UNITS if u not in factors]
    if missing:
        raise FormatError(
            path, k + 1, "the table is cut: the footer lacks the factors for " + ", ".join(missing)
        )
    return factors
