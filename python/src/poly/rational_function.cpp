// The RationalFunction class.
#include "poly/py_rational_function.hpp"

#include "classes/expr_args.hpp"
#include "core/kernel/pool.hpp"
#include "poly/convert.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// Shared by the constructor, which compares two single variables, and by field_op, which compares
// whole variable lists.
constexpr const char* kListMismatch = "MultiPoly arithmetic requires matching variable lists";

PyErrValue core_error(const PolyConversionError& e) { return polyconv::conversion_error(e); }

// Compares all four lists against that of a's numerator, so a function in x and one in x and y are
// refused even where the second does not use y. Nothing here widens a list to make the operands
// fit.
bool same_lists(const RationalFunction& a, const RationalFunction& b) {
  const IdList& v = a.numer.vars;
  return a.denom.vars == v && b.numer.vars == v && b.denom.vars == v;
}

// The left operand's pool wins, then the right one's, else the result has none. For example, a
// function built from UniPoly objects plus one from from_symbolic gives a sum that carries the
// second one's pool. clone() is used because the operands keep their own reference.
Ref inherited_pool(const PyRationalFunction& a, const PyRationalFunction* b = nullptr) {
  if (a.pool) return a.pool.clone();
  if (b && b->pool) return b->pool.clone();
  return {};
}

// Common path of + - * and /: type check, extraction, variable check, engine call, wrapping. The
// type check comes first and returns NotImplemented instead of raising, which lets Python try the
// other operand's reflected method before it reports a TypeError.
template <class Op>
PyResult field_op(PyObject* a, PyObject* b, Op op) {
  PyTypeObject* type = type_object<PyRationalFunction>();
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return Ref::borrow(Py_NotImplemented);
  auto x = extract_ref<PyRationalFunction>(a);
  if (!x) return fail(std::move(x.error()));
  auto y = extract_ref<PyRationalFunction>(b);
  if (!y) return fail(std::move(y.error()));
  if (!same_lists((*x)->value, (*y)->value)) return fail(value_error(kListMismatch));
  // The engine operation returns either a value or a conversion error, so a failure of the
  // operation itself reaches Python through the same translation as a failed from_symbolic.
  auto r = op((*x)->value, (*y)->value);
  if (!r) return fail(core_error(r.error()));
  return wrap(PyRationalFunction{std::move(*r), inherited_pool(**x, &**y)});
}

// Shared by numer() and denom(). The chosen polynomial is copied out of a const reference, so the
// new MultiPoly does not depend on the RationalFunction staying alive, and it takes along the
// pool, if there is one.
PyResult poly_part(PyObject* self, bool numerator) {
  auto r = extract_ref<PyRationalFunction>(self);
  if (!r) return fail(std::move(r.error()));
  const RationalFunction& v = (*r)->value;
  return wrap(PyMultiPoly{numerator ? v.numer : v.denom, inherited_pool(**r)});
}

// Lifts a one-variable polynomial to a MultiPoly whose variable list holds just that variable, the
// form RationalFunction::make is given.
MultiPoly from_unipoly(const UniPoly& u) { return MultiPoly::from_fmpz_poly(u.poly, IdList{u.var}); }

}  // namespace

PyResult py_rational_function_new(PyTypeObject* type, const Args& args) {
  auto n = extract_ref<PyUniPoly>(args, 0);
  if (!n) return fail(std::move(n.error()));
  auto d = extract_ref<PyUniPoly>(args, 1);
  if (!d) return fail(std::move(d.error()));
  // Polynomials in two different variables would be read as one variable
  // by the reduction and give a wrong quotient.
  if ((*n)->poly.var != (*d)->poly.var) return fail(value_error(kListMismatch));
  // Both arguments have the same single-entry variable list by now, thanks to the check above.
  // make can still refuse the pair, so its error is translated before anything is wrapped.
  auto r = RationalFunction::make(from_unipoly((*n)->poly), from_unipoly((*d)->poly));
  if (!r) return fail(core_error(r.error()));
  // Creates the object as the type Python asked for, not through wrap. The pool stays empty
  // because none is taken from the UniPoly arguments, so str() of the result uses the engine's own
  // text.
  return create_object_of_type(PyRationalFunction{std::move(*r), {}}, type);
}

