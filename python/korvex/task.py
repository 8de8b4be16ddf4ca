"""Reading a task folder: the file ``input``, the check file and the result tables."""

from __future__ import annotations

import math
import os
import re
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import NoReturn

from .check import CheckFile, read_check
from .elements import default_mass, element_index
from .fields import FormatError
from .table import Table, read_table

__all__ = [
    "InputComponent",
    "Pair",
    "Task",
    "TaskInput",
    "pairs_of",
    "read_input",
    "read_task",
    "table_pairs",
]

INPUT_NAME = "input"
CHECK_NAME = "check.kvx"

_MAX_COMPONENTS = 21
_MAX_EMAX = 5200.0
_DEFAULT_EMAX = 5000.0
_DEFAULT_ED = 40.0
_LINE_WIDTH = 80
_NAME_WIDTH = 12
_LNS_SETS = (0, 10, 11, 12, 13, 14, 15)
_BURENKOV = 1
# Two projectiles are the same particle when Z and mass agree within this.
_SAME_PARTICLE = 0.001

_COMMENT_MARKS = b"*cC!"
_BLANKS = b" \t"


@dataclass(frozen=True)
class InputComponent:
    """A material component as the input gives it.

    Attributes:
        z: atomic number.
        mass: mass in u as given (0 or less: the element's atomic weight is used).
        amount: relative amount of atoms (atomic per cent, any scale).
        ed: displacement energy in eV (40 when the input gives 0 or less).
    """

    z: float
    mass: float
    amount: float
    ed: float


@dataclass(frozen=True)
class TaskInput:
    """The task as the file ``input`` gives it.

    Attributes:
        path: the file read.
        title: the title line (columns 1 to 80, trailing blanks removed).
        emax: highest energy in MeV (5000 when the input gives 0 or less).
        idsdt: the stopping-function selector: 1 the Burenkov et al. form, 0 or 10 to 15 the
            LNS form with one of its parameter sets.
        primary_z, primary_mass: the primary particle; the mass as given (0 or less: default).
        density: mass density in g/cm3 as given (0 or less: the element's density).
        option: ``"SPAR"`` or ``"SRIM"``, the dE/dx option of the material line.
        components: the material components in input order.
        result_names: ``result_names[p][i - 1]`` is the result name of projectile p (0 the
            primary particle, j component j) against target component i.
        stopping_names: the stopping-data name of each projectile under SRIM, else empty.
    """

    path: Path
    title: str
    emax: float
    idsdt: int
    primary_z: float
    primary_mass: float
    density: float
    option: str
    components: tuple[InputComponent, ...]
    result_names: tuple[tuple[str, ...], ...]
    stopping_names: tuple[str, ...]

    @property
    def stopping(self) -> str:
        """``"LNS"`` or ``"Burenkov"``, the form of the stopping function chosen."""
        return "Burenkov" if self.idsdt == _BURENKOV else "LNS"


@dataclass
class Pair:
    """One projectile-target pair of a task, in the program's order.

    Attributes:
        projectile: 0 for the primary particle, j for component j set in motion.
        target: the target component, 1 to the number of components.
        name: the pair's result name as the input gives it.
        z1, a1: projectile atomic number and mass in u (defaults filled in as the program does).
        z2, a2: target atomic number and mass in u.
        table: the pair's table when its file exists, else ``None``. When two pairs share a
            name, the file holds the later pair's table, and only that pair gets it.
    """

    projectile: int
    target: int
    name: str
    z1: float
    a1: float
    z2: float
    a2: float
    table: Table | None = None


@dataclass
class Task:
    """A task folder after a run.

    Attributes:
        folder: the folder.
        input: the task as the input gives it.
        check: the check file, or ``None`` when there is none.
        pairs: every pair the program computes, in its order (a component equal to the primary
            particle is not taken as a projectile).
        tables: the tables that exist, by result name, in pair order (a name that several
            pairs share stands at its last pair, whose table the file holds).
    """

    folder: Path
    input: TaskInput
    check: CheckFile | None
    pairs: list[Pair]
    tables: dict[str, Table] = field(default_factory=dict)

    @property
    def title(self) -> str:
        """The task title."""
        return self.check.title if self.check is not None else self.input.title

    @property
    def result_names(self) -> list[str]:
        """The result name of every pair, in pair order."""
        return [p.name for p in self.pairs]


class _EndOfInput(FormatError):
    """The file ends where the reading needs more."""


