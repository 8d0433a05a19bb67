// The UniPoly class.
#include <fmt/format.h>

#include "frame/call.hpp"
#include "poly/convert.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// Python reads this as "operand not supported": it tries the reflected method of the other operand
// and raises TypeError if that does not help either.
PyResult not_implemented_result() { return Ref::borrow(Py_NotImplemented); }

// Both operands as UniPoly, or nothing (the slot answers NotImplemented).
std::optional<std::pair<Shared<PyUniPoly>, Shared<PyUniPoly>>> operands(PyObject* a, PyObject* b) {
  PyTypeObject* type = type_object<PyUniPoly>();
  if (!is_instance_of(a, type) || !is_instance_of(b, type)) return std::nullopt;
  // The types already match here, so an extraction failure is not a wrong type. It is still folded
  // into the empty result, and its own error is dropped.
  auto x = extract_ref<PyUniPoly>(a);
  auto y = extract_ref<PyUniPoly>(b);
  if (!x || !y) return std::nullopt;
  return std::make_pair(std::move(*x), std::move(*y));
}

// Runs op on two polynomials in the same variable. A foreign type gives NotImplemented, but two
// UniPoly objects in different variables raise ValueError, because there the types are right and
// the values are not. op returns a plain polynomial, so it has no way to report a failure.
template <class Op>
PyResult unipoly_op(PyObject* a, PyObject* b, Op op) {
  auto ops = operands(a, b);
  if (!ops) return not_implemented_result();
  const UniPoly& x = ops->first->poly;
  const UniPoly& y = ops->second->poly;
  if (x.var != y.var) return fail(value_error("UniPoly arithmetic requires both operands to share the same variable"));
  return wrap(PyUniPoly{op(x, y)});
}

// Pseudo-division: `quotient` picks Q (//) or R (%).
PyResult pseudo_div(PyObject* a, PyObject* b, bool quotient) {
  auto ops = operands(a, b);
  if (!ops) return not_implemented_result();
  const UniPoly& x = ops->first->poly;
  const UniPoly& y = ops->second->poly;
  if (x.var != y.var) return fail(value_error(quotient ? "//: variable mismatch" : "%: variable mismatch"));
  // FLINT ends the process on a zero divisor: refuse it here.
  if (y.is_zero()) return fail(zero_division_error("UniPoly pseudo-division by the zero polynomial"));
  // Pseudo-division stays within integer coefficients by first scaling the dividend with a power
  // of the divisor's leading coefficient. For x^2 by 2x + 1 the identity is 4x^2 = (2x - 1)(2x +
  // 1) + 1, so the quotient is 2x - 1 and the remainder 1. Hence a == (a // b) * b + a % b does
  // not hold in general.
  auto qr = x.pseudo_divrem(y);
  if (!qr) return fail(value_error(quotient ? "//: variable mismatch" : "%: variable mismatch"));
  return wrap(PyUniPoly{quotient ? std::move(qr->first) : std::move(qr->second)});
}

// One element of from_coefficients' list.
PyExpected<std::int64_t> coefficient(PyObject* item, std::size_t index, PyObject* pool_object,
                                     const ExprPool& pool) {
  // Anything with __index__ is accepted as an integer, which includes bool: True counts as 1.
  if (PyIndex_Check(item)) {
    Ref value = Ref::steal(PyNumber_Index(item));
    if (value) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
      // -1 is both a valid coefficient and the error value, so it counts as an error only with an
      // exception pending. An integer outside 64 bits sets overflow without raising, which is why
      // that is tested separately.
      if (!(v == -1 && PyErr_Occurred()) && overflow == 0) return static_cast<std::int64_t>(v);
      PyErr_Clear();
      if (overflow != 0)
        return fail(overflow_error(fmt::format(
            "UniPoly.from_coefficients: coefficient at index {} is outside the accepted range "
            "-2**63 .. 2**63 - 1 (use MultiPoly for larger integers)", index)));
    }
    // If __index__ itself raised, its exception is discarded and the item gets a second chance as
    // an Expr. An item that is not one ends in the TypeError below, which names its index.
    PyErr_Clear();
  }
  if (!is_instance_of(item, type_object<PyExpr>()))
    return fail(type_error(
        fmt::format("UniPoly.from_coefficients: coefficient at index {} must be int or integer Expr", index)));
  auto e = extract_ref<PyExpr>(item);
  if (!e) return fail(std::move(e.error()));
  // The id is looked up in the variable's pool, so an Expr of another pool must be refused before
  // the lookup, or the id would select an unrelated node.
  if ((*e)->pool.get() != pool_object) return fail(pool_mismatch());
  // The node itself must be an integer literal. Nothing is evaluated, so a sum such as x - x is
  // refused even though its value is zero.
  const auto* n = pool.node((*e)->id).get_if<node::Integer>();
  if (n == nullptr)
    return fail(type_error(
        fmt::format("UniPoly.from_coefficients: coefficient at index {} is not an integer expression", index)));
  if (!n->value.fits_i64())
    return fail(overflow_error(fmt::format("UniPoly.from_coefficients: coefficient at index {} is outside the accepted range "
                                    "-2**63 .. 2**63 - 1", index)));
  return n->value.to_i64();
}

}  // namespace

