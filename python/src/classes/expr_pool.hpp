#pragma once
// The ExprPool class: the Python face of the expression pool. A program makes
// symbols, numbers, sums, products, function applications, predicates and
// quantifiers in it, and saves or loads it as a pool file.
#include <Python.h>

#include <memory>

#include "classes/expr.hpp"
#include "core/budget/memory.hpp"
#include "core/kernel/pool.hpp"
#include "frame/members.hpp"
#include "frame/object.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

PyConstructFn py_pool_new;
PyArgsFn py_pool_enter, py_pool_exit, py_pool_symbol, py_pool_imaginary_unit, py_pool_integer,
    py_pool_rational, py_pool_func, py_pool_add, py_pool_mul, py_pool_float, py_pool_big_o,
    py_pool_pos_infinity, py_pool_lt, py_pool_le, py_pool_gt, py_pool_ge, py_pool_pred_eq,
    py_pool_pred_ne, py_pool_pred_and, py_pool_pred_or, py_pool_pred_not, py_pool_pred_true,
    py_pool_pred_false, py_pool_forall, py_pool_exists, py_pool_save_to, py_pool_load_from;

struct PyExprPool {
  // The pool never moves (ids and node references stay valid), so a loaded
  // pool is handed over as it was allocated; `pool` names it for the
  // bindings. It synchronises itself, so shared borrows intern.
  // The numbers of all the nodes go back to GMP under one tally: the shared
  // count of live bytes is updated once, not once per number.
  struct Drop {
    Drop() = default;
    Drop(std::default_delete<ExprPool>) {}  // NOLINT(implicit): from a plain unique_ptr
    void operator()(ExprPool* p) const {
      memory::LocalTally tally;
      delete p;
    }
  };
  std::unique_ptr<ExprPool, Drop> owned{new ExprPool};
  ExprPool& pool = *owned;

  static constexpr ConstructImpl kConstruct = &py_pool_new;
  static constexpr MethodRow kMethods[] = {
      {"__enter__", "()", &py_pool_enter},
      {"__exit__", "(_exc_type, _exc_val, _exc_tb)", &py_pool_exit},
      {"symbol", "(name, domain=None, commutative=None)", &py_pool_symbol,
       "A symbol named `name`.\n\n"
       "The domain defaults to the ambient `vantorel.context(domain=...)` and only then to "
       "`Domain.Real`: the domain is not decoration, it selects the SMT-LIB sort (Int or Real) "
       "and with it the logic (QF_NIA or QF_NRA). Pass domain='real' to opt out of the ambient "
       "domain. `commutative=False` makes a non-commutative symbol."},
      {"imaginary_unit", "()", &py_pool_imaginary_unit,
       "The imaginary unit I (domain Complex). Complex evaluation binds it to 1j when it is "
       "unbound, and simplification folds I squared to -1."},
      {"integer", "(n)", &py_pool_integer},
      {"rational", "(p, q)", &py_pool_rational,
       "The rational p/q in lowest terms; both arguments take Python ints of any size, as "
       "`integer` does."},
      {"func", "(name, args)", &py_pool_func, "Applies a named primitive or symbolic function."},
      {"add", "(args)", &py_pool_add,
       "The sum of `args`; children are sorted canonically, so their order does not matter."},
      {"mul", "(args)", &py_pool_mul, "Builds a multiplication node."},
      {"float", "(value, prec=None)", &py_pool_float},
      {"big_o", "(arg)", &py_pool_big_o,
       "The Landau remainder bound O(arg) of the series interface."},
      {"pos_infinity", "()", &py_pool_pos_infinity,
       "The canonical positive infinity for limits."},
      {"lt", "(a, b)", &py_pool_lt},
      {"le", "(a, b)", &py_pool_le},
      {"gt", "(a, b)", &py_pool_gt},
      {"ge", "(a, b)", &py_pool_ge},
      {"pred_eq", "(a, b)", &py_pool_pred_eq},
      {"pred_ne", "(a, b)", &py_pool_pred_ne},
      {"pred_and", "(args)", &py_pool_pred_and},
      {"pred_or", "(args)", &py_pool_pred_or},
      {"pred_not", "(a)", &py_pool_pred_not},
      {"pred_true", "()", &py_pool_pred_true},
      {"pred_false", "()", &py_pool_pred_false},
      {"forall", "(var, body)", &py_pool_forall, "The first-order quantifier ∀ var . body."},
      {"exists", "(var, body)", &py_pool_exists, "The first-order quantifier ∃ var . body."},
      {"save_to", "(path)", &py_pool_save_to,
       "Writes the pool file to `path` atomically (a temporary file, then a rename); raises "
       "IoError on any filesystem failure."},
      {"load_from", "(path)", &py_pool_load_from,
       "Reads the pool file at `path` and returns it as a new ExprPool; raises "
       "FileNotFoundError when the path does not exist and IoError for other failures.",
       MethodRow::kStatic},
  };
};

using PoolHandle = Shared<PyExprPool>;

// A shared borrow of a pool object (the object must be an ExprPool).
PyExpected<PoolHandle> borrow_pool(PyObject* pool_obj);
inline ExprPool& core(const PoolHandle& h) { return h->pool; }

// `obj` itself (a new reference, not borrowed) when it is an ExprPool or a
// subtype; else TypeError "'<type>' object cannot be converted to 'ExprPool'".
PyResult check_expr_pool(PyObject* obj);

}  // namespace vantorel::py
