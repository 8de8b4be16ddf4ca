#!/usr/bin/python3
"""The comparisons of docs/validation.md: the program's tables against the field's references.

Every comparison runs the built program on small tasks in a temporary folder and reads its
tables with the Python package; the references are the published formulas of
validation_references.py and the SRIM 2013 values of validation/srim2013_elements.csv.
Run from the checkout, after a build:

    PYTHONPATH=python /usr/bin/python3 docs/validation.py

draws the figures docs/validation/*.png and writes every table into docs/validation.md, between
its lines ``<!-- table NAME -->`` and ``<!-- end table NAME -->``. tests/python/test_validation.py
holds the numbers against the references and the page's tables against this script.
"""

from __future__ import annotations

import csv
import math
import os
import re
import sys
import tempfile
import warnings
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

DOCS = Path(__file__).resolve().parent
REPO = DOCS.parent
if str(REPO / "python") not in sys.path:
    sys.path.insert(0, str(REPO / "python"))
if str(DOCS) not in sys.path:
    sys.path.insert(0, str(DOCS))

import korvex  # noqa: E402
import validation_references as ref  # noqa: E402
from korvex.program import start_program  # noqa: E402

PAGE = DOCS / "validation.md"
FIGURES = DOCS / "validation"
#: SRIM 2013 values, a copy of the project's reference file (its header names the source).
SRIM_CSV = FIGURES / "srim2013_elements.csv"

#: Every stopping form of the program, by selector (10 is 0): the LNS sets, then Burenkov et al.
FORMS = (0, 11, 12, 13, 14, 15, 1)
#: Avogadro's number (CODATA 2018).
AVOGADRO = 6.02214076e23


def form_name(selector: int) -> str:
    """A short name of a stopping form: ``LNS 0 (1.309, 0.333, 0.667)`` or ``Burenkov``."""
    if selector == 1:
        return "Burenkov"
    lam, m, q = ref.LNS_SETS[selector]
    return f"LNS {selector} ({lam:g}, {m:.3g}, {q:.3g})"


# --- Running the program ---------------------------------------------------------------------


@dataclass(frozen=True)
class Run:
    """A task of one projectile in a material of one or more components."""

    primary: str | tuple[float, float]
    components: tuple[tuple[str, float, float], ...]  # (element, percent, Ed in eV)
    emax: float
    stopping: int = 0
    arc: bool = False
    density: float | None = None


class Runs:
    """The program's tables for the page's tasks: each task run once, in a folder of its own."""

    def __init__(self, root: str | os.PathLike[str] | None = None) -> None:
        self._temporary = tempfile.TemporaryDirectory(prefix="korvex-validation-")
        self.root = Path(root) if root is not None else Path(self._temporary.name)
        self._folders: dict[Run, korvex.TaskFolder] = {}
        #: The check's warnings on every task run, by task.
        self.warnings: dict[Run, list[Warning]] = {}

    def folder(self, run: Run) -> korvex.TaskFolder:
        """The folder of a task, run by the program on first use."""
        if run not in self._folders:
            where = self.root / f"task{len(self._folders):03d}"
            task = korvex.Task(
                title="validation",
                primary=run.primary,
                components=[korvex.Component(e, percent=p, ed=ed) for e, p, ed in run.components],
                density=run.density,
                emax=run.emax,
                stopping=run.stopping,
            )
            # The check's warnings on the task (an emax above the tables' kinematics) are part of
            # what the page shows: kept, not shown.
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", korvex.TaskWarning)
                task.write(where)
            self.warnings[run] = [w.message for w in caught]
            status, out, err = start_program(where, ["--arc-dpa"] if run.arc else [])
            if status != 0:
                raise RuntimeError(f"korvex ended with status {status} in {where}: {out + err}")
            self._folders[run] = korvex.read_task(where)
        return self._folders[run]

    def pair(self, run: Run) -> tuple[korvex.TaskFolder, korvex.Pair]:
        """The folder and the first pair (the primary in the first component) of a task."""
        folder = self.folder(run)
        return folder, folder.pairs[0]


def in_element(
    primary: str | tuple[float, float],
    target: str,
    emax: float,
    stopping: int = 0,
    ed: float = 40.0,
    arc: bool = False,
) -> Run:
    """The task of a projectile in a material of one element."""
    return Run(primary, ((target, 100.0, ed),), emax, stopping, arc)


# --- Reduced units of the program's forms ------------------------------------------------------

# The constants the program forms its reduced units with (esu, cm, erg per MeV), so that the
# comparison of its integration rule measures the rule alone.
_E_ESU = 4.8e-10
_BOHR_CM = 5.2918e-9
_ERG_PER_MEV = 1.6e-6


@dataclass(frozen=True)
class ReducedUnits:
    """The reduced units of a pair under a form: the screening length a (cm), the energy E_L
    (MeV) where eps = 1 and the mass factor gamma; eps = E / E_L, T_max = gamma E, and the
    nuclear stopping is pi a^2 gamma E_L (1 / eps) times the integral of f(x) dx from 0 to eps."""

    a: float
    e_l: float
    gamma: float

    @property
    def stopping_unit(self) -> float:
        """pi a^2 gamma E_L, MeV cm2."""
        return math.pi * self.a**2 * self.gamma * self.e_l


