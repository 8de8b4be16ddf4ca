"""The check of a written task: the program reads the file back and every value it took is
compared with the task's."""

from __future__ import annotations

import warnings
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np

from .program import without_prompt
from .report import CheckReport, TaskReport, check_json

if TYPE_CHECKING:
    from .task import Task

__all__ = ["compare", "verify_written"]

# The factor from eV to MeV as the program holds it: 1e-6 in single precision.
_MEV_PER_EV = float(np.float32(1e-6))
# The set-up's refusals of a default the element table cannot give, and the field of each.
_FIELD_OF_REFUSAL = {"no-primary-mass": "primary", "no-density": "density"}
_NO_COMPONENT_MASS = "no-component-mass"
# The one trap a task written here cannot avoid: under SRIM the stopping-data files are named
# but not used.
_SRIM_NAMES_UNUSED = "srim-names-unused"


def _stop_field(task: Task, report: CheckReport) -> str:
    """The field of the task that a refusal concerns, by the refusal's code."""
    if report.stop_code == _NO_COMPONENT_MASS:
        k = report.stop_component
        if k is not None and 1 <= k <= len(task.components):
            return f"components[{k - 1}].mass"
        return "components"
    return _FIELD_OF_REFUSAL.get(report.stop_code or "", "task")


def _reason(report: CheckReport) -> str:
    lines = [*report.stop_reasons, *without_prompt(report.stop_messages)]
    shown = "; ".join(m.strip() for m in lines if m.strip())
    return f"the program refuses the task at input line {report.stop_line}: {shown}"


def compare(task: Task, got: TaskReport) -> list[str]:
    """Return the differences between a task and what the program read, one text each."""
    names = task.all_names()
    wanted_fraction_sum = 0.0
    for c in task.components:
        wanted_fraction_sum += c.percent
    diffs: list[str] = []

    def differ(field: str, want: object, have: object) -> None:
        if want != have:
            diffs.append(f"{field}: written {want!r}, read {have!r}")

    differ("title", task.title_line().rstrip(" "), got.title)
    differ("emax", float(task.emax), got.emax)
    differ("stopping", task.stopping, got.selector)
    differ("srim", "SRIM" if task.srim else "SPAR", got.dedx)
    differ("primary", task.primary_z, got.primary.z)
    if task.primary_mass is not None:
        differ("primary mass", task.primary_mass, got.primary.mass)
    differ("components", len(task.components), len(got.components))
    for k, (c, r) in enumerate(zip(task.components, got.components)):
        differ(f"components[{k}].element", c.z, r.z)
        if c.mass is not None:
            differ(f"components[{k}].mass", c.mass, r.mass)
        differ(f"components[{k}].percent", c.percent, r.percent)
        differ(f"components[{k}].percent", c.percent / wanted_fraction_sum, r.fraction)
        differ(f"components[{k}].ed", c.ed * _MEV_PER_EV, r.ed_mev)
    if task.density is not None:
        differ("density", float(task.density), got.density)
    computed = {(p.projectile, p.target): p.name for p in got.pairs}
    for (p, i), name in computed.items():
        differ(f"names[{(p, i)!r}]", names[(p, i)], name)
    for p, skipped in got.skipped.items():
        for i, name in enumerate(skipped, start=1):
            differ(f"names[{(p, i)!r}]", names[(p, i)], name)
    nk = len(task.components)
    expected_projectiles = {0} | set(range(1, nk + 1)) - set(got.skipped)
    differ("pairs", sorted(expected_projectiles), sorted({p for p, _ in computed}))
    if task.srim:
        differ("stopping-data names", tuple(names[p] for p in range(nk + 1)), got.stopping_names)
    return diffs


def verify_written(task: Task, folder: Path) -> CheckReport:
    """Check the ``input`` just written into a folder with the program.

    The check's warnings on values that look mistaken and its notes are issued as
    :class:`~korvex.TaskWarning`, at the caller of :meth:`Task.write`.

    Raises:
        TaskError: the program refuses the task, warns of a trap, could not write a file the
            task names, or took a value other than the task's.
    """
    from .task import TaskError, TaskWarning

    report = check_json(folder)
    if report.status == 1:
        raise TaskError(_stop_field(task, report), _reason(report))
    if report.errors:
        line, file, text = report.errors[0]
        raise TaskError("names", f"{text} (input line {line})")
    traps = [
        w for w in report.coded_warnings if w.kind == "trap" and w.code != _SRIM_NAMES_UNUSED
    ]
    if traps:
        first = traps[0]
        raise TaskError("task", f"the program warns of input line {first.line}: {first.text}")
    assert report.task is not None
    diffs = compare(task, report.task)
    if diffs:
        raise TaskError("task", "the program read other values: " + "; ".join(diffs))
    for w in report.coded_warnings:
        if w.kind in ("value", "note"):
            # At the caller of Task.write (this, Task.write, its caller).
            warnings.warn(TaskWarning(w.line, w.text, w.kind, w.code), stacklevel=3)
    return report
