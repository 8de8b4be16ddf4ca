#!/usr/bin/env python3
"""Checks the layers of src/: every #include "folder/..." of a file points to its own folder or
to one below it in LAYERS (and not along an arrow KEPT_APART), the folders include one another in
no circle, and no file of the program includes a header meant for the tests.

Run from the repository's root: python3 tools/include_layers.py. Prints the arrows between
folders and every include that runs up a layer or closes a circle; exits 1 when there is one.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

# Top to bottom, as the layout in README.md lists them.
LAYERS = [
    "app",
    "check",
    "run",
    "schedule",
    "results",
    "physics",
    "material",
    "input",
    "textio",
    "platform",
    "numeric",
    "task",
]

# Arrows the order above would allow but that are kept out: the text layer knows no task (the
# caller says which unit is what).
KEPT_APART = {("textio", "task")}

# Headers for the tests alone, and the one file of src/ that may include each (its definitions).
TEST_ONLY = {"textio/test_hooks.h": "textio/test_hooks.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.MULTILINE)


def arrows(src: Path) -> dict[tuple[str, str], list[str]]:
    """The includes between two folders of src/, each arrow with the files that make it."""
    found: dict[tuple[str, str], list[str]] = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            if target != folder:
                found.setdefault((folder, target), []).append(str(path.relative_to(src)))
    return found


def test_header_users(src: Path) -> list[str]:
    """The files of src/ that include a header meant for the tests, but the one defining it."""
    users = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        name = str(path.relative_to(src))
        text = path.read_text(errors="replace")
        for header, own in TEST_ONLY.items():
            if name != own and re.search(r'^\s*#\s*include\s+"' + re.escape(header) + '"', text, re.M):
                users.append(f"{name} includes {header}")
    return users


def circles(edges: set[tuple[str, str]]) -> list[list[str]]:
    """Every circle of folders, each once, by a depth-first walk from each folder."""
    graph: dict[str, list[str]] = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
    seen: set[frozenset[str]] = set()
    out: list[list[str]] = []

    def walk(start: str, node: str, path: list[str]) -> None:
        for nxt in graph.get(node, []):
            if nxt == start:
                key = frozenset(path)
                if key not in seen:
                    seen.add(key)
                    out.append(path + [start])
            elif nxt not in path:
                walk(start, nxt, path + [nxt])

    for start in sorted(graph):
        walk(start, start, [start])
    return out


def main() -> int:
    """Prints the arrows and the faults; 1 when an include runs up or a circle exists."""
    src = Path("src")
    found = arrows(src)
    faults = 0
    unknown = {f for pair in found for f in pair if f not in LAYERS}
    for folder in sorted(unknown):
        print(f"unknown folder: src/{folder} (not in LAYERS)")
        faults += 1
    for (a, b), files in sorted(found.items()):
        up = a in LAYERS and b in LAYERS and LAYERS.index(b) < LAYERS.index(a)
        up = up or (a, b) in KEPT_APART
        plural = "s" if len(files) > 1 else ""
        print(f"{a} -> {b} ({len(files)} file{plural})" + (" UP" if up else ""))
        if up:
            faults += 1
            for f in files:
                print(f"  runs up: {f}")
    for use in test_header_users(src):
        print("test header in the program: " + use)
        faults += 1
    for circle in circles(set(found)):
        print("circle: " + " -> ".join(circle))
        faults += 1
    print(f"{len(found)} arrows, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
