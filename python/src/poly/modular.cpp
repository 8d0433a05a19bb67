// MultiPolyFp and the modular_* functions.
#include <fmt/format.h>

#include "core/flint/integer.hpp"
#include "convert/arguments.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "poly/integer_tools.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// Shared by the reduction and the CRT lift, so a failure in either reaches Python as the exception
// instance that to_pyerr builds.
PyErrValue modular_error_to_pyerr(const ModularError& e) { return PyErrValue::from_instance(to_pyerr(e)); }

// A str argument parsed as a decimal integer; `what` names it in the ValueError.
PyExpected<BigInt> decimal_str_arg(const Args& args, std::size_t i, const char* what) {
  // An int is refused here as well: nothing is converted through str() or __index__.
  if (!PyUnicode_Check(args[i])) return fail(args.argument_error(i, conversion_error(args[i], "PyString")));
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(args[i], &size);
  // A null pointer means Python has already set the exception, for example for a lone surrogate
  // that has no UTF-8 form.
  if (!utf8) return fail_pending();
  // The explicit size keeps an embedded NUL inside the text handed to the parser instead of
  // cutting the text short. The buffer belongs to the str object, so it is not freed here.
  auto v = flint::parse_decimal_integer(std::string_view(utf8, static_cast<std::size_t>(size)));
  if (!v) return fail(value_error(fmt::format("invalid integer for {}", what)));
  return std::move(*v);
}

// Takes both parts by value and moves them into the new Python object. An empty pool is allowed.
PyResult wrap_fp(MultiPolyFp poly, Ref pool) { return wrap(PyMultiPolyFp{std::move(poly), std::move(pool)}); }

}  // namespace

// Reads argument i as a sequence of unsigned 64-bit integers. One bad item fails the whole call,
// and the error is tied to argument i.
PyExpected<std::vector<std::uint64_t>> u64_items(const Args& args, std::size_t i) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  std::vector<std::uint64_t> out;
  out.reserve(items->size());
  for (const Ref& item : *items) {
    // __index__ admits ints and integer-like objects and refuses floats, so 7.0 is an error and is
    // not truncated to 7.
    Ref index = Ref::steal(PyNumber_Index(item.get()));
    if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    // The error marker of PyLong_AsUnsignedLongLong is also a valid value, so the pending
    // exception decides: 18446744073709551615 is accepted, while 18446744073709551616 and -1 raise
    // OverflowError.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
      return fail(args.argument_error(i, PyErrValue::fetch()));
    out.push_back(v);
  }
  return out;
}

PyResult py_multipolyfp_is_zero(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  return bool_to_py((*p)->poly.is_zero());
}

PyResult py_multipolyfp_total_degree(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  return u64_to_py((*p)->poly.total_degree());
}

PyResult py_multipolyfp_modulus(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  return u64_to_py((*p)->poly.modulus);
}

PyResult py_multipolyfp_terms(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return fail_pending();
  for (const auto& [e, c] : (*p)->poly.terms) {
    // Keys without trailing zero exponents, whatever form the engine built.
    std::size_t n = e.size();
    while (n > 0 && e[n - 1] == 0) --n;
    // For exponents (2, 0) the key is (2,), and a constant term gets the empty tuple ().
    Ref key = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!key) return fail_pending();
    for (std::size_t i = 0; i < n; ++i) PyTuple_SetItem(key.get(), static_cast<Py_ssize_t>(i), PyLong_FromUnsignedLong(e[i]));
    PyResult value = u64_to_py(c);
    if (!value) return value;
    // PyDict_SetItem takes its own references, so key and value can release theirs at the end of
    // each pass.
    if (PyDict_SetItem(dict.get(), key.get(), value->get()) != 0) return fail_pending();
  }
  return dict;
}

PyResult py_multipolyfp_str(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py((*p)->poly.to_string());
}