def reduced_units(z1: float, a1: float, z2: float, a2: float, selector: int) -> ReducedUnits:
    """Lindhard's screening length for the LNS forms, Firsov's for the Burenkov form."""
    screening = (9 * math.pi**2 / 128) ** (1 / 3) * _BOHR_CM
    if selector == 1:
        a = screening / (math.sqrt(z1) + math.sqrt(z2)) ** (2 / 3)
    else:
        a = screening / math.sqrt(z1 ** (2 / 3) + z2 ** (2 / 3))
    e_l = z1 * z2 * _E_ESU**2 * (a1 + a2) / (a * a2) / _ERG_PER_MEV
    return ReducedUnits(a, e_l, 4 * a1 * a2 / (a1 + a2) ** 2)


# --- Tables of the page -------------------------------------------------------------------------


@dataclass
class Comparison:
    """One table of the page: its rows as text and the numbers the tests hold."""

    name: str
    header: tuple[str, ...]
    rows: list[tuple[str, ...]] = field(default_factory=list)
    values: dict[str, object] = field(default_factory=dict)

    def markdown(self) -> str:
        """The table as Markdown."""
        lines = ["| " + " | ".join(self.header) + " |"]
        lines.append("|" + "|".join("---" for _ in self.header) + "|")
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines) + "\n"


def percent(ratio: float, digits: int = 1) -> str:
    """A ratio as a signed difference in per cent: 1.234 -> ``+23.4 %``."""
    return f"{(ratio - 1) * 100:+.{digits}f} %"


def energy_text(e_mev: float) -> str:
    """An energy with its unit: 0.001 -> ``1 keV``."""
    if e_mev < 1e-3:
        return f"{e_mev * 1e6:.4g} eV"
    if e_mev < 1:
        return f"{e_mev * 1e3:.4g} keV"
    if e_mev < 1e3:
        return f"{e_mev:.4g} MeV"
    return f"{e_mev / 1e3:.4g} GeV"


# --- (a) nu and T_dam ---------------------------------------------------------------------------

#: The elements of the NRT comparison: symbol, Z, A (u) and Ed (eV).
NRT_ELEMENTS = (("C", 6, 12.011, 31.0), ("Fe", 26, 55.847, 40.0), ("W", 74, 183.85, 90.0))


def program_nrt(t_ev: np.ndarray, z: float, a: float, ed_ev: float) -> tuple[np.ndarray, ...]:
    """The program's damage energy and NRT number for a recoil of (z, a) in its own element, its
    rule written out: Lindhard's k for a recoil (zr, ar) in a medium (zm, am), here the same,
    T_dam = T / (1 + k g(eps)) with T in keV, and nu = 0.8 T_dam / (2 Ed) where T_dam is taken
    at the recoil energy raised to 2 Ed when it is below. Returns (T_dam at T, nu) in eV and 1."""
    t = np.asarray(t_ev, dtype=np.float64)
    k = 0.0793 * z ** (2 / 3) * math.sqrt(z) * (2 * a) ** 1.5
    k /= a**1.5 * math.sqrt(a) * (2 * z ** (2 / 3)) ** 0.75
    screening = (9 * math.pi**2 / 128) ** (1 / 3) * _BOHR_CM / math.sqrt(2 * z ** (2 / 3))
    per_kev = 1 / (z * z * _E_ESU**2 * 2 * a / (screening * a) / _ERG_PER_MEV * 1000)

    def damage_kev(t_kev: np.ndarray) -> np.ndarray:
        eps = per_kev * t_kev
        return t_kev / (1 + k * (eps + 0.40244 * eps**0.75 + 3.4008 * eps ** (1 / 6)))

    t_dam = damage_kev(t / 1000) * 1000
    nu = 0.8 / (2 * ed_ev) * damage_kev(np.maximum(t, 2 * ed_ev) / 1000) * 1000
    return t_dam, nu


def nrt_comparison(runs: Runs) -> Comparison:
    """nu and T_dam of the program against the standard NRT function."""
    header = (
        "element, Ed",
        "T",
        "T_dam program",
        "T_dam NRT-1975",
        "ratio",
        "nu program",
        "nu standard NRT",
    )
    table = Comparison("nrt", header)
    for symbol, z, a, ed in NRT_ELEMENTS:
        t = np.array([ed, 1.5 * ed, 2 * ed, 3 * ed, 1e3, 1e4, 1e5, 1e6])
        t_dam, nu = program_nrt(t, z, a, ed)
        t_dam_nrt = ref.nrt_damage_energy(t, z, a)
        nu_nrt = ref.nrt_displacements(t_dam_nrt, ed)
        table.values[symbol] = dict(t=t, t_dam=t_dam, t_dam_nrt=t_dam_nrt, nu=nu, nu_nrt=nu_nrt)
        for k in range(len(t)):
            table.rows.append(
                (
                    f"{symbol}, {ed:g} eV" if k == 0 else "",
                    energy_text(t[k] * 1e-6),
                    f"{t_dam[k]:.5g} eV",
                    f"{t_dam_nrt[k]:.5g} eV",
                    f"{t_dam[k] / t_dam_nrt[k]:.4f}",
                    f"{nu[k]:.4g}",
                    f"{nu_nrt[k]:.4g}",
                )
            )
    return table


