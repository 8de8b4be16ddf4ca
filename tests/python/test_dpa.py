"""The material's dpa: the tables of a projectile weighted by the atom fractions of their target
components, against pure Fe and against their unweighted sum."""

from __future__ import annotations

import io
import shutil
from pathlib import Path

import numpy as np
import pytest

from korvex import Component, MaterialDpa, MaterialDpaArray, Task, TaskFolder, read_task, run

FLUENCE = 1e15


def _run(tmp_path_factory, name: str, components: list[Component], density) -> TaskFolder:
    task = Task(name, "Fe", components, density=density, emax=2.0001)
    return run(task, folder=tmp_path_factory.mktemp(name), progress=io.StringIO())


@pytest.fixture(scope="module")
def pure_fe(program, tmp_path_factory) -> TaskFolder:
    return _run(tmp_path_factory, "pure", [Component("Fe", 100)], None)


@pytest.fixture(scope="module")
def split_fe(program, tmp_path_factory, pure_fe: TaskFolder) -> TaskFolder:
    # Pure Fe as two components of 50 % Fe at the same density.
    halves = [Component("Fe", 50), Component("Fe", 50)]
    return _run(tmp_path_factory, "split", halves, pure_fe.task.density)


@pytest.fixture(scope="module")
def steel(program, tmp_path_factory) -> TaskFolder:
    components = [Component("Fe", 70), Component("Cr", 18), Component("Ni", 12)]
    return _run(tmp_path_factory, "steel", components, 7.9)


def _plain_sum(folder: TaskFolder, energy: float, projectile: int = 0) -> float:
    """The tables of one projectile added without weights (what the guide once said)."""
    tables = [p.table for p in folder.pairs if p.projectile == projectile]
    return sum(t.dpa(energy, FLUENCE, n0=folder.n0) for t in tables)


def test_pure_fe_split_in_two_components_is_pure_fe(pure_fe, split_fe) -> None:
    for energy, pure_dpa in ((1.0, 0.7176), (2.0, 0.4487)):
        pure = pure_fe.dpa(energy, FLUENCE)
        split = split_fe.dpa(energy, FLUENCE)
        assert pure == pytest.approx(pure_dpa, rel=1e-4)
        assert split == pytest.approx(pure, rel=1e-14)
        # Each half's table is that of pure Fe; their plain sum would double the dpa.
        assert split.by_component == pytest.approx({1: pure / 2, 2: pure / 2}, rel=1e-14)
        assert _plain_sum(split_fe, energy) == pytest.approx(2 * pure, rel=1e-14)
    assert _plain_sum(split_fe, 1.0) == pytest.approx(1.435, rel=1e-3)


def test_steel_is_weighted_by_the_atom_fractions(steel, pure_fe) -> None:
    dpa = steel.dpa(2.0, FLUENCE)
    assert isinstance(dpa, MaterialDpa) and dpa.projectile == 0
    assert dpa == pytest.approx(0.447, rel=1e-3)
    assert pure_fe.dpa(2.0, FLUENCE) == pytest.approx(0.449, rel=1e-3)
    assert _plain_sum(steel, 2.0) == pytest.approx(1.35, rel=1e-3)
    tables = {p.target: p.table for p in steel.pairs if p.projectile == 0}
    fractions = [c.fraction for c in steel.task.components]
    assert fractions == [0.7, 0.18, 0.12]
    expected = {
        i: fractions[i - 1] * tables[i].at(2.0)["nrt"] * FLUENCE / steel.n0 for i in (1, 2, 3)
    }
    assert dpa.by_component == pytest.approx(expected, rel=1e-14)
    assert float(dpa) == pytest.approx(sum(dpa.by_component.values()), rel=1e-15)


def test_a_recoil_as_projectile_and_an_array_of_energies(steel) -> None:
    energies = np.array([[0.1, 0.5], [1.0, 2.0]])
    cr = steel.dpa(energies, FLUENCE, projectile=2)
    assert isinstance(cr, MaterialDpaArray) and cr.shape == (2, 2) and cr.projectile == 2
    for (row, col), energy in np.ndenumerate(energies):
        one = steel.dpa(energy, FLUENCE, projectile=2)
        assert cr[row, col] == pytest.approx(one, rel=1e-15)
        for i, share in one.by_component.items():
            assert cr.by_component[i][row, col] == pytest.approx(share, rel=1e-15)
    # The primary particle's tables differ from those of Cr recoils.
    assert steel.dpa(1.0, FLUENCE) != pytest.approx(cr[1, 0], rel=1e-3)


def test_projectiles_and_tables_that_are_not_there(pure_fe, steel, tmp_path: Path) -> None:
    # Component 1 is the primary particle, so its recoils are not taken as projectiles.
    with pytest.raises(ValueError, match="primary particle: take projectile 0"):
        pure_fe.dpa(1.0, FLUENCE, projectile=1)
    with pytest.raises(ValueError, match="projectile 5 is no projectile"):
        pure_fe.dpa(1.0, FLUENCE, projectile=5)
    folder = tmp_path / "steel"
    shutil.copytree(steel.folder, folder)
    (folder / "fe_cr.dat").unlink()
    with pytest.raises(ValueError, match=r"fe_cr\.dat of projectile 0 in component 2 is not"):
        read_task(folder).dpa(1.0, FLUENCE)
