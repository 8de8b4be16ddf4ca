"""The field's reference formulas, written here from their publications, for the validation page.

Nothing here comes from the program: these are independent implementations of the published
formulas that docs/validation.md holds the program's tables against.

- The standard NRT damage function: M. J. Norgett, M. T. Robinson, I. M. Torrens, Nucl. Eng.
  Des. 33, 50 (1975), with Lindhard's partition of energy in Robinson's fit (as in ASTM E521).
- The athermal-recombination-corrected (arc-dpa) efficiency: K. Nordlund et al., Nature
  Communications 9, 1084 (2018), Eq. 1 and 2 and Table 1.
- The ZBL universal nuclear stopping: J. F. Ziegler, J. P. Biersack, U. Littmark, The Stopping
  and Range of Ions in Solids (Pergamon, 1985).
- The Rutherford cross-section, non-relativistic and in first Born approximation with
  relativistic kinematics (spin-0 projectile, point nuclei).
- The universal scattering functions f(t^1/2) of the program's stopping forms: the LNS form
  (Lindhard, Nielsen and Scharff; the form with three parameters, Winterbon, Sigmund and
  Sanders 1970) and the piecewise form of Burenkov et al., with their published constants; they
  give the reference integrals of the program's integration rule.
"""

from __future__ import annotations

import math
from collections.abc import Callable
from dataclasses import dataclass

import numpy as np

__all__ = [
    "ARC_PARAMETERS",
    "AMU_MEV",
    "E2_MEV_CM",
    "LNS_SETS",
    "ArcParameters",
    "arc_efficiency",
    "burenkov_f",
    "FIntegral",
    "lns_f",
    "nrt_damage_energy",
    "nrt_displacements",
    "rutherford_sigma_d",
    "rutherford_sigma_d_relativistic",
    "scattering_function",
    "zbl_reduced_energy",
    "zbl_reduced_stopping",
    "zbl_stopping",
    "zbl_stopping_unit",
]

#: e^2 in MeV cm (CODATA 2018: 1.43996448 MeV fm).
E2_MEV_CM = 1.43996448e-13
#: The atomic mass unit in MeV (CODATA 2018).
AMU_MEV = 931.49410242


# --- NRT (Norgett, Robinson and Torrens 1975) ---------------------------------------------------


def nrt_damage_energy(t_ev: np.ndarray, z: float, a: float) -> np.ndarray:
    """Damage energy T_dam (eV) of a recoil of energy T (eV) of element (z, a) in its own element.

    Lindhard's partition in Robinson's fit: T_dam = T / (1 + k g(eps)), g = eps + 0.40244
    eps^(3/4) + 3.4008 eps^(1/6), k = 0.1337 Z^(1/6) (Z/A)^(1/2), eps = T / (86.931 Z^(7/3) eV).
    """
    t = np.asarray(t_ev, dtype=np.float64)
    k = 0.1337 * z ** (1 / 6) * math.sqrt(z / a)
    eps = t / (86.931 * z ** (7 / 3))
    g = eps + 0.40244 * eps**0.75 + 3.4008 * eps ** (1 / 6)
    return t / (1 + k * g)


def nrt_displacements(t_dam_ev: np.ndarray, ed_ev: float) -> np.ndarray:
    """The standard NRT number of displacements of a damage energy (eV): 0 below Ed, 1 up to
    2 Ed / 0.8, 0.8 T_dam / (2 Ed) above."""
    t = np.asarray(t_dam_ev, dtype=np.float64)
    return np.where(t < ed_ev, 0.0, np.where(t < 2 * ed_ev / 0.8, 1.0, 0.8 * t / (2 * ed_ev)))


# --- arc-dpa (Nordlund et al. 2018) ---------------------------------------------------------------


@dataclass(frozen=True)
class ArcParameters:
    """The parameters b, c of the arc-dpa efficiency, fitted for the displacement energy ed (eV)."""

    b: float
    c: float
    ed: float


#: Table 1 of Nordlund et al. (2018), by atomic number.
ARC_PARAMETERS: dict[int, ArcParameters] = {
    26: ArcParameters(-0.568, 0.286, 40.0),
    29: ArcParameters(-0.68, 0.16, 33.0),
    74: ArcParameters(-0.56, 0.12, 70.0),
}


def arc_efficiency(t_dam_ev: np.ndarray, ed_ev: float, b: float, c: float) -> np.ndarray:
    """The efficiency xi of Eq. 2: (1 - c) / (2 Ed / 0.8)^b T_dam^b + c at and above 2 Ed / 0.8,
    1 below (where the NRT count is at most 1)."""
    t = np.asarray(t_dam_ev, dtype=np.float64)
    threshold = 2 * ed_ev / 0.8
    with np.errstate(divide="ignore", invalid="ignore"):
        xi = (1 - c) / threshold**b * np.maximum(t, threshold) ** b + c
    return np.where(t < threshold, 1.0, xi)


