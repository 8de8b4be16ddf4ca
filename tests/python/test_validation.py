"""The validation page: the program's tables against the field's references, and the page's
tables against what docs/validation.py computes from the program now."""

from __future__ import annotations

import re
import sys

import numpy as np
import pytest
from conftest import REPO

sys.path.insert(0, str(REPO / "docs"))

import validation  # noqa: E402
import validation_references as ref  # noqa: E402


@pytest.fixture(scope="module")
def runs(program, tmp_path_factory) -> validation.Runs:
    """The page's tasks, each run once for the whole module."""
    return validation.Runs(tmp_path_factory.mktemp("validation"))


@pytest.fixture(scope="module")
def tables(runs) -> dict[str, validation.Comparison]:
    return {t.name: t for t in (compare(runs) for compare, _ in validation.SECTIONS)}


def test_the_page_shows_the_tables_the_program_gives_now(tables) -> None:
    page = validation.PAGE.read_text(encoding="utf-8")
    for name, table in tables.items():
        assert validation.table_block(page, name) == table.markdown(), (
            f"the table {name} of docs/validation.md is not what the program gives now: "
            "run docs/validation.py"
        )
    # Every figure of a section is committed, small, and shown by the page.
    shown = set(re.findall(r"\]\(validation/([\w-]+\.png)\)", page))
    committed = {png.name for png in validation.FIGURES.glob("*.png")}
    assert shown == committed
    assert len(committed) >= sum(draw is not None for _, draw in validation.SECTIONS)
    assert all((validation.FIGURES / name).stat().st_size < 100_000 for name in committed)


def test_reference_formulas_at_their_limits() -> None:
    # The standard NRT steps at Ed and 2 Ed / 0.8.
    assert list(ref.nrt_displacements([39.9, 40.0, 99.9, 100.0], 40.0)) == [0, 1, 1, 1]
    # ZBL's two expressions meet at eps 30 (within 1 %).
    assert ref.zbl_reduced_stopping(30.0) == pytest.approx(
        ref.zbl_reduced_stopping(30.0 + 1e-9), rel=0.01
    )
    # Nordlund's xi is 1 up to 2 Ed / 0.8 and tends to c.
    xi = ref.arc_efficiency(np.array([99.0, 100.0, 1e12]), 40.0, -0.568, 0.286)
    assert xi[:2] == pytest.approx([1, 1]) and xi[2] == pytest.approx(0.286, abs=1e-3)
    # The relativistic limit meets the classical one at low energy.
    low = (1.0, 2, 4.0026, 6, 12.011, 4e-5)
    assert ref.rutherford_sigma_d_relativistic(*low) == pytest.approx(
        ref.rutherford_sigma_d(*low), rel=1e-3
    )
    # The reference integral of f(x) = 0.5 / x (Burenkov above 40) and of a power near 0.
    integral = ref.FIntegral(1)
    assert float(integral(1000.0) - integral(100.0)) == pytest.approx(0.5 * np.log(10), rel=1e-12)
    lam, m, q = ref.LNS_SETS[0]
    x = 1e-9  # f = Lambda x^(1 - 2m) there
    power_law = lam * x ** (2 - 2 * m) / (2 - 2 * m)
    assert float(ref.FIntegral(0)(x)) == pytest.approx(power_law, rel=1e-4)


def test_nrt_damage_energy_and_displacements(tables) -> None:
    for symbol, _, _, ed in validation.NRT_ELEMENTS:
        v = tables["nrt"].values[symbol]
        # The program's partition: within 0.3 % of NRT-1975 up to 1 MeV (Lindhard's k 0.1334
        # against Robinson's 0.1337, and the constants of the reduced energy).
        assert np.all(np.abs(v["t_dam"] / v["t_dam_nrt"] - 1) < 3e-3)
        # nu: the same where T_dam reaches 2 Ed / 0.8; up to T = 2 Ed the program's nu(2 Ed) of
        # 0.66 to 0.72 where the standard function is 0 or 1.
        above = v["t_dam_nrt"] >= 2 * ed / 0.8
        assert np.all(np.abs(v["nu"][above] / v["nu_nrt"][above] - 1) < 3e-3)
        raised = v["t"] <= 2 * ed
        assert np.all((v["nu"][raised] > 0.66) & (v["nu"][raised] < 0.72))
        assert set(v["nu_nrt"][raised]) == {0.0, 1.0}
        # The tables hold the rule: column 2 over n0 column 6 is nu(2 Ed) where T_max < 2 Ed.
        tie = tables["nrt-tables"].values[symbol]
        assert len(tie["counted"]) >= 10
        assert tie["counted"] == pytest.approx(tie["rule"], rel=1e-4)


def test_nuclear_stopping_against_zbl(tables) -> None:
    ratio = tables["stopping-zbl"].values
    energies = np.array(validation.STOPPING_ENERGIES)
    kev = (energies >= 1e-3) & (energies <= 1e-2)
    # The default form for heavy self-ions at 1 to 10 keV: 17 % to 77 % above ZBL.
    for ion, low, high in (("Fe", 0.19, 0.35), ("W", 0.17, 0.77)):
        r = ratio[(0, ion)][kev] - 1
        assert r.min() == pytest.approx(low, abs=0.01) and r.max() == pytest.approx(high, abs=0.01)
    # ... and within 7 % at 1 MeV and 10 MeV, for every pair.
    for primary, _, _ in validation.STOPPING_PAIRS:
        r = ratio[(0, primary)][energies >= 1] - 1
        assert np.all((r > 0) & (r < 0.07))
    # Every form lies within 13 % of ZBL at 10 MeV, and far from it at 1 keV for heavy ions.
    assert all(abs(r[-1] - 1) < 0.13 for r in ratio.values())
    assert all(abs(ratio[(s, "W")][0] - 1) > 0.15 for s in validation.FORMS)