class _InputFile:
    """The file ``input`` as the program reads it: comment lines, list-directed records and
    name lists, over lines of bytes so that columns are counted as the program counts them."""

    def __init__(self, path: Path, data: bytes) -> None:
        self.path = path
        lines = data.split(b"\n")
        self.unterminated = lines[-1] != b""
        if not self.unterminated:
            lines.pop()
        self.lines = [line[:-1] if line.endswith(b"\r") else line for line in lines]
        self.pos = 0  # index of the next line to read
        self.last = 0  # index of the line on which the last list-directed read ended

    def fail(self, index: int, reason: str) -> NoReturn:
        raise FormatError(self.path, index + 1, reason)

    def skip_comments(self) -> None:
        """Pass over comment lines (first column ``*``, ``c``, ``C`` or ``!``)."""
        while True:
            if self.pos >= len(self.lines):
                raise _EndOfInput(
                    self.path,
                    self.pos + 1,
                    "unexpected end of input: the file ends where a record is expected "
                    "(lines that begin with *, c, C or ! are comments)",
                )
            if self.unterminated and self.pos == len(self.lines) - 1:
                raise _EndOfInput(
                    self.path,
                    self.pos + 1,
                    "unexpected end of input: a record is expected here, but the last line "
                    "of the file has no line end",
                )
            if self.lines[self.pos][:1] and self.lines[self.pos][:1] in _COMMENT_MARKS:
                self.pos += 1
            else:
                return

    def text_line(self) -> bytes:
        """Read one line as 80 columns of text."""
        if self.pos >= len(self.lines):
            self.fail(self.pos, "the file ends where a line of text is expected")
        line = self.lines[self.pos][:_LINE_WIDTH]
        if self.unterminated and self.pos == len(self.lines) - 1 and len(line) < _LINE_WIDTH:
            self.fail(self.pos, "the file ends inside a line of text (the line has no line end)")
        self.pos += 1
        return line.ljust(_LINE_WIDTH)

    def read_list(self, kinds: str, what: str, previous: list[float] | None = None) -> list[float]:
        """Read a list-directed record: one value per letter of ``kinds`` (``i`` an integer,
        ``r`` a real). Values not given (null values, a slash) keep ``previous``, else are 0."""
        values = list(previous) if previous is not None else [0.0] * len(kinds)
        line, col = self.pos, 0
        repeat = 0
        repeat_value: float | None = None
        repeat_text = ""
        k = 0
        while k < len(kinds):
            if repeat:
                repeat -= 1
                if repeat_value is not None:
                    values[k] = self._typed(repeat_value, repeat_text, kinds[k], line, what)
                k += 1
                continue
            line, col = self._skip_space(line, col, what)
            text = self.lines[line]
            c = text[col : col + 1]
            if c == b",":
                col += 1
                k += 1
                continue
            if c == b"/":
                break
            m = _REPEAT.match(text, col)
            if m is not None:
                count = int(m.group(1))
                col = m.end()
                if count == 0:
                    self.fail(line, f"{what}: bad repetition count {m.group(0).decode()!r}")
                nxt = text[col : col + 1]
                if nxt == b"" or nxt in _BLANKS or nxt in b",/":
                    repeat, repeat_value = count, None
                else:
                    number, col = self._number(line, col, what)
                    repeat, repeat_value, repeat_text = count, float(number[0]), number[1]
                col = self._after_value(line, col)
                continue
            if _NEGATIVE_REPEAT.match(text, col):
                self.fail(line, f"{what}: bad repetition count")
            (value, literal), col = self._number(line, col, what)
            values[k] = self._typed(value, literal, kinds[k], line, what)
            col = self._after_value(line, col)
            k += 1
        self.last = line
        self.pos = line + 1
        return values

    def _skip_space(self, line: int, col: int, what: str) -> tuple[int, int]:
        while True:
            if line >= len(self.lines):
                raise _EndOfInput(self.path, line + 1, f"the file ends inside the {what}")
            text = self.lines[line]
            while col < len(text) and text[col : col + 1] in _BLANKS:
                col += 1
            if col < len(text):
                return line, col
            line, col = line + 1, 0

    def _after_value(self, line: int, col: int) -> int:
        text = self.lines[line]
        while col < len(text) and text[col : col + 1] in _BLANKS:
            col += 1
        if text[col : col + 1] == b",":
            col += 1
        return col

    def _number(self, line: int, col: int, what: str) -> tuple[tuple[float, str], int]:
        text = self.lines[line]
        m = _LIST_NUMBER.match(text, col)
        if m is None:
            word = text[col:].split()[0].decode("utf-8", "replace")
            self.fail(line, f"{what}: {word!r} is not a number")
        if m.group("exp") is not None and m.group("digits") == b"":
            self.fail(line, f"{what}: an exponent without digits")
        mantissa = m.group("mantissa").decode()
        literal = m.group(0).decode()
        if m.group("exp") is None:
            return (float(mantissa), literal), m.end()
        sign = m.group("exp").decode().lstrip("EeDd") or "+"
        return (float(f"{mantissa}e{sign}{m.group('digits').decode()}"), literal), m.end()

    def _typed(self, value: float, literal: str, kind: str, line: int, what: str) -> float:
        if kind == "i":
            if "." in literal or re.search("[EeDd]", literal):
                self.fail(line, f"{what}: {literal!r} is not an integer")
            if math.isfinite(value) and -2147483649.0 < value < 2147483648.0:
                return float(math.trunc(value))
            # Beyond 32 bits the program's integer is the lowest one.
            return -2147483648.0
        return value

    def names(self, count: int, what: str) -> list[str]:
        """Read a name list of ``count`` blank-separated names of 1 to 12 characters.

        Inside the list only lines that begin with ``*`` are passed over; whatever follows the
        last name on its line is not read.
        """
        found: list[str] = []
        index, text = self._name_line()
        col = 0
        while len(found) < count:
            while col < len(text) and text[col : col + 1] == b" ":
                col += 1
            if col == len(text):
                index, text = self._name_line()
                col = 0
                continue
            end = text.find(b" ", col)
            end = len(text) if end < 0 else end
            if end - col > _NAME_WIDTH:
                word = text[col:end].decode("utf-8", "replace")
                self.fail(
                    index, f"{what}: the name {word!r} is longer than {_NAME_WIDTH} characters"
                )
            found.append(os.fsdecode(text[col:end]))
            col = end
        return found

    def _name_line(self) -> tuple[int, bytes]:
        """Read the next line of a name list, passing over lines that begin with ``*``."""
        while True:
            text = self.text_line()
            if text[:1] != b"*":
                return self.pos - 1, text


