// asymptotics_from_recurrence(coeffs, n, *, terms=None, start=0): the
// coefficients are built in the pool with the interpreter lock held, the
// analysis and the exact forward run without it (a budget or request_cancel()
// can stop the run); the answer is a RecurrenceAsymptotics.
#include <fmt/format.h>

#include <cmath>

#include "calculus/asymptotic.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/calculus/asymptotic/asymptotic_common.hpp"
#include "core/simplify/rules.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "holonomic/py_recurrence_asymptotics.hpp"
#include "holonomic/py_values.hpp"

namespace vantorel::py {
namespace {

using Rec = PyRecurrenceAsymptotics;
namespace asy = asymptotics;

// A missing value becomes None, which stays distinct from a computed 0.0.
PyResult optional_float(const std::optional<double>& v) {
  if (!v) return none();
  return checked(PyFloat_FromDouble(*v));
}


// The id must belong to the pool passed with it; a missing id becomes None.
PyResult optional_expr(PyObject* pool, const std::optional<ExprId>& id) {
  if (!id) return none();
  return expr_to_py(pool, *id);
}

// Hands f both the wrapper and the engine result inside it. The wrapper is needed for the pool and
// the exact values stored as expressions, the result for everything else.
template <class F>
PyResult with_rec(PyObject* self, F&& f) {
  return with_cert<Rec>(self, [&](const Rec& r) -> PyResult { return f(r, r.result); });
}

// The fit's fields when a constant was fitted.
const asy::ConnectionFit* fitted(const asy::RecurrenceAsymptotics& r) { return r.fit ? &*r.fit : nullptr; }

// Three-valued: empty when the component was not checked, true for Follows and FollowsExactly,
// false for any other outcome. Callers turn the empty case into None, so "not checked" is not
// mistaken for "no".
std::optional<bool> follows(const asy::RecurrenceAsymptotics& r) {
  if (r.component == asy::Component::NotChecked) return std::nullopt;
  return r.component == asy::Component::Follows || r.component == asy::Component::FollowsExactly;
}

// One tuple (re, im, modulus, multiplicity) per root; a repeated root is described by its
// multiplicity.
PyResult roots_list(const asy::RecurrenceAsymptotics& r) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const asy::CharRoot& root : r.roots) {
    // "K" reads an unsigned long long from the variadic arguments, hence the cast of the
    // multiplicity.
    PyResult t = checked(Py_BuildValue("(dddK)", root.re, root.im, root.modulus,
                                       static_cast<unsigned long long>(root.multiplicity)));
    if (!t) return t;
    if (PyList_Append(list->get(), t->get()) < 0) return fail_pending();
  }
  return list;
}

// Builds a list of Python ints in the order of xs; an empty vector gives an empty list, not None.
PyResult indices_list(const std::vector<std::int64_t>& xs) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (std::int64_t v : xs) {
    PyResult i = checked(PyLong_FromLongLong(v));
    if (!i) return i;
    if (PyList_Append(list->get(), i->get()) < 0) return fail_pending();
  }
  return list;
}

// A new dict with the items in order.
template <std::size_t N>
PyResult dict_of(std::pair<const char*, PyResult> (&&items)[N]) {
  // The values arrive as results that may already have failed, so callers can nest builder calls
  // without testing each one. The first failed item, in order, ends the loop and its error is
  // returned in place of the dict.
  PyResult d = checked(PyDict_New());
  if (!d) return d;
  for (auto& [key, value] : items) {
    if (!value) return fail(std::move(value.error()));
    // PyDict_SetItemString takes its own reference to the value; the item keeps and later releases
    // the one it holds.
    if (PyDict_SetItemString(d->get(), key, value->get()) < 0) return fail_pending();
  }
  return d;
}

// Used for the wording of an error message, so a failure in here must not replace that error: the
// pending exception is cleared and "<unknown>" stands in.
std::string type_text(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(obj))));
  if (!s) {
    PyErr_Clear();
    return "<unknown>";
  }
  const char* text = PyUnicode_AsUTF8AndSize(s.get(), nullptr);
  if (!text) {
    PyErr_Clear();
    return "<unknown>";
  }
  // The characters belong to the str object held by s. The returned std::string copies them before
  // s is released.
  return text;
}

