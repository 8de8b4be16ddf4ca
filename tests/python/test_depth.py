"""Damage against depth: the path-length integral against closed forms, the profile of a task
built in Python against a computation by hand, the Xe in SiC example with its stopping table, and
korvex-tables profile.

The stopping table of the example is test data of the pysrim project (MIT licence, (c) 2018 Chris
Ostrouchov).
"""

from __future__ import annotations

import io
import shutil
from pathlib import Path

import numpy as np
import pytest
from conftest import REPO

from korvex import (
    Component,
    StoppingTableError,
    Task,
    TaskFolder,
    electronic_stopping,
    profile,
    read_arc_table,
    read_task,
    run,
)
from korvex.cli import main
from korvex.depth import path_length

EXAMPLE = REPO / "examples" / "xe_in_sic"
FLUENCE = 1e15


def _closed_sqrt(a: float, b: float, e0: float, e: np.ndarray) -> np.ndarray:
    """Integral of dE / (a sqrt(E) + b) from e to e0 (u = sqrt(E))."""
    u0, u = np.sqrt(e0), np.sqrt(e)
    return 2.0 / a * ((u0 - u) - b / a * np.log((a * u0 + b) / (a * u + b)))


def _closed_piecewise(knots: np.ndarray, values: np.ndarray, e0: float, e: float) -> float:
    """Integral of dE / S(E) from e to e0 for S linear between knots."""
    total = 0.0
    for k in range(len(knots) - 1):
        lo, hi = max(knots[k], e), min(knots[k + 1], e0)
        if lo >= hi:
            continue
        slope = (values[k + 1] - values[k]) / (knots[k + 1] - knots[k])
        at = lambda x: values[k] + slope * (x - knots[k])  # noqa: E731
        total += np.log(at(hi) / at(lo)) / slope if slope else (hi - lo) / values[k]
    return total


def test_path_length_against_closed_forms() -> None:
    # Velocity-proportional stopping plus a constant, over seven decades.
    energies = np.geomspace(10.0, 1e-6, 200)
    x = path_length(lambda e: 3.0 * np.sqrt(e) + 0.5, energies)
    np.testing.assert_allclose(x[1:], _closed_sqrt(3.0, 0.5, 10.0, energies[1:]), rtol=1e-6)
    assert x[0] == 0.0
    # A stopping with kinks between the points (linear between knots that are no points).
    knots = np.array([0.0, 0.3, 1.1, 2.0, 5.0])
    values = np.array([0.2, 4.0, 1.0, 3.0, 0.5])
    points = np.array([5.0, 2.5, 1.0, 0.05])
    x = path_length(lambda e: np.interp(e, knots, values), points)
    expected = [_closed_piecewise(knots, values, 5.0, e) for e in points[1:]]
    np.testing.assert_allclose(x[1:], expected, rtol=1e-6)
    with pytest.raises(ValueError, match="falling"):
        path_length(np.sqrt, np.array([1.0, 2.0]))


@pytest.fixture(scope="module")
def n_in_sic(program, tmp_path_factory) -> TaskFolder:
    """N in SiC up to 2 MeV under the SPAR option: the built-in model's electronic stopping."""
    components = [Component("Si", 50, ed=35), Component("C", 50, ed=20)]
    task = Task("N in SiC", (7, 14.007), components, density=3.21, emax=2.0)
    return run(task, folder=tmp_path_factory.mktemp("n_sic"), progress=io.StringIO())


def _loglog(x: np.ndarray, y: np.ndarray, at: float) -> float:
    # The zeros below the displacement threshold lie below the energies asked here.
    with np.errstate(divide="ignore"):
        return float(np.exp(np.interp(np.log(at), np.log(x), np.log(y))))