_LIST_NUMBER = re.compile(
    rb"(?P<mantissa>[+-]?(?:\d+\.?\d*|\.\d+))(?:(?P<exp>[EeDd][+-]?|[+-])(?P<digits>\d*))?"
)
_REPEAT = re.compile(rb"(\d+)\*")
_NEGATIVE_REPEAT = re.compile(rb"-\d*\*")


def read_input(path: str | os.PathLike[str]) -> TaskInput:
    """Read the file ``input`` of a task as the program reads it.

    Comment lines (first column ``*``, ``c``, ``C`` or ``!``) in front of a record are passed
    over, records of numbers are read list-directed, name lists as blank-separated words.

    Raises:
        FormatError: the program would refuse the task while reading it (the message says why
            and names the line).
        OSError: the file cannot be read.
    """
    path = Path(path)
    f = _InputFile(path, path.read_bytes())

    f.skip_comments()
    title = f.text_line().decode("utf-8", "replace").rstrip(" ")

    f.skip_comments()
    _, _, emax, idsdt_value = f.read_list("iiri", "run-parameter record")
    idsdt = int(idsdt_value)
    if emax > _MAX_EMAX:
        f.fail(f.last, f"the highest energy {emax:g} MeV is above {_MAX_EMAX:g} MeV")
    if emax <= 0:
        emax = _DEFAULT_EMAX
    if idsdt != _BURENKOV and idsdt not in _LNS_SETS:
        f.fail(f.last, f"no stopping function has the selector {idsdt}")

    f.skip_comments()
    line = f.text_line()
    if any(c in line for c in b"BMbm"):
        f.skip_comments()
        try:
            f.read_list("r", "MD efficiency record")
        except _EndOfInput:
            raise
        except FormatError as e:
            raise FormatError(
                path, e.line, f"the MD efficiency cannot be read ({e.reason})"
            ) from None
    else:
        f.pos -= 1

    f.skip_comments()
    primary_z, primary_mass = f.read_list("rr", "primary-particle record")

    f.skip_comments()
    density, nk_value = f.read_list("ri", "material record")
    nk = int(nk_value)
    material_line = f.last
    option_text = f.lines[material_line][:_LINE_WIDTH]
    if any(c in option_text for c in b"Aa"):
        option = "SPAR"
    elif any(c in option_text for c in b"ZzIi"):
        option = "SRIM"
    else:
        f.fail(material_line, "the material line names no dE/dx option (SPAR or SRIM)")
    if nk > _MAX_COMPONENTS:
        f.fail(material_line, f"more than {_MAX_COMPONENTS} components ({nk})")
    if nk < 1:
        f.fail(material_line, "the material has no components")
    if density <= 0 and nk != 1:
        f.fail(material_line, "a material of several components needs its density")
    srim = option == "SRIM"

    result_names: list[tuple[str, ...]] = []
    stopping_names: list[str] = []
    f.skip_comments()
    result_names.append(tuple(f.names(nk, "result names of the primary particle")))
    if srim:
        f.skip_comments()
        stopping_names.append(f.names(1, "stopping-data name of the primary particle")[0])

    components: list[InputComponent] = []
    # The component records share one set of values: a null or a slash keeps the record before's.
    working = [0.0] * 4
    for j in range(1, nk + 1):
        f.skip_comments()
        try:
            working = f.read_list("rrrr", f"record of component {j}", working)
            z, mass, amount, ed = working
        except _EndOfInput:
            raise
        except FormatError as e:
            raise FormatError(
                path,
                e.line,
                f"{e.reason}; the dE/dx option may not fit the names present "
                "(SPAR: no stopping-data names, SRIM: one after each name list)",
            ) from None
        components.append(InputComponent(z, mass, amount, ed if ed > 0 else _DEFAULT_ED))
        f.skip_comments()
        result_names.append(tuple(f.names(nk, f"result names of component {j}")))
        if srim:
            f.skip_comments()
            stopping_names.append(f.names(1, f"stopping-data name of component {j}")[0])

    return TaskInput(
        path=path,
        title=title,
        emax=emax,
        idsdt=idsdt,
        primary_z=primary_z,
        primary_mass=primary_mass,
        density=density,
        option=option,
        components=tuple(components),
        result_names=tuple(result_names),
        stopping_names=tuple(stopping_names),
    )


