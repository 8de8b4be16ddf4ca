"""The progress of a run as the program reports it (``korvex --progress``), shown in Python: a
progress bar (tqdm, when installed), a plain line per pair, or a function of the caller's."""

from __future__ import annotations

import re
import sys
from collections.abc import Callable
from dataclasses import dataclass
from typing import IO, Any, Optional

__all__ = ["PairDone", "ProgressFunction", "parse_progress_line", "progress_sink"]

#: Called after every pair with (pairs done, pairs, the share of the work done from 0 to 1, the
#: seconds left or None when not known yet; 0 after the last pair).
ProgressFunction = Callable[[int, int, float, Optional[float]], Any]

# "pair 3 of 12 done: Si-28 in C-12, 41.2% of the work, 1 min 3 s so far, about 2 min 10 s left";
# the last pair's line ends "..., 100.0% of the work, 3 min 13 s in all".
_LINE = re.compile(
    r"pair (?P<done>\d+) of (?P<pairs>\d+) done: (?P<pair>.+), (?P<percent>\d+(?:\.\d+)?)% of the "
    r"work, (?P<spent>.+?) (?:so far(?:, about (?P<left>.+) left)?|in all)"
)
_DURATION = re.compile(r"(?:(?P<h>\d+) h)? ?(?:(?P<min>\d+) min)? ?(?:(?P<s>\d+) s)?")


@dataclass(frozen=True)
class PairDone:
    """One progress line of the program: a pair is done."""

    done: int
    pairs: int
    #: The pair in words, e.g. "Si-28 in C-12".
    pair: str
    #: The share of the task's work done, 0 to 1.
    fraction: float
    #: Seconds since the run began.
    seconds: float
    #: Seconds left, None when the program does not know yet; 0 after the last pair.
    left: float | None
    #: The time left as the program wrote it ("2 min 10 s"), None when it wrote none.
    left_text: str | None
    #: The line as the program wrote it.
    line: str


def _seconds(text: str) -> float:
    """Seconds of a duration as the program writes it: "12 s", "3 min 5 s", "2 h 10 min"."""
    match = _DURATION.fullmatch(text)
    if match is None or not any(match.groups()):
        raise ValueError(f"not a duration: {text!r}")
    h, minutes, s = (int(v) if v else 0 for v in match.group("h", "min", "s"))
    return float(3600 * h + 60 * minutes + s)


def parse_progress_line(line: str) -> PairDone | None:
    """Read a progress line of the program; None for any other line."""
    match = _LINE.fullmatch(line)
    if match is None:
        return None
    try:
        spent = _seconds(match["spent"])
        last = match["done"] == match["pairs"]
        left = 0.0 if last else (_seconds(match["left"]) if match["left"] else None)
    except ValueError:
        return None
    return PairDone(
        int(match["done"]),
        int(match["pairs"]),
        match["pair"],
        float(match["percent"] + "e-2"),  # the double nearest the share written
        spent,
        left,
        match["left"],
        line,
    )


def _tqdm() -> Any:
    """tqdm's bar for the terminal or the notebook it runs in, or None without tqdm."""
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    return tqdm


class _Bar:
    """A bar of the share of the work, with the pair and the program's time left beside it."""

    def __init__(self, tqdm: Any) -> None:
        self._tqdm = tqdm
        self._bar: Any = None

    def __call__(self, step: PairDone) -> None:
        if self._bar is None:
            self._bar = self._tqdm(
                total=1000,
                desc="korvex",
                bar_format="{desc}: {percentage:5.1f}% of the work |{bar}|{postfix}",
                file=sys.stderr,
            )
        self._bar.set_description_str(f"korvex pair {step.done} of {step.pairs}", refresh=False)
        left = f"about {step.left_text} left" if step.left_text else ""
        self._bar.set_postfix_str(left, refresh=False)
        self._bar.update(round(step.fraction * 1000) - self._bar.n)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()


class _Lines:
    """A plain line per pair on a stream."""

    def __init__(self, stream: IO[str]) -> None:
        self._stream = stream

    def __call__(self, step: PairDone) -> None:
        self._stream.write(step.line + "\n")
        self._stream.flush()

    def close(self) -> None:
        pass


class _Function:
    """The caller's function, given the numbers of every step."""

    def __init__(self, function: ProgressFunction) -> None:
        self._function = function

    def __call__(self, step: PairDone) -> None:
        self._function(step.done, step.pairs, step.fraction, step.left)

    def close(self) -> None:
        pass


def progress_sink(progress: ProgressFunction | bool | None) -> _Bar | _Lines | _Function | None:
    """What shows the steps of a run: None a bar (tqdm, when installed) else a line per pair on
    ``sys.stderr``; a function, that function; False nothing (None is returned)."""
    if progress is False:
        return None
    if progress is None or progress is True:
        tqdm = _tqdm()
        return _Bar(tqdm) if tqdm is not None else _Lines(sys.stderr)
    if callable(progress):
        return _Function(progress)
    raise TypeError(
        f"progress= takes None (a bar), False (nothing), a function or a stream, not {progress!r}"
    )
