"""Element symbols, for naming elements; every value of an element comes from the program."""

from __future__ import annotations

import math

__all__ = ["SYMBOLS", "atomic_number", "symbol"]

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


def atomic_number(name: str) -> int:
    """Return the atomic number of an element symbol (``"Fe"``; any letter case).

    Raises:
        ValueError: no element has this symbol.
    """
    for z, known in enumerate(SYMBOLS, start=1):
        if known.lower() == name.strip().lower():
            return z
    raise ValueError(f"no element has the symbol {name!r}")
