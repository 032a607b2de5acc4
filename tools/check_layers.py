#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a folder that is not
below its own in the layer order (ARCHITECTURE.md). Prints every such
include as file:line, and exits 1; exits 0 when the order holds.

    tools/check_layers.py [SRC_DIR]
"""
import os
import re
import sys

# Bottom to top. A folder may include its own headers and those of the
# folders before it in this list, and nothing else of src/.
LAYERS = [
    "platform",
    "foundation",
    "engine",
    "input",
    "audio",
    "render",
    "console",
    "world",
    "ui",
    "level",
    "net",
    "app",
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def check(src):
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            problems.append(f"{path}: a file outside every layer folder")
            continue
        if folder not in rank:
            problems.append(f"{path}: a folder missing from the layer order")
            continue
        for root, _, files in os.walk(path):
            for name in sorted(files):
                file = os.path.join(root, name)
                with open(file, encoding="latin-1") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target not in rank:
                            continue  # not a folder of src/ (a system header in quotes)
                        if rank[target] > rank[folder]:
                            problems.append(f"{file}:{number}: {folder} includes {target}, a layer above it: "
                                            f"{line.strip()}")
    return problems


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = check(os.path.normpath(src))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layer order (see ARCHITECTURE.md)")
        return 1
    print("layers: every include goes to its own folder or one below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
