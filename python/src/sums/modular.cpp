// ModularRecurrence, ModularEvaluation and binomial_mod.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/holonomic/zeilberger/errors.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "sums/py_modular.hpp"

namespace vantorel::py {
namespace {

using Poly = ModularRecurrence::Poly;

// Errors found while reading arguments and errors returned by the engine both pass through here,
// so a caller sees the same exception for invalid input wherever it was noticed.
PyObject* modular_error_to_pyerr(const ModularRecurrenceError& e) {
  // Invalid input has no row of its own: it takes the hypergeometric family's.
  if (e.is<ModularRecurrenceError::InvalidInput>())
    return family_error(errors::Family::ModularRecurrence, e.index(), e.message(), nullptr,
                        static_cast<std::size_t>(HolonomicError::Kind::InvalidInput));
  return to_pyerr(e);
}

// The engine's answer, or its error: a budget stop of this call first.
template <class T>
PyExpected<T> engine_result(std::expected<T, ModularRecurrenceError> r) {
  // A pending stop wins even when r holds a value, so the result of a stopped call is not handed
  // out. This creates a Python exception, so it must run with the interpreter lock held.
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  if (!r) return fail(PyErrValue::from_instance(modular_error_to_pyerr(r.error())));
  return std::move(*r);
}

PyResult u64_to_py(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }

// Converts items in order into a new list. The first item that fails ends the walk, and its error
// is returned in place of the partial list. An empty vector gives an empty list. The convert
// argument may itself build a list, which is how coeffs becomes a list of lists.
template <class T, class Convert>
PyResult list_of(const std::vector<T>& items, Convert convert) {
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const T& x : items) {
    PyResult item = convert(x);
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return fail_pending();
  }
  return list;
}

PyResult poly_to_py(const Poly& p) { return list_of(p, [](const BigInt& c) { return bigint_to_py(c); }); }

// Every list the constructor reads (coefficient polynomials, their
// coefficients, initial values) holds at most this many items: an order or a
// degree beyond it could never be evaluated, and a lazy iterable such as
// range(10**18) would otherwise be walked to the end before any check.
constexpr std::size_t kMaxListItems = std::size_t{1} << 20;

// Reported as the engine's own invalid input error, so an overlong list raises the same exception
// as other input the recurrence refuses.
PyErrValue too_long(const std::string& label) {
  return PyErrValue::from_instance(modular_error_to_pyerr(ModularRecurrenceError(ModularRecurrenceError::InvalidInput{
      fmt::format("{} has more than {} items", label, kMaxListItems)})));
}

// The iterator of `iterable`, refused at once when its length is known to be
// above the ceiling.
PyExpected<Ref> bounded_iter(PyObject* iterable, const std::string& label) {
  // PyObject_Size returns -1 with an exception set on failure. For range(10**18) the length fits
  // and is compared with the ceiling below; range(10**19) has a length that does not fit and
  // raises OverflowError; a generator has no length at all and raises TypeError.
  const Py_ssize_t size = PyObject_Size(iterable);
  // A length that overflows is far above the ceiling too; an object with
  // no length is counted while it is walked.
  const bool overflow = size < 0 && PyErr_ExceptionMatches(PyExc_OverflowError);
  // Must come after the overflow test, which reads the pending exception, and before
  // PyObject_GetIter, which must not be called with an exception set.
  if (size < 0) PyErr_Clear();
  if (overflow || (size >= 0 && static_cast<std::size_t>(size) > kMaxListItems)) return fail(too_long(label));
  Ref it = Ref::steal(PyObject_GetIter(iterable));
  if (!it) return fail_pending();
  return it;
}

// The integers of one iterable; an element that is not one is refused naming
// `label`[j].
PyExpected<Poly> integer_list(PyObject* iterable, const std::string& label) {
  auto it = bounded_iter(iterable, label);
  if (!it) return fail(std::move(it.error()));
  Poly out;
  for (std::size_t j = 0;; ++j) {
    if (j == kMaxListItems) return fail(too_long(label));
    Ref item = Ref::steal(PyIter_Next(it->get()));
    // PyIter_Next returns null both at the end and on an error raised by the iterator. Only the
    // pending exception tells them apart; without this test a failing iterable would pass for a
    // shorter polynomial.
    if (!item) {
      if (PyErr_Occurred()) return fail_pending();
      return out;
    }
    auto v = py_int_to_integer(item.get());
    // The conversion's own error is replaced by one that gives the position. With label coeffs[1]
    // and j = 0 the message starts with "coeffs[1][0] must be an int".
    if (!v)
      return fail(type_error(fmt::format(
          "{}[{}] must be an int; coefficient polynomials are over Z, so clear denominators through the whole "
          "relation first",
          label, j)));
    out.push_back(std::move(*v));
  }
}

// Collects the items with owned references before any is converted. The later loops then work on a
// fixed vector, even if converting an item runs Python code that changes the original container.
PyExpected<std::vector<Ref>> iterate(PyObject* iterable, const std::string& label) {
  auto it = bounded_iter(iterable, label);
  if (!it) return fail(std::move(it.error()));
  std::vector<Ref> items;
  while (Ref item = Ref::steal(PyIter_Next(it->get()))) {
    // Tested after the next item has been fetched, so 1048576 items are accepted here and the
    // 1048577th is what triggers the refusal.
    if (items.size() == kMaxListItems) return fail(too_long(label));
    items.push_back(std::move(item));
  }
  // The loop also ends when the iterator raises, so the exception has to be looked for before the
  // items count as complete.
  if (PyErr_Occurred()) return fail_pending();
  return items;
}

// Recognises a rational by its numerator and denominator attributes, not by its type. The int 3
// gives (3, 1) and Fraction(1, 2) gives (1, 2), while the float 0.5 has neither attribute and is
// refused with the message below.
PyExpected<std::pair<BigInt, BigInt>> exact_rational(PyObject* item, std::size_t i) {
  Ref num = Ref::steal(PyObject_GetAttrString(item, "numerator"));
  // Looked up only if the numerator was found, so that no attribute lookup runs with an exception
  // already pending.
  Ref den = num ? Ref::steal(PyObject_GetAttrString(item, "denominator")) : Ref();
  if (!num || !den) {
    // Drops the AttributeError first, because the type name for the message is fetched through
    // further Python calls.
    PyErr_Clear();
    Ref qual = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item)), "__qualname__"));
    std::string type_name = "?";
    if (qual && PyUnicode_Check(qual.get())) {
      if (const char* s = PyUnicode_AsUTF8AndSize(qual.get(), nullptr)) type_name = s;
    }
    // Reading the name can fail too. The message then shows "?" and the leftover exception is
    // cleared, so that the type error is the one reported.
    PyErr_Clear();
    return fail(type_error(fmt::format(
        "initial[{}] must be an exact rational (int or fractions.Fraction), got {}; a float cannot be one, and "
        "evaluating a recurrence from rounded initial values evaluates a different sequence",
        i, type_name)));
  }
  // Having the attribute is not enough: both parts must also convert to integers, and a failure
  // here keeps the conversion's own error.
  auto n = py_int_to_integer(num.get());
  if (!n) return fail(std::move(n.error()));
  auto d = py_int_to_integer(den.get());
  if (!d) return fail(std::move(d.error()));
  return std::pair(std::move(*n), std::move(*d));
}