def nrt_tables_check(runs: Runs) -> Comparison:
    """nu(2 Ed) as the program's tables hold it, against its rule written out: at energies where
    every recoil lies below 2 Ed, column 2 is n0 nu(2 Ed) times the displacement cross-section."""
    header = ("element, Ed", "energies", "nu(2 Ed): column 2 / (n0 column 6)", "the rule")
    table = Comparison("nrt-tables", header)
    for symbol, _, _, ed in NRT_ELEMENTS:
        folder, pair = runs.pair(in_element(symbol, symbol, 1e-3, ed=ed))
        t_max = 4 * pair.a1 * pair.a2 / (pair.a1 + pair.a2) ** 2 * pair.table.energy * 1e6
        below = (t_max > ed * 1.001) & (t_max < 2 * ed * 0.999)
        counted = pair.table.nrt[below] / (folder.n0 * pair.table.sigma_d[below] * 1e-24)
        rule = float(program_nrt(np.array([2 * ed]), pair.z2, pair.a2, ed)[1][0])
        table.values[symbol] = dict(counted=counted, rule=rule)
        energies = pair.table.energy[below]
        table.rows.append(
            (
                f"{symbol}, {ed:g} eV",
                f"{len(energies)} ({energy_text(energies[0])} to {energy_text(energies[-1])})",
                f"{counted.min():.6f} to {counted.max():.6f}",
                f"{rule:.6f}",
            )
        )
    return table


# --- (b) nuclear stopping -----------------------------------------------------------------------

#: The pairs of the stopping comparison and their emax: Fe in Fe to 100 MeV serves (d) too.
STOPPING_PAIRS = (("He", "C", 10.0), ("Fe", "Fe", 100.0), ("W", "W", 10.0))
STOPPING_ENERGIES = (1e-3, 1e-2, 0.1, 1.0, 10.0)


def program_stopping(runs: Runs, run: Run, e_mev: np.ndarray) -> tuple[korvex.Pair, np.ndarray]:
    """The first pair of a task and its nuclear stopping cross-section at the energies (MeV cm2
    per atom, column 3 over n0, log-log between the table's lines)."""
    folder, pair = runs.pair(run)
    return pair, pair.table.at(e_mev)["sn_total"] / folder.n0


def stopping_comparison(runs: Runs) -> Comparison:
    """The nuclear stopping of every form against the ZBL universal fit."""
    header = ("form", "pair", *(energy_text(e) for e in STOPPING_ENERGIES))
    table = Comparison("stopping-zbl", header)
    e = np.array(STOPPING_ENERGIES)
    for selector in FORMS:
        for primary, target, emax in STOPPING_PAIRS:
            run = in_element(primary, target, emax, selector)
            pair, sn = program_stopping(runs, run, e)
            ratio = sn / ref.zbl_stopping(e, pair.z1, pair.a1, pair.z2, pair.a2)
            table.values[(selector, primary)] = ratio
            table.rows.append(
                (
                    form_name(selector) if primary == STOPPING_PAIRS[0][0] else "",
                    f"{primary} in {target}",
                    *(percent(r) for r in ratio),
                )
            )
    return table


@dataclass(frozen=True)
class SrimRow:
    """One row of the SRIM 2013 values: ion, target, energy per nucleon and nuclear stopping."""

    ion: str
    z1: float
    a1: float
    target: str
    e_mev_u: float
    nuclear: float  # MeV/(mg/cm2)


# The ions of the SRIM file: atomic number and the mass SRIM used (u), from the file's header.
_SRIM_IONS = {"4He": (2, 4.0026), "12C": (6, 12.000), "16O": (8, 15.995), "40Ar": (18, 39.962)}
_SRIM_IONS["132Xe"] = (54, 131.904)


def srim_rows(path: Path = SRIM_CSV) -> list[SrimRow]:
    """The rows of the SRIM 2013 file (its lines starting with # are its notes)."""
    with open(path, encoding="utf-8") as f:
        reader = csv.DictReader(line for line in f if not line.startswith("#"))
        rows = []
        for r in reader:
            z1, a1 = _SRIM_IONS[r["ion"]]
            rows.append(
                SrimRow(
                    r["ion"],
                    z1,
                    a1,
                    r["target"],
                    float(r["e_mev_u"]),
                    float(r["nuclear_mev_mg_cm2"]),
                )
            )
    return rows


def srim_run(row: SrimRow, highest_mev_u: float) -> Run:
    """The task of a SRIM row's ion in its target up to the grid energy above the highest."""
    return in_element((row.z1, row.a1), row.target, highest_mev_u * row.a1 * 1.1)


