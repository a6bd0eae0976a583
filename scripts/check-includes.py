#!/usr/bin/env python3
"""Each floor of src/ may include the floors below it, never one above."""
import pathlib
import re
import sys

floors = ["platform", "support", "parameters", "link", "engine", "state", "plugin", "bridge", "editor", "entry"]
rank = {name: i for i, name in enumerate(floors)}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
src = pathlib.Path(__file__).resolve().parent.parent / "src"
bad = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    parts = path.relative_to(src).parts
    floor = parts[0]
    if floor not in rank:
        bad.append(f"{path}: not on any floor")
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = include.match(line)
        if not match:
            continue
        target = match.group(1).split("/")
        if target[0] not in rank:
            continue
        if rank[target[0]] > rank[floor]:
            bad.append(f"{path}:{number}: {floor}/ includes {match.group(1)} from a floor above")
        elif floor == "link" == target[0] and len(parts) > 2 and parts[1] == "block" and len(target) > 2 \
                and target[1] in ("control", "realtime"):
            bad.append(f"{path}:{number}: the block layout includes link/{target[1]}")
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