PyResult py_unipoly_from_symbolic(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  // Both ids are passed on with a single pool, so they have to come from the same one.
  if ((*var)->pool.get() != (*expr)->pool.get()) return fail(pool_mismatch());
  auto pool = pool_of((*expr)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core = (*pool)->pool;
  // The depth check must come before from_symbolic, so that an expression nested too deeply is
  // refused without being converted.
  if (auto ok = check_depth(core, (*expr)->id); !ok) return fail(std::move(ok.error()));
  auto p = UniPoly::from_symbolic((*expr)->id, (*var)->id, core);
  if (!p) return fail(polyconv::conversion_error(p.error()));
  return wrap(PyUniPoly{std::move(*p)});
}

PyResult py_unipoly_from_coefficients(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  PyObject* pool_object = (*var)->pool.get();
  auto pool = pool_of(pool_object);
  if (!pool) return fail(std::move(pool.error()));
  std::vector<std::int64_t> values;
  values.reserve(items->size());
  // The first bad coefficient ends the loop, and its index goes into the message, so the user can
  // find it in a long list.
  for (std::size_t j = 0; j < items->size(); ++j) {
    auto v = coefficient((*items)[j].get(), j, pool_object, (*pool)->pool);
    if (!v) return fail(std::move(v.error()));
    values.push_back(*v);
  }
  // The dense-degree cap of every dense constructor.
  std::size_t degree = values.size();
  while (degree > 0 && values[degree - 1] == 0) --degree;
  // Coefficients run from the constant term upwards and trailing zeros do not count: [1, 0, 3, 0,
  // 0] leaves degree at 3, which means true degree 2. The variable is thus the length without
  // those zeros, and an empty or all-zero list leaves it at 0. Testing degree > 0 first keeps the
  // unsigned degree - 1 from wrapping round.
  if (degree > 0 && degree - 1 > poly::kMaxDenseDegree)
    return fail(polyconv::conversion_error(PolyConversionError::dense_degree_overflow(degree - 1)));
  // The untrimmed list is handed over, trailing zeros included; the trimmed length above serves
  // the cap alone.
  return wrap(PyUniPoly{UniPoly::from_coefficients(values, (*var)->id)});
}

PyResult py_unipoly_coefficients(PyObject* self, const Args&) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  const std::vector<BigInt> coeffs = (*p)->poly.coefficients();
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(coeffs.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    auto v = int_to_py(coeffs[i]);
    if (!v) return v;
    // The list takes over the reference, hence release(). If a later conversion fails, returning
    // frees the list together with the items stored so far.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v->release());
  }
  return list;
}

PyResult py_unipoly_leading_coeff(PyObject* self) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  // Goes through int_to_py like coefficients(), so a coefficient beyond 64 bits arrives as an
  // ordinary Python int. The 64-bit range applies to the input of from_coefficients, not to
  // results.
  return int_to_py((*p)->poly.leading_coeff());
}

PyResult py_unipoly_degree(PyObject* self) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return checked(PyLong_FromLongLong((*p)->poly.degree()));
}

PyResult py_unipoly_is_zero(PyObject* self) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return bool_to_py((*p)->poly.is_zero());
}

