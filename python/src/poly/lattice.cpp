// lat_lll_reduce_rows and guess_relation.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "convert/convert.hpp"
#include "convert/arguments.hpp"
#include "core/lattice/lll.hpp"
#include "core/numeric/pslq.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "poly/integer_tools.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

PyExpected<std::int64_t> i64_of(PyObject* obj, const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return fail(args.argument_error(i, PyErrValue::fetch()));
  return v;
}

// An int (or __index__) of any size; TypeError naming the argument for
// another kind.
PyExpected<BigInt> int_entry(PyObject* obj, const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  auto v = py_int_to_integer(index.get());
  if (!v) return fail(args.argument_error(i, std::move(v.error())));
  return v;
}

// A list or tuple row of exact ints read straight into `row` (true), the
// common case, which needs no temporary references and no detour through
// index objects. False, `row` left empty, for any other row, which the
// general reading takes: subclasses may override item access, and other
// entries may run code of their own. Nothing here runs Python code, so the
// borrowed items stay valid.
PyExpected<bool> exact_int_row(PyObject* seq, lll::Row& row) {
  const bool list = PyList_CheckExact(seq);
  if (!list && !PyTuple_CheckExact(seq)) return false;
  const Py_ssize_t n = list ? PyList_Size(seq) : PyTuple_Size(seq);
  if (n < 0) return fail_pending();
  auto item = [&](Py_ssize_t k) { return list ? PyList_GetItem(seq, k) : PyTuple_GetItem(seq, k); };
  for (Py_ssize_t k = 0; k < n; ++k)
    if (!PyLong_CheckExact(item(k))) return false;
  row.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* entry = item(k);
    int overflow = 0;
    const long small = PyLong_AsLongAndOverflow(entry, &overflow);
    if (small == -1 && PyErr_Occurred()) return fail_pending();
    if (!overflow) {
      row.emplace_back(small);
      continue;
    }
    // Wider ints travel as base-16 text, which the interpreter writes in
    // linear time; GMP reads it where it lies.
    Ref hex = Ref::steal(PyNumber_ToBase(entry, 16));
    if (!hex) return fail_pending();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(hex.get(), &size);
    if (!text) return fail_pending();
    const bool negative = text[0] == '-';  // "0x…" or "-0x…"
    BigInt& v = row.emplace_back();
    if (mpz_set_str(v.get(), text + (negative ? 3 : 2), 16) != 0)
      return fail(overflow_error(fmt::format("integer literal out of range or invalid: {}", text)));
    if (negative) mpz_neg(v.get(), v.get());
  }
  return true;
}

PyExpected<std::optional<std::int64_t>> optional_i64(const Args& args, std::size_t i) {
  if (args.is_none(i)) return std::optional<std::int64_t>();
  auto v = i64_of(args[i], args, i);
  if (!v) return fail(std::move(v.error()));
  return std::optional<std::int64_t>(*v);
}

// The str() of an object with surrounding white space removed.
PyExpected<std::string> trimmed_text(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(obj));
  if (!s) return fail_pending();
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(s.get(), &size);
  if (!utf8) return fail_pending();
  std::string_view t(utf8, static_cast<std::size_t>(size));
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return std::string(t);
}

// Decimal text rounded to nearest at the float's precision; false when the
// text is not entirely a number.
bool parse_float(const std::string& text, BigFloat& out) {
  if (text.empty()) return false;
  return mpfr_set_str(out.get(), text.c_str(), 10, MPFR_RNDN) == 0;
}

// The bits `text` carries: exact (`bits`) for an integer text, else its
// significant decimal digits times log2(10), rounded up, at most `bits`.
std::uint32_t carried_bits(std::string_view text, std::uint32_t bits) {
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const std::string_view body = text.substr(start);
  if (!body.empty() && std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return bits;
  std::size_t digits = 0, all = 0;
  bool leading = true;
  for (char c : body) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    ++all;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  if (digits == 0) digits = all;  // a zero: as many digits as written
  const double carried = std::ceil(static_cast<double>(digits) * 3.321928094887362);
  return static_cast<std::uint32_t>(std::clamp(carried, 1.0, static_cast<double>(bits)));
}

// Each constant has the precision it carries, at most `bits`: a double 53
// bits, a decimal text its digits, an integer `bits`.
PyExpected<BigFloat> constant_of(PyObject* item, std::uint32_t bits) {
  BigFloat out(bits);
  if (PyLong_Check(item)) {
    auto text = trimmed_text(item);
    if (!text) return fail(std::move(text.error()));
    if (!parse_float(*text, out)) return fail(value_error("could not parse integer constant as a floating constant"));
    return out;
  }
  const double d = PyFloat_AsDouble(item);
  if (!(d == -1.0 && PyErr_Occurred())) {
    BigFloat exact(std::min<std::uint32_t>(bits, 53));
    mpfr_set_d(exact.get(), d, MPFR_RNDN);
    return exact;
  }
  PyErr_Clear();
  if (PyUnicode_Check(item)) {
    auto text = trimmed_text(item);
    if (!text) return fail(std::move(text.error()));
    BigFloat parsed(carried_bits(*text, bits));
    if (!parse_float(*text, parsed)) return fail(value_error("could not parse decimal string as floating constant"));
    return parsed;
  }
  return fail(type_error("each constant must be a float or decimal string"));
}

// An int in 0 .. 2^128 - 1 (OverflowError outside, TypeError naming the
// argument for another kind).
PyExpected<unsigned __int128> u128_arg(const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(args[i]));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  auto text = trimmed_text(index.get());
  if (!text) return fail(std::move(text.error()));
  auto v = BigInt::parse(*text);
  if (!v || v->sign() < 0 || mpz_sizeinbase(v->get(), 2) > 128)
    return fail(overflow_error(fmt::format("argument '{}': out of range for an unsigned 128-bit integer", args.name(i))));
  BigInt high;
  mpz_fdiv_q_2exp(high.get(), v->get(), 64);
  BigInt low;
  mpz_fdiv_r_2exp(low.get(), v->get(), 64);
  return (static_cast<unsigned __int128>(mpz_get_ui(high.get())) << 64) | mpz_get_ui(low.get());
}