// coeffs[i]: an Expr of the pool, or a sequence of integers c_0, c_1, …
// (ascending) built as Σ c_j·n^j and simplified once.
PyExpected<ExprId> coefficient(PyObject* item, std::size_t i, PyObject* pool_obj, ExprId n) {
  // An Expr is taken as it is, without simplification, once its pool and depth have been checked.
  if (is_instance_of(item, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(item);
    if (!e) return fail(std::move(e.error()));
    // An id is only a handle into its own pool; read against another pool, it would name an
    // unrelated expression.
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    if (auto ok = check_expr_depth(pool_obj, (*e)->id); !ok) return fail(std::move(ok.error()));
    return (*e)->id;
  }
  // str and bytes are sequences in Python too, so they are excluded by name; otherwise "12" would
  // be taken as a list of two items.
  if (PyUnicode_Check(item) || PyBytes_Check(item) || !PySequence_Check(item))
    return fail(type_error(fmt::format("coeffs[{}] must be an vantorel Expr or a sequence of integers (ascending "
                                       "coefficients of a polynomial in n), got {}",
                                       i, type_text(item))));
  auto items = sequence_items(item);
  if (!items) return fail(std::move(items.error()));
  std::vector<BigInt> c;
  for (std::size_t j = 0; j < items->size(); ++j) {
    PyObject* v = (*items)[j].get();
    // Floats are caught before the integer conversion so that the message can name both positions
    // and explain why exact integers are needed.
    if (PyFloat_Check(v))
      return fail(type_error(fmt::format(
          "coeffs[{}][{}] is a float; a recurrence coefficient must be an exact integer — the characteristic "
          "polynomial is computed in exact arithmetic and a rounded coefficient describes a different recurrence",
          i, j)));
    auto z = py_int_to_integer(v);
    if (!z) return fail(std::move(z.error()));
    c.push_back(std::move(*z));
  }
  // The pool is borrowed after all items have been converted, so no Python objects are read during
  // the borrow.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  IdList terms;
  for (std::size_t j = 0; j < c.size(); ++j) {
    // The list [2, 0, 3] yields the two terms 2 and 3·n^2; the zero at position 1 is dropped.
    if (c[j].sign() == 0) continue;
    const ExprId cj = p.integer_big(c[j]);
    terms.push_back(j == 0 ? cj : p.mul({cj, p.pow(n, p.integer_big(BigInt::from_u64(j)))}));
  }
  // Covers an empty sequence as well as one holding nothing but zeros: both mean the zero
  // polynomial.
  if (terms.empty()) return p.integer(0);
  return rules::simplify(p.add(std::move(terms)), p).value;
}

// terms[i]: an int, or a (numerator, denominator) tuple.
PyExpected<BigRat> exact_term(PyObject* item, std::size_t i) {
  if (PyFloat_Check(item))
    return fail(type_error(fmt::format(
        "terms[{}] is a float; sequence terms must be exact (an int, or a (numerator, denominator) pair) — a growth "
        "law fitted to rounded terms is a growth law for a different sequence",
        i)));
  // Only a tuple of length two counts as a fraction. A list such as [1, 2], or a longer tuple,
  // falls through to the type error below.
  if (PyTuple_Check(item) && PyTuple_Size(item) == 2) {
    auto num = py_int_to_integer(PyTuple_GetItem(item, 0));
    if (!num) return fail(std::move(num.error()));
    auto den = py_int_to_integer(PyTuple_GetItem(item, 1));
    if (!den) return fail(std::move(den.error()));
    // Refused before the rational is built, since a zero denominator has no value; the index tells
    // the caller which term it was.
    if (den->sign() == 0) return fail(zero_division_error(fmt::format("terms[{}] has a zero denominator", i)));
    return BigRat(std::move(*num), std::move(*den));
  }
  if (!PyLong_Check(item))
    return fail(type_error(fmt::format(
        "terms[{}] must be an int or a (numerator, denominator) pair, got {}", i, py_type_name(item))));
  auto z = py_int_to_integer(item);
  if (!z) return fail(std::move(z.error()));
  return BigRat(std::move(*z), BigInt(1));
}

// The failure is either a budget stop or an engine error, and each has its own exception. The
// std::get relies on there being no third alternative: it would throw for one.
PyErrValue failure_to_pyerr(const AsymptoticFailure& failure) {
  if (const auto* stop = std::get_if<BudgetExceeded>(&failure))
    return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  return PyErrValue::from_instance(to_pyerr(std::get<AsymptoticError>(failure)));
}

}  // namespace

