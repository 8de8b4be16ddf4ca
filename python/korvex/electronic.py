"""A model of the electronic stopping of an ion, built from published formulas.

The ion's stopping is that of a proton at the same velocity times the square of the ion's
effective charge (the heavy-ion scaling), and the proton's joins its low- and high-velocity
forms as 1 / S_p = 1 / S_low + 1 / S_high:

- S_low: J. Lindhard and M. Scharff, Phys. Rev. 124, 128 (1961), proportional to the velocity,
  S = 8 pi e^2 a0 Z1^(7/6) Z2 / (Z1^(2/3) + Z2^(2/3))^(3/2) v / v0 (per atom);
- S_high: H. Bethe, Ann. Phys. 5, 325 (1930), with the term of F. Bloch, Ann. Phys. 16, 285
  (1933), -y^2 sum_n 1 / (n (n^2 + y^2)), y = alpha / beta for the unit charge; its logarithm
  is taken as ln(1 + 2 m c^2 beta^2 gamma^2 / I e^Bloch) (the same as Bethe and Bloch's where
  2 m v^2 is well above I, and kept above 0 below), minus beta^2. K = 4 pi N_A r_e^2 m_e c^2 =
  0.307075 MeV cm2/mol (Particle Data Group, Review of Particle Physics, "Passage of particles
  through matter"); the mean excitation energy I/Z2 = 12 + 7/Z2 eV below Z2 = 13 and
  9.76 + 58.8 Z2^(-1.19) eV from 13 on (W. R. Leo, Techniques for Nuclear and Particle Physics
  Experiments, Springer 1994, Eq. 2.33);
- the effective charge fraction gamma of Ziegler's fits: helium, gamma^2 = 1 - exp(-(0.7446 +
  0.1429 B + 0.01562 B^2 - 0.00267 B^3 + 1.35e-6 B^8)), B = ln(E / (keV/u)) (J. F. Ziegler,
  Helium: Stopping Powers and Ranges in All Elemental Matter, Pergamon 1977); heavier ions,
  gamma = 1 - exp(-A) (1.034 - 0.1777 exp(-0.08114 Z1)), A = B + 0.0378 sin(pi B / 2),
  B = 0.1772 (E / (keV/u))^(1/2) Z1^(-2/3) (J. F. Ziegler, Handbook of Stopping
  Cross-Sections for Energetic Ions in All Elements, Pergamon 1980). At low velocity gamma^2 is
  not taken below the ratio that turns the proton's Lindhard-Scharff stopping into the ion's,
  so that there the ion's stopping goes over into Lindhard and Scharff's for the ion itself.

A compound's stopping per atom is the sum of its elements' weighted by the atom fractions
(W. H. Bragg and R. Kleeman, Phil. Mag. 10, 318 (1905)). Physical constants: CODATA 2018.
"""

from __future__ import annotations

import math
import tempfile
from collections.abc import Sequence

import numpy as np

__all__ = ["electronic_stopping", "stopping_per_atom"]

_AVOGADRO = 6.02214076e23  # 1/mol
_ELECTRON_MEV = 0.51099895000  # m_e c^2
_U_MEV = 931.49410242  # m_u c^2
_ALPHA = 1.0 / 137.035999084
_HBAR_C_EV_CM = 197.3269804e-7
# 8 pi e^2 a0 = 8 pi (hbar c)^2 / (m_e c^2), eV cm2: the Lindhard-Scharff constant.
_LS_EV_CM2 = 8.0 * math.pi * _HBAR_C_EV_CM**2 / (_ELECTRON_MEV * 1e6)
# K / N_A in eV cm2: the Bethe constant per atom and electron.
_BETHE_EV_CM2 = 0.307075e6 / _AVOGADRO
# Terms of the Bloch sum taken one by one; the rest by the Euler-Maclaurin sum.
_BLOCH_TERMS = 64


def _mean_excitation_ev(z2: float) -> float:
    """Mean excitation energy I of element z2, eV (Leo's fit)."""
    if z2 < 13:
        return z2 * (12.0 + 7.0 / z2)
    return z2 * (9.76 + 58.8 * z2**-1.19)


def _bloch_sum(y: np.ndarray) -> np.ndarray:
    """sum over n >= 1 of 1 / (n (n^2 + y^2)): N - 1 terms, then the integral from N on with
    the Euler-Maclaurin corrections f(N)/2 - f'(N)/12."""
    n = np.arange(1, _BLOCH_TERMS, dtype=np.float64)[:, None]
    y2 = np.asarray(y, dtype=np.float64) ** 2
    head = (1.0 / (n * (n * n + y2))).sum(axis=0)
    big_n = float(_BLOCH_TERMS)
    f = 1.0 / (big_n * (big_n * big_n + y2))
    df = -(3.0 * big_n * big_n + y2) * f * f
    # y = alpha / beta is above 0 for any speed below light's.
    tail = np.log1p(y2 / big_n**2) / (2.0 * y2)
    return head + tail + f / 2.0 - df / 12.0


