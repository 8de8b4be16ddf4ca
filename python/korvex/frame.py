"""Tables as pandas data frames, long form: one row per pair and energy.

pandas is optional (Debian ``python3-pandas``): only these functions need it.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from ._pairfile import PairTable

__all__ = ["FRAME_KEYS", "tables_frame"]

#: The columns of a frame before the table's own: the result name, the projectile and the
#: target as the program names them ("Fe-56").
FRAME_KEYS: tuple[str, ...] = ("table", "projectile", "target")


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError(
            "to_frame needs pandas, which is not installed (Debian: apt install python3-pandas); "
            "the tables themselves need only numpy: table.data, table.energy, ..."
        ) from None
    return pandas


def tables_frame(tables: Iterable[PairTable]) -> Any:
    """One data frame of the tables, in their order: the columns ``table`` (the result name),
    ``projectile`` and ``target`` (``"Fe-56"``), then the tables' own columns by their names
    (``energy``, ``nrt``, ``sn_total``, ``sn_below``, ``sn_above``, ``sigma_d`` for result
    tables), every value the double of the table.

    Raises:
        ImportError: pandas is not installed.
        ValueError: tables of different kinds (result and arc-dpa tables) in one frame.
    """
    pandas = _pandas()
    tables = list(tables)
    columns = [c.name for c in tables[0]._columns] if tables else []
    parts = []
    for table in tables:
        own = [c.name for c in table._columns]
        if own != columns:
            raise ValueError(f"{table.path}: its columns {own} are not those of the others")
        part = pandas.DataFrame(table.data.copy(), columns=columns)
        part.insert(0, "target", table.target)
        part.insert(0, "projectile", table.projectile)
        part.insert(0, "table", table.name)
        parts.append(part)
    if not parts:
        return pandas.DataFrame(columns=[*FRAME_KEYS, *columns])
    return pandas.concat(parts, ignore_index=True)
