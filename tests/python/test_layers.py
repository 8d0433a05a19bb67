"""The layer checker (scripts/check_layers.py) on small fixture trees; ctest
runs it on the real core/ and python/src/."""
import importlib.util
import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("check_layers", ROOT / "scripts" / "check_layers.py")
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


def write(base, files):
    for name, text in files.items():
        path = base / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def tree(tmp_path, layers, files):
    core = tmp_path / "core"
    core.mkdir()
    (core / "LAYERS").write_text(layers)
    write(core, files)
    return core


# A project whose core/ and python/src/ pass; each case below adds one fault.
CORE_LAYERS = "base flint\nmid\npoly\npoly/interp\n"
CORE_FILES = {
    "base/b.hpp": "#pragma once\n",
    "flint/f.hpp": "#pragma once\n#include <flint/fmpz.h>\n",
    "mid/m.hpp": '#pragma once\n#include "core/base/b.hpp"\n#include <core/flint/f.hpp>\n',
    "poly/p.hpp": '#pragma once\n#include "core/mid/m.hpp"\n',
    "poly/interp/i.cpp": '#include "core/poly/p.hpp"\n#include "i.hpp"\n',
    "poly/interp/i.hpp": "#pragma once\n",
}
PY_LAYERS = "frame\nclasses\npoly\n.\n"
PY_FILES = {
    "frame/ref.hpp": "#pragma once\n#include <Python.h>\n",
    "classes/expr.hpp": '#pragma once\n#include "frame/ref.hpp"\n#include "core/poly/p.hpp"\n',
    "poly/py_poly.hpp": '#pragma once\n#include "../classes/expr.hpp"\n',
    "poly/py_poly.cpp": '#include "py_poly.hpp"\n#include <core/base/b.hpp>\n',
    "module.cpp": '#include "poly/py_poly.hpp"\n',
}


def project(tmp_path, core_layers=CORE_LAYERS, core_files=None, py_layers=PY_LAYERS, py_files=None):
    (tmp_path / "core").mkdir()
    (tmp_path / "core" / "LAYERS").write_text(core_layers)
    write(tmp_path / "core", {**CORE_FILES, **(core_files or {})})
    src = tmp_path / "python" / "src"
    src.mkdir(parents=True)
    (src / "LAYERS").write_text(py_layers)
    write(src, {**PY_FILES, **(py_files or {})})
    return tmp_path


def test_a_layered_project_passes(tmp_path):
    assert check_layers.check_project(str(project(tmp_path))) == []