def srim_comparison(runs: Runs) -> Comparison:
    """The default form's nuclear stopping and the ZBL fit against SRIM 2013."""
    rows = srim_rows()
    energies = sorted({r.e_mev_u for r in rows})
    header = (
        "ion in target",
        *(f"{e:g} MeV/u" for e in energies),
        "ZBL: range",
        "ZBL, eps <= 30 form throughout: range",
    )
    table = Comparison("stopping-srim", header)
    pairs = list(dict.fromkeys((r.ion, r.target) for r in rows))
    for ion, target in pairs:
        mine = [r for r in rows if (r.ion, r.target) == (ion, target)]
        e = np.array([r.e_mev_u * r.a1 for r in mine])
        srim = np.array([r.nuclear for r in mine])
        pair, sn = program_stopping(runs, srim_run(mine[0], max(energies)), e)
        per_mg = AVOGADRO / pair.a2 / 1000  # MeV cm2 per atom -> MeV/(mg/cm2)
        program = sn * per_mg
        zbl = ref.zbl_stopping(e, pair.z1, pair.a1, pair.z2, pair.a2) * per_mg
        eps = ref.zbl_reduced_energy(e, pair.z1, pair.a1, pair.z2, pair.a2)
        zbl_low = (
            ref.zbl_stopping_unit(pair.z1, pair.a1, pair.z2, pair.a2)
            * ref.zbl_reduced_stopping(eps, high_branch=False)
            * per_mg
        )
        table.values[(ion, target)] = dict(
            program=program / srim, zbl=zbl / srim, zbl_low=zbl_low / srim
        )

        def spread(r: np.ndarray) -> str:
            return f"{percent(r.min())} to {percent(r.max())}"

        table.rows.append(
            (
                f"{ion} in {target}",
                *(percent(r) for r in program / srim),
                spread(zbl / srim),
                spread(zbl_low / srim),
            )
        )
    return table


# --- (c) the displacement cross-section at high energy ------------------------------------------

#: He in C to 5000 MeV (1.25 GeV per nucleon), the default form and the Burenkov form.
RUTHERFORD_FORMS = (0, 1)
RUTHERFORD_ENERGIES = (1.0, 10.0, 100.0, 400.0, 1000.0, 2000.0, 5000.0)


def rutherford_run(selector: int) -> Run:
    """He in C up to 5000 MeV under a form."""
    return in_element("He", "C", 5000.0, selector)


@dataclass(frozen=True)
class SigmaD:
    """The displacement cross-section of a pair (cm2) and its two Rutherford limits."""

    energy: np.ndarray
    program: np.ndarray
    classical: np.ndarray
    relativistic: np.ndarray


def sigma_d_limits(runs: Runs, run: Run, e_mev: np.ndarray | None = None) -> SigmaD:
    """Column 6 of a task's first pair with the Rutherford limits at its Ed, at the given energies
    (log-log between lines) or at the table's energies."""
    folder, pair = runs.pair(run)
    e = pair.table.energy if e_mev is None else np.asarray(e_mev, dtype=np.float64)
    ed = folder.task.components[pair.target - 1].ed_mev
    limits = (pair.z1, pair.a1, pair.z2, pair.a2, ed)
    return SigmaD(
        e,
        pair.table.at(e)["sigma_d"] * 1e-24,
        ref.rutherford_sigma_d(e, *limits),
        ref.rutherford_sigma_d_relativistic(e, *limits),
    )


def rutherford_comparison(runs: Runs) -> Comparison:
    """The displacement cross-section against the non-relativistic and relativistic limits."""
    header = (
        "form",
        "E (E / A in MeV/u)",
        "sigma_d program (b)",
        "Rutherford (b)",
        "relativistic Rutherford (b)",
        "program / Rutherford",
        "program / relativistic",
    )
    table = Comparison("rutherford", header)
    e = np.array(RUTHERFORD_ENERGIES)
    for selector in RUTHERFORD_FORMS:
        s = sigma_d_limits(runs, rutherford_run(selector), e)
        table.values[selector] = s
        table.values[("warnings", selector)] = runs.warnings[rutherford_run(selector)]
        for k in range(len(e)):
            table.rows.append(
                (
                    form_name(selector) if k == 0 else "",
                    f"{energy_text(e[k])} ({e[k] / 4.0026:.4g})",
                    f"{s.program[k] * 1e24:.5g}",
                    f"{s.classical[k] * 1e24:.5g}",
                    f"{s.relativistic[k] * 1e24:.5g}",
                    f"{s.program[k] / s.classical[k]:.4f}",
                    f"{s.program[k] / s.relativistic[k]:.3f}",
                )
            )
    return table


# --- (d) the integration rule -------------------------------------------------------------------


@dataclass(frozen=True)
class RuleErrors:
    """The relative errors of a table's stopping columns at its energies: column 3 and column 5
    against reference integrals, and columns 4 + 5 against column 3."""

    energy: np.ndarray
    total: np.ndarray
    above: np.ndarray
    split: np.ndarray


def rule_errors(runs: Runs, run: Run) -> RuleErrors:
    """The errors of the program's integration rule in the columns 3 to 5 of a task's first pair:
    its reduced integrals against the reference integrals of its own form's f(x)."""
    folder, pair = runs.pair(run)
    table = pair.table
    units = reduced_units(pair.z1, pair.a1, pair.z2, pair.a2, run.stopping)
    ed = folder.task.components[pair.target - 1].ed_mev
    eps = table.energy / units.e_l
    x_d = np.minimum(np.sqrt(eps * ed / (units.gamma * units.e_l)), eps)
    integral = ref.FIntegral(run.stopping)
    scale = folder.n0 * units.stopping_unit / eps
    total = integral(eps) * scale
    above = (integral(eps) - integral(x_d)) * scale
    with np.errstate(divide="ignore", invalid="ignore"):
        return RuleErrors(
            table.energy,
            table.sn_total / total - 1,
            np.where(above > 0, table.sn_above / above - 1, 0.0),
            (table.sn_below + table.sn_above) / table.sn_total - 1,
        )


