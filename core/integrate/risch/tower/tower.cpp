/*
 * Reads the exponential and logarithmic generators off an expression DAG, and splits expressions
 * over one generator θ by matching the shape of pool nodes. Single terms split into a coefficient
 * and a net power of θ, while whole expressions are added piece by piece into a coefficient list
 * indexed by degree. A shape that does not fit gives none or false, never an approximation. Growth
 * of a coefficient list passes through one budgeted resize, which leaves its refusal in a
 * thread-local slot. Nothing here empties that slot, so a caller that wants to tell a budget stop
 * from a shape mismatch must clear it before the call.
 */
#include "core/integrate/risch/tower/tower.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {
namespace tower {

namespace {

// The exp and log generators of f in order of first appearance (depth
// first, left to right), through sums, products, powers and the arguments
// of unary functions; each shared node looked at once.
void collect(ExprId f, ExprId x, const ExprPool& pool, std::vector<TowerGen>& list,
             std::unordered_map<ExprId, bool>& free_memo) {
  kernel::walk_dag(pool, f, [&](ExprId id, const ExprData& n, auto enter) {
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>()) {
      const IdList kids = pool.arith_children(id);
      // Children are handed over last to first; the left-to-right order of the list rests on this.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) enter(*it);
      return false;
    }
    const auto* call = n.get_if<node::Func>();
    if (!call || call->args.size() != 1) return false;
    const ExprId u = call->args[0];
    const bool is_exp = call->name == fn::exp, is_log = call->name == fn::log;
    // An exp or log whose argument is free of x is a constant and gets no record.
    if ((is_exp || is_log) && !is_free_of_var_rec(u, x, pool, free_memo)) {
      // The walk meets a node once, but the list may already hold generators from an earlier
      // expression, so membership is checked by node.
      const bool known = std::any_of(list.begin(), list.end(), [&](const TowerGen& g) { return g.node == id; });
      if (!known) list.push_back({is_exp ? TowerGen::Exp : TowerGen::Log, u, id});
    }
    // The argument is entered after its call is recorded, so exp(x·log(x)) lists the exp before
    // log(x).
    enter(u);
    return false;
  });
}

// One slot per thread, so a refusal on one thread is not seen by work on another.
thread_local std::optional<BudgetExceeded> t_trip;

}  // namespace

void collect_generators(ExprId f, ExprId x, const ExprPool& pool, std::vector<TowerGen>& list) {
  // The memo answers "free of x" for one x only, so it lives no longer than this call.
  std::unordered_map<ExprId, bool> free_memo;
  collect(f, x, pool, list, free_memo);
}

std::vector<TowerGen> generators(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<TowerGen> list;
  collect_generators(f, x, pool, list);
  return list;
}

// Takes x before f, the reverse of generators(). The cheaper dependence test comes first and saves
// the walk for constants.
bool has_generator(ExprId x, ExprId f, const ExprPool& pool) {
  return !vantorel::is_free_of_var(f, x, pool) && !generators(f, x, pool).empty();
}

ExprId pow_i64(ExprId e, std::int64_t k, ExprPool& pool) {
  if (k == 1) return e;
  if (const auto* p = pool.node(e).get_if<node::Pow>()) {
    // Copied out of the pool, so nothing below reads through the node pointer while new nodes are
    // made.
    const node::Pow pw = *p;
    std::int64_t product = 0;
    // (b^3)^2 becomes b^6 and (b^-1)^-1 becomes b itself. A non-integer inner exponent or an
    // overflowing product keeps the outer power around e.
    if (auto n = eval_const_i64(pw.exp, pool, 8); n && !__builtin_mul_overflow(k, *n, &product))
      return product == 1 ? pw.base : pool.pow(pw.base, pool.integer_i64(product));
  }
  if (k == 0) return pool.integer(1);
  return pool.pow(e, pool.integer_i64(k));
}

// t must be a Pow node. With split giving (3, 2) for 3·θ^2, the power (3·θ^2)^4 yields (3^4, 8).
std::optional<std::pair<ExprId, std::int64_t>> split_power(ExprId t, ExprId theta, ExprPool& pool, TermSplit split) {
  const node::Pow pw = pool.node(t).as<node::Pow>();
  auto m = eval_const_i64(pw.exp, pool, 8);
  if (!m) return std::nullopt;
  if (pw.base == theta) return std::pair{pool.integer(1), *m};
  if (!pool.node(pw.base).is<node::Mul>() && !pool.node(pw.base).is<node::Pow>()) return std::nullopt;
  auto inner = split(pw.base, theta, pool);
  std::int64_t k = 0;
  if (!inner || __builtin_mul_overflow(inner->second, *m, &k)) return std::nullopt;
  return std::pair{pow_i64(inner->first, *m, pool), k};
}

// Adds up the exponents of θ over the direct factors of a product, so x·θ^2·θ^-5 gives (x, -3).
// Powers go to split_power, which calls back here for a base that is itself a product or a power.
std::optional<std::pair<ExprId, std::int64_t>> exp_laurent_coeffs_rec(ExprId t, ExprId theta, ExprPool& pool) {
  if (t == theta) return std::pair{pool.integer(1), std::int64_t{1}};
  const ExprData& n = pool.node(t);
  if (n.is<node::Pow>()) return split_power(t, theta, pool, exp_laurent_coeffs_rec);
  const auto* product = n.get_if<node::Mul>();
  if (!product) return std::nullopt;
  const IdList factors = product->factors;
  std::int64_t k = 0;
  IdList kept;
  for (ExprId g : factors) {
    std::int64_t add = 0;
    if (g == theta) {
      add = 1;
    } else if (const auto* p = pool.node(g).get_if<node::Pow>(); p && p->base == theta) {
      auto e = eval_const_i64(p->exp, pool, 8);
      if (!e) {
        // θ to an exponent that is not an integer constant cannot be counted in k, so it stays in
        // the coefficient.
        kept.push_back(g);
        continue;
      }
      add = *e;
    } else {
      kept.push_back(g);
      continue;
    }
    if (__builtin_add_overflow(k, add, &k)) return std::nullopt;
  }
  // A product whose θ-powers cancel, or that has none, does not count as a split.
  if (k == 0) return std::nullopt;
  return std::pair{kept.empty() ? pool.integer(1) : kept.size() == 1 ? kept[0] : pool.mul(kept), k};
}

