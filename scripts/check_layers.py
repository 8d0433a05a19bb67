#!/usr/bin/env python3
"""Checks the declared layering of core/ and python/src/ against their LAYERS files.

Usage: check_layers.py [DIR ...]

Each DIR is a project root (holding core/ and python/src/, both checked) or
one tree with a LAYERS file (a folder named core is checked as the engine,
any other as the binding layer above it). Without DIR the project beside this
script's folder is checked.

Every folder of a tree that holds C++ sources is a module and must be listed
in the tree's LAYERS (the root folder as "."). A file may include headers of
its own module and of modules on earlier (lower) lines, never of its own line
or a later one; quoted and angle-bracket includes are both read, and `..` in
a path is resolved first. A nested module sits on its parent's line or a
later one, so the folders read like the layers. Below core/ nothing includes
Python and only core/flint includes FLINT's headers (with angle brackets or
quotes: a quoted "flint/..." that is no file of the tree is FLINT's own);
python/src reaches FLINT through core/flint too, no file below core/ includes
a header of python/src, and no header of python/src has the path of a core
header (an include would then name two files). Prints one line per
violation (file, line, rule) and exits 1 when there is any, 0 otherwise.
"""
import os
import re
import sys

# Fragments (.inc, .tpp) are included like headers and include headers of
# their own, so they are read like any other source.
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".inc", ".tpp")
HEADER_SUFFIXES = (".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
ROOT_MODULE = "."
FLINT_MODULE = "flint"


def read_layers(path, label):
    """[(line number, [module, ...])] and the errors of the file itself."""
    layers, errors, seen = [], [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            names = [n.strip("/") or ROOT_MODULE for n in line.split("#", 1)[0].split()]
            if not names:
                continue
            for name in names:
                if name in seen:
                    errors.append(f"{label}:{number}: module '{name}' is listed twice "
                                  f"(first on line {seen[name]})")
                seen[name] = number
            layers.append((number, names))
    return layers, errors


def module_of(rel_dir, level):
    """The listed module owning a folder: the longest listed prefix, or None."""
    parts = rel_dir.split("/") if rel_dir else []
    for cut in range(len(parts), 0, -1):
        candidate = "/".join(parts[:cut])
        if candidate in level:
            return candidate
    return ROOT_MODULE if ROOT_MODULE in level else None


def parent_module(name, level):
    """The nearest listed folder that holds the module `name`, or None."""
    if name == ROOT_MODULE:
        return None
    parts = name.split("/")
    for cut in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:cut])
        if candidate in level:
            return candidate
    return None


def rel(path, base):
    return os.path.relpath(path, base).replace(os.sep, "/")


class Tree:
    """One layered tree: its folder, the label its messages use, its layers."""

    def __init__(self, root, label, is_core, core=None):
        self.root = os.path.abspath(root)
        self.label = label
        self.is_core = is_core
        self.core = os.path.abspath(core) if core else None  # the engine below a binding tree

    def where(self, path):
        r = rel(path, self.root)
        return self.label if r == "." else f"{self.label}/{r}"


def resolve(tree, path, bracket, target):
    """(tree-relative path of the included file, error) for one include;
    (None, None) when the file is not part of the tree (a system or core
    header seen from python/src)."""
    if target.startswith("core/"):
        core = tree.root if tree.is_core else tree.core
        inside = os.path.normpath(target[len("core/"):]).replace(os.sep, "/")
        if inside.startswith("../") or inside == "..":
            return None, f"includes {target}, which leaves core/"
        if not tree.is_core:
            return None, None
        return inside, None
    if bracket == "<":
        return None, None
    for base in (os.path.dirname(path), tree.root):
        local = os.path.normpath(os.path.join(base, target))
        if os.path.exists(local):
            break
    else:
        return None, None  # not a file of the tree
    if tree.core and (local + os.sep).startswith(tree.core + os.sep):
        return None, None  # a core header reached by a relative path
    if not (local + os.sep).startswith(tree.root + os.sep):
        return None, f"includes {target}, outside {tree.label}/"
    return rel(local, tree.root), None


