// cyclotomic_polynomial and the root-of-unity specialisation of a
// q-Zeilberger certificate. The specialisation runs without the interpreter
// lock; a budget stop surfaces as BudgetExceededError.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "holonomic/py_q_specialization.hpp"
#include "holonomic/py_q_zeilberger.hpp"
#include "holonomic/py_values.hpp"

namespace vantorel::py {
namespace {

using Spec = PyQRootOfUnitySpecialization;
using qzeil::SpecializationStatus;


// Reads argument 0 as an index below count. For a recurrence, count is the order plus one: with
// count 3, index 3 is refused as "out of range for a recurrence of order 2". A count of 0 reports
// order 0, since the unsigned subtraction would otherwise wrap around.
PyExpected<std::size_t> shift_index(const Args& args, std::size_t count, bool name_order) {
  auto i = u64_arg(args, 0);
  if (!i) return std::unexpected(std::move(i.error()));
  if (*i >= count) {
    std::string msg = fmt::format("shift index {} is out of range", *i);
    if (name_order) msg += fmt::format(" for a recurrence of order {}", count == 0 ? 0 : count - 1);
    return std::unexpected(PyErrValue::lazy(PyExc_IndexError, std::move(msg)));
  }
  // Narrowed only after the 64-bit comparison with count, so the conversion cannot cut off high
  // bits.
  return static_cast<std::size_t>(*i);
}

// Σ c_i·x^i built straight into the pool: a term is x^i or c·x^i, with no
// unit factors for the pool to fold away.
ExprId poly_expr(ExprPool& p, ExprId x, const RatUniPoly& poly) {
  IdList terms;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const BigRat& c = poly[i];
    // Zero coefficients add no term: the list [3, 0, 1] gives 3 and x^2 and nothing for x.
    if (c.sign() == 0) continue;
    const ExprId c_id = p.from_big_rational(c);
    if (i == 0) {
      terms.push_back(c_id);
      continue;
    }
    // The first power is x itself, so no x^1 node is created.
    const ExprId power = i == 1 ? x : p.pow(x, p.integer_i64(static_cast<std::int64_t>(i)));
    // True for exactly 1, denominator included. A coefficient of -1 is not a unit here and gives
    // the product (-1)·x^i.
    const bool unit = c.den_is_one() && mpz_cmp_ui(mpq_numref(c.get()), 1) == 0;
    terms.push_back(unit ? power : p.mul({c_id, power}));
  }
  // An empty polynomial and one whose coefficients are all zero both become the integer 0; a
  // single term is returned bare, without a sum around it.
  if (terms.empty()) return p.integer(0);
  return terms.size() == 1 ? terms[0] : p.add(std::move(terms));
}

// sum_value and coefficient: a value exists only for "specializes".
PyResult specialised_value(PyObject* self, const Args& args, bool sum) {
  return with_cert_pool<Spec>(self, [&](const Spec& s, ExprPool& p) -> PyResult {
    // Tested before the index is read, so a certificate that does not specialise raises ValueError
    // with its reason, whatever index was passed.
    if (!s.rec.specializes())
      return fail(value_error(fmt::format("the specialisation is \"{}\", so no specialised value exists: {}",
                                          qzeil::status_word(s.rec.status), s.rec.reason)));
    auto i = shift_index(args, s.rec.sum_values.size(), true);
    if (!i) return fail(std::move(i.error()));
    const auto& list = sum ? s.rec.sum_values : s.rec.coefficients;
    // The index was bounded by the length of sum_values, while the coefficients are a separate
    // list, so the bound is tested again for the list actually read.
    if (*i >= list.size()) return fail(PyErrValue::lazy(PyExc_IndexError, fmt::format("shift index {} is out of range", *i)));
    return expr_to_py(s.pool.get(), poly_expr(p, s.q, list[*i]));
  });
}

}  // namespace

// Returns the polynomial as an expression in the given variable, or in a symbol q. For d = 6 the
// coefficient list is [1, -1, 1], which poly_expr turns into the sum of 1, (-1)·x and x^2.
PyResult py_cyclotomic_polynomial(PyObject*, const Args& args) {
  PyResult pool_obj = check_expr_pool(args[0]);
  if (!pool_obj) return fail(args.argument_error(0, std::move(pool_obj.error())));
  auto d = u32_arg(args, 1);
  if (!d) return fail(std::move(d.error()));
  std::optional<ExprId> var;
  // An omitted variable and an explicit None are treated alike: both leave var empty, and the
  // default symbol is chosen further down.
  if (args.given(2) && !args.is_none(2)) {
    auto v = coerce_to_expr(pool_obj->get(), args[2]);
    if (!v) return fail(std::move(v.error()));
    var = *v;
  }
  // Both ends of the range are tested before the polynomial is computed, so an order outside
  // 1..kMaxCyclotomicOrder costs no work.
  if (*d == 0) return fail(value_error("the order of a root of unity must be at least 1"));
  if (*d > cyclotomic::kMaxCyclotomicOrder)
    return fail(value_error(fmt::format("the order must be at most {}, got {}", cyclotomic::kMaxCyclotomicOrder, *d)));
  const RatUniPoly phi = cyclotomic::cyclotomic_polynomial(*d);
  auto pool = borrow_pool(pool_obj->get());
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  // The default symbol is created only when no variable was given and the order has been accepted.
  const ExprId x = var ? *var : p.symbol("q", Domain::Real);
  return expr_to_py(pool_obj->get(), poly_expr(p, x, phi));
}

