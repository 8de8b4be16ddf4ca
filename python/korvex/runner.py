"""Running a task with the program and getting its tables back."""

from __future__ import annotations

import os
from pathlib import Path
from typing import IO

from .folder import TaskFolder, read_task
from .program import RunError, start_program
from .progress import ProgressFunction, parse_progress_line, progress_sink
from .task import INPUT_NAME, Task

__all__ = ["run"]


#: The file the console goes to when asked (``run(..., console_file=True)``).
CONSOLE_NAME = "console.txt"


def run(
    task_or_folder: Task | str | os.PathLike[str],
    threads: int | None = None,
    folder: str | os.PathLike[str] | None = None,
    progress: ProgressFunction | IO[str] | bool | None = None,
    console_file: bool | str | os.PathLike[str] = False,
) -> TaskFolder:
    """Run the program on a task and return the task folder with the table of every pair.

    Args:
        task_or_folder: a :class:`Task`, written to ``folder/input`` first, or a folder that
            holds an ``input``.
        threads: the number of threads (``OMP_NUM_THREADS``); ``None`` leaves the program's
            default, every processor the process may use.
        folder: the folder to run a :class:`Task` in (made when missing); it must not be given
            with a folder as first argument.
        progress: how the run shows its progress, from the program's line per finished pair
            (``korvex --progress``); the console lines are not shown:

            - ``None``: a progress bar of the share of the work done, with the pair and the time
              left, on the terminal or in the notebook (tqdm, when installed; Debian
              ``python3-tqdm``), else the program's line per pair on ``sys.stderr``;
            - a function: called after every pair with (pairs done, pairs, the share of the work
              done from 0 to 1, the seconds left or ``None`` when not known yet);
            - a stream (anything with ``write``): every console line and line of the error
              stream written to it as it comes, as the program writes them without
              ``--progress``;
            - ``False``: nothing.
        console_file: also write the console lines (standard output) to a file: ``True`` to
            ``console.txt`` in the folder, or the path given.

    Returns:
        The folder read back (:func:`read_task`): ``pairs`` in loop order, each with its
        ``table``, ``tables`` by result name, and ``console``, the program's console lines.

    Raises:
        RunError: the program refused the task (exit status 1: ``messages`` are its message
            lines, ``line`` the input line where it stops) or a file failed (exit status 2:
            the failure report); ``reasons`` holds what the program's check explains besides.
        ProgramNotFoundError: the program is not found (see :func:`find_program`).
    """
    if isinstance(task_or_folder, Task):
        if folder is None:
            raise TypeError("run(task) needs the folder to run it in: run(task, folder=...)")
        where = Path(folder)
        task_or_folder.write(where)
    else:
        if folder is not None:
            raise TypeError("folder= is for a Task; the first argument already is a folder")
        where = Path(task_or_folder)
        if not (where / INPUT_NAME).is_file():
            raise FileNotFoundError(f"{where}: the folder holds no file {INPUT_NAME}")
    if hasattr(progress, "write"):
        status, out, err = start_program(where, threads=threads, echo=progress)  # type: ignore
    else:
        status, out, err = _run_with_progress(where, threads, progress)  # type: ignore[arg-type]
    if console_file is not False:
        path = where / CONSOLE_NAME if console_file is True else Path(console_file)
        path.write_bytes("".join(line + "\n" for line in out).encode("utf-8", "surrogateescape"))
    if status != 0:
        raise _run_error(where, status, out, err)
    result = read_task(where)
    result.console = out
    return result


def _run_with_progress(
    folder: Path, threads: int | None, progress: ProgressFunction | bool | None
) -> tuple[int, list[str], list[str]]:
    """Run with ``--progress``, each progress line to the sink; the error stream is returned
    without them."""
    sink = progress_sink(progress)

    def error_line(line: str) -> None:
        step = parse_progress_line(line)
        if step is not None and sink is not None:
            sink(step)

    try:
        status, out, err = start_program(
            folder, ["--progress"], threads=threads, error_line=error_line
        )
    finally:
        if sink is not None:
            sink.close()
    return status, out, [line for line in err if parse_progress_line(line) is None]


def _run_error(folder: Path, status: int, out: list[str], err: list[str]) -> RunError:
    """The error of a run that did not end normally, with the input line the check names."""
    from .folder import check_json

    line: int | None = None
    reasons: tuple[str, ...] = ()
    try:
        report = check_json(folder)
    except Exception:  # the run's own lines are what matters; the check only adds to them
        report = None
    if report is not None:
        # A value that cannot be read stops the reading (check status 1) but ends the run with
        # the failure report (status 2).
        line = report.stop_line if report.status == 1 else report.error_line
        reasons = report.stop_reasons
    if status == 1:
        messages = out
    elif status == 2:
        messages = err
    else:
        messages = out + err
    return RunError(status, messages, line, folder, reasons)
