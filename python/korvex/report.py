"""The program's check of a task folder, ``korvex --check --json``, read into Python."""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from .program import RunError, start_program

__all__ = [
    "CheckReport",
    "CheckWarning",
    "Lns",
    "Particle",
    "ReportComponent",
    "ReportPair",
    "TaskReport",
    "check_json",
]

#: The layout version of the document this package reads.
FORMAT_VERSION = 1


@dataclass(frozen=True)
class Particle:
    """The primary particle as the set-up completes it.

    Attributes:
        z: atomic number as read; index: the element index the program derives from it.
        symbol: the element symbol; mass: the mass in u (the element table's when not given).
        mass_given: whether the input gave the mass.
    """

    z: float
    index: int
    symbol: str
    mass: float
    mass_given: bool


@dataclass(frozen=True)
class ReportComponent:
    """A component as the set-up completes it.

    Attributes:
        z, index, symbol, mass, mass_given: as for :class:`Particle`.
        percent: the amount as read; fraction: the atom fraction (amounts normalised to 1).
        ed: the displacement energy in eV (``ed_mev`` times 1e6); ed_mev: as the program holds
            it, in MeV.
    """

    z: float
    index: int
    symbol: str
    mass: float
    mass_given: bool
    percent: float
    fraction: float
    ed: float
    ed_mev: float


@dataclass(frozen=True)
class Lns:
    """The parameters of the LNS form of the stopping function."""

    lambda_: float
    m: float
    q: float


@dataclass(frozen=True)
class ReportPair:
    """A pair the run computes, in loop order.

    Attributes:
        projectile: 0 the primary particle, j component j; target: the target component.
        z1, a1, z2, a2: atomic numbers and masses (u) of projectile and target.
        name: the result file; line: the input line that names it.
    """

    projectile: int
    target: int
    z1: float
    a1: float
    z2: float
    a2: float
    name: str
    line: int | None


@dataclass(frozen=True)
class TaskReport:
    """The task as the program's set-up completes it.

    Attributes:
        title: the title (trailing blanks removed); emax: the highest energy, MeV.
        selector: the stopping-function selector as read (0, 1, 10 to 15).
        stopping: ``"LNS"`` or ``"Burenkov"``; lns: its parameters for the LNS form.
        dedx: ``"SPAR"`` or ``"SRIM"``.
        primary, components: the particles, with the defaults filled in.
        density (g/cm3), density_given, n0 (atoms/cm3), zeff, aeff (u): the material.
        grid_energies: the size of the grid; energies: those tabulated (not above emax), MeV.
        pairs: every pair computed, in loop order.
        skipped: the components not taken as projectiles (equal to the primary particle),
            with their result names, which are read but not written.
        stopping_names: the stopping-data name of each projectile under SRIM, else empty.
    """

    title: str
    emax: float
    selector: int
    stopping: str
    lns: Lns | None
    dedx: str
    primary: Particle
    components: tuple[ReportComponent, ...]
    density: float
    density_given: bool
    n0: float
    zeff: float
    aeff: float
    grid_energies: int
    energies: tuple[float, ...]
    pairs: tuple[ReportPair, ...]
    skipped: dict[int, tuple[str, ...]]
    stopping_names: tuple[str, ...]


@dataclass(frozen=True)
class CheckWarning:
    """A warning of the check with its code.

    Attributes:
        line: the input line it concerns, or ``None``.
        kind: ``"trap"`` a trap of the input's text, ``"value"`` a value that looks mistaken,
            ``"note"`` a note on the task.
        code: the stable name of the warning (``"decimal-comma"``, ``"ed-low"``, ...; the
            program's guide lists them): decide on it, not on the text.
        text: the program's text.
    """

    line: int | None
    kind: str
    code: str
    text: str


@dataclass(frozen=True)
class CheckReport:
    """The whole check of a task folder.

    Attributes:
        folder: the folder checked.
        status: the check's exit status: 0 the run would go to its end, 1 the input would stop
            it, 2 a file the run writes could not be written.
        run_status: the status the run itself would end with (2 also for a value that cannot
            be read, which ends the run with the failure report).
        task: the task as set up, ``None`` when the input would stop the run.
        warnings: (line, text) of every warning: the traps of the input met, the values that
            look mistaken, the note of a round emax (:meth:`warnings_of` tells them apart).
        errors: (line, file, text) of every file the run could not write (line ``None`` for
            the check file).
        stop_line, stop_messages: where the reading stops and the run's message lines, when
            the input would stop the run.
        stop_reasons: what the check explains besides (the value that cannot be read, with its
            place and what was expected there; a missing input).
        estimate: the estimated run time in seconds, ``None`` without energy points.
        threads: the thread count of the estimate.
        document: the JSON document as parsed.
        stop_code: the code of the refusal when the input would stop the run (``"E5"``,
            ``"no-density"``, ``"not-a-number"``, ...), else ``None``.
        stop_component: the component (1 to nk) the refusal concerns, when it concerns one.
        coded_warnings: every warning with its kind and code, in line order.
    """

    folder: Path
    status: int
    run_status: int
    task: TaskReport | None
    warnings: tuple[tuple[int | None, str], ...]
    errors: tuple[tuple[int | None, str, str], ...]
    stop_line: int | None
    stop_messages: tuple[str, ...]
    stop_reasons: tuple[str, ...]
    estimate: float | None
    threads: int | None
    document: dict[str, Any]
    stop_code: str | None = None
    stop_component: int | None = None
    coded_warnings: tuple[CheckWarning, ...] = ()

    @property
    def error_line(self) -> int | None:
        """The input line of the first file the run could not write."""
        return self.errors[0][0] if self.errors else None

    def warnings_of(self, *kinds: str) -> tuple[tuple[int | None, str], ...]:
        """(line, text) of the warnings of the given kinds: ``"trap"`` a trap of the input's
        text, ``"value"`` a value the run takes as it is but that looks mistaken (an Ed far from
        any displacement energy, an emax beyond the tables' kinematics), ``"note"`` the note of
        a round emax just below a grid energy."""
        return tuple((w.line, w.text) for w in self.coded_warnings if w.kind in kinds)

    def raise_for_stop(self) -> None:
        """Raise :class:`RunError` when the input would stop the run."""
        if self.status == 1:
            raise RunError(
                1, self.stop_messages, self.stop_line, self.folder, reasons=self.stop_reasons
            )