std::optional<BudgetExceeded>& trip_slot() { return t_trip; }

// Through every kind of node (a RootSum or Piecewise whose body holds v is
// not a constant), each shared node once.
bool is_free_of_var(ExprId e, ExprId v, const ExprPool& pool) { return !occurs_free(pool, e, v); }

bool is_one(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value == BigInt(1);
}

bool resize_coeffs_budgeted(std::vector<ExprId>& coeffs, std::uint64_t n, ExprPool& pool) {
  // n is an index, not a length, so an existing entry needs no growth and costs no budget check.
  if (n < coeffs.size()) return true;
  if (budget::is_cancelled()) {
    t_trip = BudgetExceeded(budget::stop::Cancelled{});
    return false;
  }
  if (auto s = budget::check_step(); !s) {
    t_trip = s.error();
    return false;
  }
  std::uint64_t allowance = kMaxNewCoefficients;
  const auto frame = budget::top_frame();
  if (frame && frame->max_steps) allowance = *frame->max_steps;
  // Cannot wrap, since n is at least the current size here. A list of 1 entry asked for index 5
  // wants 5 new ones.
  const std::uint64_t wanted = n - coeffs.size() + 1;
  if (wanted > allowance) {
    // A step per new entry, more than the limit: the caller's frame is
    // charged them and stops with its own count; without a step limit of
    // the caller's, the allowance stops at its first step past it.
    if (frame && frame->max_steps) {
      if (auto s = budget::charge_steps(wanted); !s) {
        t_trip = s.error();
        return false;
      }
    }
    t_trip = BudgetExceeded(budget::stop::StepLimit{allowance, allowance + 1});
    return false;
  }
  coeffs.resize(n + 1, pool.integer(0));
  return true;
}

// Recurses only through sums, each level using up one of d, so a sum needs d of at least 2. After
// false, the list may already hold terms added before the failure and must not be read as a
// result.
bool poly_in_generator(ExprId f, ExprId theta, ExprPool& pool, std::vector<ExprId>& coeffs, ExprId c,
                       std::uint32_t d) {
  if (d == 0) return false;
  if (coeffs.empty()) coeffs.push_back(pool.integer(0));
  auto accumulate = [&](std::uint64_t degree, ExprId contribution) {
    if (!resize_coeffs_budgeted(coeffs, degree, pool)) return false;
    coeffs[degree] = pool.add({coeffs[degree], contribution});
    return true;
  };
  auto scaled = [&](ExprId e) { return is_one(c, pool) ? e : pool.mul({c, e}); };
  if (f == theta) return accumulate(1, c);
  if (tower::is_free_of_var(f, theta, pool)) return accumulate(0, scaled(f));
  const ExprData& n = pool.node(f);
  if (const auto* sum = n.get_if<node::Add>()) {
    const IdList terms = sum->terms;
    for (ExprId t : terms)
      if (!poly_in_generator(t, theta, pool, coeffs, c, d - 1)) return false;
    return true;
  }
  if (const auto* product = n.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    std::int64_t degree = 0;
    IdList kept;
    for (ExprId g : factors) {
      std::int64_t add = 0;
      if (g == theta) {
        add = 1;
      } else if (const auto* p = pool.node(g).get_if<node::Pow>(); p && p->base == theta &&
                                                                   pool.node(p->exp).is<node::Integer>()) {
        const BigInt& k = pool.node(p->exp).as<node::Integer>().value;
        if (!k.fits_i64()) return false;
        add = k.to_i64();
      } else {
        kept.push_back(g);
        continue;
      }
      if (__builtin_add_overflow(degree, add, &degree)) return false;
    }
    if (degree == 0) return accumulate(0, scaled(f));
    // Only the net degree counts: θ^3·θ^-1 is accepted as degree 2, while x·θ^-2 is no polynomial.
    if (degree < 0) return false;
    ExprId contribution = c;
    if (!kept.empty()) {
      if (is_one(c, pool)) {
        contribution = kept.size() == 1 ? kept[0] : pool.mul(kept);
      } else {
        kept.push_back(c);
        contribution = pool.mul(kept);
      }
    }
    return accumulate(static_cast<std::uint64_t>(degree), contribution);
  }
  if (const auto* p = n.get_if<node::Pow>(); p && p->base == theta) {
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    // Negative exponents and those from 2^32 upward are turned down before any growth is
    // requested.
    if (!k || k->value.sign() < 0 || !k->value.fits_i64() || k->value.to_i64() >= (std::int64_t{1} << 32))
      return false;
    return accumulate(static_cast<std::uint64_t>(k->value.to_i64()), c);
  }
  return false;
}

}  // namespace tower

namespace radical_ext {
bool contains_subexpr(ExprId e, ExprId target, const ExprPool& pool) {
  return occurs_in(pool, e, target);
}
}  // namespace radical_ext

}  // namespace vantorel