def largest(errors: np.ndarray, energy: np.ndarray) -> str:
    """The largest error in magnitude and its energy: ``+2.21 % at 10 MeV``."""
    k = int(np.argmax(np.abs(errors)))
    return f"{errors[k] * 100:+.2f} % at {energy_text(energy[k])}"


def integration_comparison(runs: Runs) -> Comparison:
    """The legacy rule's error in every form: Fe in Fe to 100 MeV, every grid energy."""
    header = (
        "form",
        "column 3 vs reference: largest",
        "median",
        "energies above 0.1 %",
        "column 5 vs reference: largest",
        "columns 4 + 5 vs column 3: largest",
    )
    table = Comparison("integration", header)
    for selector in FORMS:
        err = rule_errors(runs, in_element("Fe", "Fe", 100.0, selector))
        table.values[selector] = err
        table.rows.append(
            (
                form_name(selector),
                largest(err.total, err.energy),
                f"{np.median(err.total) * 100:+.3f} %",
                f"{np.count_nonzero(np.abs(err.total) > 1e-3)} of {len(err.energy)}",
                largest(err.above, err.energy),
                largest(err.split, err.energy),
            )
        )
    return table


# --- (e) arc-dpa against the standard NRT -------------------------------------------------------

#: The elements of Table 1 of Nordlund et al. (2018), each at the Ed of its fit, up to 10 MeV.
ARC_ELEMENTS = (("Fe", 26), ("Cu", 29), ("W", 74))
ARC_ENERGIES = (1e-4, 1e-3, 1e-2, 0.1, 1.0, 10.0)


def arc_run(symbol: str, z: int) -> Run:
    """Ions of an element of Table 1 in that element, with the arc-dpa tables."""
    return in_element(symbol, symbol, 10.0, ed=ref.ARC_PARAMETERS[z].ed, arc=True)


def recoil_energy_of(t_dam_ev: float, z: float, a: float) -> float:
    """The recoil energy (eV) whose NRT-1975 damage energy is t_dam_ev, by bisection."""
    lower, upper = t_dam_ev, 1e3 * t_dam_ev
    for _ in range(200):
        middle = math.sqrt(lower * upper)
        if ref.nrt_damage_energy(middle, z, a) < t_dam_ev:
            lower = middle
        else:
            upper = middle
    return upper


def arc_ratio_expected(e_mev: float, pair: korvex.Pair, b: float, c: float, ed_ev: float) -> float:
    """arc-dpa over standard NRT for a projectile of energy E, independently of the program: the
    integrals of nu xi dsigma and nu dsigma over the recoils, with dsigma = pi a^2 f(x) / x^2 dx of
    the default form's published f, the recoil energy T = T_max x^2 / eps^2, NRT-1975's T_dam and
    the published nu and xi; the integrals split where T_dam reaches Ed and 2 Ed / 0.8."""
    units = reduced_units(pair.z1, pair.a1, pair.z2, pair.a2, 0)
    eps = e_mev / units.e_l
    t_max = units.gamma * e_mev * 1e6  # eV
    f, _ = ref.scattering_function(0)
    thresholds = [recoil_energy_of(t, pair.z2, pair.a2) for t in (ed_ev, 2 * ed_ev / 0.8)]
    cuts = [eps * math.sqrt(t / t_max) for t in thresholds if t < t_max] + [eps]
    sums = np.zeros(2)
    for lower, upper in zip(cuts[:-1], cuts[1:]):
        for k, with_xi in enumerate((True, False)):

            def integrand(x: np.ndarray, with_xi: bool = with_xi) -> np.ndarray:
                t_dam = ref.nrt_damage_energy(t_max * (x / eps) ** 2, pair.z2, pair.a2)
                nu = ref.nrt_displacements(t_dam, ed_ev)
                xi = ref.arc_efficiency(t_dam, ed_ev, b, c) if with_xi else 1.0
                return nu * xi * f(x) / x**2

            sums[k] += ref.log_panels_integral(integrand, lower, upper, 64)
    return float(sums[0] / sums[1]) if sums[1] > 0 else 0.0


def arc_comparison(runs: Runs) -> Comparison:
    """arc-dpa over standard NRT in the .arc tables against an independent integration of the
    published functions, and against xi at the damage energy of a recoil of the ion's energy."""
    header = (
        "element (Ed, b, c)",
        "E",
        "program NRT / standard NRT",
        "arc-dpa / standard NRT: table",
        "independent",
        "xi(T_dam(E))",
    )
    table = Comparison("arc", header)
    e = np.array(ARC_ENERGIES)
    for symbol, z in ARC_ELEMENTS:
        folder, pair = runs.pair(arc_run(symbol, z))
        p = ref.ARC_PARAMETERS[z]
        arc = korvex.read_arc_table(folder.folder / f"{pair.name}.arc")
        k = np.searchsorted(arc.energy, e)
        assert np.all(arc.energy[k] == e), "the energies of the comparison are grid energies"
        program_over_standard = arc.nrt[k] / arc.standard_nrt[k]
        expected = np.array([arc_ratio_expected(x, pair, p.b, p.c, p.ed) for x in e])
        t_dam = ref.nrt_damage_energy(e * 1e6, pair.z2, pair.a2)
        xi = ref.arc_efficiency(t_dam, p.ed, p.b, p.c)
        table.values[symbol] = dict(
            program_over_standard=program_over_standard,
            ratio=arc.ratio[k],
            expected=expected,
            xi=xi,
        )
        for j in range(len(e)):
            table.rows.append(
                (
                    f"{symbol} ({p.ed:g} eV, {p.b:g}, {p.c:g})" if j == 0 else "",
                    energy_text(e[j]),
                    f"{program_over_standard[j]:.4f}",
                    f"{arc.ratio[k][j]:.4f}",
                    f"{expected[j]:.4f}",
                    f"{xi[j]:.4f}",
                )
            )
    return table


