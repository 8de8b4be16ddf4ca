"""Stopping tables read in every layout SRIM's stopping program writes, and the built-in model of
electronic stopping against the SRIM 2013 values.

The bundled tables are test data of the pysrim project (MIT licence, (c) 2018 Chris Ostrouchov):
Xe in SiC (examples/xe_in_sic/xe_sic.txt) and H in 1,3-propanediol (data/srim_h_pd.txt). The SRIM
2013 values (data/srim2013_elements.csv) are the validation data of Ren-shi/notebook_automation,
made with SRIM 2013's SR Module.
"""

from __future__ import annotations

import csv
import re
from collections.abc import Callable
from pathlib import Path

import numpy as np
import pytest
from conftest import REPO

from korvex import FormatError, StoppingTableError, electronic_stopping, read_stopping_table
from korvex.stopping import STOPPING_UNITS

XE_SIC = REPO / "examples" / "xe_in_sic" / "xe_sic.txt"
H_PD = Path(__file__).parent / "data" / "srim_h_pd.txt"
SRIM2013 = Path(__file__).parent / "data" / "srim2013_elements.csv"

_ENERGY_EV = {"eV": 1.0, "keV": 1e3, "MeV": 1e6, "GeV": 1e9}
_LENGTH_A = {"A": 1.0, "um": 1e4, "mm": 1e7}
_DATA = re.compile(r"\s*[0-9.]+ +(eV|keV|MeV|GeV) .*")
_FACTOR = re.compile(r"(\s*)([0-9.E+-]+)(\s+)(\S.*)")


def _data_lines(lines: list[str]) -> list[int]:
    return [k for k, line in enumerate(lines) if _DATA.fullmatch(line)]


def _rewrite(
    text: str,
    unit: str | None = None,
    energy_unit: str | None = None,
    range_unit: str | None = None,
) -> str:
    """The table written in another stopping, energy or range unit (more digits than SRIM's, so
    the values stay those of the file)."""
    lines = text.split("\n")
    factors = {
        m[4].strip(): float(m[2])
        for line in lines
        if (m := _FACTOR.fullmatch(line)) and m[4].strip() in STOPPING_UNITS
    }
    scale = factors[unit] if unit else 1.0
    for k in _data_lines(lines):
        t = lines[k].split()
        if energy_unit:
            energy = float(t[0]) * _ENERGY_EV[t[1]] / _ENERGY_EV[energy_unit]
            t[:2] = [f"{energy:.9g}", energy_unit]
        t[2:4] = [f"{float(v) * scale:.6E}" for v in t[2:4]]
        if range_unit:
            for n in (4, 6, 8):
                length = float(t[n]) * _LENGTH_A[t[n + 1]] / _LENGTH_A[range_unit]
                t[n : n + 2] = [f"{length:.9g}", range_unit]
        lines[k] = "  ".join(t)
    if unit:
        for k, line in enumerate(lines):
            if line.strip().startswith("Stopping Units ="):
                lines[k] = f" Stopping Units =  {unit} "
            elif (m := _FACTOR.fullmatch(line)) and m[4].strip() in STOPPING_UNITS:
                lines[k] = f"{m[1]}{float(m[2]) / scale:.6E}{m[3]}{m[4]}"
    return "\n".join(lines)


def _decimal_comma(text: str) -> str:
    return re.sub(r"(?<=[0-9])\.(?=[0-9])", ",", text)


def _lf(text: str) -> str:
    return text.replace("\r\n", "\n")


def _without_energies(low: float, high: float) -> Callable[[str], str]:
    """The table without its lines of energies (MeV) from low to high."""

    def cut(text: str) -> str:
        lines = text.split("\n")
        drop = set()
        for k in _data_lines(lines):
            t = lines[k].split()
            if low <= float(t[0]) * _ENERGY_EV[t[1]] * 1e-6 <= high:
                drop.add(k)
        return "\n".join(line for k, line in enumerate(lines) if k not in drop)

    return cut


def _cut_in_line(text: str) -> str:
    lines = text.split("\n")
    k = _data_lines(lines)[100]
    return "\n".join(lines[:k] + [lines[k][:20]])


def _shuffled(text: str) -> str:
    lines = text.split("\n")
    a, b = _data_lines(lines)[40:42]
    lines[a], lines[b] = lines[b], lines[a]
    return "\n".join(lines)


def _unit_line(unit: str) -> Callable[[str], str]:
    return lambda text: re.sub(r"Stopping Units =  \S+", f"Stopping Units =  {unit}", text)


# Variants of the Xe in SiC table that read as the original.
SAME = {
    **{f"unit {u}": (lambda t, u=u: _rewrite(t, unit=u)) for u in STOPPING_UNITS},
    "energies in eV": lambda t: _rewrite(t, energy_unit="eV"),
    "energies in GeV": lambda t: _rewrite(t, energy_unit="GeV"),
    "energies in keV, ranges in mm": lambda t: _rewrite(t, energy_unit="keV", range_unit="mm"),
    "ranges in A": lambda t: _rewrite(t, range_unit="A"),
    "decimal comma": _decimal_comma,
    "decimal comma, keV/micron": lambda t: _decimal_comma(_rewrite(t, unit="keV/micron")),
    "LF line ends": _lf,
}


