"""The progress of a run as the program reports it (``korvex --progress-json``), shown in
Python: a progress bar (tqdm, when installed), a plain line per pair, or a function of the
caller's."""

from __future__ import annotations

import json
import sys
from collections.abc import Callable
from dataclasses import dataclass
from typing import IO, Any, Optional

__all__ = ["PairDone", "ProgressFunction", "parse_progress_line", "progress_sink"]

#: Called after every pair with (pairs done, pairs, the share of the work done from 0 to 1, the
#: seconds left or None when not known yet; 0 after the last pair).
ProgressFunction = Callable[[int, int, float, Optional[float]], Any]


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
    #: The time left as the program words it ("2 min 10 s"), None when it has none.
    left_text: str | None
    #: The line ``korvex --progress`` writes for the pair.
    line: str


_MEMBERS = {
    "pair": int,
    "pairs": int,
    "name": str,
    "share": (int, float),
    "seconds": (int, float),
    "line": str,
}


def parse_progress_line(line: str) -> PairDone | None:
    """Read a progress line of ``korvex --progress-json`` (one JSON object per finished pair);
    None for any other line."""
    if not line.startswith("{"):
        return None
    try:
        step = json.loads(line)
    except ValueError:
        return None
    if not isinstance(step, dict) or not all(
        isinstance(step.get(key), kind) for key, kind in _MEMBERS.items()
    ):
        return None
    left, left_text = step.get("left"), step.get("left_text")
    if left is not None and not isinstance(left, (int, float)):
        return None
    return PairDone(
        step["pair"],
        step["pairs"],
        step["name"],
        float(step["share"]),
        float(step["seconds"]),
        None if left is None else float(left),
        left_text if isinstance(left_text, str) else None,
        step["line"],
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