# --- ZBL universal nuclear stopping (Ziegler, Biersack and Littmark 1985) ------------------------


def _zbl_screening_sum(z1: float, z2: float) -> float:
    return z1**0.23 + z2**0.23


def zbl_reduced_energy(e_mev: np.ndarray, z1: float, a1: float, z2: float, a2: float) -> np.ndarray:
    """The ZBL reduced energy of a projectile (z1, a1) of lab energy E (MeV) on a target (z2, a2):
    eps = 32.53 A2 E[keV] / (Z1 Z2 (A1 + A2) (Z1^0.23 + Z2^0.23))."""
    e_kev = np.asarray(e_mev, dtype=np.float64) * 1e3
    return 32.53 * a2 * e_kev / (z1 * z2 * (a1 + a2) * _zbl_screening_sum(z1, z2))


def zbl_reduced_stopping(eps: np.ndarray, high_branch: bool = True) -> np.ndarray:
    """The ZBL universal reduced nuclear stopping s_n(eps): ln(1 + 1.1383 eps) / (2 (eps + 0.01321
    eps^0.21226 + 0.19593 eps^0.5)) up to eps = 30, ln(eps) / (2 eps) above (with
    ``high_branch=False`` the first expression at every eps)."""
    e = np.asarray(eps, dtype=np.float64)
    low = np.log1p(1.1383 * e) / (2 * (e + 0.01321 * e**0.21226 + 0.19593 * np.sqrt(e)))
    if not high_branch:
        return low
    with np.errstate(divide="ignore", invalid="ignore"):
        high = np.log(e) / (2 * e)
    return np.where(e <= 30, low, high)


def zbl_stopping_unit(z1: float, a1: float, z2: float, a2: float) -> float:
    """The stopping cross-section of s_n = 1 in ZBL's reduced units, MeV cm2 per atom:
    8.462e-15 Z1 Z2 A1 / ((A1 + A2) (Z1^0.23 + Z2^0.23)) eV cm2."""
    return 8.462e-21 * z1 * z2 * a1 / ((a1 + a2) * _zbl_screening_sum(z1, z2))


def zbl_stopping(e_mev: np.ndarray, z1: float, a1: float, z2: float, a2: float) -> np.ndarray:
    """The ZBL universal nuclear stopping cross-section in MeV cm2 per atom."""
    eps = zbl_reduced_energy(e_mev, z1, a1, z2, a2)
    return zbl_stopping_unit(z1, a1, z2, a2) * zbl_reduced_stopping(eps)


# --- Rutherford ----------------------------------------------------------------------------------


def rutherford_sigma_d(
    e_mev: np.ndarray, z1: float, a1: float, z2: float, a2: float, ed_mev: float
) -> np.ndarray:
    """The non-relativistic Rutherford displacement cross-section (cm2): the integral of
    pi (Z1 Z2 e^2)^2 (A1 / A2) / (E T^2) dT from Ed to T_max = 4 A1 A2 / (A1 + A2)^2 E."""
    e = np.asarray(e_mev, dtype=np.float64)
    t_max = 4 * a1 * a2 / (a1 + a2) ** 2 * e
    scale = math.pi * (z1 * z2 * E2_MEV_CM) ** 2 * a1 / a2
    return np.where(t_max > ed_mev, scale / e * (1 / ed_mev - 1 / t_max), 0.0)


def rutherford_sigma_d_relativistic(
    e_mev: np.ndarray, z1: float, a1: float, z2: float, a2: float, ed_mev: float
) -> np.ndarray:
    """The Rutherford displacement cross-section (cm2) in first Born approximation with
    relativistic kinematics, for a spin-0 projectile: the integral of
    2 pi (Z1 Z2 e^2)^2 / (M2 c^2 beta^2) (1 - beta^2 T / T_max) / T^2 dT from Ed to
    T_max = 2 M2 c^2 beta^2 gamma^2 / (1 + 2 gamma M2 / M1 + (M2 / M1)^2), E the kinetic energy."""
    e = np.asarray(e_mev, dtype=np.float64)
    m1, m2 = a1 * AMU_MEV, a2 * AMU_MEV
    gamma = 1 + e / m1
    beta2 = 1 - 1 / gamma**2
    t_max = 2 * m2 * beta2 * gamma**2 / (1 + 2 * gamma * m2 / m1 + (m2 / m1) ** 2)
    scale = 2 * math.pi * (z1 * z2 * E2_MEV_CM) ** 2 / (m2 * beta2)
    with np.errstate(divide="ignore", invalid="ignore"):
        integral = 1 / ed_mev - 1 / t_max - beta2 / t_max * np.log(t_max / ed_mev)
    return np.where(t_max > ed_mev, scale * integral, 0.0)