@pytest.mark.parametrize("case", sorted(SAME))
def test_variants_read_as_the_table(case: str, write_file) -> None:
    original = read_stopping_table(XE_SIC)
    text = XE_SIC.read_bytes().decode("ascii")
    table = read_stopping_table(write_file("variant.txt", SAME[case](text)))
    assert (table.z1, table.a1, table.density, table.atom_density) == (54, 131.293, 3.21, 9.6421e22)
    np.testing.assert_allclose(table.energy, original.energy, rtol=1e-8)
    for name in ("electronic", "nuclear", "projected_range", "longitudinal", "lateral"):
        np.testing.assert_allclose(getattr(table, name), getattr(original, name), rtol=2e-6)


def test_the_bundled_tables() -> None:
    xe, h = read_stopping_table(XE_SIC), read_stopping_table(H_PD)
    assert (xe.ion, xe.unit, len(xe.energy)) == ("Xenon", "MeV/(mg/cm2)", 159)
    assert (h.ion, h.z1, h.a1, h.density, len(h.energy)) == ("Hydrogen", 1, 1.008, 1.0597, 79)
    # First and last lines, and a line with ranges in um: "10.00 MeV 1.595E+01 2.208E+00 2.17 um
    # 1739 A 1956 A"; H: "10.00 MeV 4.691E-02 2.686E-05 1.12 mm 50.28 um 29.77 um".
    assert xe.energy[[0, -1]].tolist() == [999.999e-6, 1200.0]
    k = int(np.nonzero(xe.energy == 10.0)[0][0])
    assert (xe.electronic[k], xe.nuclear[k]) == (15.95, 2.208)
    np.testing.assert_allclose(
        [xe.projected_range[k], xe.longitudinal[k], xe.lateral[k]],
        [2.17e-4, 1739e-8, 1956e-8],
        rtol=1e-12,
    )
    np.testing.assert_allclose(
        [h.electronic[-1], h.projected_range[-1], h.longitudinal[-1]],
        [4.691e-2, 0.112, 50.28e-4],
        rtol=1e-12,
    )
    assert h.energy[0] == 0.01 and xe.electronic_at(10.0) == 15.95


def test_interpolation_and_the_low_velocity_law() -> None:
    xe = read_stopping_table(XE_SIC)
    # Log-log between the lines 9 and 10 MeV (1.501E+01, 1.595E+01).
    e = np.sqrt(9.0 * 10.0)
    assert xe.electronic_at(e) == pytest.approx(np.sqrt(15.01 * 15.95), rel=1e-12)
    # Below the first line the stopping goes as sqrt(E).
    assert xe.electronic_at(999.999e-6 / 4) == pytest.approx(0.1599 / 2, rel=1e-12)
    assert np.isnan(xe.projected_range_at(1e-4))
    assert xe.projected_range_at(10.0) == pytest.approx(2.17e-4, rel=1e-12)
    with pytest.raises(ValueError, match="above 1200 MeV"):
        xe.electronic_at(1300.0)


# Variants the reader refuses: (transform, fragments of the message), each naming the fault.
REFUSED = {
    "cut in a data line": (_cut_in_line, ["xe.txt:128:", "cut", "'6.50 MeV   1.246E'"]),
    "cut before the footer": (
        lambda t: t.split(" Multiply")[0],
        ["cut", "no footer 'Multiply Stopping by"],
    ),
    "shuffled": (_shuffled, ["xe.txt:69:", "do not rise: 0.0325 MeV after 0.035 MeV"]),
    "unit not in the footer": (
        _unit_line("MeV/furlong"),
        ["xe.txt:20:", "'MeV/furlong' is not one of the footer's"],
    ),
    "unit of another factor": (
        _unit_line("eV/Angstrom"),
        ["factor for the table's own unit eV/Angstrom is 32.099, not 1"],
    ),
    "no ion line": (lambda t: t.replace("Ion = ", "Ionic "), ["no line 'Ion = ... [Z]"]),
    "no data": (lambda t: re.sub(r"(?m)^.* (eV|keV|MeV|GeV) .*\n", "", t), ["no data lines"]),
}


@pytest.mark.parametrize("case", sorted(REFUSED))
def test_variants_refused(case: str, write_file) -> None:
    transform, fragments = REFUSED[case]
    path = write_file("xe.txt", transform(_lf(XE_SIC.read_bytes().decode("ascii"))))
    with pytest.raises(FormatError) as e:
        read_stopping_table(path)
    for fragment in fragments:
        assert fragment in str(e.value)