# (what, the changes, the start of the one error expected, a phrase of it)
ONE_FAULT = [
    ("core include of a later line",
     dict(core_files={"base/b.cpp": '// one\n#include "core/mid/m.hpp"\n'}),
     "core/base/b.cpp:2: includes core/mid/m.hpp: module 'base'", "'mid' is on line 2"),
    ("core include through ..",
     dict(core_files={"mid/m.cpp": '#include "../poly/p.hpp"\n'}),
     "core/mid/m.cpp:1: includes ../poly/p.hpp: module 'mid'", "'poly' is on line 3"),
    ("core include in angle brackets",
     dict(core_files={"mid/n.cpp": "#include <core/poly/p.hpp>\n"}),
     "core/mid/n.cpp:1: includes core/poly/p.hpp: module 'mid'", "may include only modules on earlier lines"),
    ("core path normalised before it is judged",
     dict(core_files={"base/c.cpp": '#include "core/base/../mid/m.hpp"\n'}),
     "core/base/c.cpp:1: includes core/base/../mid/m.hpp: module 'base'", "'mid' is on line 2"),
    ("FLINT outside core/flint",
     dict(core_files={"mid/m.cpp": "#include <flint/fmpz_mat.h>\n"}),
     "core/mid/m.cpp:1: includes <flint/fmpz_mat.h>", "only through the headers of core/flint"),
    ("FLINT in quotes outside core/flint",
     dict(core_files={"mid/q.cpp": '#include "flint/fmpz.h"\n'}),
     'core/mid/q.cpp:1: includes "flint/fmpz.h"', "only through the headers of core/flint"),
    ("core include from a fragment",
     dict(core_files={"base/rows.inc": '#include "core/poly/p.hpp"\n'}),
     "core/base/rows.inc:1: includes core/poly/p.hpp: module 'base'", "'poly' is on line 3"),
    ("core include of a binding header",
     dict(core_files={"poly/q.cpp": '#include "classes/expr.hpp"\n'}),
     "core/poly/q.cpp:1: includes classes/expr.hpp, a header of python/src", "install a hook"),
    ("Python below core",
     dict(core_files={"base/b.cpp": "#include <Python.h>\n"}),
     "core/base/b.cpp:1: includes Python.h", "nothing below core/ touches Python"),
    ("unlisted core folder",
     dict(core_files={"solver/s.cpp": "int s;\n"}),
     "core/solver: module folder not listed in core/LAYERS", "add a line for 'solver'"),
    ("nested module below its parent",
     dict(core_layers="base flint\nmid poly/interp\npoly\n", core_files={"poly/interp/i.cpp": '#include "i.hpp"\n'}),
     "core/LAYERS:2: module 'poly/interp' sits below its parent folder's module 'poly'", "(line 3)"),
    ("binding include of a later line",
     dict(py_files={"classes/expr.cpp": '#include "poly/py_poly.hpp"\n'}),
     "python/src/classes/expr.cpp:1: includes poly/py_poly.hpp: module 'classes'", "'poly' is on line 3"),
    ("binding include through ..",
     dict(py_files={"frame/ref.cpp": '#include "../classes/expr.hpp"\n'}),
     "python/src/frame/ref.cpp:1: includes ../classes/expr.hpp: module 'frame'", "'classes' is on line 2"),
    ("binding include of the module assembly",
     dict(py_files={"frame/table.cpp": '#include "module.hpp"\n', "module.hpp": "#pragma once\n"}),
     "python/src/frame/table.cpp:1: includes module.hpp: module 'frame'", "'.' is on line 4"),
    ("binding header with a core header's path",
     dict(py_files={"poly/p.hpp": "#pragma once\n"}),
     "python/src/poly/p.hpp: has the path of the core header core/poly/p.hpp", "rename it"),
    ("FLINT from the binding layer",
     dict(py_files={"poly/py_poly.cpp": "#include <flint/fmpz.h>\n"}),
     "python/src/poly/py_poly.cpp:1: includes <flint/fmpz.h>", "only through the headers of core/flint"),
    ("unlisted binding folder",
     dict(py_files={"logic/l.cpp": "int l;\n"}),
     "python/src/logic: module folder not listed in python/src/LAYERS", "add a line for 'logic'"),
]


@pytest.mark.parametrize("changes,start,phrase", [c[1:] for c in ONE_FAULT], ids=[c[0] for c in ONE_FAULT])
def test_each_fault_is_named_once_with_file_line_and_rule(tmp_path, capsys, monkeypatch, changes, start, phrase):
    root = project(tmp_path, **changes)
    errors = check_layers.check_project(str(root))
    assert len(errors) == 1, errors
    assert errors[0].startswith(start), errors[0]
    assert phrase in errors[0]
    monkeypatch.setattr("sys.argv", ["check_layers.py", str(root)])
    assert check_layers.main() == 1
    assert "layer check: 1 violation(s)" in capsys.readouterr().out


def test_a_core_tree_alone_and_the_listing_errors(tmp_path):
    core = tree(tmp_path, "base\nmid other\nbase\nghost\n", {
        "base/b.hpp": "#pragma once\n",
        "mid/m.cpp": '#include "core/other/o.hpp"\n',  # same line: not below either
        "other/o.hpp": "#pragma once\n",
    })
    errors = check_layers.check(str(core))
    assert errors == [
        "core/LAYERS:3: module 'base' is listed twice (first on line 1)",
        "core/LAYERS:4: module 'ghost' has no folder core/ghost",
        "core/mid/m.cpp:1: includes core/other/o.hpp: module 'mid' (core/LAYERS line 2) may include "
        "only modules on earlier lines, and 'other' is on line 2; move the code down or call up "
        "through a hook (core/common/hook.hpp)",
    ]


