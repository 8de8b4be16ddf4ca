#!/usr/bin/env python3
"""The NRT displacement rate of Fe ions in iron for three displacement energies Ed.

From a task built in Python to a figure: one task per Ed, each run by the program in a folder of
its own; the rate (column nrt, 1/cm) of every table is drawn against energy, and the dpa of a thin
layer after a fluence is printed for one energy.

    python3 examples/python/ed_scan.py                     # ed_scan.png, up to 10 MeV
    python3 examples/python/ed_scan.py fe_ed.png --emax 1 --runs runs/

The program is found through the variable KORVEX, the PATH, beside the package, or in build/ of
the checkout. Each run shows a progress bar (or a line per pair) on standard error.
"""

from __future__ import annotations

import argparse
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import korvex  # noqa: E402

ED_VALUES = (25.0, 40.0, 60.0)  # eV
FLUENCE = 1e15  # ions per cm2


def fe_in_fe(ed: float, emax: float) -> korvex.Task:
    """Fe ions in iron with the displacement energy ``ed`` (eV); masses and density from the
    program's element table."""
    return korvex.Task(
        title=f"Fe in Fe, Ed {ed:g} eV",
        primary="Fe",
        components=[korvex.Component("Fe", percent=100, ed=ed)],
        density=None,
        emax=emax,
        stopping=0,
        srim=False,
        names={(0, 1): "fe_fe.dat"},
    )


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("figure", nargs="?", default="ed_scan.png", type=Path, help="PNG file")
    parser.add_argument("--emax", type=float, default=10.0, help="highest energy, MeV")
    parser.add_argument(
        "--runs", type=Path, help="folder for the task folders (default: temporary)"
    )
    parser.add_argument("--threads", type=int, help="threads of each run")
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory(prefix="ed_scan.") as scratch:
        runs = args.runs if args.runs is not None else Path(scratch)
        fig, ax = plt.subplots(figsize=(7, 4.5), layout="constrained")
        energy = min(1.0, args.emax)
        for ed in ED_VALUES:
            folder = runs / f"ed{ed:g}"
            result = korvex.run(fe_in_fe(ed, args.emax), threads=args.threads, folder=folder)
            table = result.tables["fe_fe.dat"]
            shown = table.nrt > 0
            ax.loglog(table.energy[shown], table.nrt[shown], label=f"Ed = {ed:g} eV")
            dpa = result.dpa(energy, FLUENCE)  # the material's dpa
            print(f"Ed {ed:g} eV: {dpa:.4g} dpa at {energy:g} MeV after {FLUENCE:g} ions/cm2")
        ax.set_xlabel("Fe energy [MeV]")
        ax.set_ylabel("NRT displacements per path [1/cm]")
        ax.set_title("Fe in Fe: NRT displacement rate")
        ax.legend()
        fig.savefig(args.figure)
    print(args.figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
