#!/usr/bin/env python3
"""Checks the module layering of core/ against core/LAYERS.

Usage: check_layers.py [CORE_DIR]   (default: the core/ beside this script's folder)

Every folder below core/ that holds C++ sources is a module and must be listed
in core/LAYERS. A file may include headers of its own module and of modules on
earlier (lower) lines of the list, never of its own line or a later one, and
nothing below core/ includes Python. Prints one line per violation (file, line,
rule) and exits 1 when there is any, 0 otherwise.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read_layers(path):
    """[(line number, [module, ...])] and the errors of the file itself."""
    layers, errors, seen = [], [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            names = line.split("#", 1)[0].split()
            if not names:
                continue
            for name in names:
                name = name.strip("/")
                if name in seen:
                    errors.append(f"{path}:{number}: module '{name}' is listed twice "
                                  f"(first on line {seen[name]})")
                seen[name] = number
            layers.append((number, [n.strip("/") for n in names]))
    return layers, errors


def module_of(rel_dir, level):
    """The listed module owning a folder: the longest listed prefix, or None."""
    parts = rel_dir.split("/") if rel_dir else []
    for cut in range(len(parts), 0, -1):
        candidate = "/".join(parts[:cut])
        if candidate in level:
            return candidate
    return None


def check(core):
    core = os.path.abspath(core)
    layers_path = os.path.join(core, "LAYERS")
    label = lambda p: os.path.join("core", os.path.relpath(p, core))
    if not os.path.exists(layers_path):
        return [f"{label(layers_path)}: missing; it lists the modules of core/, lowest first"]
    layers, errors = read_layers(layers_path)
    level = {}
    for index, (_, names) in enumerate(layers):
        for name in names:
            level[name] = index
    for number, names in layers:
        for name in names:
            if not os.path.isdir(os.path.join(core, name)):
                errors.append(f"core/LAYERS:{number}: module '{name}' has no folder core/{name}")

    files = []
    for dirpath, dirnames, filenames in os.walk(core):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, core).replace(os.sep, "/")
        rel_dir = "" if rel_dir == "." else rel_dir
        sources = sorted(f for f in filenames if f.endswith(SOURCE_SUFFIXES))
        if sources and rel_dir not in level:
            where = f"core/{rel_dir}" if rel_dir else "core/"
            errors.append(f"{where}: module folder not listed in core/LAYERS; add a line for "
                          f"'{rel_dir or '.'}' above the modules that include it and below the "
                          f"ones it includes (see the comment at the top of core/LAYERS)")
            continue
        files += [(os.path.join(dirpath, f), rel_dir) for f in sources]

    for path, module in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, target = m.groups()
                where = f"{label(path)}:{number}"
                if os.path.basename(target) == "Python.h":
                    errors.append(f"{where}: includes {target}: nothing below core/ touches Python")
                    continue
                if bracket == "<":
                    continue
                if target.startswith("core/"):
                    resolved = target[len("core/"):]
                else:
                    local = os.path.normpath(os.path.join(os.path.dirname(path), target))
                    if not os.path.exists(local) or not local.startswith(core + os.sep):
                        continue  # not a file of core/
                    resolved = os.path.relpath(local, core).replace(os.sep, "/")
                if resolved.startswith("../"):
                    errors.append(f"{where}: includes {target}, outside core/")
                    continue
                owner = module_of(os.path.dirname(resolved), level)
                if owner is None:
                    errors.append(f"{where}: includes {target}, whose folder is not a module "
                                  f"listed in core/LAYERS")
                    continue
                if owner == module:
                    continue
                if level[owner] >= level[module]:
                    errors.append(
                        f"{where}: includes {target}: module '{module}' (core/LAYERS line "
                        f"{layers[level[module]][0]}) may include only modules on earlier lines, "
                        f"and '{owner}' is on line {layers[level[owner]][0]}; move the code down or "
                        f"call up through a hook (core/common/hook.hpp)")
    return errors


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    core = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "core")
    errors = check(core)
    for e in errors:
        print(e)
    if errors:
        print(f"layer check: {len(errors)} violation(s)")
        return 1
    print("layer check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