def test_profile_against_a_computation_by_hand(n_in_sic: TaskFolder) -> None:
    result = profile(n_in_sic, 1.5, FLUENCE)
    task = n_in_sic.task
    tables = [p.table for p in n_in_sic.pairs if p.projectile == 0]
    fractions = [c.fraction for c in task.components]
    components = [(c.z, c.fraction, c.mass) for c in task.components]

    def stopping(e: np.ndarray) -> np.ndarray:
        nuclear = sum(
            f * np.exp(np.interp(np.log(e), np.log(t.energy), np.log(t.sn_total)))
            for f, t in zip(fractions, tables)
        )
        electronic = electronic_stopping(7, task.primary.mass, components, 3.21, e) * 3210.0
        return nuclear + electronic

    for k in (len(result.energy) // 5, len(result.energy) // 2, 4 * len(result.energy) // 5):
        e = result.energy[k]
        # The depth by the trapezoid rule on 400001 points of ln E.
        grid = np.geomspace(e, 1.5, 400001)
        depth_um = np.trapz(1.0 / stopping(grid), grid) * 1e4
        assert result.depth[k] == pytest.approx(depth_um, rel=1e-6)
        dpa = sum(f * _loglog(t.energy, t.nrt, e) for f, t in zip(fractions, tables))
        assert result.dpa[k] == pytest.approx(dpa * FLUENCE / task.n0, rel=1e-12)
    assert result.electronic_source == "model" and result.projected_depth is None


def test_profile_points(n_in_sic: TaskFolder) -> None:
    result = profile(n_in_sic, 1.5, FLUENCE)
    grid = n_in_sic.pairs[0].table.energy
    assert result.energy[0] == 1.5 and result.energy[-1] == grid[0] and result.depth[0] == 0
    assert set(grid[grid < 1.5]) <= set(result.energy)
    assert np.all(np.diff(result.energy) < 0) and np.all(np.diff(result.depth) > 0)
    step = np.abs(np.diff(result.dpa))
    bound = np.maximum(0.01 * np.maximum(result.dpa[1:], result.dpa[:-1]), 1e-4 * result.dpa.max())
    assert np.all(step <= bound)
    # The rest below the first grid energy is small and S_n alone.
    assert 0 < result.range - result.depth[-1] < 1e-3 * result.range


@pytest.fixture(scope="module")
def xe_in_sic(program, tmp_path_factory) -> Path:
    """The example Xe in SiC run in a folder of its own (the input and the stopping table)."""
    folder = tmp_path_factory.mktemp("xe_sic")
    for name in ("input", "xe_sic.txt"):
        shutil.copy(EXAMPLE / name, folder / name)
    run(folder, progress=io.StringIO())
    return folder


def test_example_with_its_stopping_table(xe_in_sic: Path) -> None:
    result = profile(xe_in_sic, 10.0, 1e14)
    assert Path(result.electronic_source).name == "xe_sic.txt"
    # At a line of the table the projected depth is R_p(10 MeV) - R_p(E): 2.17 um - 1.22 um.
    k = int(np.nonzero(result.energy == 5.0)[0][0])
    assert result.projected_depth[k] == pytest.approx(2.17 - 1.22, rel=1e-12)
    assert result.electronic[k] == pytest.approx(10.69 * 3.21e3 * 1e-4, rel=1e-12)
    # A heavy ion in a light target: the path is about as long as SRIM's projected range.
    assert result.projected_range == pytest.approx(2.17, rel=1e-12)
    assert result.range == pytest.approx(result.projected_range, rel=0.03)
    # The same table given by hand; a table of another ion is refused.
    assert profile(xe_in_sic, 10.0, 1e14, stopping=xe_in_sic / "xe_sic.txt").range == result.range
    with pytest.raises(StoppingTableError, match="ion Hydrogen"):
        profile(xe_in_sic, 10.0, 1e14, stopping=Path(__file__).parent / "data" / "srim_h_pd.txt")


def test_profile_refuses(xe_in_sic: Path, tmp_path: Path) -> None:
    with pytest.raises(ValueError, match=r"energy 12 MeV is outside .* to 10 MeV \(emax 10.0001"):
        profile(xe_in_sic, 12.0, 1e14)
    with pytest.raises(ValueError, match="fluence"):
        profile(xe_in_sic, 1.0, 0.0)
    folder = tmp_path / "no_table"
    shutil.copytree(xe_in_sic, folder)
    (folder / "xe_sic.txt").unlink()
    with pytest.raises(FileNotFoundError, match="names xe_sic.txt as the stopping data"):
        profile(read_task(folder), 10.0, 1e14)
    (folder / "xe_c.dat").unlink()
    with pytest.raises(ValueError, match="xe_c.dat of the primary in component 2"):
        profile(folder, 10.0, 1e14, stopping=EXAMPLE / "xe_sic.txt")


def test_cli_writes_the_csv_and_the_figure(xe_in_sic: Path, tmp_path: Path, capsys) -> None:
    csv, png = tmp_path / "p.csv", tmp_path / "p.png"
    args = ["profile", str(xe_in_sic), "--energy", "10", "--fluence", "1e14"]
    assert main([*args, "--csv", str(csv), "--plot", str(png)]) == 0
    out = capsys.readouterr().out
    assert "range 2.19" in out and "projected range of the stopping table at 10 MeV: 2.17 um" in out
    header, *lines = csv.read_text().splitlines()
    assert header == (
        "depth [um],energy [MeV],dpa [1],projected_depth [um],s_e [MeV/um],s_n [MeV/um]"
    )
    data = np.loadtxt(csv, delimiter=",", skiprows=1)
    expected = profile(xe_in_sic, 10.0, 1e14)
    assert data.shape == (len(expected.depth), 6) and len(lines) == len(expected.depth)
    np.testing.assert_array_equal(data[:, 2], expected.dpa)
    assert png.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert main([*args, "--plot", str(tmp_path / "p.gif")]) == 1
    assert main([*args[:3], "20", *args[4:]]) == 1
    assert "outside the tables' energies" in capsys.readouterr().err


def test_profile_with_arc_dpa_tables(program, tmp_path: Path) -> None:
    data = Path(__file__).parent / "data"
    shutil.copy(data / "fe_fe.input", tmp_path / "input")
    for name in ("fe_fe.dat", "fe_fe.dat.arc"):
        shutil.copy(data / name, tmp_path / name)
    folder = read_task(tmp_path)
    result = profile(folder, 0.0019, FLUENCE)
    arc = read_arc_table(tmp_path / "fe_fe.dat.arc")
    k = int(np.nonzero(result.energy == arc.energy[250])[0][0])
    for got, column in ((result.standard_dpa, arc.standard_nrt), (result.arc_dpa, arc.arc)):
        assert got[k] == pytest.approx(column[250] * FLUENCE / folder.n0, rel=1e-12)
    assert list(result.columns())[2:5] == ["dpa [1]", "standard_nrt_dpa [1]", "arc_dpa [1]"]
    # Without the arc-dpa tables the profile has the NRT dpa alone.
    (tmp_path / "fe_fe.dat.arc").unlink()
    assert profile(tmp_path, 0.0019, FLUENCE).arc_dpa is None
