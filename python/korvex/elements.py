"""Element symbols and the atomic weights that the program takes as default masses."""

from __future__ import annotations

import math

import numpy as np

__all__ = ["SYMBOLS", "element_index", "symbol", "default_mass"]

# SYMBOLS[z - 1] is the symbol of element z, from hydrogen to oganesson.
SYMBOLS: tuple[str, ...] = tuple(
    """
    H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn
    Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce
    Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn
    Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl
    Mc Lv Ts Og
    """.split()
)

# Natural atomic weights (u) of the program's element table, Z = 1..92. The program holds them
# in single precision; _WEIGHTS holds the same single-precision numbers widened to double, so
# that a defaulted mass here is the very mass the program used.
_WEIGHTS: tuple[float, ...] = tuple(
    float(w)
    for w in np.array(
        """
        1.0079 4.0026 6.941 9.0122 10.811 12.011 14.007 15.999 18.998 20.1797
        22.9898 24.305 26.9815 28.086 30.9737 32.066 35.453 39.948 39.0983 40.08
        44.956 47.9 50.942 51.996 54.938 55.847 58.933 58.69 63.546 65.39
        69.72 72.61 74.922 78.96 79.904 83.8 85.47 87.62 88.905 91.22
        92.906 95.94 97.0 101.07 102.91 106.4 107.87 112.4 114.82 118.71
        121.75 127.6 126.9 131.3 132.91 137.327 138.91 140.12 140.91 144.24
        148.0 150.36 151.97 157.25 158.93 162.5 164.93 167.26 168.93 173.04
        174.97 178.49 180.95 183.85 186.2 190.2 192.2 195.08 196.97 200.59
        204.38 207.19 208.98 210.0 210.0 222.0 223.0 226.0 227.0 232.0
        231.0 238.03
        """.split(),
        dtype=np.float32,
    )
)

# The offset added to an atomic number before it is truncated to an element index: the
# single-precision value of 0.001, as the program uses it.
_INDEX_OFFSET = float(np.float32(0.001))


def element_index(z: float) -> int:
    """Return the element index the program derives from atomic number ``z``.

    The index is ``z + 0.001`` truncated toward zero, so 13.9995 and 14.0 both give 14.
    """
    return math.trunc(z + _INDEX_OFFSET)


def symbol(z: float) -> str:
    """Return the element symbol of atomic number ``z``, or ``"Z=<z>"`` outside 1..118.

    ``z`` is rounded to the nearest integer first: a table header shows it with one decimal.
    """
    if not math.isfinite(z):
        return "Z=?"
    n = round(z)
    if 1 <= n <= len(SYMBOLS):
        return SYMBOLS[n - 1]
    return f"Z={z:g}"


def default_mass(z: float) -> float:
    """Return the atomic weight (u) the program takes for a mass given as 0 or less.

    It is 0.0 for elements the table does not cover (93 and above), as in the program, where
    such a default is undefined.
    """
    i = element_index(z)
    if 1 <= i <= len(_WEIGHTS):
        return _WEIGHTS[i - 1]
    return 0.0
