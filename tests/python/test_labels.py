"""One label for a particle, the program's and the package's: at the halves of the mass and the
edges of the element index, for every element of the program's table."""

from __future__ import annotations

import math
from pathlib import Path

from korvex import Component, Task, read_table, read_task
from korvex.program import start_program
from korvex.report import check_json
from korvex.symbols import element_index, mass_number, particle_label

# The program's element table holds Z 1 to 101; masses of Z 93 to 101 must be given.
TABLE_ELEMENTS = 101
WEIGHED_ELEMENTS = 92


def _check_labels(folder: Path) -> list[tuple[str, str]]:
    """The pairs as ``korvex --check`` names them: (projectile, target)."""
    status, out, err = start_program(folder, ["--check"])
    assert status == 0, out + err
    start = next(k for k, line in enumerate(out) if line.startswith("pairs: ")) + 1
    pairs = []
    for line in out[start:]:
        if not line.startswith("  "):
            break
        projectile, target = line.strip().rsplit(": ", 1)[0].split(" in ")
        pairs.append((projectile, target))
    return pairs


def _weights(folder: Path) -> dict[int, float]:
    """The atomic weights of the program's element table, Z 1 to 92."""
    weights: dict[int, float] = {}
    for first in range(1, WEIGHED_ELEMENTS + 1, 21):
        zs = range(first, min(first + 21, WEIGHED_ELEMENTS + 1))
        Task("Weights", 1, [Component(z, 1) for z in zs], density=1.0, emax=1e-6).write(
            folder, check=False
        )
        task = check_json(folder).task
        weights.update((int(c.z), c.mass) for c in task.components)
    return weights


def _particles(weights: dict[int, float]) -> list[tuple[float, float | None]]:
    """(Z, mass or None for the table's) of every case: per element its own weight, the halves
    on both sides of it and the doubles next to them, and Z at the edges of the element index
    (z + 0.001 truncated) and at a half."""
    cases: list[tuple[float, float | None]] = []
    for z in range(1, TABLE_ELEMENTS + 1):
        weight = weights.get(z, 2.5 * z)
        whole = round(weight)
        if z in weights:
            cases.append((float(z), None))
        for half in (whole - 0.5, whole + 0.5):
            cases += [(float(z), math.nextafter(half, 0.0)), (float(z), half)]
            cases.append((float(z), math.nextafter(half, math.inf)))
        # z - 0.00100000002 lies between z less 0.001 and z less the widened 0.001.
        for zz in (z - 0.001, z - 0.00100000002, z - 0.0011, z + 0.5, z + 0.999):
            if 1 <= zz < TABLE_ELEMENTS + 1:
                cases.append((zz, weight))
    return cases


def test_rule_by_hand() -> None:
    assert [mass_number(a) for a in (35.453, 35.5, math.nextafter(35.5, 0), 0.5, -2.5)] == [
        35,
        36,
        35,
        1,
        -3,
    ]
    assert mass_number(math.inf) is None
    assert [element_index(z) for z in (26.0, 25.999, 25.998, 25.5, math.nan)] == [26, 26, 25, 25, 0]
    assert particle_label(17, 35.453) == "Cl-35"
    assert particle_label(25.9995, 55.85) == "Fe-56"
    assert particle_label(200, 1.0) == "?-1"


def test_program_and_package_name_every_particle_alike(program, tmp_path: Path) -> None:
    cases = _particles(_weights(tmp_path))
    assert len(cases) > 8 * TABLE_ELEMENTS
    for first in range(0, len(cases), 21):
        chunk = cases[first : first + 21]
        components = [Component(z, 1, mass=a) for z, a in chunk]
        z1, a1 = chunk[0]
        primary = z1 if a1 is None else (z1, a1)
        Task("Labels", primary, components, density=1.0, emax=1e-6).write(tmp_path, check=False)
        pairs = check_json(tmp_path).task.pairs
        named = [(particle_label(p.z1, p.a1), particle_label(p.z2, p.a2)) for p in pairs]
        assert named == _check_labels(tmp_path), f"cases {first} to {first + len(chunk) - 1}"


def test_tables_of_a_task_carry_the_programs_labels(program, tmp_path: Path) -> None:
    # Chlorine's 35.453 u is written 35.5 in a header; the task gives the full mass.
    masses = [35.453, 35.5, math.nextafter(35.5, 0.0), 36.5, 34.5]
    task = Task("Cl", "Fe", [Component(17, 1, mass=a) for a in masses], density=1.0, emax=1e-6)
    task.write(tmp_path)
    status, out, err = start_program(tmp_path)
    assert status == 0, err
    folder = read_task(tmp_path)
    labels = [pair.table.label for pair in folder.pairs]
    assert labels == [" in ".join(p) for p in _check_labels(tmp_path)]
    assert [label.split(" in ")[1] for label in labels[:5]] == [
        "Cl-35",
        "Cl-36",
        "Cl-35",
        "Cl-37",
        "Cl-35",
    ]
    # Read alone, the header's 35.5 is all there is.
    assert read_table(tmp_path / folder.pairs[0].name).label == "Fe-56 in Cl-36"
