"""Running a task with the program and getting its tables back."""

from __future__ import annotations

import os
from pathlib import Path
from typing import IO

from .folder import TaskFolder, read_task
from .program import RunError, default_echo, start_program
from .task import INPUT_NAME, Task

__all__ = ["run"]


def run(
    task_or_folder: Task | str | os.PathLike[str],
    threads: int | None = None,
    folder: str | os.PathLike[str] | None = None,
    progress: IO[str] | None = None,
) -> TaskFolder:
    """Run the program on a task and return the task folder with the table of every pair.

    Args:
        task_or_folder: a :class:`Task`, written to ``folder/input`` first, or a folder that
            holds an ``input``.
        threads: the number of threads (``OMP_NUM_THREADS``); ``None`` leaves the program's
            default, every processor the process may use.
        folder: the folder to run a :class:`Task` in (made when missing); it must not be given
            with a folder as first argument.
        progress: where the program's console lines and error stream go as they come;
            default ``sys.stderr`` (shown live in a terminal and in a notebook).

    Returns:
        The folder read back (:func:`read_task`): ``pairs`` in loop order, each with its
        ``table``, and ``tables`` by result name.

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
    echo = progress if progress is not None else default_echo()
    status, out, err = start_program(where, threads=threads, echo=echo)
    if status != 0:
        raise _run_error(where, status, out, err)
    return read_task(where)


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
