// The MultiPoly class.
#include <fmt/format.h>

#include "classes/expr_args.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/terms.hpp"
#include "frame/call.hpp"
#include "poly/convert.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// The pool reference a result of one or two operands carries: the left
// operand's when it has one, else the right operand's.
Ref inherited_pool(const PyMultiPoly& a, const PyMultiPoly* b = nullptr) {
  // The clone is a reference of the result's own; the operand keeps the one it has.
  if (a.pool) return a.pool.clone();
  if (b && b->pool) return b->pool.clone();
  return {};
}

// Common path of the three arithmetic operators: check both types, compare the variable lists, run
// op on the engine polynomials and wrap its value. op must return an expected whose error is a
// PolyConversionError.
template <class Op>
PyResult multipoly_op(PyObject* a, PyObject* b, Op op) {
  PyTypeObject* type = type_object<PyMultiPoly>();
  // Returning NotImplemented lets Python try the other operand's method before it raises
  // TypeError. Both sides are tested because Python may call the slot with the MultiPoly on the
  // right, as in 1 + p.
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return Ref::borrow(Py_NotImplemented);
  auto x = extract_ref<PyMultiPoly>(a);
  if (!x) return fail(std::move(x.error()));
  auto y = extract_ref<PyMultiPoly>(b);
  if (!y) return fail(std::move(y.error()));
  // The order counts too: polynomials over (x, y) and (y, x) are refused, because an exponent
  // belongs to a variable by its position.
  if ((*x)->poly.vars != (*y)->poly.vars)
    return fail(value_error("MultiPoly arithmetic requires matching variable lists"));
  auto r = op((*x)->poly, (*y)->poly);
  if (!r) return fail(polyconv::conversion_error(r.error()));
  return wrap(PyMultiPoly{std::move(*r), inherited_pool(**x, &**y)});
}

// `what` is the method name that opens the message, so gcd and factor_z report the same limit in
// the same words.
std::string dense_limit_message(const char* what) {
  return fmt::format("{}: an exponent above {} is beyond what FLINT can expand densely", what,
                     poly::kMaxDenseDegree);
}

}  // namespace

// Converts an expression into a polynomial over the given variables or, when vars is None, over
// the expression's free symbols. The result keeps the expression's pool, which py_multipoly_str
// needs to print names.
PyResult py_multipoly_from_symbolic(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_object = (*expr)->pool.get();
  std::optional<IdList> given;
  if (!args.is_none(1)) {
    // Explicit variables are checked against the expression's own pool, since an id has meaning
    // only within its pool.
    auto ids = expr_list_of_pool(args, 1, pool_object);
    if (!ids) return fail(std::move(ids.error()));
    given = std::move(*ids);
  }
  auto pool = pool_of(pool_object);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core = (*pool)->pool;
  // The depth check comes before the symbol search and the expansion, which both work on the
  // expression itself.
  if (auto ok = check_depth(core, (*expr)->id); !ok) return fail(std::move(ok.error()));
  IdList vars = given ? std::move(*given) : poly::free_symbols_sorted((*expr)->id, core);
  // The expansion of a large power runs without the interpreter lock.
  const ExprId root = (*expr)->id;
  // The lambda touches engine data only. Code that uses Python objects must stay outside it,
  // because the interpreter lock is not held there.
  auto p = run_released([&] { return MultiPoly::from_symbolic_in_vars(root, std::move(vars), core); });
  if (!p) return fail(polyconv::conversion_error(p.error()));
  return wrap(PyMultiPoly{std::move(*p), Ref::borrow(pool_object)});
}

PyResult py_multipoly_is_zero(PyObject* self) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return bool_to_py((*p)->poly.is_zero());
}

PyResult py_multipoly_total_degree(PyObject* self) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return u64_to_py((*p)->poly.total_degree());
}

PyResult py_multipoly_integer_content(PyObject* self, const Args&) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py((*p)->poly.integer_content().to_string());
}

PyResult py_multipoly_primitive_part(PyObject* self, const Args&) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return wrap(PyMultiPoly{(*p)->poly.primitive_part(), inherited_pool(**p)});
}

PyResult py_multipoly_gcd(PyObject* self, const Args& args) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  auto other = extract_ref<PyMultiPoly>(args, 0);
  if (!other) return fail(std::move(other.error()));
  // Both operands are tested before any dense work starts, so a sparse input with a huge exponent
  // gets a ValueError at once.
  if (!(*p)->poly.fits_dense_limits() || !(*other)->poly.fits_dense_limits())
    return fail(value_error(dense_limit_message("gcd")));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches it.
  const MultiPoly& a = (*p)->poly;
  // These references stay valid while the lock is released, because the caller holds both Python
  // objects for the length of the call.
  const MultiPoly& b = (*other)->poly;
  auto g = run_released([&] { return MultiPoly::gcd_stoppable(a, b); });
  // A stop is told apart first; otherwise it would be reported as the ValueError below, which
  // blames the operands.
  if (!g && g.error().kind() == FactorError::Stopped) return fail(factor_error(g.error()));
  if (!g) return fail(value_error("gcd: incompatible variable lists or zero polynomial"));
  // The gcd carries the left operand's pool, or the right one's when the left has none, as the
  // arithmetic results do.
  return wrap(PyMultiPoly{std::move(*g), inherited_pool(**p, &**other)});
}

PyResult py_multipoly_factor_z(PyObject* self, const Args&) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  if (!(*p)->poly.fits_dense_limits()) return fail(value_error(dense_limit_message("factor_z")));
  const MultiPoly& poly = (*p)->poly;
  auto f = run_released([&] { return poly.factor_z(); });
  if (!f) return fail(factor_error(f.error()));
  // The result stores a copy of the input polynomial next to its factors, so it does not depend on
  // self staying alive.
  return wrap(PyMultiPolyFactorization{std::move(*f), (*p)->poly});
}

PyResult py_multipoly_repr(PyObject* self) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py("MultiPoly(" + (*p)->poly.to_string() + ")");
}

// With a pool the variables are printed through it; without one the text is the pool-free form
// that repr uses in both cases.
PyResult py_multipoly_str(PyObject* self) {
  auto p = extract_ref<PyMultiPoly>(self);
  if (!p) return fail(std::move(p.error()));
  if (!(*p)->pool) return text_to_py((*p)->poly.to_string());
  auto pool = pool_of((*p)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return text_to_py((*p)->poly.to_string_in_pool((*pool)->pool));
}

// The stated return type puts the sum into the expected form that multipoly_op tests. The same
// holds for subtraction.
PyResult py_multipoly_add(PyObject* a, PyObject* b) {
  return multipoly_op(a, b, [](const MultiPoly& x, const MultiPoly& y) -> std::expected<MultiPoly, PolyConversionError> {
    return MultiPoly::add(x, y);
  });
}

PyResult py_multipoly_sub(PyObject* a, PyObject* b) {
  return multipoly_op(a, b, [](const MultiPoly& x, const MultiPoly& y) -> std::expected<MultiPoly, PolyConversionError> {
    return MultiPoly::sub(x, y);
  });
}

// The product can fail where the sum cannot grow an exponent: x^4294967295 times x would need
// 4294967296, one more than 32 bits hold.
PyResult py_multipoly_mul(PyObject* a, PyObject* b) {
  // An exponent sum beyond 32 bits is a ConversionError (E-POLY-004), never a wrap.
  return multipoly_op(a, b, [](const MultiPoly& x, const MultiPoly& y) { return MultiPoly::checked_mul(x, y); });
}

}  // namespace vantorel::py