// Converts d and n while the interpreter lock is held, runs the engine without it, and builds the
// Python object or the error once the lock is back.
PyResult py_qz_specialize(PyObject* self, const Args& args) {
  return with_cert<PyQZeilbergerCertificate>(self, [&](const PyQZeilbergerCertificate& c) -> PyResult {
    auto d = u32_arg(args, 0);
    if (!d) return fail(std::move(d.error()));
    auto n = i64_arg(args, 1);
    if (!n) return fail(std::move(n.error()));
    auto r = run_released([&] { return qzeil::specialize_at_root_of_unity(c.cert, *d, *n); });
    if (!r) return engine_error(r.error());
    // The result takes over the certificate's pool and its q, so the polynomials built later by
    // py_qs_modulus and specialised_value are in the same variable as the certificate.
    return create_object(Spec{std::move(*r), Ref::borrow(c.pool.get()), c.q});
  });
}

// The record stores the modulus as a coefficient list; the expression is built from it on each
// call.
PyResult py_qs_modulus(PyObject* self, const Args&) {
  return with_cert_pool<Spec>(self, [](const Spec& s, ExprPool& p) -> PyResult {
    return expr_to_py(s.pool.get(), poly_expr(p, s.q, s.rec.modulus.phi));
  });
}
PyResult py_qs_sum_value(PyObject* self, const Args& args) { return specialised_value(self, args, true); }
PyResult py_qs_coefficient(PyObject* self, const Args& args) { return specialised_value(self, args, false); }
PyResult py_qs_sum_valuation(PyObject* self, const Args& args) {
  return with_cert<Spec>(self, [&](const Spec& s) -> PyResult {
    // Bounded by the length of the valuation list itself, and the error message leaves out the
    // order. Unlike specialised_value, this does not require the status to be "specializes".
    auto i = shift_index(args, s.rec.sum_valuations.size(), false);
    if (!i) return fail(std::move(i.error()));
    const auto& v = s.rec.sum_valuations[*i];
    // An entry without a valuation is returned as None, which keeps it apart from a valuation of
    // 0.
    if (!v) return none();
    return checked(PyLong_FromLongLong(*v));
  });
}

PyResult py_qs_d(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return checked(PyLong_FromUnsignedLong(s.rec.d)); });
}
PyResult py_qs_n(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return checked(PyLong_FromLongLong(s.rec.n)); });
}
PyResult py_qs_status(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return text(qzeil::status_word(s.rec.status)); });
}
PyResult py_qs_specializes(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return flag(s.rec.specializes()); });
}
PyResult py_qs_reason(PyObject* self) {
  // Empty when the specialisation succeeded, so a non-empty text goes with a status that yields no
  // values.
  return with_cert<Spec>(self, [](const Spec& s) { return text(s.rec.specializes() ? "" : s.rec.reason); });
}
PyResult py_qs_is_vacuous(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return flag(s.rec.is_vacuous()); });
}
PyResult py_qs_leading(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return flag(s.rec.leading_coefficient_survives()); });
}
PyResult py_qs_regular(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return flag(s.rec.is_termwise_regular); });
}
PyResult py_qs_shrinks(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return flag(s.rec.support_shrinks()); });
}
PyResult py_qs_window(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) -> PyResult {
    if (!s.rec.window) return none();
    // The casts matter because Py_BuildValue reads variadic arguments: "LL" expects two long long
    // values, and std::int64_t may be a different type.
    return checked(Py_BuildValue("(LL)", static_cast<long long>(s.rec.window->first),
                                 static_cast<long long>(s.rec.window->second)));
  });
}
PyResult py_qs_support(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (std::int64_t k : s.rec.effective_support) {
      PyResult v = checked(PyLong_FromLongLong(k));
      if (!v) return v;
      // PyList_Append takes its own reference, so v can release its reference at the end of each
      // round.
      if (PyList_Append(list->get(), v->get()) < 0) return fail_pending();
    }
    return list;
  });
}
PyResult py_qs_side_conditions(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) { return texts_to_pylist(s.rec.side_conditions()); });
}
PyResult py_qs_repr(PyObject* self) {
  return with_cert<Spec>(self, [](const Spec& s) {
    const auto& r = s.rec;
    std::string lead;
    // A vacuous result gets just this note; the leading coefficient is looked at only otherwise.
    if (r.is_vacuous()) lead = ", vacuous";
    else if (r.specializes() && (r.coefficients.empty() || r.coefficients.back().is_zero()))
      lead = ", leading coefficient vanishes";
    return text(fmt::format("QRootOfUnitySpecialization(d={}, n={}, status={}{}{})", r.d, r.n,
                            qzeil::status_word(r.status), lead, r.support_shrinks() ? ", support shrinks" : ""));
  });
}

}  // namespace vantorel::py
