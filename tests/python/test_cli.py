"""The command line: plot and csv of a task folder; the plot function's figure."""

from __future__ import annotations

import math
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from conftest import FE_SELF, HE_IN_C, REPO, SIC_SRIM

from korvex import find_tables, plot_tables, read_task
from korvex.cli import main
from korvex.export import csv_header, write_csv

SIGNATURES = {"png": b"\x89PNG\r\n\x1a\n", "svg": b"<?xml", "pdf": b"%PDF-"}


@pytest.fixture
def sic_folder(tmp_path: Path) -> Path:
    """A copy of the SiC task folder with files that are no tables beside the tables."""
    folder = tmp_path / "sic"
    shutil.copytree(SIC_SRIM, folder)
    (folder / "notes.txt").write_text("not a table\n")
    (folder / "picture.png").write_bytes(SIGNATURES["png"] + bytes(200))
    return folder


@pytest.mark.parametrize("fmt", sorted(SIGNATURES))
def test_plot_writes_the_format_of_the_suffix(sic_folder: Path, tmp_path: Path, fmt: str) -> None:
    out = tmp_path / f"figure.{fmt}"
    assert main(["plot", str(sic_folder), "-o", str(out)]) == 0
    assert out.read_bytes().startswith(SIGNATURES[fmt])
    if fmt == "svg":
        svg = out.read_text()
        assert "<svg" in svg
        pairs = len(read_task(SIC_SRIM).pairs)
        # One curve per pair in each of the three default panels.
        for column in ("sigma_d", "nrt", "sn_total"):
            ids = re.findall(rf'id="curve-{column}-(\d+)"', svg)
            assert sorted(map(int, ids)) == list(range(pairs))


def test_plot_default_output_in_the_folder(sic_folder: Path, capsys) -> None:
    assert main(["plot", str(sic_folder)]) == 0
    out = sic_folder / "korvex-plot.png"
    assert out.read_bytes().startswith(SIGNATURES["png"])
    assert capsys.readouterr().out.strip() == str(out)


def test_plot_of_the_working_folder(sic_folder: Path, monkeypatch) -> None:
    monkeypatch.chdir(sic_folder)
    assert main(["plot"]) == 0
    assert (sic_folder / "korvex-plot.png").is_file()


def test_figure_of_a_task() -> None:
    found = find_tables(SIC_SRIM)
    fig = plot_tables(found.tables, title=found.title)
    assert fig._suptitle.get_text() == "N ions in SiC, SRIM option, set 13"
    axes = fig.axes
    assert [ax.get_ylabel() for ax in axes] == [
        "displacement cross-section [barn]",
        "NRT displacements [1/cm]",
        "nuclear stopping [MeV/cm]",
    ]
    assert axes[-1].get_xlabel() == "energy [MeV]"
    labels = [t.get_text() for t in axes[0].get_legend().get_texts()]
    assert labels == [
        "N-14 in Si-28",
        "N-14 in C-12",
        "Si-28 in Si-28",
        "Si-28 in C-12",
        "C-12 in Si-28",
        "C-12 in C-12",
    ]
    for ax, column in zip(axes, ("sigma_d", "nrt", "sn_total")):
        assert ax.get_xscale() == ax.get_yscale() == "log"
        assert len(ax.get_lines()) == len(found.tables)
        for line, table in zip(ax.get_lines(), found.tables):
            x, y = (np.asarray(v, dtype=float) for v in line.get_data())
            drawn = ~np.isnan(y)
            values = table.column(column)
            # Exactly the positive values are drawn, at their energies.
            assert np.array_equal(drawn, values > 0)
            assert np.array_equal(x[drawn], table.energy[values > 0])
            assert np.array_equal(y[drawn], values[values > 0])


def test_chosen_columns_and_pairs(sic_folder: Path, tmp_path: Path) -> None:
    out = tmp_path / "chosen.svg"
    args = ["plot", str(sic_folder), "-o", str(out), "--column", "sn_above", "sn_below"]
    assert main(args + ["--pairs", "n_c.dat", "si_si"]) == 0
    svg = out.read_text()
    assert sorted(re.findall(r'id="curve-(\w+?)-(\d+)"', svg)) == [
        ("sn_above", "0"),
        ("sn_above", "1"),
        ("sn_below", "0"),
        ("sn_below", "1"),
    ]
    assert "N-14 in C-12" in svg and "Si-28 in Si-28" in svg and "N-14 in Si-28" not in svg


def test_pair_without_positive_values_keeps_its_curve(tmp_path: Path) -> None:
    # Below 4e-5 MeV no recoil of these pairs gets above Ed: sigma_d is zero everywhere.
    folder = tmp_path / "low"
    folder.mkdir()
    for name in ("n_c.dat", "n_si.dat"):
        lines = (SIC_SRIM / name).read_text().split("\n")
        (folder / name).write_text("\n".join(lines[: 8 + 10]) + "\n")
    tables = find_tables(folder).tables
    assert all(np.all(t.sigma_d == 0) for t in tables)
    fig = plot_tables(tables, columns=["sigma_d", "sn_total"])
    assert [len(ax.get_lines()) for ax in fig.axes] == [2, 2]
    assert fig.axes[1].get_yscale() == "log"