# --- (f) the compound rule ----------------------------------------------------------------------

COMPOUND_FLUENCE = 1e15
COMPOUND_ENERGY = 2.0
STEEL_DENSITY = 7.9


# Fe ions up to 2 MeV in pure Fe and in a steel of Fe 70, Cr 18 and Ni 12 at. %.
PURE_FE = in_element("Fe", "Fe", 2.05)
STEEL = Run(
    "Fe", (("Fe", 70.0, 40.0), ("Cr", 18.0, 40.0), ("Ni", 12.0, 40.0)), 2.05, density=STEEL_DENSITY
)


def compound_folders(runs: Runs) -> dict[str, korvex.TaskFolder]:
    """The folders of pure Fe, of pure Fe as two components of 50 % at its density, and of the
    steel."""
    pure = runs.folder(PURE_FE)
    split = Run("Fe", (("Fe", 50.0, 40.0),) * 2, 2.05, density=pure.task.density)
    return {"pure Fe": pure, "Fe as 2 x 50 %": runs.folder(split), "steel": runs.folder(STEEL)}


def compound_comparison(runs: Runs) -> Comparison:
    """The material's dpa of Fe ions at 2 MeV: the tables weighted by the atom fractions."""
    header = (
        "material",
        "component",
        "c_i",
        "NRT rate of its table (1/cm)",
        "table alone: rate x fluence / n0",
        "share c_i x rate x fluence / n0",
    )
    table = Comparison("compound", header)
    e, fluence = COMPOUND_ENERGY, COMPOUND_FLUENCE
    for name, folder in compound_folders(runs).items():
        dpa = folder.dpa(e, fluence)
        tables = {p.target: p.table for p in folder.pairs if p.projectile == 0}
        alone = {i: t.dpa(e, fluence, n0=folder.n0) for i, t in tables.items()}
        table.values[name] = dict(dpa=float(dpa), shares=dpa.by_component, alone=alone)
        for i, component in enumerate(folder.task.components, start=1):
            table.rows.append(
                (
                    name if i == 1 else "",
                    f"{i}: {component.symbol}",
                    f"{component.fraction:g}",
                    f"{tables[i].at(e)['nrt']:.5g}",
                    f"{alone[i]:.4f}",
                    f"{dpa.by_component[i]:.4f}",
                )
            )
        plain = sum(alone.values())
        table.rows.append(
            (
                "",
                "the material",
                "",
                "",
                f"plain sum {plain:.4f}",
                f"**dpa {float(dpa):.4f}**",
            )
        )
    return table


# --- Figures ------------------------------------------------------------------------------------


