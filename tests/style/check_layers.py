#!/usr/bin/env python3
"""Checks from the includes that the library's folders depend on each other
in one direction only, and that nothing outside src/ reaches into it.

    api -> workflow -> steps -> net, accounts, crypto, config, platform -> core, logging

A folder may include its own headers and those of any folder below it; within
one tier, folders may include each other as long as no two of them do so in
both directions (directly or round a longer loop). Only api/ includes the
public headers of include/, since it is the one that implements them.
Outside src/ (the command, the PKCS#11 module, the provider, the stand-in
server, the Python package, the public headers), a program reaches the library
through include/ only: a quoted include of a src/ header is refused, and so is
a CMake file there that puts src/ on an include path or links the library's
internal parts.

Usage: check_layers.py SOURCE_ROOT     (exit status 1 on any violation)
"""
import os
import re
import sys

TIERS = [
    ["api"],
    ["workflow"],
    ["steps"],
    ["net", "accounts", "crypto", "config", "platform"],
    ["core", "logging"],
]
RANK = {folder: len(TIERS) - index for index, tier in enumerate(TIERS) for folder in tier}
PUBLIC_HEADERS = {"zarn.h", "zarnlib.h"}
GENERATED_HEADERS = {"zarn_revision.h"}
# Programs and headers outside src/ that must use include/ alone: what is
# shipped, and the stand-in server. Tests and the benchmarks' tools are not
# among them: they are never installed, and unit tests and the seeding of a
# benchmark's accounts reach the internals on purpose.
OUTSIDE = ["cli", "pkcs11", "provider", "devserver", "include", "python"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def sources(folder):
    for directory, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1)


def find_cycle(edges):
    """One loop of folders in `edges` (folder -> set of folders), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check_library(root, problems):
    src = os.path.join(root, "src")
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in folders:
        if folder not in RANK:
            problems.append(f"src/{folder}/: a folder with no place in the layers")
    edges = {}
    for folder in folders:
        for path in sources(os.path.join(src, folder)):
            where = os.path.relpath(path, root)
            for line, target in includes(path):
                if ".." in target.split("/"):
                    problems.append(f"{where}:{line}: \"{target}\" climbs out of its folder")
                    continue
                if "/" not in target:
                    if target in PUBLIC_HEADERS:
                        if folder != "api":
                            problems.append(f"{where}:{line}: \"{target}\" is the public "
                                            "interface, which only api/ implements")
                    elif target not in GENERATED_HEADERS and not os.path.exists(
                            os.path.join(os.path.dirname(path), target)):
                        problems.append(f"{where}:{line}: \"{target}\" names no header of "
                                        f"src/{folder}/")
                    continue
                other = target.split("/")[0]
                if other == folder or other not in RANK:
                    continue
                if RANK[other] > RANK.get(folder, 0):
                    problems.append(f"{where}:{line}: src/{folder}/ includes \"{target}\" "
                                    f"of src/{other}/, which sits above it")
                edges.setdefault(folder, set()).add(other)
    cycle = find_cycle(edges)
    if cycle:
        problems.append("folders include each other in a loop: " + " -> ".join(cycle))


def check_outside(root, problems):
    library_folders = set(RANK)
    cmake_reach = re.compile(r"(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/src\b|\bzarn_core\b")
    for outside in OUTSIDE:
        base = os.path.join(root, outside)
        if not os.path.isdir(base):
            continue
        for path in sources(base):
            where = os.path.relpath(path, root)
            for line, target in includes(path):
                parts = target.split("/")
                if parts[0] == "src" or parts[0] in library_folders or ".." in parts:
                    problems.append(f"{where}:{line}: \"{target}\" reaches into the library; "
                                    "use include/ only")
        for directory, _, files in os.walk(base):
            if "CMakeLists.txt" not in files:
                continue
            path = os.path.join(directory, "CMakeLists.txt")
            with open(path, encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    code = text.split("#", 1)[0]
                    if cmake_reach.search(code):
                        problems.append(f"{os.path.relpath(path, root)}:{number}: builds "
                                        "against the library's internals; use include/ only")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = []
    check_library(root, problems)
    check_outside(root, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("layers: every include follows the direction of the folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