# Tables that do not serve the task: (table, transform, check, fragments of the message).
NOT_FOR_THE_TASK = {
    "wrong ion": (XE_SIC, None, ("task", 7, 3.21), ["ion Xenon (Z 54)", "has Z 7"]),
    "wrong density": (
        XE_SIC,
        None,
        ("task", 54, 2.9),
        ["density 3.21 g/cm3", "material has 2.9 g/cm3"],
    ),
    "ends below E0": (
        XE_SIC,
        _without_energies(5.1, 2000.0),
        ("covers", 1e-6, 10.0),
        ["ends at 5 MeV; the energies from 5 to 10 MeV are missing"],
    ),
    "starts too high for the velocity law": (
        H_PD,
        _without_energies(0.0, 0.9),
        ("covers", 1e-6, 5.0),
        ["starts at 1 MeV; the energies from 0.025", "to 1 MeV are missing"],
    ),
}


@pytest.mark.parametrize("case", sorted(NOT_FOR_THE_TASK))
def test_tables_that_do_not_serve_the_task(case: str, write_file) -> None:
    source, transform, (kind, *args), fragments = NOT_FOR_THE_TASK[case]
    text = source.read_bytes().decode("ascii")
    table = read_stopping_table(write_file("t.txt", transform(text) if transform else text))
    with pytest.raises(StoppingTableError) as e:
        (table.check_task if kind == "task" else table.check_covers)(*args)
    for fragment in fragments:
        assert fragment in str(e.value)
    # The tables as bundled serve their own tasks.
    read_stopping_table(XE_SIC).check_task(54, 3.2100000381469727)
    read_stopping_table(XE_SIC).check_covers(1e-6, 10.0)


def _srim2013() -> list[dict[str, str]]:
    with open(SRIM2013, encoding="ascii") as f:
        return list(csv.DictReader(line for line in f if not line.startswith("#")))


#: The ions' masses in the SRIM 2013 file, the targets' Z and masses.
ION = {
    "4He": (2, 4.0026),
    "12C": (6, 12.0),
    "16O": (8, 15.995),
    "40Ar": (18, 39.962),
    "132Xe": (54, 131.904),
}
TARGET = {"Au": (79, 196.96657), "Si": (14, 28.0855)}

#: The largest deviation from SRIM 2013 (per cent, rounded up) that docs/validation.md states,
#: by ion and band of energy per nucleon: 0.1 and 0.3 MeV/u, and 1, 3 and 10 MeV/u.
STATED = {
    ("4He", "0.1-1"): 42,
    ("4He", "1-10"): 7,
    ("12C", "0.1-1"): 58,
    ("12C", "1-10"): 9,
    ("16O", "0.1-1"): 56,
    ("16O", "1-10"): 8,
    ("40Ar", "0.1-1"): 51,
    ("40Ar", "1-10"): 11,
    ("132Xe", "0.1-1"): 57,
    ("132Xe", "1-10"): 13,
}


def model_deviations() -> dict[tuple[str, str], float]:
    """The largest |model / SRIM 2013 - 1| of each ion and band, in per cent."""
    worst: dict[tuple[str, str], float] = {}
    for row in _srim2013():
        z1, a1 = ION[row["ion"]]
        z2, a2 = TARGET[row["target"]]
        per_u = float(row["e_mev_u"])
        density = float(row["density_g_cm3"])
        model = electronic_stopping(z1, a1, [(z2, 1.0, a2)], density, per_u * a1)
        deviation = 100 * abs(float(model) / float(row["electronic_mev_mg_cm2"]) - 1)
        band = (row["ion"], "0.1-1" if per_u < 1 else "1-10")
        worst[band] = max(worst.get(band, 0.0), deviation)
    return worst


def test_model_against_srim_2013_within_the_stated_figures() -> None:
    worst = model_deviations()
    assert set(worst) == set(STATED)
    over = {band: round(d, 1) for band, d in worst.items() if d > STATED[band]}
    assert not over, f"the model departs from SRIM 2013 by more than the page states: {over}"


def test_model_compound_and_masses_of_the_program(program) -> None:
    energies = np.array([0.01, 1.0, 10.0, 100.0])
    given = electronic_stopping(54, 131.293, [(14, 0.5, 28.086), (6, 0.5, 12.011)], 3.21, energies)
    asked = electronic_stopping(54, 131.293, [(14, 1.0), (6, 1.0)], 3.21, energies)
    np.testing.assert_allclose(asked, given, rtol=1e-6)
    # Bragg's rule: the compound's stopping per atom is the mean of its elements'.
    si = electronic_stopping(54, 131.293, [(14, 1.0, 28.086)], 2.33, energies) * 28.086
    c = electronic_stopping(54, 131.293, [(6, 1.0, 12.011)], 2.25, energies) * 12.011
    np.testing.assert_allclose(given * (28.086 + 12.011) / 2, (si + c) / 2, rtol=1e-12)


@pytest.mark.parametrize(
    ("components", "density", "energies", "message"),
    [
        ([], 3.21, 1.0, "no component"),
        ([(14, -0.5, 28.0), (6, 1.0, 12.0)], 3.21, 1.0, "atom fractions"),
        ([(14, 1.0, 28.0)], 0.0, 1.0, "density must be above 0"),
        ([(14, 1.0, 28.0)], 2.33, [1.0, 0.0], "energies must be above 0"),
    ],
)
def test_model_refuses(components, density, energies, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        electronic_stopping(54, 131.293, components, density, energies)
