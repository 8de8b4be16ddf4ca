"""Reading result tables: exact field values, the header, the named views, faults; values
between the lines and dpa."""

from __future__ import annotations

import io
import math
import re
import shutil
import sys
import tracemalloc
import warnings
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest
from conftest import FE_SELF, GOLDEN_TABLES, HE_IN_C, REPO, SIC_SRIM, golden_id

from korvex import (
    COLUMNS,
    FormatError,
    OutsideGridError,
    OverflowFieldWarning,
    read_table,
    read_task,
)

# The fields the program writes, taken apart independently of the package: optional sign,
# digits around a point, and an exponent with or without the letter E.
_FIELD = re.compile(r" *(?P<sign>-?)(?P<whole>\d*)\.(?P<frac>\d*)(?:E?(?P<exp>[+-]\d+))? *")


def exact_value(field: str) -> float:
    """The double nearest the field's decimal, by exact rational arithmetic."""
    m = _FIELD.fullmatch(field)
    assert m is not None, f"unexpected field {field!r}"
    frac = m["frac"]
    q = Fraction(int(m["whole"] + frac or "0"), 10 ** len(frac))
    if m["exp"] is not None:
        q *= Fraction(10) ** int(m["exp"])
    value = float(q)  # the quotient of two integers is correctly rounded
    return -value if m["sign"] else value


@pytest.mark.parametrize("path", GOLDEN_TABLES, ids=golden_id)
def test_golden_table_reads_every_field_exactly(path: Path) -> None:
    lines = path.read_text(encoding="ascii").split("\n")[:-1]
    expected = np.array(
        [[exact_value(line[k : k + 12]) for k in range(0, 72, 12)] for line in lines[8:]]
    )
    table = read_table(path)
    assert table.data.dtype == np.float64
    assert table.data.shape == expected.shape
    # Equal as bit patterns, not merely close.
    assert table.data.tobytes() == expected.tobytes()


@pytest.mark.parametrize("path", GOLDEN_TABLES, ids=golden_id)
def test_golden_header_values(path: Path) -> None:
    lines = path.read_text(encoding="ascii").split("\n")
    first = lines[0].split()
    z1, a1, z2, a2 = (float(v) for v in first[:4])
    zeff, aeff = (float(v) for v in lines[0].split("=")[1].split()[:2])
    table = read_table(path)
    assert (table.z1, table.a1, table.z2, table.a2) == (z1, a1, z2, a2)
    assert (table.zeff, table.aeff) == (zeff, aeff)
    assert table.header == tuple(lines[:8])
    if "BURENKOV" in lines[7]:
        assert table.stopping == "Burenkov" and table.lns is None
    else:
        lam, m, q = (float(v) for v in re.findall(r"=\s*(\S+)", lines[7]))
        assert table.stopping == "LNS"
        assert (table.lns.lambda_, table.lns.m, table.lns.q) == (lam, m, q)


@pytest.mark.parametrize("path", GOLDEN_TABLES, ids=golden_id)
def test_named_views_follow_the_header(path: Path) -> None:
    table = read_table(path)
    # Every view's unit is the one its header line states.
    for k, col in enumerate(COLUMNS[1:], start=2):
        line = table.header[k]
        assert line.startswith(f" {k} col:")
        assert re.search(r"\(units: *(\S+) *\)", line)[1] == col.unit
    assert np.all(np.diff(table.energy) > 0)
    # Where no recoil gets above Ed, columns 2, 5 and 6 are 0 and column 4 is column 3.
    none_above = table.sigma_d == 0
    assert np.array_equal(table.nrt == 0, none_above)
    assert np.array_equal(table.sn_above == 0, none_above)
    assert np.array_equal(table.sn_below[none_above], table.sn_total[none_above])
    # Stopping below and above Ed add up to the whole (to the integration's tolerance).
    np.testing.assert_allclose(table.sn_below + table.sn_above, table.sn_total, rtol=0.02)


def test_views_are_the_columns_of_data() -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    for k, col in enumerate(COLUMNS):
        view = getattr(table, col.name)
        assert np.shares_memory(view, table.data) and np.array_equal(view, table.data[:, k])
        assert np.array_equal(table.column(col.name), view)
        assert col.unit in type(table).__dict__[col.name].__doc__