def _effective_charge_squared(z1: float, kev_per_u: np.ndarray) -> np.ndarray:
    """gamma^2 of Ziegler's fits (1 for hydrogen)."""
    if z1 < 1.5:
        return np.ones_like(kev_per_u)
    if z1 < 2.5:
        b = np.log(np.maximum(kev_per_u, 1e-30))
        s = 0.7446 + 0.1429 * b + 0.01562 * b**2 - 0.00267 * b**3 + 1.35e-6 * b**8
        return 1.0 - np.exp(-np.minimum(s, 50.0))
    b = 0.1772 * np.sqrt(kev_per_u) * z1 ** (-2.0 / 3.0)
    a = b + 0.0378 * np.sin(0.5 * math.pi * b)
    gamma = 1.0 - np.exp(-a) * (1.034 - 0.1777 * math.exp(-0.08114 * z1))
    return np.clip(gamma, 0.0, 1.0) ** 2


def _lindhard_scharff_factor(z1: float, z2: float) -> float:
    return z1 ** (7.0 / 6.0) * z2 / (z1 ** (2.0 / 3.0) + z2 ** (2.0 / 3.0)) ** 1.5


def stopping_per_atom(z1: float, a1: float, z2: float, energies: np.ndarray) -> np.ndarray:
    """The model's electronic stopping cross-section of one element, eV cm2 per atom.

    Args:
        z1, a1: the ion's atomic number and mass in u.
        z2: the target element's atomic number.
        energies: the ion's energies, MeV (above 0).
    """
    e = np.asarray(energies, dtype=np.float64)
    lorentz = 1.0 + e / (a1 * _U_MEV)
    beta2 = 1.0 - 1.0 / lorentz**2
    v_over_v0 = np.sqrt(beta2) / _ALPHA
    proton_low = _LS_EV_CM2 * _lindhard_scharff_factor(1.0, z2) * v_over_v0
    bloch = -(_ALPHA**2 / beta2) * _bloch_sum(_ALPHA / np.sqrt(beta2))
    x = 2e6 * _ELECTRON_MEV * beta2 * lorentz**2 / _mean_excitation_ev(z2)
    log = np.log1p(x * np.exp(bloch)) - beta2
    proton_high = _BETHE_EV_CM2 * z2 / beta2 * log
    proton = 1.0 / (1.0 / proton_low + 1.0 / proton_high)
    ls_ratio = _lindhard_scharff_factor(z1, z2) / _lindhard_scharff_factor(1.0, z2) / z1**2
    gamma2 = np.maximum(_effective_charge_squared(z1, e * 1e3 / a1), ls_ratio)
    return z1**2 * gamma2 * proton


def electronic_stopping(
    z1: float,
    a1: float,
    components: Sequence[tuple[float, float] | tuple[float, float, float]],
    density: float,
    energies: float | Sequence[float] | np.ndarray,
) -> np.ndarray:
    """The built-in model of electronic stopping (see the module's text for its formulas).

    Args:
        z1, a1: the ion's atomic number and mass in u.
        components: the target's elements as (Z, atom fraction) pairs, or (Z, atom fraction,
            mass in u); the fractions are normalised to 1. Masses not given are the program's
            element table's, asked of the program (``korvex --check --json`` of a small task).
        density: the target's density in g/cm3 (above 0; the stopping per mass does not
            depend on it, Bragg's rule adds the atoms' stopping).
        energies: the ion's energies in MeV (above 0).

    Returns:
        The electronic stopping in MeV/(mg/cm2), as the stopping tables give it, an array of
        the energies' shape.

    Raises:
        ValueError: no component, a fraction below 0 or all 0, a density or energy not above 0.
    """
    if not components:
        raise ValueError("no component: give (Z, atom fraction) pairs")
    if not density > 0:
        raise ValueError(f"the density must be above 0 g/cm3, not {density!r}")
    e = np.asarray(energies, dtype=np.float64)
    if not np.all(e > 0):
        raise ValueError("the energies must be above 0 MeV")
    zs = [float(c[0]) for c in components]
    fractions = np.array([float(c[1]) for c in components])
    if np.any(fractions < 0) or not fractions.sum() > 0:
        raise ValueError("the atom fractions must be 0 or more and not all 0")
    fractions = fractions / fractions.sum()
    masses = [float(c[2]) if len(c) > 2 else None for c in components]
    if any(m is None for m in masses):
        masses = _program_masses(z1, a1, zs, fractions, density, masses)
    per_atom = sum(f * stopping_per_atom(z1, a1, z, e) for z, f in zip(zs, fractions))
    mean_mass = float(np.dot(fractions, masses))
    # eV cm2 per atom -> MeV cm2 per mg: N_A / (mean mass in g/mol), 1e-6 MeV/eV, 1e-3 g/mg.
    return per_atom * _AVOGADRO / mean_mass * 1e-9


def _program_masses(
    z1: float,
    a1: float,
    zs: list[float],
    fractions: np.ndarray,
    density: float,
    masses: list[float | None],
) -> list[float]:
    """The masses of the program's element table for the components given without one."""
    from .report import check_json
    from .task import Component, Task

    task = Task(
        title="element masses",
        primary=(z1, a1),
        components=[
            Component(int(round(z)), percent=100.0 * f, mass=m)
            for z, f, m in zip(zs, fractions, masses)
        ],
        density=density,
        emax=1.0,
    )
    with tempfile.TemporaryDirectory(prefix="korvex-masses-") as folder:
        task.write(folder, check=False)
        report = check_json(folder)
    report.raise_for_stop()
    assert report.task is not None
    return [c.mass for c in report.task.components]
