"""Conversion of the program's fixed-width number fields to floats.

The program writes reals in three styles: fixed (``123.66``, ``-0.50000``, ``100000.``), exponent
with the letter E (``0.12346E-01``, ``1.12960E+23``) and, when the exponent needs three digits,
exponent without the letter, the sign taking its place (``0.12346-100``, ``1.00000+100``).
A value too wide for its field is a field of asterisks; infinities and not-a-number values are
written as words (``NaN``, ``Infinity``, ``-Inf``).
"""

from __future__ import annotations

import re

__all__ = ["FormatError", "OverflowFieldWarning", "convert_field", "is_overflow"]


class FormatError(ValueError):
    """A file that does not have the layout the program writes.

    ``path`` and ``line`` (1-based; ``None`` when the fault concerns the whole file) name the
    place of the fault; the message starts with ``path:line:``.
    """

    def __init__(self, path: object, line: int | None, reason: str) -> None:
        self.path = str(path)
        self.line = line
        self.reason = reason
        where = self.path if line is None else f"{self.path}:{line}"
        super().__init__(f"{where}: {reason}")


class OverflowFieldWarning(UserWarning):
    """A field whose value the table does not hold: a field of asterisks (the program could not
    fit the value into the field's width), or a number beyond the range of a double."""


# Optional sign, digits with an optional point (or a point and digits), then an optional
# exponent: a letter E or D with an optional sign, or a sign alone, and its digits.
_NUMBER = re.compile(
    r"(?P<mantissa>[+-]?(?:\d+\.?\d*|\.\d+))"
    r"(?:(?:[EeDd](?P<esign>[+-]?)|(?P<bare>[+-]))(?P<digits>\d+))?"
)
_SPECIAL = re.compile(r"[+-]?(?:nan|inf|infinity)", re.IGNORECASE)


def is_overflow(text: str) -> bool:
    """Tell whether a field is all asterisks (the program's mark of a value too wide)."""
    stripped = text.strip()
    return bool(stripped) and stripped == "*" * len(stripped)


def convert_field(text: str) -> float | None:
    """Return the double nearest the number that a field's text shows.

    Blanks around the number are passed over. A field of asterisks gives NaN (the caller
    decides whether to warn, see :func:`is_overflow`). ``None`` means the text is no number in
    any form the program writes: an empty field, blanks inside the number, other characters.
    """
    s = text.strip(" ")
    if not s:
        return None
    if is_overflow(s):
        return float("nan")
    m = _NUMBER.fullmatch(s)
    if m is not None:
        mantissa = m.group("mantissa")
        digits = m.group("digits")
        if digits is None:
            return float(mantissa)
        sign = m.group("bare") or m.group("esign") or "+"
        # Python's conversion is correctly rounded, so this is the double nearest the text.
        return float(f"{mantissa}e{sign}{digits}")
    if _SPECIAL.fullmatch(s):
        return float(s)
    return None