@pytest.mark.parametrize(
    ("path", "label"),
    [(HE_IN_C / "he_c.dat", "He-4 in C-12"), (FE_SELF / "fe_fe.dat", "Fe-56 in Fe-56")],
    ids=["he_c", "fe_fe"],
)
def test_label_names_the_pair(path: Path, label: str) -> None:
    assert read_table(path).label == label


def _table_with_fields(write_file, he_c_lines: list[str], fields: list[str]) -> Path:
    """A real header and one data line of the given six fields."""
    assert all(len(f) == 12 for f in fields)
    return write_file("odd.dat", "\n".join(he_c_lines[:8] + ["".join(fields)]) + "\n")


# (field text, the number it shows)
ODD_FIELDS = [
    (" 0.12346-100", 1.2346e-101),  # three-digit exponent without the letter
    ("-0.12346-100", -1.2346e-101),
    (" 0.12346+100", 1.2346e99),
    ("0.12346E+100", 1.2346e99),  # three digits with the letter
    (" 1.00000+100", 1e100),  # scale factor 1
    (" 0.17976+309", 1.7976e308),  # the largest 5 digits below a double's range
    (" 0.49407-323", 5e-324),  # below the normal range: the nearest double
    (" 0.10000E-05", 1e-06),
    ("-0.12346E-01", -0.012346),
    ("-0.50000    ", -0.5),
    ("  0.0000    ", 0.0),
    (" 100000.    ", 100000.0),
    (" -1234.6    ", -1234.6),
    ("  123.66    ", 123.66),
    ("    Infinity", math.inf),
    ("   -Infinity", -math.inf),
]


