/*
 * Turns a Python list of Expr objects into node ids for a compile request, testing each element
 * for its type, then its pool, then being a symbol, and stopping at the first failure.
 */
#include "jit/args.hpp"

#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "frame/object.hpp"

namespace vantorel::py::jitargs {

PyExpected<IdList> input_symbols(const Args& args, std::size_t i, PyObject* pool_obj,
                                 const ExprPool& pool, std::string_view who) {
  PyObject* list = args[i];
  if (!PyList_Check(list)) return fail(args.argument_error(i, conversion_error(list, "PyList")));
  const Py_ssize_t n = PyList_Size(list);
  IdList ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* item = PyList_GetItem(list, k);  // borrowed
    if (!item) return fail_pending();
    auto e = extract_ref<PyExpr>(item);
    if (!e) return fail(args.argument_error(i, std::move(e.error())));
    // An Expr of another pool would name whatever node has its id here.
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    const ExprId id = (*e)->id;
    // This lookup must come after the pool test, because the id is only meaningful in `pool`.
    if (!pool.node(id).is<node::Symbol>()) {
      auto text = render_value(pool_obj, id);
      if (!text) return fail(std::move(text.error()));
      return fail(value_error(fmt::format(
          "{}: inputs must be symbols, but element {} of `inputs` is {}", who, k, *text)));
    }
    // Order and duplicates are kept, so id k belongs to input k; an empty list gives no ids.
    ids.push_back(id);
  }
  return ids;
}

}  // namespace vantorel::py::jitargs