PyResult py_unipoly_gcd(PyObject* self, const Args& args) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  auto other = extract_ref<PyUniPoly>(args, 0);
  if (!other) return fail(std::move(other.error()));
  // The engine's failure carries no detail into the message: it is reported as a variable
  // mismatch, the same ValueError type that the arithmetic operators use.
  auto g = (*p)->poly.gcd((*other)->poly);
  if (!g) return fail(value_error("gcd: variable mismatch"));
  return wrap(PyUniPoly{std::move(*g)});
}

PyResult py_unipoly_factor_z(PyObject* self, const Args&) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  const UniPoly& poly = (*p)->poly;
  // The lambda limits how long the lock is released: unlocked is destroyed when it returns, so the
  // lock is held again before the error or the result is turned into a Python object. Nothing
  // inside may touch Python objects. p stays alive outside, which keeps poly valid meanwhile.
  auto f = [&] {
    // A long factorisation runs without the interpreter lock, so another
    // thread can request a cancellation; the budget stops it promptly.
    ReleaseGil unlocked;
    return poly.factor_z();
  }();
  if (!f) return fail(factor_error(f.error()));
  // The factorization object gets its own copy of the input polynomial next to the factors.
  return wrap(PyUniPolyFactorization{std::move(*f), (*p)->poly});
}

PyResult py_unipoly_str(PyObject* self) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py((*p)->poly.to_string());
}

PyResult py_unipoly_repr(PyObject* self) {
  auto p = extract_ref<PyUniPoly>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py("UniPoly(" + (*p)->poly.to_string() + ")");
}

PyResult py_unipoly_add(PyObject* a, PyObject* b) {
  return unipoly_op(a, b, [](const UniPoly& x, const UniPoly& y) { return x.add(y); });
}
PyResult py_unipoly_sub(PyObject* a, PyObject* b) {
  return unipoly_op(a, b, [](const UniPoly& x, const UniPoly& y) { return x.sub(y); });
}
PyResult py_unipoly_mul(PyObject* a, PyObject* b) {
  return unipoly_op(a, b, [](const UniPoly& x, const UniPoly& y) { return x.mul(y); });
}
// Both operators run the full pseudo-division and keep one half of it, so computing a // b and a %
// b does the work twice.
PyResult py_unipoly_rem(PyObject* a, PyObject* b) { return pseudo_div(a, b, false); }
PyResult py_unipoly_floordiv(PyObject* a, PyObject* b) { return pseudo_div(a, b, true); }

// The base must be a UniPoly and the exponent an integer from 0 to 2**32 - 1. Other exponents,
// negative ones included, give NotImplemented and so normally a TypeError, whereas a result that
// would be too large gives ValueError.
PyResult py_unipoly_pow(PyObject* a, PyObject* b, PyObject*) {
  if (!is_instance_of(a, type_object<PyUniPoly>())) return not_implemented_result();
  if (!PyIndex_Check(b)) return not_implemented_result();
  Ref index = Ref::steal(PyNumber_Index(b));
  if (!index) {
    PyErr_Clear();
    return not_implemented_result();
  }
  const unsigned long long e = PyLong_AsUnsignedLongLong(index.get());
  // A negative or huge exponent makes the conversion raise, and one that fits 64 bits but not 32
  // is caught by the comparison. Without that, the cast below would turn 2**32 into 0 and the
  // power into 1.
  if (PyErr_Occurred() || e > 0xFFFFFFFFull) {
    PyErr_Clear();
    return not_implemented_result();
  }
  auto p = extract_ref<PyUniPoly>(a);
  if (!p) return fail(std::move(p.error()));
  // checked_pow returns nothing when the result would pass the dense size limits, which a small
  // exponent can also cause if the base is large.
  auto r = (*p)->poly.checked_pow(static_cast<std::uint32_t>(e));
  if (!r)
    return fail(value_error(fmt::format(
        "UniPoly power too large: the result would exceed degree {} or {} bits, the dense size limit",
        poly::kMaxDenseDegree, poly::kMaxDenseBits)));
  return wrap(PyUniPoly{std::move(*r)});
}

}  // namespace vantorel::py