@pytest.mark.parametrize(
    ("args", "words"),
    [
        (["--pairs", "nothing.dat"], "no table 'nothing.dat'"),
        (["-o", "figure.jpg"], "no figure format"),
    ],
    ids=["unknown-pair", "unknown-format"],
)
def test_plot_faults(sic_folder: Path, capsys, args: list[str], words: str) -> None:
    assert main(["plot", str(sic_folder)] + args) == 1
    assert words in capsys.readouterr().err


@pytest.mark.parametrize("command", ["plot", "csv"])
def test_folder_without_tables(tmp_path: Path, capsys, command: str) -> None:
    shutil.copy(HE_IN_C / "input", tmp_path / "input")
    assert main([command, str(tmp_path)]) == 1
    assert "no result tables" in capsys.readouterr().err


def test_unknown_column_is_refused(sic_folder: Path) -> None:
    with pytest.raises(SystemExit) as got:
        main(["plot", str(sic_folder), "--column", "energy"])
    assert got.value.code == 2


def test_broken_table_of_the_task_is_passed_over_with_a_warning(sic_folder: Path) -> None:
    text = (sic_folder / "n_c.dat").read_text()
    (sic_folder / "n_c.dat").write_text(text[: len(text) // 2])
    with pytest.warns(UserWarning, match=r"n_c\.dat:\d+: .*cut short"):
        found = find_tables(sic_folder)
    assert [t.name for t in found.tables] == [
        "n_si.dat",
        "si_si.dat",
        "si_c.dat",
        "k_si.dat",
        "k_c.dat",
    ]


def test_tables_without_a_task_are_taken_by_name(tmp_path: Path) -> None:
    for path in (SIC_SRIM / "si_c.dat", FE_SELF / "fe_fe.dat", HE_IN_C / "check.kvx"):
        shutil.copy(path, tmp_path / path.name)
    found = find_tables(tmp_path)
    assert [t.name for t in found.tables] == ["fe_fe.dat", "si_c.dat"]
    assert found.title == "He in C, LNS, all defaults"  # the check file's


def test_csv_one_file_per_table_reads_back_equal(sic_folder: Path, tmp_path: Path) -> None:
    out = tmp_path / "csv"
    assert main(["csv", str(sic_folder), "-o", str(out)]) == 0
    tables = find_tables(sic_folder).tables
    assert sorted(p.name for p in out.iterdir()) == sorted(f"{t.path.stem}.csv" for t in tables)
    for table in tables:
        path = out / f"{table.path.stem}.csv"
        lines = path.read_text().split("\n")
        assert lines[0] == csv_header()
        assert lines[0].split(",")[:2] == ["energy [MeV]", "nrt [1/cm]"]
        back = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
        assert back.tobytes() == table.data.tobytes()


def test_csv_of_nan_and_shared_stems(tmp_path: Path, he_c_lines: list[str]) -> None:
    folder = tmp_path / "t"
    folder.mkdir()
    row = " 0.10000E-05" + "************" + "  123.66    " * 3 + "    Infinity"
    (folder / "a.dat").write_text("\n".join(he_c_lines[:8] + [row]) + "\n")
    shutil.copy(HE_IN_C / "he_c.dat", folder / "a.txt")
    with pytest.warns(UserWarning):
        assert main(["csv", str(folder)]) == 0
    assert sorted(p.name for p in folder.glob("*.csv")) == ["a.dat.csv", "a.txt.csv"]
    values = (folder / "a.dat.csv").read_text().split("\n")[1].split(",")
    back = [float(v) for v in values]
    assert back[0] == 1e-06 and math.isnan(back[1]) and back[5] == math.inf


def test_csv_keeps_every_digit_of_a_changed_table(tmp_path: Path) -> None:
    # A table changed in Python (units converted, say) keeps all 17 digits in its CSV.
    table = find_tables(HE_IN_C).tables[0]
    table.data[:] = table.data / 3.0
    path = write_csv(table, tmp_path / "thirds.csv")
    back = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    assert back.tobytes() == table.data.tobytes()


def test_module_runs_as_a_program(tmp_path: Path) -> None:
    out = tmp_path / "he.png"
    env = {"PYTHONPATH": str(REPO / "python"), "PATH": "/usr/bin:/bin"}
    done = subprocess.run(
        [sys.executable, "-m", "korvex", "plot", str(HE_IN_C), "-o", str(out)],
        capture_output=True,
        text=True,
        env=env,
        check=False,
    )
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(SIGNATURES["png"])
