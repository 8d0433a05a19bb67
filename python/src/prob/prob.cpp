// The constructors Normal … Poisson and the methods of Distribution.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/cdf.hpp"
#include "core/prob/charfun.hpp"
#include "core/prob/entropy.hpp"
#include "core/prob/genfun.hpp"
#include "core/prob/moments.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "prob/py_prob.hpp"

namespace vantorel::py {
namespace {

// Builds the law in three passes: find the pool, convert the arguments into it, then let
// dists::make judge them. For Normal(0, x) the first argument has no pool, the second supplies it,
// and 0 is then interned beside x.
PyResult construct(const Args& args, DistKind kind) {
  const std::size_t count = dists::param_count(kind);
  // The pool is that of the first Expr argument; numbers are interned there.
  PyObject* pool_obj = nullptr;
  // The search stops at the first argument that has a pool. A later argument from a different pool
  // is not noticed here but left to coerce_to_expr below.
  for (std::size_t i = 0; i < count && !pool_obj; ++i) pool_obj = pool_of_value(args[i]);
  // Starts as an empty success, because the loop below uses `ids` both as the list it fills and as
  // its stop flag.
  PyExpected<IdList> ids = IdList{};
  if (!pool_obj) {
    ids = expr_args_of_one_pool(args, count, pool_obj);  // no Expr at all: its TypeError
  } else {
    // A failed conversion replaces the list by the error, which ends the loop, so the first bad
    // argument is the one reported, with its position.
    for (std::size_t i = 0; i < count && ids; ++i) {
      auto id = coerce_to_expr(pool_obj, args[i]);
      if (!id) ids = fail(args.argument_error(i, std::move(id.error())));
      else ids->push_back(*id);
    }
  }
  if (!ids) return fail(std::move(ids.error()));
  // Depth is checked for the whole list before dists::make is given any id.
  for (ExprId id : *ids)
    if (auto ok = check_expr_depth(pool_obj, id); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  auto law = dists::make(kind, *ids, core(*pool));
  if (!law) return fail(PyErrValue::from_instance(to_pyerr(law.error())));
  // `pool_obj` came from an argument and carries no reference of its own. The new object takes
  // one, since the ids inside the law mean nothing without their pool.
  return create_object(PyDistribution{std::move(*law), Ref::borrow(pool_obj)});
}

// Self, its pool borrowed for the call, then `op(law, pool object, pool)`.
template <class Op>
PyResult with_self(PyObject* self, Op op) {
  // `d` and the borrow `pool` are locals that outlive the call of `op`, so the law and the core
  // pool handed to it stay valid until it returns. `op` must not keep references to either.
  auto d = extract_ref<PyDistribution>(self);
  if (!d) return fail(std::move(d.error()));
  PyObject* pool_obj = (*d)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return op((*d)->law, pool_obj, core(*pool));
}

// A verified operation without the interpreter lock (see prob_answer).
template <class Run>
PyResult verified(PyObject* self, Run run) {
  return with_self(self, [&](const Distribution& law, PyObject* pool_obj, ExprPool& pool) -> PyResult {
    // The engine's result is complete before prob_answer is entered, so the lock is held again
    // when Python objects are made. `run` itself must not touch any Python object.
    return prob_answer(pool_obj, pool, run_released([&] { return run(law, pool); }));
  });
}

// The Expr argument `i` in the pool of self (a number is interned there),
// refused with PoolError for another pool and checked for depth.
PyExpected<ExprId> arg_in_own_pool(PyObject* self, const Args& args, std::size_t i) {
  auto d = extract_ref<PyDistribution>(self);
  if (!d) return fail(std::move(d.error()));
  // The law's pool decides, not the argument's: an Expr has to belong to it already, and a failed
  // conversion is reported against argument `i`.
  PyObject* pool_obj = (*d)->pool.get();
  auto x = coerce_to_expr(pool_obj, args[i]);
  if (!x) return fail(args.argument_error(i, std::move(x.error())));
  if (auto ok = check_expr_depth(pool_obj, *x); !ok) return fail(std::move(ok.error()));
  return *x;
}

// A verified operation at one Expr argument of self's pool.
template <class Run>
PyResult verified_at(PyObject* self, const Args& args, Run run) {
  // The argument is converted first, while the lock is still held. The closure that runs without
  // the lock sees only the plain id.
  auto x = arg_in_own_pool(self, args, 0);
  if (!x) return fail(std::move(x.error()));
  return verified(self, [&](const Distribution& law, ExprPool& pool) { return run(law, *x, pool); });
}

// The length is passed explicitly, so a zero byte in the text does not cut it short. The bytes
// must be UTF-8, or Python refuses them with an exception.
PyResult text_to_py(const std::string& text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace

// Must run on the thread that ran the engine, and with the pool the conditions were made in,
// because they are rendered through it. An empty list is stored as well, so a call without
// conditions does not leave an earlier call's texts standing.
void publish_prob_side_conditions(const ExprPool& pool) {
  std::vector<std::string> texts;
  for (const SideCondition& c : prob::side_conditions()) texts.push_back(render_side_condition(pool, c));
  store_side_conditions(SideConditions::Prob, std::move(texts));
}

PyResult prob_answer(PyObject* pool_obj, const ExprPool& pool, const ProbResult<Derivation>& r) {
  publish_prob_side_conditions(pool);
  if (r) return expr_to_py(pool_obj, r->value);
  // The error holds one of two alternatives. The budget stop is tested first, and std::get then
  // takes the other one; a third alternative would need its own branch here, since std::get throws
  // on a mismatch.
  if (const auto* stop = std::get_if<BudgetExceeded>(&r.error()))
    return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop)));
  return fail(PyErrValue::from_instance(to_pyerr(std::get<ProbError>(r.error()))));
}

// The nine constructors differ only in the kind, from which construct also learns how many
// arguments to read.
PyResult py_Normal(PyObject*, const Args& args) { return construct(args, DistKind::Normal); }
PyResult py_LogNormal(PyObject*, const Args& args) { return construct(args, DistKind::LogNormal); }
PyResult py_Uniform(PyObject*, const Args& args) { return construct(args, DistKind::Uniform); }
PyResult py_Exponential(PyObject*, const Args& args) { return construct(args, DistKind::Exponential); }
PyResult py_Gamma(PyObject*, const Args& args) { return construct(args, DistKind::Gamma); }
PyResult py_Beta(PyObject*, const Args& args) { return construct(args, DistKind::Beta); }
PyResult py_Bernoulli(PyObject*, const Args& args) { return construct(args, DistKind::Bernoulli); }
PyResult py_Binomial(PyObject*, const Args& args) { return construct(args, DistKind::Binomial); }
PyResult py_Poisson(PyObject*, const Args& args) { return construct(args, DistKind::Poisson); }

// Reads only the kind, so unlike the other methods it does not borrow the pool.
PyResult py_dist_kind(PyObject* self) {
  auto d = extract_ref<PyDistribution>(self);
  if (!d) return fail(std::move(d.error()));
  return text_to_py(std::string(dists::kind_name((*d)->law.kind)));
}

PyResult py_dist_repr(PyObject* self) {
  return with_self(self, [](const Distribution& law, PyObject*, ExprPool& pool) {
    std::string params;
    // The separator goes in front of each parameter except the first, recognised by the still
    // empty text: 0 and then 1 give "0, 1", and the whole reads "Normal(0, 1)".
    for (ExprId p : law.params) params += (params.empty() ? "" : ", ") + render_expr_depth_safe(pool, p);
    return text_to_py(fmt::format("{}({})", dists::kind_name(law.kind), params));
  });
}

PyResult py_dist_params(PyObject* self, const Args&) {
  return with_self(self, [](const Distribution& law, PyObject* pool_obj, ExprPool&) {
    return expr_ids_to_pylist(pool_obj, law.params);
  });
}

// The predicates are derived from the law at each call; the object does not store them.
PyResult py_dist_constraints(PyObject* self, const Args&) {
  return with_self(self, [](const Distribution& law, PyObject* pool_obj, ExprPool& pool) {
    return expr_ids_to_pylist(pool_obj, dists::constraints(law, pool));
  });
}

PyResult py_dist_support(PyObject* self, const Args&) {
  return with_self(self, [](const Distribution& law, PyObject* pool_obj, ExprPool& pool) -> PyResult {
    Support s = dists::support(law, pool);
    switch (s.tag) {
      // The format "O" adds a reference of its own, so the shared None can be passed as it is.
      case Support::Real: return checked(Py_BuildValue("(sO)", "real", Py_None));
      case Support::Positive: return checked(Py_BuildValue("(sO)", "positive", Py_None));
      case Support::Interval:
        // The format "N" takes over the references that release() gives up, so the endpoints are
        // not counted twice. A null endpoint makes Py_BuildValue fail and leaves the exception
        // already set in place.
        return checked(Py_BuildValue("(s(NN))", "interval", expr_to_py(pool_obj, s.lo).release(),
                                     expr_to_py(pool_obj, s.hi).release()));
      case Support::IntegersUpTo:
        // "k" reads an unsigned long from the variable arguments, so the cast must match it
        // exactly. With m = 10 the result is ("integers_up_to", 10).
        return checked(Py_BuildValue("(sk)", "integers_up_to", static_cast<unsigned long>(s.m)));
      // Leaves the switch for the return below it. A new tag without a case here would also end up
      // there and be reported as non-negative integers.
      case Support::NonNegativeIntegers: break;
    }
    return checked(Py_BuildValue("(sO)", "non_negative_integers", Py_None));
  });
}

// Goes through with_self rather than verified: the formula is built with the lock held, and the
// published side conditions stay as the last verified call left them.
PyResult py_dist_pdf(PyObject* self, const Args& args) {
  auto x = arg_in_own_pool(self, args, 0);
  if (!x) return fail(std::move(x.error()));
  return with_self(self, [&](const Distribution& law, PyObject* pool_obj, ExprPool& pool) -> PyResult {
    return expr_to_py(pool_obj, dists::pdf(law, *x, pool));
  });
}

PyResult py_dist_mean(PyObject* self, const Args&) {
  return verified(self, [](const Distribution& law, ExprPool& pool) { return moments::mean(law, pool); });
}

PyResult py_dist_variance(PyObject* self, const Args&) {
  return verified(self, [](const Distribution& law, ExprPool& pool) { return moments::variance(law, pool); });
}

// Only the unsigned 32-bit range is checked here. An order such as 13 passes and is left to
// raw_moment to answer.
PyResult py_dist_moment(PyObject* self, const Args& args) {
  auto n = u32_arg(args, 0);
  if (!n) return fail(std::move(n.error()));
  return verified(self, [&](const Distribution& law, ExprPool& pool) { return moments::raw_moment(law, *n, pool); });
}

PyResult py_dist_skewness(PyObject* self, const Args&) {
  return verified(self, [](const Distribution& law, ExprPool& pool) {
    return moments::standardized_moment(law, 3, 0, "prob_skewness", pool);
  });
}

// The fourth standardized moment of a normal law is 3, so the shift of -3 brings its excess to 0.
// Skewness uses order 3 with no shift.
PyResult py_dist_excess_kurtosis(PyObject* self, const Args&) {
  return verified(self, [](const Distribution& law, ExprPool& pool) {
    return moments::standardized_moment(law, 4, -3, "prob_excess_kurtosis", pool);
  });
}

// Like the other methods at a point, this one leaves it to the engine to judge whether the value
// is admissible; here only its pool and depth are checked.
PyResult py_dist_cdf(PyObject* self, const Args& args) {
  return verified_at(self, args, [](const Distribution& law, ExprId x, ExprPool& pool) { return verify::cdf(law, x, pool); });
}

PyResult py_dist_quantile(PyObject* self, const Args& args) {
  return verified_at(self, args,
                     [](const Distribution& law, ExprId p, ExprPool& pool) { return verify::quantile(law, p, pool); });
}

PyResult py_dist_characteristic_function(PyObject* self, const Args& args) {
  return verified_at(self, args, [](const Distribution& law, ExprId t, ExprPool& pool) {
    return charfun::characteristic_function(law, t, pool);
  });
}

PyResult py_dist_mgf(PyObject* self, const Args& args) {
  return verified_at(self, args, [](const Distribution& law, ExprId t, ExprPool& pool) {
    return genfun::moment_generating_function(law, t, pool);
  });
}

PyResult py_dist_cgf(PyObject* self, const Args& args) {
  return verified_at(self, args, [](const Distribution& law, ExprId t, ExprPool& pool) {
    return genfun::cumulant_generating_function(law, t, pool);
  });
}

PyResult py_dist_pgf(PyObject* self, const Args& args) {
  return verified_at(self, args, [](const Distribution& law, ExprId z, ExprPool& pool) {
    return genfun::probability_generating_function(law, z, pool);
  });
}

// The orders 0 and 7 are both valid for u32_arg, so the limits of 1 to 6 are enforced by the
// engine, not here.
PyResult py_dist_cumulant(PyObject* self, const Args& args) {
  auto n = u32_arg(args, 0);
  if (!n) return fail(std::move(n.error()));
  return verified(self, [&](const Distribution& law, ExprPool& pool) { return genfun::cumulant(law, *n, pool); });
}

PyResult py_dist_factorial_moment(PyObject* self, const Args& args) {
  auto n = u32_arg(args, 0);
  if (!n) return fail(std::move(n.error()));
  return verified(self,
                  [&](const Distribution& law, ExprPool& pool) { return genfun::factorial_moment(law, *n, pool); });
}

// None has to be tested before any conversion, since it stands for "no base" and is not an
// expression. An empty `base` means nats: a Bernoulli law with p = 1/2 has entropy log(2), while
// base 2 gives 1.
PyResult py_dist_entropy(PyObject* self, const Args& args) {
  std::optional<ExprId> base;
  if (!args.is_none(0)) {
    auto b = arg_in_own_pool(self, args, 0);
    if (!b) return fail(std::move(b.error()));
    base = *b;
  }
  return verified(self, [&](const Distribution& law, ExprPool& pool) { return entropy::entropy(law, base, pool); });
}

}  // namespace vantorel::py
