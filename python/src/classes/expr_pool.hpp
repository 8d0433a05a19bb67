#pragma once
// The ExprPool and Expr classes (a first cut: building symbols, integers,
// sums, products, powers and function applications, and printing them).
#include <Python.h>

#include "core/kernel/pool.hpp"
#include "display/display.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyResult py_pool_new(PyTypeObject* type, const Args& args);
PyResult py_pool_enter(PyObject* self, const Args& args);
PyResult py_pool_exit(PyObject* self, const Args& args);
PyResult py_pool_symbol(PyObject* self, const Args& args);
PyResult py_pool_imaginary_unit(PyObject* self, const Args& args);
PyResult py_pool_integer(PyObject* self, const Args& args);
PyResult py_pool_func(PyObject* self, const Args& args);
PyResult py_pool_add(PyObject* self, const Args& args);
PyResult py_pool_mul(PyObject* self, const Args& args);
PyResult py_pool_pos_infinity(PyObject* self, const Args& args);
PyResult py_expr_pow_expr(PyObject* self, const Args& args);
PyResult py_expr_text(PyObject* self);

struct PyExprPool {
  // The pool synchronises itself (sharded interning, append-only storage),
  // so shared borrows may intern.
  mutable ExprPool pool;

  static constexpr ConstructImpl kConstruct = &py_pool_new;
  static constexpr MethodRow kMethods[] = {
      {"__enter__", "()", &py_pool_enter},
      {"__exit__", "(_exc_type, _exc_val, _exc_tb)", &py_pool_exit},
      {"symbol", "(name, domain=None, commutative=None)", &py_pool_symbol,
       "A symbol named `name`; `commutative=False` makes a non-commutative one."},
      {"imaginary_unit", "()", &py_pool_imaginary_unit, "The imaginary unit I (domain Complex)."},
      {"integer", "(n)", &py_pool_integer},
      {"rational", "(p, q)", nullptr, "The rational p/q; both take Python ints of any size."},
      {"func", "(name, args)", &py_pool_func, "Applies a named primitive or symbolic function."},
      {"add", "(args)", &py_pool_add,
       "The sum of `args`; children are sorted canonically, so their order does not matter."},
      {"mul", "(args)", &py_pool_mul, "Builds a multiplication node."},
      {"float", "(value, prec=None)", nullptr},
      {"big_o", "(arg)", nullptr, "The Landau remainder bound O(arg) of the series interface."},
      {"pos_infinity", "()", &py_pool_pos_infinity,
       "The canonical positive infinity for limits."},
      {"lt", "(a, b)", nullptr},
      {"le", "(a, b)", nullptr},
      {"gt", "(a, b)", nullptr},
      {"ge", "(a, b)", nullptr},
      {"pred_eq", "(a, b)", nullptr},
      {"pred_ne", "(a, b)", nullptr},
      {"pred_and", "(args)", nullptr},
      {"pred_or", "(args)", nullptr},
      {"pred_not", "(a)", nullptr},
      {"pred_true", "()", nullptr},
      {"pred_false", "()", nullptr},
      {"forall", "(var, body)", nullptr, "The first-order quantifier ∀ var. body."},
      {"exists", "(var, body)", nullptr, "The first-order quantifier ∃ var. body."},
      {"save_to", "(path)", nullptr,
       "Writes the pool file atomically (temporary file and rename); IoError on failure."},
      {"load_from", "(path)", nullptr,
       "Reads a pool file into a new ExprPool; FileNotFoundError when the path does not exist, "
       "IoError for other failures.",
       MethodRow::kStatic},
  };
};

struct PyExpr {
  Ref pool;  // the ExprPool object that owns the node
  ExprId id;

  static constexpr MethodRow kMethods[] = {
      {"display_latex", "()", &py_expr_display_latex},
      {"display_unicode", "()", &py_expr_display_unicode},
      {"pow_expr", "(exp)", &py_expr_pow_expr, "self raised to the power `exp`."},
      {"node_tag", "()", nullptr},
      {"node", "()", nullptr},
  };
  static constexpr SlotTable kSlots{.repr = &py_expr_text, .str = &py_expr_text};
};

// A new Expr for `id` of the pool object `pool`.
Ref expr_to_py(PyObject* pool, ExprId id);

// `obj` itself (a new reference, not borrowed) when it is an ExprPool or a
// subtype; else TypeError "'<type>' object cannot be converted to 'ExprPool'".
PyResult check_expr_pool(PyObject* obj);

}  // namespace vantorel::py
