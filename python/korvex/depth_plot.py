"""The figure of a damage profile: dpa against depth, the ion's energy on a second axis."""

from __future__ import annotations

from typing import TYPE_CHECKING

from matplotlib.figure import Figure

if TYPE_CHECKING:
    from .depth import Profile

__all__ = ["plot_profile"]


def plot_profile(profile: Profile, title: str | None = None) -> Figure:
    """Draw the dpa against depth (left axis) and the ion's energy (right axis).

    The NRT dpa of the material is drawn solid; with arc-dpa tables the standard NRT dpa
    (dashed) and the arc-dpa (dotted) beside it. The range is marked by a vertical line. In an
    SVG file the curves are the groups ``curve-dpa``, ``curve-standard``, ``curve-arc`` and
    ``curve-energy``.

    Returns:
        The figure (save it with :func:`korvex.save_figure`).
    """
    fig = Figure(figsize=(7.0, 4.5), layout="constrained")
    ax = fig.subplots()
    ax.plot(profile.depth, profile.dpa, "-", color="C0", label="dpa (NRT)", gid="curve-dpa")
    if profile.standard_dpa is not None:
        ax.plot(
            profile.depth,
            profile.standard_dpa,
            "--",
            color="C2",
            label="dpa (standard NRT)",
            gid="curve-standard",
        )
    if profile.arc_dpa is not None:
        ax.plot(profile.depth, profile.arc_dpa, ":", color="C3", label="arc-dpa", gid="curve-arc")
    ax.axvline(profile.range, color="0.5", linewidth=0.8)
    ax.set_xlabel("depth along the path [um]")
    ax.set_ylabel(f"dpa after {profile.fluence:g} ions/cm2")
    ax.set_xlim(0.0, profile.range * 1.05)
    ax.set_ylim(bottom=0.0)
    ax.grid(True, alpha=0.3)
    energy_axis = ax.twinx()
    energy_axis.plot(
        profile.depth,
        profile.energy,
        "-",
        color="C1",
        linewidth=1.0,
        label="ion energy",
        gid="curve-energy",
    )
    energy_axis.set_ylabel("ion energy [MeV]", color="C1")
    energy_axis.tick_params(axis="y", colors="C1")
    energy_axis.set_ylim(bottom=0.0)
    handles = ax.get_legend_handles_labels()
    more = energy_axis.get_legend_handles_labels()
    ax.legend(handles[0] + more[0], handles[1] + more[1], fontsize="small", loc="upper left")
    if title is None:
        title = f"{profile.energy0:g} MeV, range {profile.range:.3g} um"
    ax.set_title(title)
    return fig
