#!/usr/bin/env python3
"""The version number is written in one place, CMake's project(); every
program, page and file that shows it gets it from there at build time.

    check_version_once.py SOURCE_DIR
"""
import os
import pathlib
import re
import sys

SKIPPED_FOLDERS = {".git", "out", ".cache"}


def main():
    source = pathlib.Path(sys.argv[1])
    top = (source / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*zelkon\s+VERSION\s+([0-9.]+)", top)
    if not match:
        print("FAIL: no project(zelkon VERSION ...) in CMakeLists.txt")
        return 1
    version = match.group(1)
    pattern = re.compile(re.escape(version).encode() + rb"(?![0-9])")
    failures = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            path = pathlib.Path(folder) / name
            relative = path.relative_to(source)
            if path.suffix in (".png", ".bin") or relative == pathlib.Path("CMakeLists.txt"):
                continue
            for number, line in enumerate(path.read_bytes().splitlines(), 1):
                if pattern.search(line):
                    failures.append(f"{relative}:{number}: {line.decode(errors='replace').strip()}")
    for failure in failures:
        print("FAIL: the version written by hand:", failure)
    if not failures:
        print(f"version {version} is written only in CMakeLists.txt")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
