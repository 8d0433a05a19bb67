#pragma once
// What the two Gröbner classes share: reading a variable context back, and
// converting expressions into polynomials over one.
#include <Python.h>

#include <string_view>
#include <vector>

#include "core/kernel/expr.hpp"
#include "core/poly/gbpoly.hpp"
#include "frame/binder.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

struct VarContext {
  Ref pool;
  IdList vars;
};

// The context of a conversion back to expressions: a non-empty `vars`
// override (argument i) with its pool, else the object's own context, else
// ValueError "{type} carries no variable context; pass vars=[...] …".
PyExpected<VarContext> resolve_var_context(PyObject* pool, const IdList& vars, const Args& args, std::size_t i,
                                           std::string_view type_name);

// Each expression as a GbPoly over `vars`, under a shared borrow of the pool;
// a too-deep one raises DepthLimitError, a non-polynomial ValueError
// "not a polynomial: …".
PyExpected<std::vector<GbPoly>> convert_exprs(PyObject* pool, const IdList& exprs, const IdList& vars);

// New Expr objects of the variables; [] without a pool.
PyResult variables_to_pylist(PyObject* pool, const IdList& vars);

}  // namespace vantorel::py