def _particle(d: dict[str, Any]) -> Particle:
    return Particle(float(d["z"]), int(d["index"]), d["symbol"], float(d["mass"]), d["mass_given"])


def _task(d: dict[str, Any]) -> TaskReport:
    s = d["stopping"]
    lns = Lns(float(s["lambda"]), float(s["m"]), float(s["q"])) if s["form"] == "LNS" else None
    components = tuple(
        ReportComponent(
            float(c["z"]),
            int(c["index"]),
            c["symbol"],
            float(c["mass"]),
            c["mass_given"],
            float(c["percent"]),
            float(c["fraction"]),
            float(c["ed"]),
            float(c["ed_mev"]),
        )
        for c in d["components"]
    )
    pairs = tuple(
        ReportPair(
            int(p["projectile"]),
            int(p["target"]),
            float(p["z1"]),
            float(p["a1"]),
            float(p["z2"]),
            float(p["a2"]),
            p["name"],
            p["line"],
        )
        for p in d["pairs"]
    )
    return TaskReport(
        title=d["title"],
        emax=float(d["emax"]),
        selector=int(d["selector"]),
        stopping=s["form"],
        lns=lns,
        dedx=d["dedx"],
        primary=_particle(d["primary"]),
        components=components,
        density=float(d["density"]),
        density_given=d["density_given"],
        n0=float(d["n0"]),
        zeff=float(d["zeff"]),
        aeff=float(d["aeff"]),
        grid_energies=int(d["grid_energies"]),
        energies=tuple(float(e) for e in d["energies"]),
        pairs=pairs,
        skipped={int(k["component"]): tuple(k["names"]) for k in d["skipped"]},
        stopping_names=tuple(d["stopping_names"]),
    )


def parse_report(folder: str | os.PathLike[str], text: str) -> CheckReport:
    """Read the document that ``korvex --check --json`` wrote for a folder."""
    d = json.loads(text)
    if d.get("format") != "korvex-check" or d.get("version") != FORMAT_VERSION:
        raise ValueError(
            f"the program's check has the layout {d.get('format')!r} version "
            f"{d.get('version')!r}; this package reads korvex-check version {FORMAT_VERSION}"
        )
    stop = d["stop"] or {}
    estimate = d["estimate"] or {}
    return CheckReport(
        folder=Path(folder),
        status=int(d["status"]),
        run_status=int(d["run_status"]),
        task=_task(d["task"]) if d["task"] is not None else None,
        warnings=tuple((w["line"], w["text"]) for w in d["warnings"]),
        errors=tuple((e["line"], e["file"], e["text"]) for e in d["errors"]),
        stop_line=stop.get("line"),
        stop_messages=tuple(stop.get("messages", ())),
        stop_reasons=tuple(stop.get("reasons", ())),
        estimate=estimate.get("seconds"),
        threads=estimate.get("threads"),
        document=d,
        stop_code=stop.get("code"),
        stop_component=stop.get("component"),
        coded_warnings=tuple(
            CheckWarning(w["line"], w["kind"], w["code"], w["text"]) for w in d["warnings"]
        ),
    )


def check_json(folder: str | os.PathLike[str] = ".") -> CheckReport:
    """Run ``korvex --check --json`` in a folder and return its report. The check touches
    nothing in the folder.

    Raises:
        ProgramNotFoundError: the program is not found.
        RuntimeError: the program wrote no readable report (it is not a program with
            ``--check --json``).
    """
    status, out, err = start_program(folder, ["--check", "--json"])
    text = "\n".join(out)
    try:
        report = parse_report(folder, text)
    except (ValueError, KeyError, TypeError) as e:
        raise RuntimeError(
            f"{folder}: the program's check (exit status {status}) is not readable: {e}; "
            + " ".join(err)
        ) from None
    return report