// Everything taken from Python is converted first: the coefficients into pool expressions, the
// terms into exact rationals. The analysis then works on C++ values alone, which is what allows it
// to run without the interpreter lock.
PyResult py_asymptotics_from_recurrence(PyObject*, const Args& args) {
  auto coeff_items = sequence_arg(args, 0);
  if (!coeff_items) return fail(std::move(coeff_items.error()));
  auto n_ref = extract_ref<PyExpr>(args, 1);
  if (!n_ref) return fail(std::move(n_ref.error()));
  // The pool of n is the reference for the whole call; coefficient() refuses an Expr from another
  // pool.
  PyObject* pool_obj = (*n_ref)->pool.get();
  const ExprId n = (*n_ref)->id;
  std::optional<std::vector<Ref>> term_items;
  // None leaves term_items empty, whereas an empty sequence gives a vector of length zero. The
  // distinction is passed on to the engine through terms.
  if (!args.is_none(2)) {
    auto t = sequence_arg(args, 2);
    if (!t) return fail(std::move(t.error()));
    term_items = std::move(*t);
  }
  auto start = i64_arg(args, 3);
  if (!start) return fail(std::move(start.error()));
  // Has to precede the loop below, which builds powers of n and so relies on n being a symbol.
  if (auto ok = check_symbol_arg(args, 1, pool_obj, n); !ok) return fail(std::move(ok.error()));
  IdList coeffs;
  for (std::size_t i = 0; i < coeff_items->size(); ++i) {
    auto c = coefficient((*coeff_items)[i].get(), i, pool_obj, n);
    if (!c) return fail(std::move(c.error()));
    coeffs.push_back(*c);
  }
  std::optional<std::vector<BigRat>> terms;
  if (term_items) {
    terms.emplace();
    for (std::size_t i = 0; i < term_items->size(); ++i) {
      auto q = exact_term((*term_items)[i].get(), i);
      if (!q) return fail(std::move(q.error()));
      terms->push_back(std::move(*q));
    }
  }
  // Borrowed after the loops because coefficient() borrows the pool for itself whenever it builds
  // a polynomial.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  // Everything the lambda captures is a local of this function that stays alive until run_released
  // returns, so capturing by reference is enough.
  auto found = run_released([&] { return asy::asymptotics_from_recurrence(coeffs, n, terms, *start, p); });
  if (!found) return fail(failure_to_pyerr(found.error()));
  // The two empty slots are for the exact growth rate and the exact exponent, which are filled
  // next if the engine found them.
  Rec rec{std::move(*found), std::nullopt, std::nullopt, Ref::borrow(pool_obj)};
  // The exact rational becomes a pool expression once, at creation, so the getter has only to wrap
  // a stored id. Without an exact value the slot stays empty and the getter returns None.
  if (rec.result.growth_rate_exact) rec.growth_rate_exact = p.from_big_rational(*rec.result.growth_rate_exact);
  if (rec.result.polynomial_exponent_exact)
    rec.polynomial_exponent_exact = p.from_big_rational(*rec.result.polynomial_exponent_exact);
  return create_object(std::move(rec));
}

PyResult py_recasym_order(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return checked(PyLong_FromUnsignedLongLong(r.order)); });
}
PyResult py_recasym_degree(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    return checked(PyLong_FromUnsignedLongLong(r.coefficient_degree));
  });
}
PyResult py_recasym_verdict(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return text(asy::verdict_name(r.verdict)); });
}
PyResult py_recasym_verdict_reason(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return text(asy::verdict_reason(r.verdict)); });
}
PyResult py_recasym_growth_rate(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return optional_float(r.growth_rate); });
}
// Reads the expression stored in the wrapper, not the rational in the result; None means that no
// exact rate is known, even if growth_rate holds a float.
PyResult py_recasym_growth_rate_exact(PyObject* self) {
  return with_rec(self, [](const Rec& o, const auto&) { return optional_expr(o.pool.get(), o.growth_rate_exact); });
}
PyResult py_recasym_exponent(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return optional_float(r.polynomial_exponent); });
}
PyResult py_recasym_exponent_exact(PyObject* self) {
  return with_rec(self,
                  [](const Rec& o, const auto&) { return optional_expr(o.pool.get(), o.polynomial_exponent_exact); });
}
// None when no constant was fitted; py_recasym_drift and py_recasym_fitted_at follow the same
// rule.
PyResult py_recasym_constant(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    const auto* f = fitted(r);
    return optional_float(f ? std::optional(f->constant) : std::nullopt);
  });
}
// False covers two cases, no fit at all and a fit that did not converge. They can be told apart by
// the constant, which is None only in the first.
PyResult py_recasym_converged(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    const auto* f = fitted(r);
    return flag(f && f->status == asy::FitStatus::Converged);
  });
}
PyResult py_recasym_drift(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    const auto* f = fitted(r);
    return optional_float(f ? std::optional(f->drift) : std::nullopt);
  });
}
PyResult py_recasym_fitted_at(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    const auto* f = fitted(r);
    return optional_int(f ? std::optional(f->fitted_at) : std::nullopt);
  });
}
// Returns True, False or None, where None says that the check was not made.
PyResult py_recasym_follows(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) -> PyResult {
    const auto v = follows(r);
    return v ? flag(*v) : none();
  });
}
// The engine built this expression in the pool it was given, which is the pool kept in the
// wrapper, so the id can be wrapped directly.
PyResult py_recasym_leading_term(PyObject* self) {
  return with_rec(self, [](const Rec& o, const auto& r) { return optional_expr(o.pool.get(), r.leading_term); });
}
PyResult py_recasym_complete(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return flag(r.singular_indices_complete); });
}
PyResult py_recasym_max_relative_error(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) { return optional_float(r.max_relative_error()); });
}