PyResult i64_list(const std::vector<BigInt>& values, const char* overflow_message) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].fits_i64()) return fail(overflow_error(overflow_message));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), PyLong_FromLongLong(values[i].to_i64()));
  }
  return list;
}

// guess_relation raises every failure, the lattice ones included (with
// their E-LAT rows), as PslqError.
PyErrValue pslq_error(const PslqError& e) {
  if (const auto* lattice = std::get_if<LatticeError>(&e.variant()))
    return PyErrValue::from_instance(family_error(errors::Family::Pslq, 0, e.message(), nullptr,
                                                  static_cast<std::size_t>(lattice->kind())));
  return PyErrValue::from_instance(to_pyerr(e));
}

}  // namespace

PyResult py_lat_lll_reduce_rows(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  lll::Basis rows;
  rows.reserve(items->size());
  for (const Ref& item : *items) {
    lll::Row row;
    if (auto done = exact_int_row(item.get(), row); !done) return fail(args.argument_error(0, std::move(done.error())));
    else if (*done) {
      rows.push_back(std::move(row));
      continue;
    }
    // A str is a sequence to the interpreter but never a row: the kit refuses it.
    auto entries = sequence_items(item.get());
    if (!entries) return fail(args.argument_error(0, std::move(entries.error())));
    row.reserve(entries->size());
    for (const Ref& entry : *entries) {
      auto v = int_entry(entry.get(), args, 0);
      if (!v) return fail(std::move(v.error()));
      row.push_back(std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  auto num = optional_i64(args, 1);
  if (!num) return fail(std::move(num.error()));
  auto den = optional_i64(args, 2);
  if (!den) return fail(std::move(den.error()));
  const BigRat delta = *num && *den && **den != 0 ? BigRat(BigInt::from_i64(**num), BigInt::from_i64(**den))
                                                 : BigRat(BigInt(3), BigInt(4));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the reduction; a reduction the budget ended is its stop.
  auto reduced = run_released([&] { return lll::lll_reduce(std::move(rows), delta); });
  if (!reduced) {
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(PyErrValue::from_instance(to_pyerr(reduced.error())));
  }
  Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(reduced->size())));
  if (!out) return fail_pending();
  for (std::size_t i = 0; i < reduced->size(); ++i) {
    // Entries of any size: a reduced basis of a lattice with 64-bit entries
    // can itself need more than 64 bits.
    Ref row = Ref::steal(PyList_New(static_cast<Py_ssize_t>((*reduced)[i].size())));
    if (!row) return fail_pending();
    for (std::size_t j = 0; j < (*reduced)[i].size(); ++j) {
      const BigInt& v = (*reduced)[i][j];
      PyObject* entry = nullptr;
      if (mpz_fits_slong_p(v.get())) {
        entry = PyLong_FromLong(mpz_get_si(v.get()));
        if (!entry) return fail_pending();
      } else {
        PyResult wide = bigint_to_py(v);
        if (!wide) return wide;
        entry = wide->release();
      }
      PyList_SetItem(row.get(), static_cast<Py_ssize_t>(j), entry);
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), row.release());
  }
  return out;
}

PyResult py_guess_relation(PyObject*, const Args& args) {
  auto bits64 = u64_arg(args, 1);
  if (!bits64) return fail(std::move(bits64.error()));
  if (*bits64 > 0xFFFFFFFFULL) return fail(overflow_error("argument 'precision_bits': out of range for an unsigned 32-bit integer"));
  std::optional<unsigned __int128> bound;
  if (!args.is_none(2)) {
    auto b = u128_arg(args, 2);
    if (!b) return fail(std::move(b.error()));
    bound = *b;
  }
  auto bits = check_precision_bits(*bits64);
  if (!bits) return fail(std::move(bits.error()));
  if (!PyList_Check(args[0])) return fail(type_error("constants must be a list"));
  std::vector<BigFloat> constants;
  const Py_ssize_t n = PyList_Size(args[0]);
  // The reduction works on an n×n matrix of numbers at the working
  // precision: refuse before reading (and allocating for) a list far beyond
  // any relation the search could find.
  constexpr Py_ssize_t kMaxConstants = 256;
  if (n > kMaxConstants)
    return fail(value_error(fmt::format("constants must hold at most {} values (got {})", kMaxConstants, n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(args[0], i));
    if (!item) return fail_pending();
    auto c = constant_of(item.get(), *bits);
    if (!c) return fail(std::move(c.error()));
    constants.push_back(std::move(*c));
  }
  auto r = run_released(
      [&] { return pslq::guess_integer_relation(constants, static_cast<std::uint32_t>(*bits64), bound); });
  if (!r) {
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(pslq_error(r.error()));
  }
  if (!*r) return Ref::borrow(Py_None);
  for (const BigInt& c : **r)
    if (!c.fits_i64()) return fail(pslq_error(PslqError(PslqError::CoefficientTooLarge{})));
  return i64_list(**r, "coefficient overflows i64; report for bigint output");
}

}  // namespace vantorel::py
