#!/usr/bin/env python3
"""The checks of scripts/lint.sh that are easier said in Python.

    lint.py bytes [--crlf FILE]... FILE...
        The bytes of every text file: no blank at a line's end, no CR, a
        newline at the end. The files given with --crlf end their lines
        in CR LF instead (none yet). Binary files (with a NUL byte) and
        files that are gone are passed over.
    lint.py type-names FILE...
        The project's type names are lower case, a compound one glued
        (`entryfile`, `predictingdisk`); the error kinds keep the names
        they are known by, GoogleTest's fixtures are named as their
        suites, and a template's own one-letter names stay capitals.
    lint.py units DATABASE [OTHER] -- FILE...
        Prints the .cc files among FILE that the compile database DATABASE
        compiles and OTHER (when given and not empty) does not.
    lint.py compiler DATABASE
        Prints the compiler of the database's first command.

bytes and type-names print each finding and a count, and exit 1 when
there is any; every command exits 2 on a usage error.
"""

import json
import os
import re
import sys


def plural(n):
    return f"{n} finding{'s' if n != 1 else ''}"


def check_bytes(args):
    crlf, paths = set(), []
    it = iter(args)
    for arg in it:
        if arg == "--crlf":
            crlf.add(next(it, ""))
        else:
            paths.append(arg)
    found = 0

    def report(path, line, what):
        nonlocal found
        found += 1
        print(f"  {path}:{line}: {what}")

    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except (FileNotFoundError, IsADirectoryError):
            continue  # deleted, not yet committed; a submodule
        if b"\0" in data:
            continue  # a binary file: an archive, an image
        lines = data.split(b"\n")
        if lines[-1] == b"":
            lines.pop()  # the line end of the last line
        elif data:
            report(path, len(lines), "no newline at the end of the file")
        for n, line in enumerate(lines, 1):
            if path in crlf and line.endswith(b"\r"):
                line = line[:-1]
            elif path in crlf:
                report(path, n, "a line end without its CR")
            if b"\r" in line:
                report(path, n, "a CR")
            if line.endswith((b" ", b"\t")):
                report(path, n, "a blank at the end of the line")
    print(f"lint: bytes: {plural(found)}")
    return 1 if found else 0


KIND = re.compile(r"^\s*(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\b\s*)?"
                  r"(?:[:{]|;\s*(?://.*)?$)(.*)")
ALIAS = re.compile(r"^\s*using\s+(\w+)\s*=")
EXEMPT_BASE = re.compile(r"public\s+(?:std::exception|\w*Exception|(?:::)?testing::Test)\b")


def check_type_names(paths):
    found = 0
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            continue
        for n, line in enumerate(lines, 1):
            m = KIND.match(line) or ALIAS.match(line)
            if not m or re.fullmatch(r"[a-z0-9]+|[A-Z]", m.group(1)):
                continue
            rest = m.group(2) if m.re is KIND else ""
            if EXEMPT_BASE.search(rest):
                continue
            found += 1
            print(f"  {path}:{n}: type name {m.group(1)}: a compound name is glued, in lower case")
    print(f"lint: type names: {plural(found)}")
    return 1 if found else 0


def known_units(path):
    if not path:
        return set()
    with open(path, encoding="utf-8") as f:
        return {os.path.realpath(e["file"]) for e in json.load(f)}


def print_units(args):
    if "--" not in args or args.index("--") not in (1, 2):
        return usage()
    split = args.index("--")
    db = known_units(args[0])
    other = known_units(args[1] if split == 2 else "")
    for f in args[split + 1:]:
        real = os.path.realpath(f)
        if f.endswith(".cc") and real in db and real not in other:
            print(f)
    return 0


def print_compiler(args):
    if len(args) != 1:
        return usage()
    with open(args[0], encoding="utf-8") as f:
        entry = json.load(f)[0]
    print((entry.get("command") or " ".join(entry["arguments"])).split()[0])
    return 0


def usage():
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


COMMANDS = {
    "bytes": check_bytes,
    "type-names": check_type_names,
    "units": print_units,
    "compiler": print_compiler,
}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS:
        return usage()
    return COMMANDS[argv[1]](argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
