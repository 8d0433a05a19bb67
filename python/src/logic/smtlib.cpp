/*
 * Exports one Expr as SMT-LIB script text: the arguments are converted first, then the nesting
 * depth is checked, and last the pool is borrowed and the engine writes the script.
 */
#include <string>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/logic/smtlib/smtlib.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "logic/py_logic.hpp"

namespace vantorel::py {

PyResult py_to_smtlib(PyObject*, const Args& args) {
  auto f = extract_ref<PyExpr>(args, 0);
  if (!f) return fail(std::move(f.error()));
  auto logic = text_arg(args, 1);
  if (!logic) return fail(std::move(logic.error()));
  auto check_sat = bool_arg(args, 2);
  if (!check_sat) return fail(std::move(check_sat.error()));
  auto get_model = bool_arg(args, 3);
  if (!get_model) return fail(std::move(get_model.error()));
  PyObject* pool_obj = (*f)->pool.get();
  const ExprId id = (*f)->id;
  // Has to precede the export, so that an expression nested too deeply is refused with a Python
  // error before the engine walks it.
  if (auto ok = check_expr_depth(pool_obj, id); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  logic::smtlib::SmtOptions options;
  // The word "auto" leaves the option at its default; other text is handed on as given.
  if (*logic != "auto") options.logic = std::string(*logic);
  options.check_sat = *check_sat;
  options.get_model = *get_model;
  auto script = logic::smtlib::to_smtlib(id, core(*pool), options);
  if (!script) return fail(PyErrValue::from_instance(to_pyerr(script.error())));
  return checked(PyUnicode_FromStringAndSize(script->data(), static_cast<Py_ssize_t>(script->size())));
}

}  // namespace vantorel::py