// The indices argument: a sequence (not a str) of signed 64-bit ints.
PyExpected<std::vector<std::int64_t>> index_list(const Args& args, std::size_t i) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  std::vector<std::int64_t> out;
  out.reserve(items->size());
  for (const Ref& item : *items) {
    // Accepts an int or any object with __index__. A float such as 2.0 has none and raises, so it
    // is not rounded or truncated into an index.
    Ref index = Ref::steal(PyNumber_Index(item.get()));
    if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
    const long long v = PyLong_AsLongLong(index.get());
    // -1 is both a valid index and the failure value of PyLong_AsLongLong, so the pending
    // exception decides. An index of 2**63 does not fit and ends up here as an error on argument
    // i.
    if (v == -1 && PyErr_Occurred()) return fail(args.argument_error(i, PyErrValue::fetch()));
    out.push_back(v);
  }
  return out;
}

struct Modulus {
  std::uint64_t p;
  std::uint32_t k;
};
// Reads two neighbouring slots, the one at first as 64 bits and the next as 32 bits. The callers
// differ only in where the pair begins: slot 2 for binomial_mod and slot 1 for the recurrence
// methods.
PyExpected<Modulus> modulus_args(const Args& args, std::size_t first) {
  auto p = u64_arg(args, first);
  if (!p) return fail(std::move(p.error()));
  auto k = u32_arg(args, first + 1);
  if (!k) return fail(std::move(k.error()));
  return Modulus{*p, *k};
}