PyResult py_recasym_roots(PyObject* self, const Args&) {
  return with_rec(self, [](const Rec&, const auto& r) { return roots_list(r); });
}
PyResult py_recasym_singular_indices(PyObject* self, const Args&) {
  return with_rec(self, [](const Rec&, const auto& r) { return indices_list(r.singular_indices); });
}

// Groups the numbers by origin: "derived" holds what the analysis of the recurrence gives,
// "fitted" what comes from the fitted constant. The two remaining entries compare or measure and
// stand beside them.
PyResult py_recasym_evidence(PyObject* self, const Args&) {
  return with_rec(self, [](const Rec&, const auto& r) -> PyResult {
    const auto* f = fitted(r);
    // May hold an error instead of a dict. It is not tested here, because the outer dict_of
    // reports it when it reaches this item.
    auto derived = dict_of({{"order", checked(PyLong_FromUnsignedLongLong(r.order))},
                            {"verdict", text(asy::verdict_name(r.verdict))},
                            {"growth_rate", optional_float(r.growth_rate)},
                            {"polynomial_exponent", optional_float(r.polynomial_exponent)},
                            {"roots", roots_list(r)},
                            {"singular_indices", indices_list(r.singular_indices)}});
    // The keys are the same with or without a fit: without one, "converged" is False and the other
    // four values are None.
    auto fitted_part =
        dict_of({{"connection_constant", optional_float(f ? std::optional(f->constant) : std::nullopt)},
                 {"converged", flag(f && f->status == asy::FitStatus::Converged)},
                 {"relative_drift", optional_float(f ? std::optional(f->drift) : std::nullopt)},
                 {"fitted_at", optional_int(f ? std::optional(f->fitted_at) : std::nullopt)},
                 {"refit_at", optional_int(f ? std::optional(f->refit_at) : std::nullopt)}});
    const auto v = follows(r);
    return dict_of({{"derived", std::move(derived)},
                    {"fitted", std::move(fitted_part)},
                    {"follows_dominant_root", v ? flag(*v) : none()},
                    {"max_relative_error", optional_float(r.max_relative_error())}});
  });
}

// The report is created anew on each call and carries the same pool as this object, so the
// expressions in it can still be resolved.
PyResult py_recasym_report(PyObject* self, const Args&) {
  return with_rec(self, [](const Rec& o, const auto& r) {
    return create_object(PyAsymptoticReport{r.report(), Ref::borrow(o.pool.get())});
  });
}

PyResult py_recasym_repr(PyObject* self) {
  return with_rec(self, [](const Rec&, const auto& r) {
    const std::string verdict = quoted(asy::verdict_name(r.verdict));
    // Without a growth rate there is no law to print, so the numeric fields are left out
    // altogether.
    if (!r.growth_rate) return text(fmt::format("RecurrenceAsymptotics(verdict={}, no growth law)", verdict));
    // Past the early return the exponent and the constant may still be missing; each then prints
    // as None. With a rate but no fit, the text ends in "connection_constant=None [fitted])".
    auto number = [](const std::optional<double>& v) {
      return v ? asymptotic_common::plain_decimal(*v) : std::string("None");
    };
    const auto* f = fitted(r);
    return text(fmt::format(
        "RecurrenceAsymptotics(verdict={}, growth_rate={}, polynomial_exponent={}, connection_constant={} [fitted])",
        verdict, number(r.growth_rate), number(r.polynomial_exponent),
        number(f ? std::optional(f->constant) : std::nullopt)));
  });
}

}  // namespace vantorel::py
