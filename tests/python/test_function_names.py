"""The function-name check (scripts/check_function_names.py) on small fixture
trees; ctest runs it on the real tree."""
import importlib.util
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("check_function_names",
                                               ROOT / "scripts" / "check_function_names.py")
check_function_names = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_function_names)

TABLE = ('// VANTOREL_FUNCTION(id, name, ...)\n'
         'VANTOREL_FUNCTION(sin, "sin", true)\nVANTOREL_FUNCTION(re, "re", true)\n')
CLEAN = {
    "core/common/functions.def": TABLE,
    "core/primitive/rows.cpp": 'const char* n = "sin";\n',  # the registry may
    "core/kernel/latex.cpp": '{"sin", R"(\\sin)"}\n',        # and so may a display table
    "python/src/module_table.cpp": 'function("sin", "(expr)", py_sin)\n',
    "core/simplify/rules.cpp": (
        '// "sin" in a comment, /* "sin" */ too\n'
        'auto f = pool.func(fn::sin, {x});\n'
        'const char* t = "sine";  const char* u = "\\"sin\\"";\n'
        'auto r = R"("sin")";  auto w = u8"sin";\n'),
}


def tree(tmp_path, files, allow=None):
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    if allow is not None:
        (tmp_path / "scripts").mkdir(exist_ok=True)
        (tmp_path / "scripts" / "function_names.allow").write_text(allow)
    return tmp_path


def test_a_clean_tree_passes(tmp_path):
    assert check_function_names.check(str(tree(tmp_path, CLEAN))) == []


def test_one_violation_names_file_line_and_name_and_fails(tmp_path, monkeypatch):
    files = dict(CLEAN, **{"core/eval/f64.cpp": 'int a;\nif (f.name == "sin") return 1;\n'})
    root = tree(tmp_path, files)
    errors = check_function_names.check(str(root))
    assert len(errors) == 1
    assert errors[0].startswith('core/eval/f64.cpp:2: the function name "sin" is written here')
    monkeypatch.setattr("sys.argv", ["check_function_names.py", str(root)])
    assert check_function_names.main() == 1


def test_the_allow_list_admits_its_entries_and_reports_stale_ones(tmp_path):
    files = dict(CLEAN, **{"core/budget/memory.cpp": 'fopen(path, "re");\n',
                           "python/src/x.hpp": '{"sin", "()", &m}\n'})
    allow = ("# why\ncore/budget/memory.cpp: re  # fopen mode\n"
             "core/simplify/rules.cpp: sin  # no longer there\n"
             "core/not/yet.cpp: sin  # a file still to come waits\n")
    errors = check_function_names.check(str(tree(tmp_path, files, allow)))
    assert len(errors) == 2
    assert errors[0].startswith('python/src/x.hpp:1: the function name "sin"')
    assert errors[1].startswith("scripts/function_names.allow:3: 'core/simplify/rules.cpp: sin' matches no literal")
