// telescope2d and telescope_md: the search runs without the interpreter
// lock, so another thread can request a cancellation; a budget stop surfaces
// as BudgetExceededError in place of the engine's own error.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/kernel/display.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "holonomic/py_telescoping.hpp"
#include "holonomic/py_values.hpp"

namespace vantorel::py {
namespace {

using T2 = PyTelescoping2dCertificate;
using Tm = PyTelescopingMdCertificate;
namespace tz = telescoping2d;

// The pending stop is asked for before `e` is looked at, because it is kept apart from the
// engine's error value. Both conversions make Python objects, so call this only once the search
// has returned and the interpreter lock is held again.
PyResult engine_error(const Telescoping2dError& e) {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
  return fail(PyErrValue::from_instance(to_pyerr(e)));
}

// Reads three consecutive slots starting at `first`: telescope2d passes 4 and so reads slots 4, 5
// and 6, while telescope_md passes 3 and reads 3, 4 and 5. The first slot that does not convert
// ends the reading with its error.
PyExpected<tz::Telescoping2dOpts> options(const Args& args, std::size_t first) {
  tz::Telescoping2dOpts o;
  // The order here must match the order of the Python parameters. All three fields have the same
  // type, so a swap would compile and silently exchange the limits.
  std::uint64_t* fields[] = {&o.max_order, &o.max_a_degree, &o.max_cert_degree};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = u64_arg(args, first + i);
    if (!v) return std::unexpected(std::move(v.error()));
    *fields[i] = *v;
  }
  return o;
}

// Shared by the 2d and the md boundary_status methods, which bring their own sentences. The
// implication flag is true for every outcome except Unknown.
PyResult verdict_dict(const tz::BoundaryStatus& s, const std::vector<std::string>& sentences) {
  PyResult d = checked(PyDict_New());
  if (!d) return d;
  PyResult status = text(tz::boundary_word(s));
  PyResult implies = flag(!std::holds_alternative<boundary::outcome::Unknown>(s));
  PyResult conds = texts_to_pylist(sentences);
  if (!status || !implies || !conds) return fail_pending();
  // PyDict_SetItemString takes its own reference to the value, so the three results can release
  // theirs on return.
  if (PyDict_SetItemString(d->get(), "status", status->get()) < 0 ||
      PyDict_SetItemString(d->get(), "implies_sum_recurrence", implies->get()) < 0 ||
      PyDict_SetItemString(d->get(), "side_conditions", conds->get()) < 0)
    return fail_pending();
  return d;
}

// With the name "j" and endpoints that print as 0 and n, the result is "j = 0..n".
std::string range_text(const ExprPool& p, const std::string& name, ExprId lo, ExprId hi) {
  return fmt::format("{} = {}..{}", name, message_text(p, lo), message_text(p, hi));
}

}  // namespace

// Slots 0 to 3 are the term, n, j and k, and the search limits follow. Everything that can raise a
// Python error is settled before the lock is released, and pool_obj, set by the first read, is
// what the later checks compare against.
PyResult py_telescope2d(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 4, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  // Slot 0 is left out because the term may be any expression, while the other three must be
  // symbols.
  for (std::size_t s = 1; s < 4; ++s)
    if (auto ok = check_symbol_arg(args, s, pool_obj, (*ids)[s]); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_expr_depth(pool_obj, (*ids)[0]); !ok) return fail(std::move(ok.error()));
  auto opts = options(args, 4);
  if (!opts) return fail(std::move(opts.error()));
  // The borrow is held until the function returns, so `p` stays valid through the unlocked search.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId term = (*ids)[0], n = (*ids)[1], j = (*ids)[2], k = (*ids)[3];
  // The lambda may use only core values such as ids, options and the pool. Touching a Python
  // object here would happen without the lock.
  auto r = run_released([&] { return tz::telescope2d(term, n, j, k, p, *opts); });
  if (!r) return engine_error(r.error());
  // Ids mean something only within their pool, so the certificate takes its own reference to the
  // pool object. The term and the symbols are kept because boundary_status needs them again.
  return create_object(T2{std::move(*r), Ref::borrow(pool_obj), term, n, j, k});
}

