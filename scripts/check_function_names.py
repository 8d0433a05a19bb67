#!/usr/bin/env python3
"""Checks that function names are written in one place only.

Usage: check_function_names.py [ROOT]   (default: the checkout holding this script)

core/common/functions.def holds one row per known function, the only place
its name is written; code names a function by its id (FnId::sin) or by the
constant made from its row (fn::sin). This check reads the names from that
file and reports every string literal elsewhere in core/ and python/src/
whose text is exactly one of them ("sin"), with the file, the line and the
name. Comments are not read.

Exempt are the primitive registry (core/primitive/, whose rows add the facts
of each function by id), the display tables (core/kernel/latex.cpp,
core/kernel/unicode.cpp and core/kernel/layout.cpp, whose symbol tables hold
Greek letters such as "gamma") and the Python method table (python/src/module_table.cpp: the names
users call). Other literals the system must keep as they stand are listed in
scripts/function_names.allow as "path: name  # why"; an entry whose file
exists but holds no such literal is reported too, so the list stays short.

Prints one line per finding and exits 1 when there is any, 0 otherwise.
"""
import os
import re
import sys

ROW = re.compile(r'^\s*VANTOREL_FUNCTION\(\s*\w+\s*,\s*"([^"]+)"', re.M)
# Comments, raw strings, string and character literals, in the order met.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\((?:.|\n)*?\)\1"|"(?:[^"\\\n]|\\.)*"|'
                   r"'(?:[^'\\\n]|\\.)*'", re.S)
SUFFIXES = (".cpp", ".hpp", ".h", ".def", ".inc")
SCANNED = ("core", os.path.join("python", "src"))
TABLE = "core/common/functions.def"
EXEMPT_DIRS = ("core/primitive/",)
EXEMPT_FILES = {TABLE, "core/kernel/latex.cpp", "core/kernel/unicode.cpp",
                "core/kernel/layout.cpp", "python/src/module_table.cpp"}
ALLOW = "scripts/function_names.allow"


def known_names(root):
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        return set(ROW.findall(f.read()))


def read_allow(root):
    """{(path, name): line number} of the allow-list, and its own errors."""
    path = os.path.join(root, ALLOW)
    allowed, errors = {}, []
    if not os.path.exists(path):
        return allowed, errors
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            entry = line.split("#", 1)[0].strip()
            if not entry:
                continue
            file, sep, name = entry.partition(":")
            if not sep or not name.strip():
                errors.append(f"{ALLOW}:{number}: expected 'path: name  # why'")
                continue
            allowed[(file.strip(), name.strip())] = number
    return allowed, errors


def literals(text):
    """(line, text) of every ordinary string literal outside comments."""
    for m in TOKEN.finditer(text):
        tok = m.group(0)
        if not tok.startswith('"'):
            continue
        start = m.start()
        if start and (text[start - 1].isalnum() or text[start - 1] == "_"):
            continue  # a prefixed literal (u8"", L"") or a raw string's tail
        yield text.count("\n", 0, start) + 1, tok[1:-1]


def check(root):
    root = os.path.abspath(root)
    names = known_names(root)
    allowed, errors = read_allow(root)
    used = set()
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for file in sorted(files):
                if not file.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, file)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if rel in EXEMPT_FILES or rel.startswith(EXEMPT_DIRS):
                    continue
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for line, value in literals(text):
                    if value not in names:
                        continue
                    if (rel, value) in allowed:
                        used.add((rel, value))
                        continue
                    errors.append(f'{rel}:{line}: the function name "{value}" is written here; '
                                  f"name it by its row of {TABLE} (fn::{value} or FnId::{value})")
    for (rel, value), number in sorted(allowed.items(), key=lambda kv: kv[1]):
        # An entry for a file that is not there (yet) waits for it.
        if (rel, value) not in used and os.path.exists(os.path.join(root, rel)):
            errors.append(f"{ALLOW}:{number}: '{rel}: {value}' matches no literal; remove the entry")
    return errors


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    errors = check(root)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
