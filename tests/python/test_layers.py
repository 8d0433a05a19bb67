"""The layer checker of core/ (scripts/check_layers.py) on small fixture trees;
ctest runs it on the real core/."""
import importlib.util
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("check_layers", ROOT / "scripts" / "check_layers.py")
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


def tree(tmp_path, layers, files):
    core = tmp_path / "core"
    core.mkdir()
    (core / "LAYERS").write_text(layers)
    for name, text in files.items():
        path = core / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return core


def test_includes_down_the_layers_pass(tmp_path):
    core = tree(tmp_path, "# lowest first\nbase\nmid risch_free\nintegrate/risch\n", {
        "base/b.hpp": "#pragma once\n",
        "mid/m.cpp": '#include "core/base/b.hpp"\n#include "m.hpp"\n#include <vector>\n',
        "mid/m.hpp": "#pragma once\n",
        "risch_free/r.cpp": '#include "core/base/b.hpp"\n',
        "integrate/risch/tower.cpp": '#include "core/mid/m.hpp"\n#include "core/integrate/risch/t.hpp"\n',
        "integrate/risch/t.hpp": "#pragma once\n",
    })
    assert check_layers.check(str(core)) == []


def test_a_wrong_include_names_file_line_and_rule(tmp_path):
    core = tree(tmp_path, "base\nmid other\ntop\n", {
        "base/b.cpp": '// first line\n#include "core/top/t.hpp"\n',
        "mid/m.cpp": '#include "core/other/o.hpp"\n',  # same layer: not below either
        "other/o.hpp": "#pragma once\n",
        "top/t.hpp": "#pragma once\n",
    })
    errors = check_layers.check(str(core))
    assert len(errors) == 2
    assert errors[0].startswith("core/base/b.cpp:2: includes core/top/t.hpp: module 'base'")
    assert "may include only modules on earlier lines" in errors[0]
    assert "'top' is on line 3" in errors[0]
    assert errors[1].startswith("core/mid/m.cpp:1: includes core/other/o.hpp")


def test_unlisted_folders_python_and_the_exit_status(tmp_path, capsys, monkeypatch):
    core = tree(tmp_path, "base\n", {
        "base/b.cpp": "#include <Python.h>\n",
        "integrate/risch/r.cpp": "int x;\n",
    })
    errors = check_layers.check(str(core))
    assert any("core/integrate/risch: module folder not listed in core/LAYERS" in e and
               "add a line for 'integrate/risch'" in e for e in errors)
    assert any(e.startswith("core/base/b.cpp:1: includes Python.h") for e in errors)
    monkeypatch.setattr("sys.argv", ["check_layers.py", str(core)])
    assert check_layers.main() == 1
    assert "violation(s)" in capsys.readouterr().out
