#!/usr/bin/env python3
"""Checks that docs/architecture.md names only what exists: every `Name`
followed by a file in parentheses, "(core/Layout.cpp)", must be found in that
file, and every file it names must be there."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
doc = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
files = set(re.findall(r"\b((?:core|forms|cli|tests/forms)/[A-Za-z]+\.(?:cpp|h|inl))\b", doc))
missing = [f for f in sorted(files) if not (root / f).is_file()]
problems = [f"{f}: no such file" for f in missing]
# `A`, `B` … (path): each name in the run before the parenthesis.
for run, path in re.findall(r"((?:`[^`]+`(?:,\s*|\s+and\s+|\s*→\s*|\s+)?)+)\s*\(((?:core|forms|cli)/[A-Za-z]+\.(?:cpp|h|inl))", doc):
    if path in missing:
        continue
    text = (root / path).read_text(encoding="utf-8", errors="replace")
    for name in re.findall(r"`([^`]+)`", run):
        last = name.split("::")[-1].split("(")[0]
        if not re.search(r"\b" + re.escape(last) + r"\b", text):
            problems.append(f"{path}: does not hold {name}")
for p in problems:
    print("check-architecture: " + p, file=sys.stderr)
print(f"check-architecture: {len(files)} files named, {len(problems)} problems")
sys.exit(1 if problems else 0)
