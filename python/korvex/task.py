"""A task built in Python and written as the file ``input`` that the program reads."""

from __future__ import annotations

import math
import os
import unicodedata
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from dataclasses import field as dataclass_field
from pathlib import Path
from typing import Union

from .symbols import SYMBOLS, atomic_number
from .symbols import symbol as symbol_of

__all__ = ["Component", "Task", "TaskError", "TaskWarning", "default_names"]

INPUT_NAME = "input"
CHECK_NAME = "check.kvx"

MAX_COMPONENTS = 21
MAX_EMAX = 5200.0
NAME_WIDTH = 12
LINE_WIDTH = 80
STOPPING_SELECTORS = (0, 1, 10, 11, 12, 13, 14, 15)
# A line whose first character is one of these is a comment in front of a record.
COMMENT_MARKS = "*cC!"

#: An element: its symbol (``"Fe"``) or its atomic number.
Element = Union[str, int, float]
#: The primary particle: a symbol, an atomic number, or (atomic number, mass in u).
Primary = Union[str, int, float, tuple[float, float]]


class TaskError(ValueError):
    """A value of a task that the program cannot take as meant.

    Attributes:
        field: the field at fault, e.g. ``"components[1].mass"``, ``"names[(0, 1)]"``,
            ``"title"``.
    """

    def __init__(self, field: str, reason: str) -> None:
        self.field = field
        self.reason = reason
        super().__init__(f"{field}: {reason}")


class TaskWarning(UserWarning):
    """A value of a written task that the program takes as it is, but that looks mistaken (an
    Ed far from any displacement energy, an emax above the tables' kinematics), or a note on the
    task (a round emax just below a grid energy, so the tables end a line earlier): the
    warnings of ``korvex --check`` that are no traps of the input's text.

    Attributes:
        line: the line of ``input`` the warning concerns, or ``None``.
        text: the program's text.
        kind: ``"value"`` or ``"note"``, as the check names them.
    """

    def __init__(self, line: int | None, text: str, kind: str) -> None:
        self.line = line
        self.text = text
        self.kind = kind
        super().__init__(f"input line {line}: {text}" if line is not None else text)


