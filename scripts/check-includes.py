#!/usr/bin/env python3
"""Checks the include rule of a tree's C++ files and names every include that
breaks it:

- core/ includes only core/ and no Qt header;
- cli/ and forms/ never include each other;
- the programs' code (core/, cli/, forms/) includes nothing of tests/, bench/
  or fuzz/, which may include whatever they test.

    scripts/check-includes.py [ROOT]     (default: this repository)

A quoted include is looked up from the tree's root (the include path the build
gives) when it starts with one of the tree's folders, and otherwise beside the
file that includes it; an include in angle brackets that starts with one of
the tree's folders counts as one of the tree's own.
"""

import os
import re
import subprocess
import sys

ROOMS = ("core", "cli", "forms", "tests", "bench", "fuzz", "samples")
PROGRAM_ROOMS = ("core", "cli", "forms")
SUFFIXES = (".cpp", ".h", ".hpp", ".inl", ".h.in")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# QtCore/QString, QtCore, QString, QtMath, and the lower-case forms (qglobal.h).
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*(/.*)?|Q[A-Z][A-Za-z0-9]*|q[a-z0-9_]*\.h)$")


def source_files(root):
    """The C++ files git knows of (and new ones not ignored), or every one
    under ROOT when it is not a git work tree of its own."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        top = None
    if top and os.path.realpath(top) == os.path.realpath(root):
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, check=True).stdout
        names = [n for n in out.decode().split("\0") if n]
        return sorted(n for n in names
                      if n.endswith(SUFFIXES) and os.path.isfile(os.path.join(root, n)))
    found = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        for f in files:
            if f.endswith(SUFFIXES):
                found.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(found)


def includes(path):
    """(line number, '<' or '"', name) of each #include outside comments."""
    in_comment = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if in_comment:
                end = line.find("*/")
                if end < 0:
                    continue
                line = line[end + 2:]
                in_comment = False
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)
            # A block comment opened on this line (and not closed on it).
            code = re.sub(r"/\*.*?\*/", "", line.split("//", 1)[0])
            if "/*" in code:
                in_comment = True


def room_of(path):
    first = path.split("/", 1)[0]
    return first if first in ROOMS and "/" in path else None


def target_room(source, kind, name):
    """The tree's folder an include names, '..' for a path outside the tree,
    or None for a header from elsewhere (the system, Qt, ICU ...)."""
    if room_of(name):
        return room_of(name)
    if kind == "<":
        return None
    resolved = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if resolved.startswith(".."):
        return ".."
    return room_of(resolved) or "."


def violation(source, kind, name):
    room = room_of(source)
    target = target_room(source, kind, name)
    if room == "core":
        if target is None and QT_HEADER.match(name):
            return "core includes no Qt header"
        if target is not None and target != "core":
            return "core includes only core"
    if room == "cli" and target == "forms":
        return "cli never includes forms"
    if room == "forms" and target == "cli":
        return "forms never includes cli"
    if room in PROGRAM_ROOMS and target in ("tests", "bench", "fuzz"):
        return "the programs' code includes nothing of " + target
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    files = source_files(root)
    if not files:
        print(f"check-includes: no C++ files under {root}", file=sys.stderr)
        return 2
    found = []
    for source in files:
        for number, kind, name in includes(os.path.join(root, source)):
            why = violation(source, kind, name)
            if why:
                close = ">" if kind == "<" else '"'
                found.append(f"  {source}:{number}: #include {kind}{name}{close}: {why}")
    if found:
        print(f"check-includes: {len(found)} includes break the include rule:", file=sys.stderr)
        print("\n".join(found), file=sys.stderr)
        return 1
    print(f"check-includes: {len(files)} files keep the include rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