// One forward pass over the sorted distinct `indices`.
PyExpected<ModularEvaluation> evaluate(const ModularRecurrence& rec, std::vector<std::int64_t> sorted, Modulus m) {
  return engine_result(run_released([&] { return rec.evaluate(sorted, m.p, m.k); }));
}

// std::unique removes only neighbouring duplicates, so the sort has to come first: {5, 2, 5}
// becomes {2, 5, 5} and then {2, 5}.
std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> v) {
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Extracts the wrapper T from self and hands its value to f, or returns the extraction error
// without calling f. The reference f gets is valid only during the call, so results must be
// converted before it returns.
template <class T, class F>
PyResult with(PyObject* self, F&& f) {
  auto c = extract_ref<T>(self);
  if (!c) return fail(std::move(c.error()));
  return f((*c)->value);
}

}  // namespace

PyResult py_binomial_mod(PyObject*, const Args& args) {
  auto a = u64_arg(args, 0);
  if (!a) return fail(std::move(a.error()));
  auto b = integer_arg(args, 1);
  if (!b) return fail(std::move(b.error()));
  BigInt bound;
  mpz_ui_pow_ui(bound.get(), 2, 127);
  BigInt low;
  mpz_neg(low.get(), bound.get());
  // Done while b still has arbitrary size, since the halves below keep only 64 bits each. Without
  // it 2^128 would have a high part of 2^64, of which mpz_get_ui keeps the low 64 bits, and b
  // would silently arrive as 0.
  if (*b >= bound || *b < low)
    return fail(args.argument_error(1, overflow_error("out of range integral type conversion attempted")));
  auto m = modulus_args(args, 2);
  if (!m) return fail(std::move(m.error()));
  // b within ±2^127: read it through its sign and two 64-bit halves.
  BigInt mag;
  // The split works on the absolute value and the sign is put back at the end. For b = -(2^64 + 5)
  // the magnitude is 2^64 + 5, the high half is 1, the low half is 5, and the joined value is then
  // negated.
  mpz_abs(mag.get(), b->get());
  BigInt hi;
  mpz_tdiv_q_2exp(hi.get(), mag.get(), 64);
  unsigned __int128 magnitude = static_cast<unsigned __int128>(mpz_get_ui(hi.get())) << 64;
  BigInt low_half;
  mpz_tdiv_r_2exp(low_half.get(), mag.get(), 64);
  magnitude |= mpz_get_ui(low_half.get());
  const __int128 bb = b->sign() < 0 ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  // Only plain C++ integers are captured, so nothing in the unlocked call touches a Python object.
  auto r = engine_result(run_released([&] { return modular::binomial_mod(*a, bb, m->p, m->k); }));
  if (!r) return fail(std::move(r.error()));
  return u64_to_py(*r);
}