@pytest.mark.parametrize(("text", "value"), ODD_FIELDS, ids=[t for t, _ in ODD_FIELDS])
def test_odd_fields(write_file, he_c_lines: list[str], text: str, value: float) -> None:
    # The odd field in every column after the energy: each position must read it.
    path = _table_with_fields(write_file, he_c_lines, [" 0.10000E-05"] + [text] * 5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table = read_table(path)
    assert table.data.tolist() == [[1e-06] + [value] * 5]
    assert math.copysign(1, table.data[0, 1]) == math.copysign(1, value)


@pytest.mark.parametrize("text", [" 0.17977+309", "-0.17977+309", " 0.99999+999"])
def test_numbers_beyond_a_double_are_infinity_with_a_warning(
    write_file, he_c_lines: list[str], text: str
) -> None:
    fields = [" 0.10000E-05", text, "  123.66    ", text, "    Infinity", "  0.0000    "]
    path = _table_with_fields(write_file, he_c_lines, fields)
    with pytest.warns(OverflowFieldWarning) as got:
        table = read_table(path)
    # One warning for the file, naming both places; the word Infinity is no overflow.
    assert len(got) == 1 and got[0].filename == __file__
    assert str(got[0].message).startswith(f"{path}:9: 2 fields with a number beyond the range")
    assert "line 9 (field 2), line 9 (field 4)" in str(got[0].message)
    row = table.data[0].tolist()
    sign = -1 if text.startswith("-") else 1
    assert row == [1e-06, sign * math.inf, 123.66, sign * math.inf, math.inf, 0.0]


def test_asterisks_become_nan_with_a_warning(write_file, he_c_lines: list[str]) -> None:
    fields = [
        " 0.10000E-05",
        "************",
        "  123.66    ",
        "  123.66    ",
        "  0.0000    ",
        "         NaN",
    ]
    path = _table_with_fields(write_file, he_c_lines, fields)
    with pytest.warns(OverflowFieldWarning, match=rf"{re.escape(str(path))}:9: .*field 2") as got:
        table = read_table(path)
    assert len(got) == 1  # one field of asterisks; the word NaN is no overflow
    row = table.data[0]
    assert np.isnan(row[1]) and np.isnan(row[5])
    assert row.tolist()[2:5] == [123.66, 123.66, 0.0]


def test_asterisks_in_the_header(write_file, he_c_lines: list[str]) -> None:
    line1 = "******" + he_c_lines[0][6:]
    path = write_file("wide.dat", "\n".join([line1] + he_c_lines[1:]) + "\n")
    with pytest.warns(OverflowFieldWarning, match=r"wide\.dat:1: .*z1"):
        table = read_table(path)
    assert math.isnan(table.z1) and table.a1 == 4.0


def _lines_text(lines: list[str]) -> str:
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize(
    "variant",
    [
        pytest.param(lambda t: t.replace("\n", "\r\n"), id="crlf-line-ends"),
        pytest.param(lambda t: t[:-1], id="no-line-end-after-the-last-line"),
        pytest.param(
            lambda t: "\n".join(
                line.rstrip() if n < 8 else line for n, line in enumerate(t.split("\n"))
            ),
            id="header-without-trailing-blanks",
        ),
    ],
)
def test_variants_that_read_the_same(write_file, variant) -> None:
    original = (HE_IN_C / "he_c.dat").read_text(encoding="ascii")
    path = write_file("variant.dat", variant(original))
    assert read_table(path).data.tobytes() == read_table(HE_IN_C / "he_c.dat").data.tobytes()


def _cut(lines: list[str], n: int, extra: str = "") -> str:
    return _lines_text(lines[:n]) + extra


# (file content from the lines of a real table, line named in the error, words of the error)
BAD_FILES = [
    pytest.param(lambda L: "", 1, "empty", id="empty-file"),
    pytest.param(lambda L: _cut(L, 5), 6, "ends inside its header", id="header-cut-short"),
    pytest.param(lambda L: _cut(L, 0, L[0][:40]), 1, "not a result table", id="line-1-cut"),
    pytest.param(lambda L: _cut(L, 20, L[20][:30]), 21, "cut short", id="partial-last-line"),
    pytest.param(lambda L: _cut(L, 20, L[20][:70] + "\n"), 21, "cut short", id="last-blanks-cut"),
    pytest.param(
        lambda L: _lines_text(L[:9] + [L[9][:24] + "  12.3abc   " + L[9][36:]]),
        10,
        "field 3",
        id="letters-in-a-field",
    ),
    pytest.param(
        lambda L: _lines_text(L[:9] + [L[9][:24] + "  12. 3     " + L[9][36:]]),
        10,
        "field 3",
        id="blank-inside-a-number",
    ),
    pytest.param(lambda L: _lines_text(L[:12] + L), 13, "cut short", id="two-tables-in-one"),
    pytest.param(
        lambda L: _lines_text(L[:3] + [L[3].replace("MeV/cm", "keV/cm")] + L[4:]),
        4,
        "header line 4",
        id="other-column-line",
    ),
    pytest.param(
        lambda L: _lines_text(L[:7] + [" SOME OTHER FUNCTION"] + L[8:]), 8, "line 8", id="line-8"
    ),
    pytest.param(
        lambda L: (HE_IN_C / "check.kvx").read_text(), 1, "not a result table", id="check-file"
    ),
    pytest.param(lambda L: (HE_IN_C / "input").read_text(), 1, "not a result table", id="input"),
    pytest.param(lambda L: b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8, 1, "", id="binary"),
    pytest.param(lambda L: "x" * 5000, 1, "too long", id="one-long-line"),
    pytest.param(lambda L: _lines_text(L[:8] + ["x" * 5000]), 9, "too long", id="long-data-line"),
    pytest.param(
        lambda L: _lines_text(L[:3] + ["x" * 5000] + L[4:]), 4, "too long", id="long-header-line"
    ),
    # The energies must be the grid's, line by line, from its first energy on.
    pytest.param(
        lambda L: _lines_text(L[:12] + [L[13], L[12]] + L[14:]),
        13,
        "grid energy number 6, but data line 5",
        id="swapped",
    ),
    pytest.param(
        lambda L: _lines_text(L[:12] + L[12:][::-1]), 13, "data line 5", id="reversed-rows"
    ),
    pytest.param(
        lambda L: _lines_text(L[:12] + [L[12]] + L[12:]), 14, "not above", id="repeated-line"
    ),
    pytest.param(
        lambda L: _lines_text(L[:12] + L[13:]), 13, "grid energy number 6", id="missing-line"
    ),
    pytest.param(
        lambda L: _lines_text(L[:8] + L[9:]), 9, "grid energy number 2", id="first-energy-missing"
    ),
    pytest.param(
        lambda L: _lines_text(L[:10] + [" 0.12345E-05" + L[10][12:]] + L[11:]),
        11,
        "not an energy of the grid",
        id="energy-off-the-grid",
    ),
    pytest.param(
        lambda L: _lines_text(L[:10] + [" 0.12001E-05" + L[10][12:]] + L[11:]),
        11,
        "not an energy of the grid",
        id="energy-one-digit-off",
    ),
    pytest.param(
        lambda L: _lines_text(L[:10] + ["************" + L[10][12:]] + L[11:]),
        11,
        "not an energy of the grid",
        id="energy-of-asterisks",
    ),
    pytest.param(
        lambda L: _lines_text(L[:10] + ["    Infinity" + L[10][12:]] + L[11:]),
        11,
        "not an energy of the grid",
        id="energy-infinite",
    ),
]


@pytest.mark.parametrize(("content", "line", "words"), BAD_FILES)
def test_bad_files_give_an_error_naming_file_and_line(
    write_file, he_c_lines: list[str], content, line: int, words: str
) -> None:
    path = write_file("bad.dat", content(he_c_lines))
    with pytest.raises(FormatError) as got:
        read_table(path)
    assert isinstance(got.value, ValueError)
    assert str(got.value).startswith(f"{path}:{line}: ")
    assert (got.value.path, got.value.line) == (str(path), line)
    assert words in str(got.value)


def test_header_alone_is_a_table_without_rows(write_file, he_c_lines: list[str]) -> None:
    table = read_table(write_file("empty.dat", _lines_text(he_c_lines[:8])))
    assert table.data.shape == (0, 6) and table.energy.size == 0


# Lines 400 and 401 of he_c.dat (He in C), energies 0.041 and 0.042 MeV, and lines 128 and 129
# of fe_fe.dat (Fe in Fe) where the NRT rate leaves 0: values copied from the files.
HE_041 = (0.041, 344560.0, 64.232, 15.256, 48.418, 1331100.0)
HE_042 = (0.042, 337780.0, 63.100, 15.016, 47.536, 1303800.0)
FE_039 = (3.9e-5, 0.0, 1070.0, 1070.0, 0.0, 0.0)
FE_040 = (4.0e-5, 0.035703, 1083.6, 1083.6, 2.0497e-6, 0.60417)
HE_N0 = 1.1296e23  # check.kvx: n0= 1.12960E+23


def test_at_a_table_energy_is_the_line() -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    assert tuple(table.at(0.041).values()) == HE_041
    assert list(table.at(0.041)) == [c.name for c in COLUMNS]


def test_at_between_lines_is_log_log() -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    e = 0.0415
    t = math.log(e / 0.041) / math.log(0.042 / 0.041)
    got = table.at(e)
    assert got["energy"] == e
    for name, y1, y2 in zip([c.name for c in COLUMNS][1:], HE_041[1:], HE_042[1:]):
        assert got[name] == pytest.approx(y1 * (y2 / y1) ** t, rel=1e-13), name
    # At the geometric mean of two energies: the geometric mean of the values.
    assert table.at(math.sqrt(0.041 * 0.042))["nrt"] == pytest.approx(
        math.sqrt(344560.0 * 337780.0), rel=1e-13
    )


def test_at_is_linear_where_a_value_is_zero() -> None:
    table = read_table(FE_SELF / "fe_fe.dat")
    got = table.at(3.95e-5)
    assert got["nrt"] == pytest.approx(0.035703 / 2, rel=1e-9)
    assert got["sn_above"] == pytest.approx(2.0497e-6 / 2, rel=1e-9)
    assert got["sigma_d"] == pytest.approx(0.60417 / 2, rel=1e-9)
    t = math.log(3.95e-5 / 3.9e-5) / math.log(4.0e-5 / 3.9e-5)
    assert got["sn_total"] == pytest.approx(1070.0 * (1083.6 / 1070.0) ** t, rel=1e-13)
    assert table.at(3.0e-5)["nrt"] == 0.0  # between two zeros


def test_at_an_array_of_energies() -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    energies = np.array([[0.041, 0.042], [1e-6, 1.0]])
    got = table.at(energies)
    assert got["nrt"].shape == (2, 2)
    assert got["nrt"][0].tolist() == [HE_041[1], HE_042[1]]
    assert got["energy"].tolist() == energies.tolist()
    assert got["sigma_d"][1, 1] == table.sigma_d[-1]


@pytest.mark.parametrize("energy", [9.9e-7, 1.0000001, -1.0, math.nan, [0.5, 2.0]])
def test_at_outside_the_grid_raises(energy) -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    with pytest.raises(OutsideGridError, match="outside the table's energies 1e-06 to 1 MeV"):
        table.at(energy)
    with pytest.raises(OutsideGridError):
        table.dpa(energy, 1e15)


def test_dpa_by_hand() -> None:
    table = read_table(HE_IN_C / "he_c.dat")
    # At a line: the NRT rate times the fluence over the check file's n0 beside the table.
    assert table.dpa(0.041, 1e15) == pytest.approx(344560.0 * 1e15 / HE_N0, rel=1e-15)
    assert table.dpa(0.041, 1e15) == pytest.approx(3.0502833e-3, rel=1e-7)
    # Between lines the rate is the log-log one, and n0 may be given.
    t = math.log(0.0415 / 0.041) / math.log(0.042 / 0.041)
    rate = 344560.0 * (337780.0 / 344560.0) ** t
    assert table.dpa(0.0415, 2e14, n0=1e23) == pytest.approx(rate * 2e14 / 1e23, rel=1e-13)
    assert table.dpa(np.array([0.041, 0.042]), 1e15).tolist() == pytest.approx(
        [344560.0e15 / HE_N0, 337780.0e15 / HE_N0], rel=1e-15
    )


def test_dpa_needs_n0_without_a_check_file(tmp_path: Path) -> None:
    shutil.copy(HE_IN_C / "he_c.dat", tmp_path / "he_c.dat")
    table = read_table(tmp_path / "he_c.dat")
    with pytest.raises(FileNotFoundError):
        table.dpa(0.5, 1e15)
    with pytest.raises(ValueError, match="n0"):
        table.dpa(0.5, 1e15, n0=0.0)


def test_at_of_a_table_without_lines(write_file, he_c_lines: list[str]) -> None:
    table = read_table(write_file("empty.dat", _lines_text(he_c_lines[:8])))
    with pytest.raises(OutsideGridError, match="no data lines"):
        table.at(0.5)


# A row of the program's column table: {number, "header line", "unit"}.
_CXX_COLUMN = re.compile(r'\{(\d+), "([^"]*)", "([^"]*)"\}')


def test_columns_are_the_programs() -> None:
    """The package's copy of the column table is the one the program writes from."""
    source = (REPO / "src" / "physics" / "columns.h").read_text(encoding="utf-8")
    program = [(int(n), header, unit) for n, header, unit in _CXX_COLUMN.findall(source)]
    assert program == [(k + 1, c.header, c.unit) for k, c in enumerate(COLUMNS)]


def test_a_huge_line_is_refused_without_being_read_whole(write_file, he_c_lines: list[str]) -> None:
    # A header and then a line of 64 MiB without a line end (a sparse file: no disk needed).
    path = write_file("huge.dat", _lines_text(he_c_lines[:8]))
    size = 64 * 1024 * 1024
    with open(path, "r+b") as f:
        f.truncate(size)
    tracemalloc.start()
    try:
        with pytest.raises(FormatError, match=rf"{re.escape(str(path))}:9: .*too long"):
            read_table(path)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < size // 64


def test_frame_round_trips_a_folder(program) -> None:
    import pandas

    folder = read_task(SIC_SRIM)
    frame = folder.to_frame()
    assert list(frame.columns) == ["table", "projectile", "target", *(c.name for c in COLUMNS)]
    assert list(frame["table"].unique()) == list(folder.tables)
    for name, table in folder.tables.items():
        rows = frame[frame["table"] == name]
        assert set(zip(rows["projectile"], rows["target"])) == {(table.projectile, table.target)}
        back = rows[[c.name for c in COLUMNS]].to_numpy()
        assert back.dtype == np.float64 and np.array_equal(back, table.data)
        assert np.array_equal(table.to_frame().iloc[:, 3:].to_numpy(), table.data)
    # And through a CSV file of pandas, every double back.
    text = frame.to_csv(index=False)
    again = pandas.read_csv(io.StringIO(text), float_precision="round_trip")
    assert again.equals(frame)


def test_frame_without_pandas_says_what_to_install(monkeypatch) -> None:
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="python3-pandas"):
        read_table(HE_IN_C / "he_c.dat").to_frame()