def check_tree(tree):
    layers_path = os.path.join(tree.root, "LAYERS")
    layers_label = f"{tree.label}/LAYERS"
    if not os.path.exists(layers_path):
        return [f"{layers_label}: missing; it lists the modules of {tree.label}/, lowest first"]
    layers, errors = read_layers(layers_path, layers_label)
    level = {}
    for index, (_, names) in enumerate(layers):
        for name in names:
            level[name] = index
    line_of = lambda name: layers[level[name]][0]
    for number, names in layers:
        for name in names:
            if not os.path.isdir(os.path.join(tree.root, name)):
                errors.append(f"{layers_label}:{number}: module '{name}' has no folder "
                              f"{tree.label}/{name}")
            parent = parent_module(name, level)
            if parent is not None and level[name] < level[parent]:
                errors.append(
                    f"{layers_label}:{number}: module '{name}' sits below its parent folder's "
                    f"module '{parent}' (line {line_of(parent)}); a nested module goes on its "
                    f"parent's line or a later one: move the folder out of {tree.label}/{parent}/ "
                    f"or the module up")

    files = []
    for dirpath, dirnames, filenames in os.walk(tree.root):
        dirnames.sort()
        rel_dir = rel(dirpath, tree.root)
        name = ROOT_MODULE if rel_dir == "." else rel_dir
        sources = sorted(f for f in filenames if f.endswith(SOURCE_SUFFIXES))
        if sources and name not in level:
            errors.append(f"{tree.where(dirpath)}: module folder not listed in {layers_label}; "
                          f"add a line for '{name}' above the modules that include it and below "
                          f"the ones it includes (see the comment at the top of {layers_label})")
            continue
        for f in sources:
            files.append((os.path.join(dirpath, f), name))
            if not tree.is_core and tree.core and f.endswith(HEADER_SUFFIXES):
                header = rel(os.path.join(dirpath, f), tree.root)
                if os.path.exists(os.path.join(tree.core, header)):
                    errors.append(f"{tree.where(os.path.join(dirpath, f))}: has the path of the "
                                  f"core header core/{header}; rename it so an include names "
                                  f"one file")

    for path, module in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                bracket, target = m.groups()
                where = f"{tree.where(path)}:{number}"
                if tree.is_core and os.path.basename(target) == "Python.h":
                    errors.append(f"{where}: includes {target}: nothing below core/ touches Python")
                    continue
                resolved, error = resolve(tree, path, bracket, target)
                flint_header = target.startswith("flint/") and (bracket == "<" or (
                    resolved is None and error is None))
                if flint_header and not (tree.is_core and module == FLINT_MODULE):
                    shown = f"<{target}>" if bracket == "<" else f'"{target}"'
                    errors.append(f"{where}: includes {shown}: FLINT is reached only through "
                                  f"the headers of core/flint; add what is needed there")
                    continue
                if (tree.is_core and bracket == '"' and resolved is None and error is None
                        and os.path.exists(os.path.join(tree.root, "..", "python", "src", target))):
                    errors.append(f"{where}: includes {target}, a header of python/src: nothing "
                                  f"below core/ reaches the binding layer; install a hook instead")
                    continue
                if error:
                    errors.append(f"{where}: {error}")
                    continue
                if resolved is None:
                    continue
                folder = os.path.dirname(resolved)
                owner = module_of(folder, level)
                if owner is None:
                    errors.append(f"{where}: includes {target}, whose folder is not a module "
                                  f"listed in {layers_label}")
                    continue
                if owner == module:
                    continue
                if level[owner] >= level[module]:
                    remedy = ("call up through a hook (core/common/hook.hpp)" if tree.is_core else
                              "move the declaration to the lower folder")
                    errors.append(
                        f"{where}: includes {target}: module '{module}' ({layers_label} line "
                        f"{line_of(module)}) may include only modules on earlier lines, and "
                        f"'{owner}' is on line {line_of(owner)}; move the code down or {remedy}")
    return errors


def check(root, core=None):
    """The violations of one tree: `root` is core/ itself, or a binding tree
    (python/src) with `core` the engine beside it."""
    root = os.path.abspath(root)
    if os.path.basename(root) == "core" and core is None:
        return check_tree(Tree(root, "core", True))
    if core is None:
        guess = os.path.join(root, "..", "..", "core")
        core = guess if os.path.isdir(guess) else None
    label = "/".join(os.path.normpath(root).split(os.sep)[-2:])
    return check_tree(Tree(root, label, False, core))


def check_project(project):
    """The violations of core/ and python/src/ of a project root."""
    core = os.path.join(project, "core")
    errors = check(core)
    binding = os.path.join(project, "python", "src")
    if os.path.isdir(binding):
        errors += check(binding, core)
    return errors


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    targets = sys.argv[1:] or [os.path.join(here, "..")]
    errors = []
    for target in targets:
        if os.path.exists(os.path.join(target, "LAYERS")):
            errors += check(target)
        else:
            errors += check_project(target)
    for e in errors:
        print(e)
    if errors:
        print(f"layer check: {len(errors)} violation(s)")
        return 1
    print("layer check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
