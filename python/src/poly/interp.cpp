// Sparse interpolation from Python oracles, and the sparse gcd.
#include <optional>

#include <fmt/format.h>

#include <optional>

#include "classes/expr.hpp"
#include "convert/arguments.hpp"
#include "core/budget/budget.hpp"
#include "core/poly/interp/sparse_gcd.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "poly/convert.hpp"
#include "poly/integer_tools.hpp"
#include "poly/poly_classes.hpp"

namespace vantorel::py {
namespace {

using namespace polyconv;

// The engine's view of a Python oracle. The first failure (a raised
// exception, or an answer that is not an int in 0 .. 2^64 - 1) is kept and
// every later evaluation answers 0 without calling Python again; the binding
// raises the kept failure once the engine has returned.
class OracleCallback {
 public:
  explicit OracleCallback(PyObject* oracle) : oracle_(Ref::borrow(oracle)) {}

  std::uint64_t call(Ref argument) {
    if (failure_) return 0;
    if (!argument) return record();
    Ref answer = Ref::steal(PyObject_CallFunctionObjArgs(oracle_.get(), argument.get(), nullptr));
    if (!answer) return record();
    Ref index = Ref::steal(PyNumber_Index(answer.get()));
    if (!index) return record();
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return record();
    return v;
  }
  std::uint64_t operator()(std::uint64_t x) { return call(Ref::steal(PyLong_FromUnsignedLongLong(x))); }
  std::uint64_t operator()(std::span<const std::uint64_t> point) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(point.size())));
    if (!list) return call(Ref{});
    for (std::size_t i = 0; i < point.size(); ++i) {
      PyObject* item = PyLong_FromUnsignedLongLong(point[i]);
      if (!item) return call(Ref{});
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return call(std::move(list));
  }
  std::optional<PyErrValue> take_failure() { return std::exchange(failure_, std::nullopt); }

 private:
  std::uint64_t record() {
    failure_.emplace(PyErrValue::fetch());
    return 0;
  }
  Ref oracle_;
  std::optional<PyErrValue> failure_;
};

// A failure the budget caused is its stop.
PyErrValue interp_failure(const SparseInterpError& e) {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  return PyErrValue::from_instance(to_pyerr(e));
}

// The interpolation holds tables of term_bound (and degree_bound + 1)
// residues per variable and asks the oracle as many times: sizes past 2**16
// are refused before anything is allocated for them.
constexpr std::uint64_t kMaxBound = std::uint64_t{1} << 16;
// A prime too small for the bounds is the engine's own refusal, which comes first.
std::optional<PyErrValue> refuse_bound(const char* fn, const char* what, std::uint64_t value, std::uint64_t prime) {
  if (value <= kMaxBound || static_cast<unsigned __int128>(value) * 2 >= prime) return std::nullopt;
  return value_error(fmt::format("{}: {} {} is larger than {}, the largest this interpolation accepts; a "
                                 "polynomial with that many terms or that degree is beyond it",
                                 fn, what, value, kMaxBound));
}

}  // namespace

PyResult py_sparse_interp_univariate(PyObject*, const Args& args) {
  auto term_bound = u64_arg(args, 1);
  if (!term_bound) return fail(std::move(term_bound.error()));
  auto prime = u64_arg(args, 2);
  if (!prime) return fail(std::move(prime.error()));
  if (auto no = refuse_bound("sparse_interp_univariate", "term_bound", *term_bound, *prime)) return fail(std::move(*no));
  OracleCallback oracle(args[0]);
  budget::take_pending_error();  // a stop an earlier call left is not this call's
  auto r = interp::sparse_interp_univariate([&](std::uint64_t x) { return oracle(x); }, *term_bound, *prime);
  if (auto failure = oracle.take_failure()) return fail(std::move(*failure));
  if (!r) return fail(interp_failure(r.error()));
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r->size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < r->size(); ++i) {
    PyObject* pair = Py_BuildValue("(KI)", static_cast<unsigned long long>((*r)[i].first),
                                   static_cast<unsigned int>((*r)[i].second));
    if (!pair) return fail_pending();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list;
}