def _mass(z: float, given: float, what: str, path: Path) -> float:
    if given > 0:
        return given
    mass = default_mass(z)
    if mass <= 0:
        raise FormatError(path, None, f"{what} (Z = {z:g}) has no mass and no default mass")
    return mass


def pairs_of(task: TaskInput) -> list[Pair]:
    """Return the pairs the program computes for a task, in its order.

    Masses given as 0 or less are the element table's, as in the program; a component equal to
    the primary particle (Z and mass within 0.001) is not taken as a projectile.
    """
    z0 = task.primary_z
    a0 = _mass(z0, task.primary_mass, "the primary particle", task.path)
    masses = [
        _mass(c.z, c.mass, f"component {j}", task.path)
        for j, c in enumerate(task.components, start=1)
    ]
    pairs: list[Pair] = []
    for p, names in enumerate(task.result_names):
        if p == 0:
            z1, a1 = z0, a0
        else:
            z1, a1 = task.components[p - 1].z, masses[p - 1]
            if abs(z1 - z0) < _SAME_PARTICLE and abs(a1 - a0) < _SAME_PARTICLE:
                continue
        for i, name in enumerate(names, start=1):
            z2, a2 = task.components[i - 1].z, masses[i - 1]
            pairs.append(Pair(p, i, name, z1, a1, z2, a2))
    return pairs


def _header_matches(table: Table, pair: Pair) -> bool:
    """Tell whether a table's line 1 shows the pair's Z and masses (F6.1 fields)."""
    line1 = table.header[0]
    fields = ((0, 6, pair.z1), (6, 12, pair.a1), (17, 23, pair.z2), (23, 29, pair.a2))
    return all(line1[a:b] == f"{v:6.1f}" for a, b, v in fields)


def table_pairs(pairs: list[Pair]) -> list[Pair]:
    """Return the pairs whose tables the files hold, in pair order.

    When several pairs share a result name, the file holds the table of the last of them.
    """
    owners = {p.name: p for p in pairs}
    return [p for p in pairs if owners[p.name] is p]


def read_task(folder: str | os.PathLike[str] = ".", tables: bool = True) -> Task:
    """Read a task folder: its ``input``, its ``check.kvx`` when present and every table the
    input names that exists (``tables=False`` leaves the tables unread).

    A table whose header shows another pair than the input names gives a warning (it may be
    left from an earlier run of another task).

    Raises:
        FormatError: the input, the check file or an existing table is not as the program
            writes it.
        OSError: the input cannot be read (for instance, the folder holds none).
    """
    folder = Path(folder)
    task_input = read_input(folder / INPUT_NAME)
    check_path = folder / CHECK_NAME
    check = read_check(check_path) if check_path.is_file() else None
    if check is not None and (
        len(check.components) != len(task_input.components)
        or check.primary_z != element_index(task_input.primary_z)
    ):
        warnings.warn(
            f"{check_path}: the check file does not describe the task of {task_input.path}",
            stacklevel=2,
        )
    pairs = pairs_of(task_input)
    task = Task(folder, task_input, check, pairs)
    if not tables:
        return task
    for pair in table_pairs(pairs):
        path = folder / pair.name
        if not path.is_file():
            continue
        pair.table = read_table(path)
        task.tables[pair.name] = pair.table
        if not _header_matches(pair.table, pair):
            warnings.warn(
                f"{path}: the table shows the pair {pair.table.label}, the input names it "
                f"for Z {pair.z1:g} A {pair.a1:g} in Z {pair.z2:g} A {pair.a2:g}",
                stacklevel=2,
            )
    return task