PyResult py_modrec_new(PyTypeObject* type, const Args& args) {
  // Read first although it is the last slot: a bad start is reported before any of the iterables
  // is walked, which could be long or could consume a generator.
  auto start = i64_arg(args, 3);
  if (!start) return fail(std::move(start.error()));
  auto coeff_items = iterate(args[0], "coeffs");
  if (!coeff_items) return fail(std::move(coeff_items.error()));
  std::vector<Poly> coeffs;
  for (std::size_t i = 0; i < coeff_items->size(); ++i) {
    // The label carries the outer index, so an error inside a polynomial names both positions.
    auto poly = integer_list((*coeff_items)[i].get(), fmt::format("coeffs[{}]", i));
    if (!poly) return fail(std::move(poly.error()));
    coeffs.push_back(std::move(*poly));
  }
  Poly rhs;
  // None leaves rhs as an empty polynomial, the same value an empty iterable gives.
  if (!args.is_none(2)) {
    auto r = integer_list(args[2], "rhs");
    if (!r) return fail(std::move(r.error()));
    rhs = std::move(*r);
  }
  auto init_items = iterate(args[1], "initial");
  if (!init_items) return fail(std::move(init_items.error()));
  std::vector<std::pair<BigInt, BigInt>> initial;
  for (std::size_t i = 0; i < init_items->size(); ++i) {
    auto q = exact_rational((*init_items)[i].get(), i);
    if (!q) return fail(std::move(q.error()));
    initial.push_back(std::move(*q));
  }
  // The checks above cover only item types and list lengths. Whether the parts make a valid
  // recurrence is decided by create, whose error is raised through the same mapping as the
  // overlong lists.
  auto rec = ModularRecurrence::create(std::move(coeffs), std::move(rhs), std::move(initial), *start);
  if (!rec) return fail(PyErrValue::from_instance(modular_error_to_pyerr(rec.error())));
  // Uses the type the constructor was called on and not a fixed class, so a subclass gets
  // instances of its own.
  return create_object_of_type(PyModularRecurrence{std::move(*rec)}, type);
}

// Gives one inner list for each coefficient polynomial, built anew on each call, so edits to it do
// not reach the stored recurrence.
PyResult py_modrec_coeffs(PyObject* self, const Args&) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) { return list_of(r.coeffs(), poly_to_py); });
}
PyResult py_modrec_rhs(PyObject* self, const Args&) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) { return poly_to_py(r.rhs()); });
}
PyResult py_modrec_initial(PyObject* self, const Args&) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) {
    return list_of(r.initial(), [](const std::pair<BigInt, BigInt>& q) { return rational_to_py(BigRat(q.first, q.second)); });
  });
}

PyResult py_modrec_value_mod(PyObject* self, const Args& args) {
  auto n = i64_arg(args, 0);
  if (!n) return fail(std::move(n.error()));
  auto m = modulus_args(args, 1);
  if (!m) return fail(std::move(m.error()));
  return with<PyModularRecurrence>(self, [&](const ModularRecurrence& r) -> PyResult {
    // A single index is trivially sorted and distinct, so it goes to evaluate directly and its
    // residue is the front one.
    auto e = evaluate(r, {*n}, *m);
    if (!e) return fail(std::move(e.error()));
    return u64_to_py(e->residues.front());
  });
}

