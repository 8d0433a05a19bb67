#pragma once
// Expressions from Python: Expr, DerivedResult and number arguments read as
// ids of one pool (an Expr of another pool is refused with PoolError, since
// its id would be read in this pool as if it were its own), the depth guard
// on them, and the domain argument.
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "classes/expr_pool.hpp"
#include "core/kernel/expr.hpp"
#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

// The pool object of an Expr or DerivedResult (borrowed), null for anything else.
PyObject* pool_of_value(PyObject* value);

// The id of `value` in the pool object `pool_obj`: an Expr or DerivedResult of
// that pool, a number, or a decimal text; PoolError for another pool.
PyExpected<ExprId> coerce_to_expr(PyObject* pool_obj, PyObject* value);
// The same for a caller converting many values while it holds a borrow of
// the pool (`borrowed`, the pool of `pool_obj`): word-sized numbers are
// interned into it without borrowing again. Null: as coerce_to_expr.
PyExpected<ExprId> coerce_in_pool(PyObject* pool_obj, ExprPool* borrowed, PyObject* value);

// The right-hand operand of an Expr operator: the id of an Expr of the same
// pool, or of a number interned into it; nullopt (answer NotImplemented) for
// anything else, a DerivedResult included; PoolError for another pool.
PyExpected<std::optional<ExprId>> check_same_pool(PyObject* pool_obj, PyObject* operand);

// DepthLimitError when the expression is nested deeper than the pool allows
// a recursion to go.
PyExpected<void> check_expr_depth(PyObject* pool_obj, ExprId id);

// TypeError "argument '<name>': must be a symbol, got <expr>" unless `id`
// (read from slot `slot`) is a Symbol: a variable of differentiation,
// integration, expansion or a limit is a symbol, and anything else read as
// one gives nonsense.
PyExpected<void> check_symbol_arg(const Args& args, std::size_t slot, PyObject* pool_obj, ExprId id);

// The ids of a list argument of Expr objects. With `pool_obj` null the first
// element's pool becomes it; an element of another pool is refused with
// PoolError (its id would be read in this pool as if it were its own), or
// with ValueError `mismatch` for the functions that name their own message.
PyExpected<IdList> expr_list_arg(const Args& args, std::size_t i, PyObject*& pool_obj,
                                 std::string_view mismatch = {});
// The same with the pool given (the receiver's, for example).
inline PyExpected<IdList> expr_list_of_pool(const Args& args, std::size_t i, PyObject* pool_obj) {
  return expr_list_arg(args, i, pool_obj);
}

// The ids of arguments 0 … count − 1, each an Expr of the first one's pool,
// which becomes `pool_obj`; an Expr of another pool is refused with
// PoolError.
PyExpected<IdList> expr_args_of_one_pool(const Args& args, std::size_t count, PyObject*& pool_obj);

// A summation endpoint in the pool object `pool_obj`: an Expr of that pool
// (its id; PoolError for another pool), or an int that fits 64 signed bits
// (an Integer node interned there). Anything else is a TypeError
// "<label>) must be an vantorel Expr or an int, got <str(type)>".
PyExpected<ExprId> limit_endpoint_to_id(PyObject* pool_obj, PyObject* value, std::string_view label);

// The start of the functions of (expr, var): both Expr of one pool (ids of
// another pool would be read in this one as if they were its own, so that
// is a PoolError), the pool borrowed, the depth guard run on `expr`.
struct ExprVarCall {
  PyObject* pool_obj;
  ExprId expr, var;
  PoolHandle pool;
};
// `expr` and `var` are read from the given argument slots.
PyExpected<ExprVarCall> bind_expr_var(const Args& args, std::size_t expr_slot = 0, std::size_t var_slot = 1);

// The start of the functions of one expression: the Expr read from `slot`,
// the depth guard run on it, its pool borrowed.
struct ExprCall {
  PyObject* pool_obj;
  ExprId expr;
  PoolHandle pool;
};
PyExpected<ExprCall> bind_expr(const Args& args, std::size_t slot = 0);

// None gives Real; a Domain its value; a str one of the accepted names.
// ValueError naming the accepted names for any other text, TypeError
// "domain must be a str (e.g. 'real') or vantorel.Domain" for other types.
PyExpected<Domain> extract_domain(PyObject* obj);

// The accepted domain names, for messages: "'real', 'reals', ...".
const std::string& accepted_domain_names();

}  // namespace vantorel::py