PyResult py_rational_function_from_symbolic(PyObject*, const Args& args) {
  auto numer = extract_ref<PyExpr>(args, 0);
  if (!numer) return fail(std::move(numer.error()));
  auto denom = extract_ref<PyExpr>(args, 1);
  if (!denom) return fail(std::move(denom.error()));
  // The numerator's pool is the reference point: the variables and then the denominator must
  // belong to the same one, since an ExprId has a meaning only within its pool.
  PyObject* pool_object = (*numer)->pool.get();
  auto vars = expr_list_of_pool(args, 2, pool_object);
  if (!vars) return fail(std::move(vars.error()));
  if ((*denom)->pool.get() != pool_object) return fail(pool_mismatch());
  auto pool = pool_of(pool_object);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core = (*pool)->pool;
  // Both expressions are checked for depth before the conversion gets to see either of them.
  for (ExprId id : {(*numer)->id, (*denom)->id})
    if (auto ok = check_depth(core, id); !ok) return fail(std::move(ok.error()));
  auto r = RationalFunction::from_symbolic((*numer)->id, (*denom)->id, *vars, core);
  if (!r) return fail(core_error(r.error()));
  // pool_object is a borrowed pointer, so the new object takes a reference of its own and keeps
  // the pool alive for later printing.
  return wrap(PyRationalFunction{std::move(*r), Ref::borrow(pool_object)});
}

PyResult py_rational_function_numer(PyObject* self, const Args&) { return poly_part(self, true); }
PyResult py_rational_function_denom(PyObject* self, const Args&) { return poly_part(self, false); }

PyResult py_rational_function_is_zero(PyObject* self) {
  auto r = extract_ref<PyRationalFunction>(self);
  if (!r) return fail(std::move(r.error()));
  return bool_to_py((*r)->value.is_zero());
}

PyResult py_rational_function_repr(PyObject* self) {
  auto r = extract_ref<PyRationalFunction>(self);
  if (!r) return fail(std::move(r.error()));
  return text_to_py("RationalFunction(" + (*r)->value.to_string() + ")");
}

PyResult py_rational_function_str(PyObject* self) {
  auto r = extract_ref<PyRationalFunction>(self);
  if (!r) return fail(std::move(r.error()));
  // Without a pool there are no names to look up, so the text is the one that repr puts inside its
  // parentheses. With a pool, its names are used, which means that str and repr can show different
  // variables for the same object.
  if (!(*r)->pool) return text_to_py((*r)->value.to_string());
  auto pool = pool_of((*r)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return text_to_py((*r)->value.to_string_in_pool((*pool)->pool));
}

PyResult py_rational_function_neg(PyObject* self) {
  auto r = extract_ref<PyRationalFunction>(self);
  if (!r) return fail(std::move(r.error()));
  // Negation keeps numerator, denominator and variables compatible, so unlike the binary
  // operations it has no error result to translate.
  return wrap(PyRationalFunction{RationalFunction::neg((*r)->value), inherited_pool(**r)});
}

PyResult py_rational_function_add(PyObject* a, PyObject* b) { return field_op(a, b, RationalFunction::add); }
PyResult py_rational_function_sub(PyObject* a, PyObject* b) { return field_op(a, b, RationalFunction::sub); }
PyResult py_rational_function_mul(PyObject* a, PyObject* b) { return field_op(a, b, RationalFunction::mul); }
PyResult py_rational_function_div(PyObject* a, PyObject* b) { return field_op(a, b, RationalFunction::div); }

}  // namespace vantorel::py