PyResult py_telescope_md(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto ids = expr_args_of_one_pool(args, 2, pool_obj);
  if (!ids) return fail(std::move(ids.error()));
  if (auto ok = check_symbol_arg(args, 1, pool_obj, (*ids)[1]); !ok) return fail(std::move(ok.error()));
  auto indices = expr_list_of_pool(args, 2, pool_obj);
  if (!indices) return fail(std::move(indices.error()));
  // Each index is checked under slot 2, the list's own slot, whichever element it is.
  for (ExprId x : *indices)
    if (auto ok = check_symbol_arg(args, 2, pool_obj, x); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_expr_depth(pool_obj, (*ids)[0]); !ok) return fail(std::move(ok.error()));
  auto opts = options(args, 3);
  if (!opts) return fail(std::move(opts.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  ExprPool& p = core(*pool);
  const ExprId term = (*ids)[0], n = (*ids)[1];
  // The order of the indices is kept in the certificate, since boundary_status later matches its
  // limit pairs to them by position.
  const std::vector<ExprId> xs(indices->begin(), indices->end());
  auto r = run_released([&] { return tz::telescope_md(term, n, xs, p, *opts); });
  if (!r) return engine_error(r.error());
  return create_object(Tm{std::move(*r), Ref::borrow(pool_obj), term, n, xs});
}

PyResult py_t2_boundary_status(PyObject* self, const Args& args) {
  return with_cert_pool<T2>(self, [&](const T2& c, ExprPool& p) -> PyResult {
    // The labels follow the argument slots, so e[0] and e[1] become the j range and e[2] and e[3]
    // the k range. Both calls below rely on that order.
    static constexpr const char* kLabels[] = {"j_lo", "j_hi", "k_lo", "k_hi"};
    ExprId e[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto id = limit_endpoint_to_id(c.pool.get(), args[i], kLabels[i]);
      if (!id) return fail(std::move(id.error()));
      e[i] = *id;
    }
    const tz::BoundaryStatus s = tz::boundary_status_2d(c.cert, c.term, c.n, c.j, c.k, e[0], e[1], e[2], e[3], p);
    return verdict_dict(s, tz::boundary_reason_2d(s, range_text(p, "j", e[0], e[1]), range_text(p, "k", e[2], e[3])));
  });
}
PyResult py_t2_order(PyObject* self) {
  return with_cert<T2>(self, [](const T2& c) { return checked(PyLong_FromUnsignedLongLong(c.cert.order)); });
}
PyResult py_t2_coeffs(PyObject* self) {
  return with_cert<T2>(self, [](const T2& c) { return expr_ids_to_pylist(c.pool.get(), c.cert.coeffs); });
}
PyResult py_t2_cert1(PyObject* self) {
  return with_cert<T2>(self, [](const T2& c) -> PyResult { return expr_to_py(c.pool.get(), c.cert.cert1); });
}
PyResult py_t2_cert2(PyObject* self) {
  return with_cert<T2>(self, [](const T2& c) -> PyResult { return expr_to_py(c.pool.get(), c.cert.cert2); });
}
PyResult py_t2_repr(PyObject* self) {
  return with_cert_pool<T2>(self, [](const T2& c, ExprPool& p) {
    return text(fmt::format("Telescoping2dCertificate(order={}, coeffs=[{}], cert1={}, cert2={})", c.cert.order,
                            joined_texts(p, c.cert.coeffs), to_text(p, c.cert.cert1), to_text(p, c.cert.cert2)));
  });
}

PyResult py_tm_coeffs(PyObject* self, const Args&) {
  return with_cert<Tm>(self, [](const Tm& c) { return expr_ids_to_pylist(c.pool.get(), c.cert.coeffs); });
}
PyResult py_tm_certs(PyObject* self, const Args&) {
  return with_cert<Tm>(self, [](const Tm& c) { return expr_ids_to_pylist(c.pool.get(), c.cert.certs); });
}
PyResult py_tm_boundary_status(PyObject* self, const Args& args) {
  return with_cert_pool<Tm>(self, [&](const Tm& c, ExprPool& p) -> PyResult {
    auto items = sequence_arg(args, 0);
    if (!items) return fail(std::move(items.error()));
    // Pairs are matched to indices by position, so the counts must agree before the loop reads
    // c.indices[t]. Two pairs for three indices are refused here.
    if (items->size() != c.indices.size())
      return fail(value_error(fmt::format("expected {} (lo, hi) limit pairs, one per bound index, got {}",
                                          c.indices.size(), items->size())));
    std::vector<std::pair<ExprId, ExprId>> limits;
    std::vector<std::string> ranges;
    for (std::size_t t = 0; t < items->size(); ++t) {
      PyObject* pair = (*items)[t].get();
      // Only a tuple is accepted, so a two-element list [lo, hi] raises TypeError.
      if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2)
        return fail(type_error(fmt::format("limits[{}] must be a (lo, hi) tuple", t)));
      // PyTuple_GetItem returns a borrowed reference, which holds because `items` keeps the pair
      // alive. The label for the lower end of the second pair is "limits[1][0]".
      auto lo = limit_endpoint_to_id(c.pool.get(), PyTuple_GetItem(pair, 0), fmt::format("limits[{}][0]", t));
      if (!lo) return fail(std::move(lo.error()));
      auto hi = limit_endpoint_to_id(c.pool.get(), PyTuple_GetItem(pair, 1), fmt::format("limits[{}][1]", t));
      if (!hi) return fail(std::move(hi.error()));
      // Both vectors grow together, so entry t of each belongs to c.indices[t].
      limits.emplace_back(*lo, *hi);
      ranges.push_back(range_text(p, to_text(p, c.indices[t]), *lo, *hi));
    }
    const tz::BoundaryStatus s = tz::boundary_status(c.cert, c.term, c.n, c.indices, limits, p);
    return verdict_dict(s, tz::boundary_reason_md(s, ranges));
  });
}
PyResult py_tm_order(PyObject* self) {
  return with_cert<Tm>(self, [](const Tm& c) { return checked(PyLong_FromUnsignedLongLong(c.cert.order)); });
}
PyResult py_tm_repr(PyObject* self) {
  return with_cert_pool<Tm>(self, [](const Tm& c, ExprPool& p) {
    return text(fmt::format("TelescopingMdCertificate(order={}, coeffs=[{}], certs=[{}])", c.cert.order,
                            joined_texts(p, c.cert.coeffs), joined_texts(p, c.cert.certs)));
  });
}

}  // namespace vantorel::py
