"""Reading the check file ``check.kvx``, the program's summary of a task."""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import NoReturn

from .fields import FormatError, OverflowFieldWarning, convert_field, is_overflow

__all__ = ["CheckComponent", "CheckFile", "read_check"]


@dataclass(frozen=True)
class CheckComponent:
    """One material component as the check file shows it.

    Attributes:
        z: atomic number (the check file shows it truncated to an integer).
        mass: mass in u (two decimals).
        atomic_percent: share of the atoms in per cent (two decimals; the column adds up to 100).
        ed: displacement energy Ed in eV (one decimal).
    """

    z: float
    mass: float
    atomic_percent: float
    ed: float


@dataclass(frozen=True)
class CheckFile:
    """The task summary of a check file.

    Attributes:
        path: the file read.
        title: the task title (the title line of the input, trailing blanks removed).
        primary_z: atomic number of the primary particle (an integer).
        primary_mass: mass of the primary particle in u (two decimals).
        components: the material components in input order.
        density: mass density in g/cm3 (four decimals).
        n0: atomic density in atoms per cm3 (six significant digits).
        zeff: mean atomic number of the material (two decimals).
        aeff: mean atomic mass of the material in u (two decimals).
        lines: the lines of the file as written, without line ends.
    """

    path: Path
    title: str
    primary_z: float
    primary_mass: float
    components: tuple[CheckComponent, ...]
    density: float
    n0: float
    zeff: float
    aeff: float
    lines: tuple[str, ...]


_BANNER = "KORVEX4  CODE"
_TASK_NAME = 'TASK NAME FOR "QUON" CODE IS:'
_PRIMARY = " Primary particle (Z,A)"
_MATERIAL = " Material      at %    Ed (eV)"
# " Density =",F8.4," g/cm3    n0=",1P,E12.5," 1/cm3"
_DENSITY_TEXTS = ((0, 10, " Density ="), (18, 31, " g/cm3    n0="), (43, 49, " 1/cm3"))
# " Z(eff) =",F6.2,"    A(eff)=",F7.2
_ZEFF_TEXTS = ((0, 9, " Z(eff) ="), (15, 26, "    A(eff)="))
# Component line (I3,F8.2,F9.2,F9.1).
_COMPONENT_FIELDS = ((0, 3), (3, 11), (11, 20), (20, 29))


class _Check:
    def __init__(self, path: Path, lines: list[str]) -> None:
        self.path = path
        self.lines = lines
        self.overflows: list[int] = []

    def line(self, number: int) -> str:
        if number > len(self.lines):
            raise FormatError(
                self.path,
                number,
                f"the check file ends after line {len(self.lines)}; it is cut short "
                "or is no check file",
            )
        return self.lines[number - 1]

    def fail(self, number: int, reason: str) -> NoReturn:
        raise FormatError(self.path, number, reason)

    def value(self, number: int, first: int, last: int) -> float:
        text = self.line(number)
        field = text[first:last]
        value = convert_field(field)
        if value is None:
            self.fail(number, f"columns {first + 1}-{last} are not a number: {field!r}")
        if is_overflow(field):
            self.overflows.append(number)
        return value

    def texts(self, number: int, texts: tuple[tuple[int, int, str], ...], what: str) -> None:
        text = self.line(number)
        if not all(text[a:b] == t for a, b, t in texts):
            self.fail(number, f"not a check file: line {number} should give {what}")


def read_check(path: str | os.PathLike[str]) -> CheckFile:
    """Read a check file (``check.kvx``).

    Raises:
        FormatError: the file is empty (a run refused before the summary was written), cut
            short, or is no check file; the message names the file and line.
        OSError: the file cannot be read.
    """
    path = Path(path)
    raw = path.read_bytes()
    if not raw:
        raise FormatError(path, 1, "empty check file: the run wrote no task summary")
    # The title is the one line of free text; it keeps whatever bytes the input gave it.
    lines = raw.decode("utf-8", errors="replace").split("\n")
    if lines[-1] == "":
        lines.pop()
    lines = [line.removesuffix("\r") for line in lines]
    c = _Check(path, lines)

    if c.line(1).strip(" ") != _BANNER or c.line(2).strip(" ") != _TASK_NAME:
        c.fail(1, f"not a check file: the first two lines should be {_BANNER!r} and {_TASK_NAME!r}")
    title = c.line(3).rstrip(" ")
    if c.line(4).strip(" "):
        c.fail(4, "not a check file: line 4 should be blank")
    c.texts(5, ((0, len(_PRIMARY), _PRIMARY),), "the primary particle (Z,A)")
    primary_z = c.value(5, 23, 26)
    primary_mass = c.value(5, 26, 34)
    if c.line(6).rstrip(" ") != _MATERIAL:
        c.fail(6, f"not a check file: line 6 should be {_MATERIAL!r}")

    components: list[CheckComponent] = []
    number = 7
    while c.line(number).strip(" "):
        if len(c.line(number)) != 29:
            c.fail(number, "a component line has 29 columns: Z, mass, at %, Ed (eV)")
        z, mass, percent, ed = (c.value(number, a, b) for a, b in _COMPONENT_FIELDS)
        components.append(CheckComponent(z, mass, percent, ed))
        number += 1
    if not components:
        c.fail(7, "the check file lists no material component")

    number += 1
    c.texts(number, _DENSITY_TEXTS, "the density and n0")
    density = c.value(number, 10, 18)
    n0 = c.value(number, 31, 43)
    number += 1
    c.texts(number, _ZEFF_TEXTS, "Z(eff) and A(eff)")
    zeff = c.value(number, 9, 15)
    aeff = c.value(number, 26, 33)
    if len(lines) > number:
        c.fail(number + 1, "the check file goes on after its last line, Z(eff) and A(eff)")

    if c.overflows:
        where = ", ".join(str(n) for n in c.overflows)
        warnings.warn(
            f"{path}:{c.overflows[0]}: fields of asterisks (value too wide) read as NaN "
            f"on line(s) {where}",
            OverflowFieldWarning,
            stacklevel=2,
        )
    return CheckFile(
        path=path,
        title=title,
        primary_z=primary_z,
        primary_mass=primary_mass,
        components=tuple(components),
        density=density,
        n0=n0,
        zeff=zeff,
        aeff=aeff,
        lines=tuple(lines),
    )