PyResult py_multipolyfp_repr(PyObject* self) {
  auto p = extract_ref<PyMultiPolyFp>(self);
  if (!p) return fail(std::move(p.error()));
  return text_to_py("MultiPolyFp(" + (*p)->poly.to_string() + ")");
}

PyResult py_modular_reduce(PyObject*, const Args& args) {
  auto poly = extract_ref<PyMultiPoly>(args, 0);
  if (!poly) return fail(std::move(poly.error()));
  auto p = u64_arg(args, 1);
  if (!p) return fail(std::move(p.error()));
  auto r = modular::modular_reduce((*poly)->poly, *p);
  if (!r) return fail(modular_error_to_pyerr(r.error()));
  // The pool travels with the image so that modular_lift_crt can pass it on to the polynomial it
  // rebuilds; the MultiPolyFp methods above do not read it.
  return wrap_fp(std::move(*r), (*poly)->pool ? (*poly)->pool.clone() : Ref{});
}

// Pairs each image with the prime at the same position and lets the engine combine them.
// Coefficient residues 2 modulo 3 and 3 modulo 5, for instance, are both met by 8 modulo 15.
PyResult py_modular_lift_crt(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  std::vector<std::pair<MultiPolyFp, std::uint64_t>> images;
  Ref pool;
  for (const Ref& item : *items) {
    auto fp = extract_ref<PyMultiPolyFp>(item.get());
    if (!fp) return fail(args.argument_error(0, std::move(fp.error())));
    // The list is empty only for the first item, so the result takes the first image's pool or
    // none, even when a later image has one.
    if (images.empty() && (*fp)->pool) pool = (*fp)->pool.clone();
    // The polynomial is copied because the Python object keeps its own. The 0 holds the place of
    // the prime until the second argument has been read.
    images.emplace_back((*fp)->poly, 0);
  }
  auto primes = u64_items(args, 1);
  if (!primes) return fail(std::move(primes.error()));
  // This has to come before the loop below, which indexes primes by the length of images.
  if (primes->size() != images.size()) return fail(value_error("polys and primes must have the same length"));
  for (std::size_t i = 0; i < images.size(); ++i) images[i].second = (*primes)[i];
  auto r = modular::lift_crt(images);
  if (!r) return fail(modular_error_to_pyerr(r.error()));
  return wrap(PyMultiPoly{std::move(*r), std::move(pool)});
}

PyResult py_modular_mignotte_bound(PyObject*, const Args& args) {
  auto poly = extract_ref<PyMultiPoly>(args, 0);
  if (!poly) return fail(std::move(poly.error()));
  // The bound leaves as decimal text, so its size is not limited to 64 bits.
  return text_to_py(modular::mignotte_bound((*poly)->poly).to_string());
}

// The number to avoid arrives as decimal text and may be of any size, while the entries of the
// second argument must each fit in 64 bits.
PyResult py_modular_select_lucky_prime(PyObject*, const Args& args) {
  auto avoid = decimal_str_arg(args, 0, "avoid_divisor");
  if (!avoid) return fail(std::move(avoid.error()));
  auto used = u64_items(args, 1);
  if (!used) return fail(std::move(used.error()));
  return u64_to_py(select_lucky_prime(*avoid, *used));
}

PyResult py_modular_rational_reconstruction(PyObject*, const Args& args) {
  auto n = decimal_str_arg(args, 0, "n");
  if (!n) return fail(std::move(n.error()));
  auto m = decimal_str_arg(args, 1, "m");
  if (!m) return fail(std::move(m.error()));
  auto r = modular::rational_reconstruction(*n, *m);
  // Finding no fraction is an ordinary outcome, so the caller gets None and no exception. As an
  // example of a residue that stands for a fraction, 34 modulo 101 represents 1/3, since 3·34 =
  // 102.
  if (!r) return Ref::borrow(Py_None);
  // The temporary strings live until the end of this statement, and Py_BuildValue copies their
  // characters before that.
  return checked(Py_BuildValue("(ss)", r->first.to_string().c_str(), r->second.to_string().c_str()));
}

}  // namespace vantorel::py
