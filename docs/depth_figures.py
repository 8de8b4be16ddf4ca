"""Figures and tables of damage against depth: the README's picture (the Xe in SiC example), and for
docs/validation.md the built-in electronic stopping model against SRIM 2013 and the profile's range
against SRIM's projected ranges.

Run by docs/make-depth-figures after a build (it runs build/korvex); prints the tables of the page
as Markdown.

Sources: SRIM 2013 values of tests/python/data/srim2013_elements.csv (the validation data of
Ren-shi/notebook_automation, made with SRIM 2013's SR Module); the stopping tables of
examples/xe_in_sic/xe_sic.txt and tests/python/data/srim_h_pd.txt (test data of the pysrim
project, MIT licence, (c) 2018 Chris Ostrouchov).
"""

from __future__ import annotations

import io
import shutil
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "python"))
sys.path.insert(0, str(REPO / "tests" / "python"))

import korvex  # noqa: E402
from test_stopping import ION, TARGET, _srim2013  # noqa: E402

DOCS = REPO / "docs"
EXAMPLE = REPO / "examples" / "xe_in_sic"
H_PD = REPO / "tests" / "python" / "data" / "srim_h_pd.txt"


def _run(task: korvex.Task, folder: Path) -> korvex.TaskFolder:
    return korvex.run(task, folder=folder, progress=io.StringIO())


def example(work: Path) -> korvex.Profile:
    """The README's picture: Xe at 10 MeV into SiC, 1e14 ions/cm2, with the bundled table."""
    folder = work / "xe_in_sic"
    folder.mkdir()
    for name in ("input", "xe_sic.txt"):
        shutil.copy(EXAMPLE / name, folder / name)
    korvex.run(folder, progress=io.StringIO())
    result = korvex.profile(folder, 10.0, 1e14)
    fig = result.plot("Xe at 10 MeV into SiC, 1e14 ions/cm2 (S_e: the bundled SRIM table)")
    korvex.save_figure(fig, DOCS / "xe_in_sic.png")
    return result


def electronic_model() -> None:
    """The model over SRIM 2013, ion by ion and band by band; figure and table."""
    rows = _srim2013()
    fig = Figure(figsize=(7.0, 4.0), layout="constrained")
    axes = fig.subplots(1, 2, sharey=True)
    worst: dict[tuple[str, str], float] = {}
    for ax, target in zip(axes, TARGET):
        z2, a2 = TARGET[target]
        for k, ion in enumerate(ION):
            z1, a1 = ION[ion]
            mine = [r for r in rows if r["ion"] == ion and r["target"] == target]
            per_u = np.array([float(r["e_mev_u"]) for r in mine])
            srim = np.array([float(r["electronic_mev_mg_cm2"]) for r in mine])
            model = korvex.electronic_stopping(z1, a1, [(z2, 1.0, a2)], 1.0, per_u * a1)
            ratio = model / srim
            ax.plot(per_u, ratio, "o-", color=f"C{k}", label=ion, gid=f"curve-{target}-{ion}")
            for u, r in zip(per_u, ratio):
                band = (ion, "0.1-1" if u < 1 else "1-10")
                worst[band] = max(worst.get(band, 0.0), 100 * abs(r - 1))
            cells = " | ".join(f"{100 * (r - 1):+.1f}" for r in ratio)
            print(f"| {ion} | {target} | {cells} |")
        ax.axhline(1.0, color="0.5", linewidth=0.8)
        ax.set_xscale("log")
        ax.set_xlabel("energy per nucleon [MeV/u]")
        ax.set_title(f"in {target}")
        ax.grid(True, alpha=0.3)
    axes[0].set_ylabel("model / SRIM 2013, electronic stopping")
    axes[1].legend(fontsize="small")
    (DOCS / "validation").mkdir(exist_ok=True)
    korvex.save_figure(fig, DOCS / "validation" / "depth-electronic.png")
    print()
    for ion in ION:
        print(f"| {ion} | {worst[(ion, '0.1-1')]:.1f} | {worst[(ion, '1-10')]:.1f} |")


def ranges(work: Path) -> None:
    """The profile's range (path length) against SRIM's projected ranges."""
    print("\nwith the stopping tables")
    xe = work / "xe_in_sic"
    table = korvex.read_stopping_table(EXAMPLE / "xe_sic.txt")
    for e0 in (0.1, 1.0, 3.0, 10.0):
        result = korvex.profile(xe, e0, 1e14)
        _row("Xe in SiC", e0, result.range, float(table.projected_range_at(e0)) * 1e4)
    h_task = korvex.Task(
        "H in 1,3-propanediol",
        "H",
        [korvex.Component("H", 61.54), korvex.Component("C", 23.08), korvex.Component("O", 15.38)],
        density=1.0597,
        emax=10.0001,
    )
    h_folder = _run(h_task, work / "h_pd")
    h_table = korvex.read_stopping_table(H_PD)
    for e0 in (0.1, 1.0, 3.0, 10.0):
        result = korvex.profile(h_folder, e0, 1e14, stopping=H_PD)
        _row("H in propanediol", e0, result.range, float(h_table.projected_range_at(e0)) * 1e4)
    print("\nwith the built-in model")
    rows = _srim2013()
    for ion, (z1, a1) in ION.items():
        for target, (z2, a2) in TARGET.items():
            mine = [r for r in rows if r["ion"] == ion and r["target"] == target]
            density = float(mine[0]["density_g_cm3"])
            # emax past the grid energy above 10 MeV/u, which the profile at 10 MeV/u needs.
            task = korvex.Task(
                f"{ion} in {target}",
                (z1, a1),
                [korvex.Component(z2, 100)],
                density=density,
                emax=11.0 * a1,
            )
            folder = _run(task, work / f"{ion}_{target}")
            for r in mine:
                e0 = float(r["e_mev_u"]) * a1
                result = korvex.profile(folder, e0, 1e14)
                projected = float(r["projected_range_um"])
                _row(f"{ion} in {target}", float(r["e_mev_u"]), result.range, projected)


def _row(what: str, energy: float, path_um: float, projected_um: float) -> None:
    difference = 100 * (path_um / projected_um - 1)
    print(f"| {what} | {energy:g} | {path_um:.4g} | {projected_um:.4g} | {difference:+.1f} |")


def main() -> None:
    with tempfile.TemporaryDirectory(prefix="korvex-depth-") as work:
        result = example(Path(work))
        print(f"example: range {result.range:.4g} um, projected range {result.projected_range} um")
        electronic_model()
        ranges(Path(work))


if __name__ == "__main__":
    main()