# --- The universal scattering functions f(t^1/2) -------------------------------------------------

#: The program's LNS parameter sets (Lambda, m, q) by selector; 10 is 0.
LNS_SETS: dict[int, tuple[float, float, float]] = {
    0: (1.309, 1 / 3, 2 / 3),
    11: (1.7, 0.311, 0.588),
    12: (2.37, 0.103, 0.57),
    13: (2.92, 0.191, 0.512),
    14: (3.07, 0.216, 0.53),
    15: (3.35, 0.2328, 0.4445),
}

# Burenkov et al.: f(x) = x^(b/2) e (x + c) / (x + g)^2 on x <= 0.04, <= 1, <= 40, above.
_BURENKOV_PIECES = (
    (0.04, 1, 0.088, 1.0, 0.2),
    (1.0, 1, 0.23, 1.3, 0.4),
    (40.0, 0, 0.4563, 0.0, 0.3),
    (math.inf, 0, 0.5, 0.0, 0.0),
)
#: Where the Burenkov form changes its piece (it steps at 40).
BURENKOV_BREAKS = tuple(p[0] for p in _BURENKOV_PIECES[:-1])


def lns_f(x: np.ndarray, lam: float, m: float, q: float) -> np.ndarray:
    """The LNS form f(x) = Lambda x^(1 - 2m) (1 + (2 Lambda x^(2 (1 - m)))^q)^(-1/q), x = t^1/2."""
    x = np.asarray(x, dtype=np.float64)
    return lam * x ** (1 - 2 * m) * (1 + (2 * lam * x ** (2 * (1 - m))) ** q) ** (-1 / q)


def burenkov_f(x: np.ndarray) -> np.ndarray:
    """The Burenkov et al. form, piece by piece (its pieces end at x = 0.04, 1 and 40)."""
    x = np.asarray(x, dtype=np.float64)
    result = np.zeros_like(x)
    lower = -math.inf
    for upper, b, e, c, g in _BURENKOV_PIECES:
        inside = (x > lower) & (x <= upper)
        xi = x[inside]
        result[inside] = xi ** (b / 2) * e * (xi + c) / (xi + g) ** 2
        lower = upper
    return result


ScatteringFunction = Callable[[np.ndarray], np.ndarray]


def scattering_function(selector: int) -> tuple[ScatteringFunction, tuple[float, ...]]:
    """The scattering function of a stopping selector and the x where it is not smooth."""
    if selector == 1:
        return burenkov_f, BURENKOV_BREAKS
    lam, m, q = LNS_SETS[0 if selector == 10 else selector]
    return (lambda x: lns_f(x, lam, m, q)), ()


# Gauss-Legendre rule of high order for the reference integrals.
_NODES, _WEIGHTS = np.polynomial.legendre.leggauss(24)


class FIntegral:
    """The integral of a form's f(x) dx from 0, to about 1e-12 relative, for x up to 2^30.

    A 24-point Gauss-Legendre rule on panels that halve towards x = 0 (where f goes as a power of
    x) and end at the form's breaks; the integral to x is the sum over the panels below x and a
    panel from the last mesh point to x.
    """

    def __init__(self, selector: int) -> None:
        self.f, breaks = scattering_function(selector)
        self.mesh = np.array(sorted({0.0, *(2.0**k for k in range(-100, 31)), *breaks}))
        lower, upper = self.mesh[:-1], self.mesh[1:]
        self.cumulative = np.concatenate(([0.0], np.cumsum(self._panels(lower, upper))))

    def _panels(self, lower: np.ndarray, upper: np.ndarray) -> np.ndarray:
        half = (upper - lower)[:, None] / 2
        return (half * self.f(lower[:, None] + half * (_NODES + 1)) @ _WEIGHTS[:, None])[:, 0]

    def __call__(self, x: np.ndarray) -> np.ndarray:
        """The integral from 0 to every x (an array of x from 0 to 2^30)."""
        x = np.atleast_1d(np.asarray(x, dtype=np.float64))
        if np.any((x < 0) | (x > self.mesh[-1])):
            raise ValueError(f"x must lie in 0 to {self.mesh[-1]:g}")
        k = np.searchsorted(self.mesh, x, side="right") - 1
        return self.cumulative[k] + self._panels(self.mesh[k], x)


def log_panels_integral(fn: ScatteringFunction, lower: float, upper: float, panels: int) -> float:
    """The integral of fn from lower to upper (both above 0) by the 24-point Gauss-Legendre rule
    on panels of equal width in log x."""
    edges = np.geomspace(lower, upper, panels + 1)
    half = np.diff(edges)[:, None] / 2
    x = edges[:-1, None] + half * (_NODES + 1)
    return float(np.sum(half * fn(x) @ _WEIGHTS[:, None]))