def _real(value: object, field: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TaskError(field, f"a number is needed, not {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise TaskError(field, f"a finite number is needed, not {value!r}")
    return number


def _atomic_number(element: Element, field: str) -> float:
    if isinstance(element, str):
        try:
            return float(atomic_number(element))
        except ValueError as e:
            raise TaskError(field, str(e)) from None
    z = _real(element, field)
    # The program takes the element of index Z + 0.001 truncated: 118.9995 would be element 119.
    if not (1 <= z and 1 <= math.trunc(z + 0.001) <= len(SYMBOLS)):
        raise TaskError(field, f"the atomic number {z:g} is not that of an element (1 to 118)")
    return z


def _mass(mass: float | None, field: str) -> float | None:
    if mass is None:
        return None
    value = _real(mass, field)
    if value <= 0:
        raise TaskError(
            field, f"a mass greater than 0 u is needed (None: the element's), not {mass!r}"
        )
    return value


@dataclass(frozen=True)
class Component:
    """One component of the material.

    Args:
        element: the element's symbol (``"C"``) or atomic number.
        percent: the amount in atomic per cent; any positive relative amounts will do, the
            program normalises them.
        ed: the displacement energy Ed in eV.
        mass: the mass in u; ``None`` takes the atomic weight of the program's element table.

    Attributes:
        z: the atomic number.
        symbol: the element symbol.
    """

    element: Element
    percent: float
    ed: float = 40.0
    mass: float | None = None

    def __post_init__(self) -> None:
        z = _atomic_number(self.element, "element")
        percent = _real(self.percent, "percent")
        if percent < 0:
            raise TaskError("percent", f"an amount of 0 or more is needed, not {self.percent!r}")
        ed = _real(self.ed, "ed")
        if ed <= 0:
            raise TaskError("ed", f"a displacement energy above 0 eV is needed, not {self.ed!r}")
        object.__setattr__(self, "percent", percent)
        object.__setattr__(self, "ed", ed)
        object.__setattr__(self, "mass", _mass(self.mass, "mass"))
        object.__setattr__(self, "z", z)

    z: float = dataclass_field(init=False, repr=False)

    @property
    def symbol(self) -> str:
        """The element symbol, e.g. ``"C"``."""
        return symbol_of(self.z)


def _check_name(name: object, field: str) -> str:
    if not isinstance(name, str):
        raise TaskError(field, f"a file name is a text, not {name!r}")
    if not name:
        raise TaskError(field, "a file name cannot be empty")
    if any(c.isspace() or unicodedata.category(c) == "Cc" for c in name):
        raise TaskError(field, f"{name!r}: blanks and control characters cannot stand in a name")
    size = len(_encoded(name, field))
    if size > NAME_WIDTH:
        raise TaskError(field, f"{name!r} has {size} characters; a name has at most {NAME_WIDTH}")
    if os.path.normpath(name) in (INPUT_NAME, CHECK_NAME):
        raise TaskError(field, f"{name!r} is the program's own {os.path.normpath(name)} file")
    return name


def _tokens(primary_z: float, components: Sequence[Component]) -> list[str]:
    """Short lower-case words for the primary particle (first) and each component, used in
    default names: the symbol, with the component's number among its namesakes when several
    components share a symbol (isotopes)."""
    symbols = [c.symbol.lower() for c in components]
    words = [symbol_of(primary_z).lower()]
    for s in symbols:
        if symbols.count(s) > 1:
            words.append(f"{s}{sum(1 for t in symbols[: len(words)] if t == s)}")
        else:
            words.append(s)
    return words


def _unique(name: str, fallback: str, taken: set[str]) -> str:
    """``name``, else ``name`` with a number before its suffix (``fe_fe2.dat``), else
    ``fallback`` with a number: the first that fits into 12 characters and is not taken."""
    stem, dot, suffix = name.rpartition(".")
    numbered = (f"{stem}{n}{dot}{suffix}" for n in range(2, 100))
    for candidate in (name, *numbered, fallback):
        if len(_encoded(candidate)) <= NAME_WIDTH and candidate not in taken:
            return candidate
    n = 2
    while f"{fallback}{n}" in taken:
        n += 1
    return f"{fallback}{n}"


def default_names(
    primary_z: float, components: Sequence[Component], given: Mapping[object, str], srim: bool
) -> dict[object, str]:
    """Complete the names of a task: ``(p, i)`` the result file of projectile p (0 the primary
    particle, j component j) in target component i, ``p`` the stopping-data name of projectile
    p (SRIM only). Names not given are ``"he_c.dat"`` from the lower-case symbols of the pair
    (``"fe1_fe2.dat"`` for components of one element; a number is added when a name is taken,
    ``"p21_20.dat"`` when the name would be longer than 12 characters);
    stopping-data names ``"srim_he.txt"``."""
    words = _tokens(primary_z, components)
    nk = len(components)
    taken = set(given.values())
    names: dict[object, str] = {}
    for p in range(nk + 1):
        for i in range(1, nk + 1):
            if (p, i) in given:
                names[(p, i)] = given[(p, i)]
                continue
            name = _unique(f"{words[p]}_{words[i]}.dat", f"p{p}_{i}.dat", taken)
            names[(p, i)] = name
            taken.add(name)
    if srim:
        for p in range(nk + 1):
            if p in given:
                names[p] = given[p]
                continue
            name = _unique(f"srim_{words[p]}.txt", f"srim{p}.txt", taken)
            names[p] = name
            taken.add(name)
    return names


def _encoded(text: str, field: str = "") -> bytes:
    """The bytes of a text in the file: UTF-8, and the bytes of names read from a folder (held
    as lone surrogates, as Python holds file names) as they were.

    Raises:
        TaskError: for ``field``, a text with a lone surrogate that stands for no byte
            (``"\\ud800"``), which no file can hold.
    """
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as e:
        bad = text[e.start : e.end]
        raise TaskError(
            field or "text", f"{bad!r} at position {e.start} cannot be written to a file"
        ) from None


def _number(value: float) -> str:
    # The shortest text that reads back as the same double; the program's reader takes it.
    return repr(float(value))


def _list_lines(words: Sequence[str]) -> list[str]:
    """Blank-separated words over lines of at most 80 columns, every line beginning with a
    blank, so that no line is taken for a comment (or, in a name list, passed over)."""
    lines: list[str] = []
    line = ""
    for word in words:
        if line and len(_encoded(line + " " + word)) > LINE_WIDTH:
            lines.append(line)
            line = ""
        line += " " + word
    lines.append(line)
    return lines


class Task:
    """A task for the program, built in Python.

    >>> task = Task(title="He in C", primary="He",
    ...             components=[Component("C", percent=100, ed=40)],
    ...             density=None, emax=1.0, stopping=0, srim=False,
    ...             names={(0, 1): "he_c.dat"})
    >>> task.write("run1")                                  # doctest: +SKIP

    Args:
        title: the task title (at most 80 characters, one line).
        primary: the primary particle: an element symbol, an atomic number, or a tuple
            (atomic number, mass in u); without a mass the element table's atomic weight is used.
        components: the material, 1 to 21 components.
        density: the mass density in g/cm3; ``None`` takes the element's density, which the
            program allows for a material of one component only.
        emax: the highest energy in MeV, above 0 and at most 5200.
        stopping: the stopping-function selector of the run parameters: 0 or 10 the LNS form
            with Lambda 1.309, m 1/3, q 2/3; 11 to 15 the other LNS parameter sets; 1 the
            Burenkov et al. form.
        srim: the SRIM dE/dx option (a stopping-data name is written for every projectile; the
            program reads it but never opens the file); False is the SPAR option.
        names: file names by pair: ``(p, i)`` is the result file of projectile p (0 the primary
            particle, j component j set in motion) in target component i (1 to the number of
            components); under SRIM ``p`` alone is the stopping-data name of projectile p.
            Names not given are made from the pair (:func:`default_names`).

    Raises:
        TaskError: a value the program cannot take as meant; ``field`` names it.
    """

    def __init__(
        self,
        title: str,
        primary: Primary,
        components: Sequence[Component],
        density: float | None = None,
        emax: float = 1.0,
        stopping: int = 0,
        srim: bool = False,
        names: Mapping[object, str] | None = None,
    ) -> None:
        self.title = title
        self.primary = primary
        self.components = list(components)
        self.density = density
        self.emax = emax
        self.stopping = stopping
        self.srim = srim
        self.names: dict[object, str] = dict(names or {})
        self.validate()

    def __repr__(self) -> str:
        parts = ", ".join(f"{c.symbol} {c.percent:g}%" for c in self.components)
        return (
            f"<Task {self.title!r}: {symbol_of(self.primary_z)} in {parts}, emax {self.emax:g} MeV>"
        )

    @property
    def primary_z(self) -> float:
        """The atomic number of the primary particle."""
        return self._primary()[0]

    @property
    def primary_mass(self) -> float | None:
        """The mass of the primary particle in u, or ``None`` for the element table's."""
        return self._primary()[1]

    def _primary(self) -> tuple[float, float | None]:
        if isinstance(self.primary, tuple):
            if len(self.primary) != 2:
                raise TaskError("primary", "a tuple (atomic number, mass in u) is needed")
            z, mass = self.primary
            return _atomic_number(z, "primary"), _mass(mass, "primary")
        return _atomic_number(self.primary, "primary"), None

    def validate(self) -> None:
        """Check every value; called on creation and before writing.

        Raises:
            TaskError: the first value at fault; ``field`` names it.
        """
        if not isinstance(self.title, str):
            raise TaskError("title", f"a text is needed, not {self.title!r}")
        if "\n" in self.title or "\r" in self.title:
            raise TaskError("title", "the title is one line")
        size = len(_encoded(self.title_line(), "title"))
        if size > LINE_WIDTH:
            raise TaskError(
                "title", f"the title line has {size} columns; the program reads {LINE_WIDTH}"
            )
        self._primary()
        if not self.components:
            raise TaskError("components", "the material needs at least one component")
        if len(self.components) > MAX_COMPONENTS:
            raise TaskError(
                "components",
                f"{len(self.components)} components; the program takes at most {MAX_COMPONENTS}",
            )
        for k, c in enumerate(self.components):
            if not isinstance(c, Component):
                raise TaskError(f"components[{k}]", f"a korvex.Component is needed, not {c!r}")
        if sum(c.percent for c in self.components) <= 0:
            raise TaskError("components", "the amounts (percent) add up to 0")
        if self.density is None:
            if len(self.components) > 1:
                raise TaskError("density", "a material of several components needs its density")
        elif _real(self.density, "density") <= 0:
            raise TaskError("density", f"a density above 0 g/cm3 is needed, not {self.density!r}")
        emax = _real(self.emax, "emax")
        if not 0 < emax <= MAX_EMAX:
            raise TaskError("emax", f"{emax:g} MeV: emax is above 0 and at most {MAX_EMAX:g} MeV")
        if (
            isinstance(self.stopping, bool)
            or not isinstance(self.stopping, int)
            or self.stopping not in STOPPING_SELECTORS
        ):
            raise TaskError("stopping", f"{self.stopping!r}: the selector is 0, 1 or 10 to 15")
        if not isinstance(self.srim, bool):
            raise TaskError("srim", f"True or False, not {self.srim!r}")
        nk = len(self.components)
        owners: dict[str, object] = {}
        for key, name in self.names.items():
            field = f"names[{key!r}]"
            if isinstance(key, tuple) and len(key) == 2:
                p, i = key
                if not (
                    all(isinstance(v, int) and not isinstance(v, bool) for v in key)
                    and 0 <= p <= nk
                    and 1 <= i <= nk
                ):
                    raise TaskError(field, f"no pair (p, i) with p in 0..{nk} and i in 1..{nk}")
            elif isinstance(key, int) and not isinstance(key, bool) and 0 <= key <= nk:
                if not self.srim:
                    raise TaskError(field, "stopping-data names are written under SRIM only")
            else:
                raise TaskError(field, "a key is a pair (p, i) or, under SRIM, a projectile p")
            _check_name(name, field)
            if name in owners:
                raise TaskError(
                    field,
                    f"{name!r} is also given to {owners[name]!r}: one file would replace the other",
                )
            owners[name] = key

    def title_line(self) -> str:
        """The title as written: a title that begins with a comment mark (``*``, ``c``, ``C``,
        ``!``) would be passed over as a comment, so it is written after a blank."""
        return " " + self.title if self.title[:1] in COMMENT_MARKS and self.title else self.title

    def all_names(self) -> dict[object, str]:
        """Every name the input holds: the given ones and the defaults of the others."""
        return default_names(self.primary_z, self.components, self.names, self.srim)

    def input_text(self) -> str:
        """The text of the file ``input`` for this task."""
        self.validate()
        names = self.all_names()
        nk = len(self.components)
        mass = self.primary_mass
        lines = [
            self.title_line(),
            f"1 1 {_number(self.emax)} {self.stopping}",
            f"{_number(self.primary_z)} {_number(mass) if mass is not None else '0'}",
            f"{_number(self.density) if self.density is not None else '0'} {nk} "
            + ("SRIM" if self.srim else "SPAR"),
        ]

        def projectile(p: int) -> None:
            lines.extend(_list_lines([names[(p, i)] for i in range(1, nk + 1)]))
            if self.srim:
                lines.extend(_list_lines([names[p]]))

        projectile(0)
        for j, c in enumerate(self.components, start=1):
            values = [
                _number(c.z),
                _number(c.mass) if c.mass is not None else "0",
                _number(c.percent),
                _number(c.ed),
            ]
            record = " ".join(values)
            # A record of numbers may continue over lines; the reader takes 80 columns of each.
            lines.extend([record] if len(record) <= LINE_WIDTH else values)
            projectile(j)
        return "\n".join(lines) + "\n"

    def write(self, folder: str | os.PathLike[str], check: bool = True) -> Path:
        """Write the task as ``folder/input`` (the folder is made when missing) and return the
        file's path.

        With ``check`` the program reads the file back (``korvex --check --json``) and every
        value it took is compared with the task's; the warnings of the check on values that look
        mistaken (an Ed below 5 eV or above 200 eV, an emax beyond the tables' kinematics) and
        its note on a round emax are issued as :class:`TaskWarning`.

        Raises:
            TaskError: a value the program cannot take (also one the program finds, such as an
                element without a mass in its table when no mass is given).
            ProgramNotFoundError: ``check`` and the program is not found.
        """
        text = self.input_text()
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / INPUT_NAME
        path.write_bytes(_encoded(text))
        if check:
            from .verify import verify_written

            verify_written(self, folder)
        return path
