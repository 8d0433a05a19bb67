#pragma once
// The Expr class: the Python handle of one expression, a pool object and an
// id. Operators build nodes in that pool (Python numbers are interned on the
// way); equality is identity of the node; str, repr and the LaTeX and
// Unicode forms print it; node() shows one level of its structure.
#include <Python.h>

#include <string>

#include "core/kernel/expr.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::py {

PyArgsFn py_expr_display_latex, py_expr_display_unicode, py_expr_pow_expr, py_expr_node_tag,
    py_expr_node;
PyUnaryFn py_expr_text, py_expr_negative;
PyBinaryFn py_expr_add, py_expr_subtract, py_expr_multiply, py_expr_true_divide;
PyTernaryFn py_expr_power;
PyCompareFn py_expr_compare;
PyExpected<Py_ssize_t> py_expr_hash(PyObject* self);

struct PyExpr {
  Ref pool;  // the ExprPool object that owns the node
  ExprId id;

  static constexpr MethodRow kMethods[] = {
      {"display_latex", "()", &py_expr_display_latex, "The LaTeX text of the expression."},
      {"display_unicode", "()", &py_expr_display_unicode,
       "The Unicode text of the expression (superscripts, ·, √, …)."},
      {"pow_expr", "(exp)", &py_expr_pow_expr,
       "self raised to the power `exp`, an Expr of the same pool."},
      {"node_tag", "()", &py_expr_node_tag, "\"symbol\", \"integer\" or \"other\"."},
      {"node", "()", &py_expr_node,
       "One level of the node's structure: a list of a kind word and the node's parts, "
       "children as Expr objects."},
  };
  static constexpr SlotTable kSlots{
      .repr = &py_expr_text,
      .str = &py_expr_text,
      .negative = &py_expr_negative,
      .add = &py_expr_add,
      .subtract = &py_expr_subtract,
      .multiply = &py_expr_multiply,
      .true_divide = &py_expr_true_divide,
      .power = &py_expr_power,
      .richcompare = &py_expr_compare,
      .hash = &py_expr_hash,
  };
};

// A new Expr for `id` of the pool object `pool`.
Ref expr_to_py(PyObject* pool, ExprId id);
// A new list with one Expr per id of the pool object `pool`, in order.
PyResult expr_ids_to_pylist(PyObject* pool, const IdList& ids);

// The text `print` gives for the Expr `self`, after the depth guard.
PyResult expr_printed(PyObject* self, std::string (*print)(const ExprPool&, ExprId));

// The depth-guarded plain text of an id (DepthLimitError when too deep).
PyExpected<std::string> render_value(PyObject* pool_obj, ExprId id);

// The hash of an id as Python sees it: SipHash-1-3 with zero keys over the
// four little-endian bytes of the id (-1 becomes -2).
Py_ssize_t expr_id_hash(ExprId id);

}  // namespace vantorel::py