_link_spec = importlib.util.spec_from_file_location("check_link_layers", ROOT / "scripts" / "check_link_layers.py")
check_link_layers = importlib.util.module_from_spec(_link_spec)
_link_spec.loader.exec_module(check_link_layers)


def compiled_project(tmp_path, core_sources, py_sources):
    """A project whose sources are compiled into the object folders of a build."""
    import subprocess

    for tree_dir, obj_dir, layers, sources in (
        ("core", os.path.join(*check_link_layers.TREES[0][1:]), "low\nhigh\n", core_sources),
        ("python/src", os.path.join(*check_link_layers.TREES[1][1:]), "frame\n.\n", py_sources),
    ):
        (tmp_path / tree_dir).mkdir(parents=True)
        (tmp_path / tree_dir / "LAYERS").write_text(layers)
        write(tmp_path / tree_dir, sources)
        for name in sources:
            obj = tmp_path / "build" / obj_dir / (name + ".o")
            obj.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["g++", "-c", "-o", str(obj), str(tmp_path / tree_dir / name)], check=True)
    return tmp_path


def test_link_check_finds_a_call_up_that_no_include_shows(tmp_path):
    core = {"low/a.cpp": "int up();\nint down() { return 1; }\nint a() { return up() + down(); }\n",
            "high/b.cpp": "int down();\nint up() { return down(); }\n"}
    py = {"frame/f.cpp": "int rows();\nint f() { return rows(); }\n", "table.cpp": "int rows() { return 3; }\n"}
    root = compiled_project(tmp_path, core, py)
    errors = []
    for tree_dir, obj_dir, sub in check_link_layers.TREES:
        errors += check_link_layers.check_tree(str(root), tree_dir, str(root / "build"), obj_dir, sub)
    assert len(errors) == 2, errors
    assert errors[0].startswith("core/low/a.cpp: refers to up(), defined only in module 'high'"), errors[0]
    assert errors[1].startswith("python/src/frame/f.cpp: refers to rows(), defined only in module '.'"), errors[1]


def test_link_check_reads_unity_batches(tmp_path):
    """A unity object counts for the module of the files it includes; a batch
    of two modules cannot be read and is refused."""
    import subprocess

    core = {"low/a.cpp": "int up();\nint a() { return up(); }\n", "low/a2.cpp": "int a2() { return 2; }\n",
            "high/b.cpp": "int up() { return 1; }\n"}
    py = {"frame/f.cpp": "int f() { return 0; }\n"}
    root = compiled_project(tmp_path, core, py)
    core_target = root / "build" / check_link_layers.TREES[0][1]
    unity = core_target / "Unity"
    unity.mkdir()
    for name, members in (("unity_low_0_cxx.cxx", ["low/a.cpp", "low/a2.cpp"]),
                          ("unity_mixed_0_cxx.cxx", ["low/a2.cpp", "high/b.cpp"])):
        (unity / name).write_text("".join(f'#include "{root / "core" / m}"\n' for m in members))
        if name.startswith("unity_low"):
            subprocess.run(["g++", "-c", "-o", str(unity / (name + ".o")), str(unity / name)], check=True)
        else:
            (unity / (name + ".o")).write_bytes((core_target / "high" / "b.cpp.o").read_bytes())
    for m in ("low/a.cpp", "low/a2.cpp"):
        (core_target / (m + ".o")).unlink()
    errors = check_link_layers.check_tree(str(root), "core", str(root / "build"), *check_link_layers.TREES[0][1:])
    assert len(errors) == 2, errors
    assert errors[0].startswith("core: the unity batch unity_mixed_0_cxx.cxx.o mixes the modules 'high', 'low'"), errors
    assert errors[1].startswith("core/low/a.cpp (and its unity batch): refers to up(), defined only in module 'high'"), errors
