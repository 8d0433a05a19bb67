#!/usr/bin/env python3
"""Checks the declared layering at link level: no object file of a module
refers to a function or variable that only a module on its own line or a
later line of LAYERS defines.

Usage: check_link_layers.py PROJECT_DIR BUILD_DIR

The include check (check_layers.py) reads #include lines; a declaration
written by hand (`std::span<const Row> rows();`) calls up without any include
and only the linker sees it. This reads the compiled objects of core/ and of
python/src/ with `nm`: for each undefined symbol of an object of module M,
the modules whose objects define it strongly (not weak or inline copies);
when every such module sits on M's line or a later one, and none is M itself,
the reference goes up. Prints one line per object and symbol (demangled),
and exits 1 when there is any, 0 otherwise. Objects that do not exist yet
(an unbuilt tree) are a usage error, exit 2.

In a unity build an object compiles a batch of files (CMake's Unity/*.cxx,
which includes them); a batch holds files of one module (cmake/unity.cmake),
and one that does not is reported, since its symbols could not be told apart.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# nm symbol types that define a symbol once: code, data, read-only data, bss.
STRONG = set("TDBRGS")

# (tree below the project, target folder below the build directory, folder of
# the tree's objects within it)
TREES = [
    ("core", os.path.join("core", "CMakeFiles", "vantorel_core.dir"), ""),
    (os.path.join("python", "src"), os.path.join("python", "CMakeFiles", "vantorel_ext.dir"), "src"),
]


def objects_of(target_dir, sub, tree_root):
    """[(object path, [source paths relative to the tree])]: one source for a
    file compiled alone, the batch's files for a unity object."""
    found = []
    obj_root = os.path.join(target_dir, sub)
    for dirpath, dirnames, filenames in os.walk(obj_root):
        dirnames[:] = sorted(d for d in dirnames if not (dirpath == target_dir and d == "Unity"))
        for f in sorted(filenames):
            if f.endswith(".cpp.o"):
                path = os.path.join(dirpath, f)
                found.append((path, [check_layers.rel(path, obj_root)[: -len(".o")]]))
    unity = os.path.join(target_dir, "Unity")
    if os.path.isdir(unity):
        for f in sorted(os.listdir(unity)):
            if f.endswith(".cxx.o"):
                with open(os.path.join(unity, f[: -len(".o")]), encoding="utf-8") as batch:
                    files = re.findall(r'#include "([^"]+\.cpp)"', batch.read())
                found.append((os.path.join(unity, f), [check_layers.rel(s, tree_root) for s in files]))
    return found


def symbols(paths):
    """{object path: (defined strong set, undefined set)} from one nm run per batch."""
    table = {p: (set(), set()) for p in paths}
    for start in range(0, len(paths), 400):
        batch = paths[start:start + 400]
        out = subprocess.run(["nm", "-A", "-P", *batch], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            head, _, rest = line.partition(": ")
            fields = rest.split()
            if head not in table or len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                table[head][1].add(name)
            elif kind in STRONG:
                table[head][0].add(name)
    return table


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def check_tree(project, tree_dir, build, obj_dir, sub):
    root = os.path.join(project, tree_dir)
    label = tree_dir.replace(os.sep, "/")
    layers, errors = check_layers.read_layers(os.path.join(root, "LAYERS"), f"{label}/LAYERS")
    level = {name: i for i, (_, names) in enumerate(layers) for name in names}
    objects = objects_of(os.path.join(build, obj_dir), sub, root)
    if not objects:
        return None
    module = {}
    for path, sources in objects:
        owners = {check_layers.module_of(os.path.dirname(s), level) for s in sources}
        if len(owners) > 1:
            errors.append(f"{label}: the unity batch {os.path.basename(path)} mixes the modules "
                          f"{', '.join(sorted(repr(o) for o in owners if o))}; a batch must hold one module")
            continue
        owner = owners.pop() if owners else None
        if owner is not None:
            module[path] = (owner, sources[0] if len(sources) == 1 else f"{sources[0]} (and its unity batch)")
    table = symbols(list(module))
    definers = {}
    for path, (defined, _) in table.items():
        for name in defined:
            definers.setdefault(name, set()).add(module[path][0])
    found = []
    for path, (_, undefined) in table.items():
        owner, source = module[path]
        for name in undefined:
            mods = definers.get(name)
            if not mods or owner in mods or any(level[m] < level[owner] for m in mods):
                continue
            found.append((source, name, owner, sorted(mods)))
    if not found:
        return errors
    pretty = demangle(sorted({name for _, name, _, _ in found}))
    for source, name, owner, mods in sorted(found):
        errors.append(f"{label}/{source}: refers to {pretty[name]}, defined only in module "
                      f"{', '.join(repr(m) for m in mods)}, which is not below '{owner}' in "
                      f"{label}/LAYERS; hand it down from the top or move it down")
    return errors


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2])
        return 2
    project, build = sys.argv[1:]
    errors = []
    for tree_dir, obj_dir, sub in TREES:
        result = check_tree(project, tree_dir, build, obj_dir, sub)
        if result is None:
            print(f"link layer check: no objects below {os.path.join(build, obj_dir)}; build first")
            return 2
        errors += result
    for e in errors:
        print(e)
    if errors:
        print(f"link layer check: {len(errors)} violation(s)")
        return 1
    print("link layer check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