def test_nuclear_stopping_against_srim_2013(tables) -> None:
    values = tables["stopping-srim"].values
    assert len(values) == 10
    for pair, r in values.items():
        # The default form: within 3 % of SRIM 2013 from 0.1 to 10 MeV/u.
        assert np.all(np.abs(r["program"] - 1) < 0.03), pair
        # SRIM follows ZBL's expression of eps <= 30 at every energy (within 0.3 %), so the
        # published high-energy branch lies up to 1.5 % below it.
        assert np.all(np.abs(r["zbl_low"] - 1) < 3e-3), pair
        assert np.all((r["zbl"] - 1 > -0.016) & (r["zbl"] - 1 < 0)), pair


def test_displacement_cross_section_against_rutherford(tables) -> None:
    values = tables["rutherford"].values
    e = np.array(validation.RUTHERFORD_ENERGIES)
    lns, burenkov = values[0], values[1]
    # Non-relativistic: the Burenkov form is Rutherford's above x = 40 (here from 100 MeV, to the
    # program's e^2 of 1.44e-13 MeV cm, 5e-5 above), the LNS form approaches it from below.
    high = e >= 100
    assert burenkov.program[high] / burenkov.classical[high] == pytest.approx(1, abs=6e-5)
    r = lns.program / lns.classical
    assert np.all(np.diff(r) > 0) and 0.997 < r[-1] < 1
    # The check warns of the task: the largest energy transfer falls 1 % short from 77.6 MeV/u.
    for selector in validation.RUTHERFORD_FORMS:
        texts = [str(w) for w in values[("warnings", selector)]]
        assert len(texts) == 1 and "above 77.6 MeV per nucleon" in texts[0]
    # Relativistic: 4 to 5 % below at 25 MeV/u, 30 % at 250 MeV/u, a factor 3.3 at 1.25 GeV/u.
    for s in (lns, burenkov):
        rel = dict(zip(e, s.program / s.relativistic))
        assert 0.948 < rel[100.0] < 0.962
        assert rel[1000.0] == pytest.approx(0.70, abs=0.01)
        assert 1 / rel[5000.0] == pytest.approx(3.3, abs=0.03)


def test_integration_rule_errors(tables) -> None:
    values = tables["integration"].values
    largest = {s: np.abs(err.total).max() for s, err in values.items()}
    # The legacy rule errs by up to 0.9 % (the default form) to 2.2 % (LNS 12) in column 3,
    # always above the reference where it errs most, and by up to 1.7 % between column 3 and
    # columns 4 + 5.
    assert largest[0] == pytest.approx(0.0089, abs=5e-4)
    assert max(largest.values()) == pytest.approx(0.022, abs=1e-3)
    assert min(largest.values()) > 0.008
    for err in values.values():
        assert err.total[np.argmax(np.abs(err.total))] > 0
        assert np.abs(err.split).max() < 0.017
        # Below 0.1 MeV (where the integrals are small against the absolute tolerance of 0.01)
        # the rule is close.
        assert np.all(np.abs(err.total[err.energy < 0.1]) < 1e-3)


def test_arc_dpa_against_the_published_functions(tables) -> None:
    e = np.array(validation.ARC_ENERGIES)
    lowest = {"Fe": 0.37, "Cu": 0.22, "W": 0.17}
    for symbol, v in tables["arc"].values.items():
        # The tables' arc-dpa over standard NRT is the independent integration's.
        assert v["ratio"] == pytest.approx(v["expected"], abs=3e-4)
        # A beam's ratio lies between xi at the ion's damage energy and 1.
        assert np.all((v["ratio"] >= v["xi"] - 1e-12) & (v["ratio"] <= 1))
        assert v["ratio"].min() == pytest.approx(lowest[symbol], abs=0.01)
        # The program's NRT rate follows the standard one from 10 keV on.
        assert np.all(np.abs(v["program_over_standard"][e >= 1e-2] - 1) < 0.01)
    assert tables["arc"].values["Fe"]["program_over_standard"][0] == pytest.approx(0.85, abs=0.01)


def test_no_other_task_of_the_page_gets_a_warning(runs, tables) -> None:
    rutherford = {validation.rutherford_run(s) for s in validation.RUTHERFORD_FORMS}
    assert len(runs.warnings) > 40
    assert {run: w for run, w in runs.warnings.items() if w and run not in rutherford} == {}


def test_compound_rule(tables) -> None:
    values = tables["compound"].values
    pure, split, steel = values["pure Fe"], values["Fe as 2 x 50 %"], values["steel"]
    # Pure Fe split into two components of 50 % is pure Fe; each table alone is pure Fe's.
    assert split["dpa"] == pytest.approx(pure["dpa"], rel=1e-12)
    assert split["alone"][1] == pytest.approx(pure["dpa"], rel=1e-12)
    # The steel's dpa is the sum of the shares, within 0.5 % of pure Fe; the plain sum of its
    # tables is about three times it (about 1 / fraction for each component).
    assert sum(steel["shares"].values()) == pytest.approx(steel["dpa"], rel=1e-14)
    assert steel["dpa"] == pytest.approx(pure["dpa"], rel=5e-3)
    assert sum(steel["alone"].values()) / steel["dpa"] == pytest.approx(3.02, abs=0.01)
