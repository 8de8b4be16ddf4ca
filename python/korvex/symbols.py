"""Element symbols, for naming elements; every value of an element comes from the program."""

from __future__ import annotations

import math

__all__ = [
    "SYMBOLS",
    "atomic_number",
    "element_index",
    "mass_number",
    "particle_label",
    "symbol",
]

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


#: The program takes a real atomic number z as the element z + 0.001 truncated, its 0.001 the
#: single-precision number widened to a double.
INDEX_OFFSET = 0.0010000000474974513


def element_index(z: float) -> int:
    """Return the program's element index of a real atomic number: ``z + 0.001`` truncated
    (0 for a value that is not finite, which names no element either)."""
    return math.trunc(z + INDEX_OFFSET) if math.isfinite(z) else 0


def symbol(z: float) -> str:
    """Return the element symbol of atomic number ``z`` as the program names it: the symbol of
    its element index (:func:`element_index`), ``"?"`` outside 1..118."""
    n = element_index(z)
    return SYMBOLS[n - 1] if 1 <= n <= len(SYMBOLS) else "?"


def mass_number(a: float) -> int | None:
    """Return the mass ``a`` (u) rounded to the nearest whole number, halves away from zero as the
    program rounds it; ``None`` for a mass that is not finite."""
    if not math.isfinite(a):
        return None
    whole = math.floor(abs(a))
    # abs(a) - whole is exact for every double, so a half is told exactly.
    rounded = whole + (1 if abs(a) - whole >= 0.5 else 0)
    return rounded if a >= 0 else -rounded


def particle_label(z: float, a: float) -> str:
    """Return a particle in words as the program writes it, e.g. ``"He-4"``: the symbol of its
    element index and its mass rounded to the nearest whole number."""
    mass = mass_number(a)
    return f"{symbol(z)}-{mass if mass is not None else '?'}"


def atomic_number(name: str) -> int:
    """Return the atomic number of an element symbol (``"Fe"``; any letter case).

    Raises:
        ValueError: no element has this symbol.
    """
    for z, known in enumerate(SYMBOLS, start=1):
        if known.lower() == name.strip().lower():
            return z
    raise ValueError(f"no element has the symbol {name!r}")