// Returns one residue for each requested index, in the caller's order and with repeats, although
// the engine sees each index once. For [5, 2, 5] it evaluates [2, 5] and returns the residues of
// 5, 2 and 5. An index that fails to convert is reported before the modulus is read.
PyResult py_modrec_values_mod(PyObject* self, const Args& args) {
  auto indices = index_list(args, 0);
  if (!indices) return fail(std::move(indices.error()));
  auto m = modulus_args(args, 1);
  if (!m) return fail(std::move(m.error()));
  return with<PyModularRecurrence>(self, [&](const ModularRecurrence& r) -> PyResult {
    std::vector<std::int64_t> sorted = sorted_distinct(*indices);
    // Passes a copy, because sorted is needed again below to find the position of each residue.
    auto e = evaluate(r, sorted, *m);
    if (!e) return fail(std::move(e.error()));
    return list_of(*indices, [&](std::int64_t n) {
      // Each n comes from the list that sorted was made from, so lower_bound lands exactly on it
      // and never at the end. The position also indexes residues, which relies on the engine
      // returning them in the order of sorted.
      const auto at = std::ranges::lower_bound(sorted, n) - sorted.begin();
      return u64_to_py(e->residues[static_cast<std::size_t>(at)]);
    });
  });
}

// Unlike values_mod, this returns the engine's whole result, with residues for the sorted distinct
// indices. The request [5, 2, 5] therefore gives two residues, for 2 and then 5, and callers
// cannot match them to their own list by position.
PyResult py_modrec_evaluate(PyObject* self, const Args& args) {
  auto indices = index_list(args, 0);
  if (!indices) return fail(std::move(indices.error()));
  auto m = modulus_args(args, 1);
  if (!m) return fail(std::move(m.error()));
  return with<PyModularRecurrence>(self, [&](const ModularRecurrence& r) -> PyResult {
    auto e = evaluate(r, sorted_distinct(*indices), *m);
    if (!e) return fail(std::move(e.error()));
    return create_object(PyModularEvaluation{std::move(*e)});
  });
}

PyResult py_modrec_order(PyObject* self) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) { return u64_to_py(r.order()); });
}
PyResult py_modrec_degree(PyObject* self) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) { return u64_to_py(r.degree()); });
}
PyResult py_modrec_start(PyObject* self) {
  // The start is signed, so it does not go through u64_to_py, which would turn -1 into 2^64 - 1.
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) { return checked(PyLong_FromLongLong(r.start())); });
}
PyResult py_modrec_is_homogeneous(PyObject* self) {
  return with<PyModularRecurrence>(self,
                                   [](const ModularRecurrence& r) { return checked(PyBool_FromLong(r.is_homogeneous())); });
}
PyResult py_modrec_repr(PyObject* self) {
  return with<PyModularRecurrence>(self, [](const ModularRecurrence& r) {
    const std::string s = fmt::format("ModularRecurrence(order={}, degree={}, start={}, homogeneous={})", r.order(),
                                      r.degree(), r.start(), r.is_homogeneous());
    return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  });
}

PyResult py_modeval_residues(PyObject* self, const Args&) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return list_of(e.residues, u64_to_py); });
}
PyResult py_modeval_singular_indices(PyObject* self, const Args&) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) {
    // Indices may be negative, so they need this signed conversion in place of the one used for
    // residues.
    return list_of(e.singular_indices, [](std::int64_t n) { return checked(PyLong_FromLongLong(n)); });
  });
}
PyResult py_modeval_prime(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.prime); });
}
PyResult py_modeval_precision(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.precision); });
}
PyResult py_modeval_working_precision(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.working_precision); });
}
PyResult py_modeval_modulus(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.modulus); });
}
PyResult py_modeval_n_singular(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.n_singular); });
}
PyResult py_modeval_steps(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) { return u64_to_py(e.steps); });
}
// Prints every residue, so the text grows with the number of evaluated indices. The modulus and
// the singular indices themselves are left out and have to be read through their own accessors.
PyResult py_modeval_repr(PyObject* self) {
  return with<PyModularEvaluation>(self, [](const ModularEvaluation& e) {
    const std::string s = fmt::format(
        "ModularEvaluation(residues=[{}], prime={}, precision={}, working_precision={}, n_singular={}, steps={})",
        fmt::join(e.residues, ", "), e.prime, e.precision, e.working_precision, e.n_singular, e.steps);
    return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  });
}

}  // namespace vantorel::py