PyResult py_sparse_interp(PyObject*, const Args& args) {
  auto items = sequence_arg(args, 1);
  if (!items) return fail(std::move(items.error()));
  IdList vars;
  for (const Ref& item : *items) {
    auto e = extract_ref<PyExpr>(item.get());
    if (!e) return fail(args.argument_error(1, std::move(e.error())));
    vars.push_back((*e)->id);
  }
  auto term_bound = u64_arg(args, 2);
  if (!term_bound) return fail(std::move(term_bound.error()));
  auto degree_bound = u32_arg(args, 3);
  if (!degree_bound) return fail(std::move(degree_bound.error()));
  auto prime = u64_arg(args, 4);
  if (!prime) return fail(std::move(prime.error()));
  auto seed = u64_arg(args, 5);
  if (!seed) return fail(std::move(seed.error()));
  if (auto no = refuse_bound("sparse_interp", "term_bound", *term_bound, *prime)) return fail(std::move(*no));
  if (auto no = refuse_bound("sparse_interp", "degree_bound", *degree_bound, *prime)) return fail(std::move(*no));
  OracleCallback oracle(args[0]);
  budget::take_pending_error();  // a stop an earlier call left is not this call's
  auto r = interp::sparse_interp([&](std::span<const std::uint64_t> point) { return oracle(point); }, vars,
                                 *term_bound, *degree_bound, *prime, *seed);
  if (auto failure = oracle.take_failure()) return fail(std::move(*failure));
  if (!r) return fail(interp_failure(r.error()));
  return wrap(PyMultiPolyFp{std::move(*r), Ref{}});
}

// Runs the sparse gcd of two MultiPoly objects and converts its failure:
// the gcd with the pool of the first polynomial (else of the second), or
// the SparseGcdError exception.
PyExpected<std::pair<MultiPoly, Ref>> sparse_gcd_error_to_pyerr(PyObject* f_obj, PyObject* g_obj,
                                                               std::uint64_t term_bound, std::uint32_t degree_bound,
                                                               std::uint64_t seed) {
  auto f = extract_ref<PyMultiPoly>(f_obj);
  if (!f) return fail(std::move(f.error()));
  auto g = extract_ref<PyMultiPoly>(g_obj);
  if (!g) return fail(std::move(g.error()));
  // Without the interpreter lock, so a cancellation from another thread
  // reaches the interpolation; a failure the budget caused (the stop parked
  // inside the search) is that stop, not a gcd that could not be found.
  const MultiPoly& fp = (*f)->poly;
  const MultiPoly& gp = (*g)->poly;
  auto r = run_released([&] { return interp::gcd_sparse(fp, gp, term_bound, degree_bound, seed); });
  if (!r) {
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  }
  Ref pool = (*f)->pool ? (*f)->pool.clone() : (*g)->pool ? (*g)->pool.clone() : Ref{};
  return std::pair{std::move(*r), std::move(pool)};
}

PyResult py_gcd_sparse(PyObject*, const Args& args) {
  for (std::size_t i : {0, 1}) {
    auto p = extract_ref<PyMultiPoly>(args, i);
    if (!p) return fail(std::move(p.error()));
  }
  auto term_bound = u64_arg(args, 2);
  if (!term_bound) return fail(std::move(term_bound.error()));
  auto degree_bound = u32_arg(args, 3);
  if (!degree_bound) return fail(std::move(degree_bound.error()));
  auto seed = u64_arg(args, 4);
  if (!seed) return fail(std::move(seed.error()));
  auto r = sparse_gcd_error_to_pyerr(args[0], args[1], *term_bound, *degree_bound, *seed);
  if (!r) return fail(std::move(r.error()));
  return wrap(PyMultiPoly{std::move(r->first), std::move(r->second)});
}

}  // namespace vantorel::py