def _figure(columns: int, rows: int = 1, width: float = 4.2, height: float = 3.2):
    """A figure of small panels for the page."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(rows, columns, figsize=(width * columns, height * rows), squeeze=False)
    return fig, axes


def _save(fig, name: str) -> Path:
    """Write a figure as a small PNG into docs/validation/."""
    import matplotlib.pyplot as plt

    FIGURES.mkdir(exist_ok=True)
    path = FIGURES / f"{name}.png"
    fig.tight_layout()
    fig.savefig(path, dpi=72, metadata={"Software": None})
    plt.close(fig)
    return path


_FORM_STYLES = {0: "-", 11: "--", 12: ":", 13: "-.", 14: (0, (5, 1)), 15: (0, (1, 1)), 1: "-"}


def nrt_figure(runs: Runs, table: Comparison) -> Path:
    """nu against T / Ed near the threshold, and the program's T_dam against NRT-1975's."""
    fig, axes = _figure(2)
    left, right = axes[0]
    for (symbol, z, a, ed), color in zip(NRT_ELEMENTS, ("C0", "C1", "C2")):
        ratio = np.linspace(0.5, 6, 1101)
        _, nu = program_nrt(ratio * ed, z, a, ed)
        nu_nrt = ref.nrt_displacements(ref.nrt_damage_energy(ratio * ed, z, a), ed)
        nu[ratio < 1] = np.nan  # the program's integrals start at Ed
        left.plot(ratio, nu, color=color, label=f"{symbol} program")
        left.plot(ratio, nu_nrt, color=color, ls="--", label=f"{symbol} standard NRT")
        t = np.logspace(np.log10(ed), 7, 300)
        t_dam, _ = program_nrt(t, z, a, ed)
        difference = (t_dam / ref.nrt_damage_energy(t, z, a) - 1) * 100
        right.semilogx(t, difference, color=color, label=f"{symbol} ({ed:g} eV)")
    left.set(xlabel="recoil energy T / Ed", ylabel="nu (displacements)", ylim=(0, 2.5))
    left.legend(fontsize=7, ncol=2)
    right.set(xlabel="recoil energy T (eV)", ylabel="T_dam program / NRT-1975 - 1 (%)")
    right.legend(fontsize=7)
    return _save(fig, "nrt")


def stopping_figure(runs: Runs, table: Comparison) -> Path:
    """Every form's reduced nuclear stopping in ZBL's reduced units, beside the ZBL fit, for the
    pairs of the comparison; below, their ratio to ZBL against the energy."""
    fig, axes = _figure(len(STOPPING_PAIRS), 2, width=3.6, height=2.9)
    for column, (primary, target, emax) in enumerate(STOPPING_PAIRS):
        top, bottom = axes[0][column], axes[1][column]
        for selector in FORMS:
            folder, pair = runs.pair(in_element(primary, target, emax, selector))
            e = pair.table.energy[(pair.table.energy >= 1e-5) & (pair.table.energy <= 10.0)]
            sn = pair.table.at(e)["sn_total"] / folder.n0
            eps = ref.zbl_reduced_energy(e, pair.z1, pair.a1, pair.z2, pair.a2)
            unit = ref.zbl_stopping_unit(pair.z1, pair.a1, pair.z2, pair.a2)
            style = dict(ls=_FORM_STYLES[selector], lw=1.0, label=form_name(selector))
            top.loglog(eps, sn / unit, **style)
            zbl = ref.zbl_reduced_stopping(eps)
            bottom.semilogx(e, sn / unit / zbl, **style)
        top.loglog(eps, zbl, color="k", lw=2.0, alpha=0.5, label="ZBL universal")
        top.set(title=f"{primary} in {target}", xlabel="ZBL reduced energy", ylabel="s_n")
        top.set_ylim(1e-3, 1)
        bottom.axhline(1, color="k", lw=2.0, alpha=0.5)
        bottom.set(xlabel="energy (MeV)", ylabel="program / ZBL", ylim=(0, 2))
    axes[0][0].legend(fontsize=6)
    return _save(fig, "stopping_zbl")


def srim_figure(runs: Runs, table: Comparison) -> Path:
    """The default form and the ZBL fit against SRIM 2013, by energy per nucleon."""
    fig, axes = _figure(2)
    energies = sorted({r.e_mev_u for r in srim_rows()})
    for (ion, target), ratios in table.values.items():
        ax = axes[0][0 if target == "Au" else 1]
        line = ax.semilogx(energies, ratios["program"], marker="o", ms=3, label=f"{ion} program")
        ax.semilogx(energies, ratios["zbl"], marker="x", ms=4, ls=":", color=line[0].get_color())
    for ax, target in zip(axes[0], ("Au", "Si")):
        ax.axhline(1, color="k", lw=0.8)
        ax.set(title=f"in {target}: program (o), ZBL (x)", xlabel="energy (MeV/u)")
        ax.set(ylabel="nuclear stopping / SRIM 2013", ylim=(0.95, 1.05))
        ax.legend(fontsize=7)
    return _save(fig, "stopping_srim")


def rutherford_figure(runs: Runs, table: Comparison) -> Path:
    """He in C: the displacement cross-section and its two Rutherford limits up to 5 GeV."""
    fig, axes = _figure(2)
    left, right = axes[0]
    for selector, color in zip(RUTHERFORD_FORMS, ("C0", "C1")):
        s = sigma_d_limits(runs, rutherford_run(selector))
        keep = s.classical > 0
        e_u = s.energy[keep] / 4.0026
        name = form_name(selector)
        left.loglog(e_u, s.program[keep] * 1e24, color=color, label=f"program, {name}")
        ratio = s.program[keep] / s.classical[keep]
        right.semilogx(e_u, ratio, color=color, label=f"/ Rutherford, {name}")
        ratio = s.program[keep] / s.relativistic[keep]
        right.semilogx(e_u, ratio, color=color, ls="--", label=f"/ relativistic, {name}")
    left.loglog(e_u, s.classical[keep] * 1e24, "k:", label="Rutherford")
    left.loglog(e_u, s.relativistic[keep] * 1e24, "k--", label="relativistic Rutherford")
    left.set(xlabel="energy (MeV/u)", ylabel="sigma_d (barn)", xlim=(1e-2, 2e3), ylim=(1, 1e6))
    left.legend(fontsize=7)
    right.axhline(1, color="k", lw=0.8)
    right.set(xlabel="energy (MeV/u)", ylabel="program / limit", xlim=(1e-2, 2e3), ylim=(0, 1.2))
    right.legend(fontsize=6)
    return _save(fig, "rutherford")


def integration_figure(runs: Runs, table: Comparison) -> Path:
    """The legacy rule's error in column 3 against the reference integral, and columns 4 + 5
    against column 3, for every form (Fe in Fe)."""
    fig, axes = _figure(2)
    left, right = axes[0]
    for selector, err in table.values.items():
        style = dict(ls=_FORM_STYLES[selector], lw=1.0, label=form_name(selector))
        left.semilogx(err.energy, err.total * 100, **style)
        right.semilogx(err.energy, err.split * 100, **style)
    left.set(xlabel="energy (MeV)", ylabel="column 3 / reference - 1 (%)")
    right.set(xlabel="energy (MeV)", ylabel="(column 4 + 5) / column 3 - 1 (%)")
    left.legend(fontsize=6)
    return _save(fig, "integration")


def arc_figure(runs: Runs, table: Comparison) -> Path:
    """arc-dpa over standard NRT of the tables, the independent integration and xi at the damage
    energy of the ion's energy (left); the program's NRT rate over the standard one (right)."""
    fig, axes = _figure(2)
    left, right = axes[0]
    for (symbol, z), color in zip(ARC_ELEMENTS, ("C0", "C1", "C2")):
        folder, pair = runs.pair(arc_run(symbol, z))
        arc = korvex.read_arc_table(folder.folder / f"{pair.name}.arc")
        p = ref.ARC_PARAMETERS[z]
        keep = arc.standard_nrt > 0
        e = arc.energy[keep]
        left.semilogx(e * 1e3, arc.ratio[keep], color=color, label=f"{symbol}: tables")
        values = table.values[symbol]
        left.semilogx(np.array(ARC_ENERGIES) * 1e3, values["expected"], "o", color=color, ms=4)
        xi = ref.arc_efficiency(ref.nrt_damage_energy(e * 1e6, pair.z2, pair.a2), p.ed, p.b, p.c)
        left.semilogx(e * 1e3, xi, ls="--", color=color, label=f"{symbol}: xi(T_dam(E))")
        ratio = arc.nrt[keep] / arc.standard_nrt[keep]
        right.semilogx(e * 1e3, ratio, color=color, label=symbol)
    left.set(xlabel="ion energy (keV)", ylabel="arc-dpa / standard NRT (o: independent)")
    left.set_ylim(0, 1.05)
    left.legend(fontsize=7)
    right.axhline(1, color="k", lw=0.8)
    right.set(xlabel="ion energy (keV)", ylabel="program NRT / standard NRT", ylim=(0.6, 1.2))
    right.legend(fontsize=7)
    return _save(fig, "arc")


def compound_figure(runs: Runs, table: Comparison) -> Path:
    """Fe ions in steel: the material's dpa, each component's share, the plain sum of the tables
    and pure Fe, against the energy."""
    fig, axes = _figure(1, width=5.5)
    ax = axes[0][0]
    folders = compound_folders(runs)
    steel, pure = folders["steel"], folders["pure Fe"]
    e = steel.pairs[0].table.energy
    e = e[e >= 1e-3]
    dpa = steel.dpa(e, COMPOUND_FLUENCE)
    tables = [p.table for p in steel.pairs if p.projectile == 0]
    plain = sum(t.dpa(e, COMPOUND_FLUENCE, n0=steel.n0) for t in tables)
    ax.loglog(e, np.asarray(dpa), "k", lw=2, label="steel: sum of c_i x table")
    for i, share in dpa.by_component.items():
        ax.loglog(e, share, lw=1, label=f"share of {steel.task.components[i - 1].symbol}")
    ax.loglog(e, plain, "r--", label="plain sum of the tables")
    ax.loglog(e, np.asarray(pure.dpa(e, COMPOUND_FLUENCE)), "c:", lw=2, label="pure Fe")
    ax.set(xlabel="Fe ion energy (MeV)", ylabel=f"dpa after {COMPOUND_FLUENCE:g} ions/cm2")
    ax.legend(fontsize=7)
    return _save(fig, "compound")


# --- The page -----------------------------------------------------------------------------------

#: The page's tables in page order, each with its figure (None: a table without one).
Draw = Callable[[Runs, Comparison], Path]
SECTIONS: tuple[tuple[Callable[[Runs], Comparison], Draw | None], ...] = (
    (nrt_comparison, nrt_figure),
    (nrt_tables_check, None),
    (stopping_comparison, stopping_figure),
    (srim_comparison, srim_figure),
    (rutherford_comparison, rutherford_figure),
    (integration_comparison, integration_figure),
    (arc_comparison, arc_figure),
    (compound_comparison, compound_figure),
)


def table_block(page: str, name: str) -> str:
    """The text of the page between ``<!-- table NAME -->`` and ``<!-- end table NAME -->``."""
    found = re.search(
        rf"<!-- table {re.escape(name)} -->\n(.*?)<!-- end table {re.escape(name)} -->",
        page,
        re.S,
    )
    if found is None:
        raise KeyError(f"{PAGE.name} has no table {name!r}")
    return found.group(1)


def with_table(page: str, table: Comparison) -> str:
    """The page with the block of the table replaced by its Markdown."""
    old = table_block(page, table.name)
    start = page.index(f"<!-- table {table.name} -->\n") + len(f"<!-- table {table.name} -->\n")
    return page[:start] + table.markdown() + page[start + len(old) :]


def main(argv: Sequence[str] = ()) -> int:
    """Draw every figure and write every table into the page."""
    runs = Runs()
    page = PAGE.read_text(encoding="utf-8")
    for compare, draw in SECTIONS:
        table = compare(runs)
        page = with_table(page, table)
        if draw is not None:
            path = draw(runs, table)
            print(f"{path.relative_to(REPO)}: {path.stat().st_size // 1024} KB")
    PAGE.write_text(page, encoding="utf-8")
    print(f"{PAGE.relative_to(REPO)}: tables written")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
