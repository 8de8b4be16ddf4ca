"""Finding and starting the program ``korvex``."""

from __future__ import annotations

import os
import shutil
import subprocess
import threading
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import IO

__all__ = ["ProgramNotFoundError", "RunError", "find_program", "start_program", "without_prompt"]

#: The environment variable that names the program; it wins over the PATH.
PROGRAM_VARIABLE = "KORVEX"
PROGRAM_NAME = "korvex"

_PACKAGE = Path(__file__).resolve().parent


class ProgramNotFoundError(FileNotFoundError):
    """The program ``korvex`` is neither named by ``KORVEX``, nor on the PATH, nor beside the
    package."""


#: The prompt of the program's pause after the message of a refused task.
PAUSE_PROMPT = "press any key..."


def without_prompt(lines: Sequence[str]) -> list[str]:
    """The program's message lines without the prompt of its pause, which asks nothing of a
    caller from Python (the program runs without a terminal, so the pause ends at once)."""
    return [line for line in lines if line.strip() != PAUSE_PROMPT]


class RunError(RuntimeError):
    """The program refused a task (exit status 1) or a file failed (exit status 2).

    Attributes:
        status: the program's exit status.
        messages: the program's message lines: the console lines of a refused task (its
            message, without the prompt of the pause), the failure report of a failed file.
        line: the line of ``input`` where the run stops, or where the failing file is named,
            when known, else ``None``.
        reasons: what the program's check adds to the message (``korvex --check`` prints it
            after ``error:``): the value that cannot be read, with its line, column and what was
            expected there; a missing input. Empty when the check adds nothing.
        folder: the task folder.
    """

    def __init__(
        self,
        status: int,
        messages: Sequence[str],
        line: int | None = None,
        folder: str | os.PathLike[str] | None = None,
        reasons: Sequence[str] = (),
    ) -> None:
        self.status = status
        self.messages = without_prompt(messages)
        self.line = line
        self.reasons = list(reasons)
        self.folder = None if folder is None else Path(folder)
        what = "the task was refused" if status == 1 else f"the run failed (exit status {status})"
        where = f" at input line {line}" if line is not None else ""
        place = f"{self.folder}: " if self.folder is not None else ""
        shown = "; ".join(m.strip() for m in [*self.reasons, *self.messages] if m.strip())
        super().__init__(f"{place}{what}{where}: {shown}" if shown else f"{place}{what}{where}")


def _beside_package() -> list[Path]:
    """Places beside the package: the package folder itself and an install tree's ``bin``
    (PREFIX/bin beside PREFIX/lib/python3/dist-packages/korvex and the like)."""
    places = [_PACKAGE / PROGRAM_NAME]
    for up in range(2, 5):
        if up < len(_PACKAGE.parents):
            places.append(_PACKAGE.parents[up] / "bin" / PROGRAM_NAME)
    return places


def _checkout_builds() -> list[Path]:
    """The build folder of a source checkout: ``build/korvex`` beside the folder ``python/``
    that holds the package's sources, in the folder above the package (the package used from
    the checkout) or above a virtual environment the package is installed into (``.venv`` made
    in the checkout)."""
    places = []
    for folder in _PACKAGE.parents:
        if (folder / "python" / "pyproject.toml").is_file():
            places.append(folder / "build" / PROGRAM_NAME)
    return places


def _candidates() -> list[Path]:
    """Every place after the PATH, in the order they are tried."""
    return _beside_package() + _checkout_builds()


def _runnable(path: Path) -> bool:
    return path.is_file() and os.access(path, os.X_OK)


def find_program() -> Path:
    """Return the program: the file ``KORVEX`` names, else ``korvex`` on the PATH, else one
    beside the package (the package folder, an install tree's ``bin``), else ``build/korvex`` of
    the source checkout the package comes from (also through a virtual environment made in it).

    Raises:
        ProgramNotFoundError: none of them is there; the message names every place looked in.
    """
    named = os.environ.get(PROGRAM_VARIABLE)
    if named:
        path = Path(named)
        if _runnable(path):
            return path.resolve()
        raise ProgramNotFoundError(f"{PROGRAM_VARIABLE}={named} names no program that can be run")
    on_path = shutil.which(PROGRAM_NAME)
    if on_path is not None:
        return Path(on_path).resolve()
    for path in _candidates():
        if _runnable(path):
            return path
    path_folders = [f for f in os.environ.get("PATH", "").split(os.pathsep) if f]
    looked = [f"{PROGRAM_VARIABLE} (not set)"]
    looked.append("the PATH (" + (", ".join(path_folders) or "empty") + ")")
    looked += [str(p) for p in _candidates()]
    raise ProgramNotFoundError(
        f"the program {PROGRAM_NAME} is not found: set {PROGRAM_VARIABLE} to it, put it on the "
        "PATH, install it beside this package, or build it in the checkout (cmake --preset "
        "release && cmake --build --preset release); looked in: " + "; ".join(looked)
    )


def _pump(
    stream: IO[str],
    lines: list[str],
    echo: IO[str] | None,
    each: Callable[[str], None] | None = None,
) -> None:
    for line in stream:
        text = line.rstrip("\n")
        lines.append(text)
        if echo is not None:
            echo.write(text + "\n")
            echo.flush()
        if each is not None:
            each(text)


def start_program(
    folder: str | os.PathLike[str],
    arguments: Sequence[str] = (),
    threads: int | None = None,
    echo: IO[str] | None = None,
    error_line: Callable[[str], None] | None = None,
) -> tuple[int, list[str], list[str]]:
    """Run the program in a folder and return its exit status, standard output and standard
    error as lists of lines.

    The program gets ``/dev/null`` as standard input and a session of its own, without a
    controlling terminal: the pause of a refused task then finds no terminal to wait on and the
    run ends at once with status 1. ``threads`` sets ``OMP_NUM_THREADS``. With ``echo`` every
    line of both streams is written to it as it comes (progress shown live). ``error_line`` is
    called with every line of standard error as it comes, on the calling thread (an exception
    it raises ends the program and is raised on).
    """
    if threads is not None and (not isinstance(threads, int) or threads < 1):
        raise ValueError(f"threads must be a positive whole number, not {threads!r}")
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    process = subprocess.Popen(
        [str(find_program()), *arguments],
        cwd=folder,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        encoding="utf-8",
        errors="surrogateescape",
        start_new_session=True,
    )
    out: list[str] = []
    err: list[str] = []
    assert process.stdout is not None and process.stderr is not None
    pumps = [threading.Thread(target=_pump, args=(process.stdout, out, echo), daemon=True)]
    if error_line is None:
        pumps.append(
            threading.Thread(target=_pump, args=(process.stderr, err, echo), daemon=True)
        )
    for pump in pumps:
        pump.start()
    try:
        if error_line is not None:
            _pump(process.stderr, err, echo, error_line)
        status = process.wait()
    except BaseException:
        # An interrupt (Ctrl-C in a terminal or a notebook) ends the run as well: in a session
        # of its own the program does not get the terminal's signal.
        process.kill()
        process.wait()
        raise
    finally:
        for pump in pumps:
            pump.join()
        process.stdout.close()
        process.stderr.close()
    return status, out, err
