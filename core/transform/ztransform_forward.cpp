// The forward Z transform table and the module's error texts.
#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/transform/structure.hpp"
#include "core/transform/ztransform.hpp"

namespace vantorel::ztransform {

namespace sh = transform::shape;

// Turns a sequence in n into its Z transform by walking the expression and matching each piece
// against a small table, and words the errors of both transform directions. z_transform starts
// forward_rules at depth 0, which recurses into sums and hands products to product_rule; that
// strips one geometric or index-power factor and returns to forward_rules with the rest. The
// kernels are interned unsimplified and the final result is simplified once. The depth and a
// per-thread count of differentiations bound the work.
std::string ZTransformError::message() const {
  switch (kind_) {
    case Kind::NoRule: return fmt::format("z_transform: no rule for {}", text_);
    case Kind::CannotInvert: return fmt::format("inverse_z_transform: cannot invert {}", text_);
    case Kind::SameVariable: return "z_transform: index and frequency variables must differ";
    case Kind::Stopped: break;
  }
  return "z_transform: stopped by the budget or a cancellation";
}

namespace {

// Differentiations applied so far in this thread's current transform; every
// call of forward_rules at depth 0 starts a new count.
thread_local std::uint64_t t_differentiations = 0;

ZTransformError no_rule(std::string text) { return ZTransformError::no_rule(std::move(text)); }

// Z{bⁿ} = z·(z + (−b))^(−1); b = 1 gives the constant sequence's kernel.
ExprId geometric_kernel(ExprPool& pool, ExprId b, ExprId z) {
  return pool.mul({z, sh::recip(pool.add({z, sh::neg(b, pool)}), pool)});
}

// (z − 1)^k for the ramp and square kernels.
ExprId shifted_power(ExprPool& pool, ExprId z, std::int32_t k) {
  return pool.pow(pool.add({z, pool.integer(-1)}), pool.integer(k));
}

// Z{n} = z·((z − 1)²)^(−1).
ExprId ramp_kernel(ExprPool& pool, ExprId z) { return pool.mul({z, sh::recip(shifted_power(pool, z, 2), pool)}); }

// Z{n²} = (z·(z + 1))·((z − 1)³)^(−1).
ExprId square_kernel(ExprPool& pool, ExprId z) {
  const ExprId top = pool.mul({z, pool.add({z, pool.integer(1)})});
  return pool.mul({top, sh::recip(shifted_power(pool, z, 3), pool)});
}

// A power n^k with 1 ≤ k < 2^64 (n itself is k = 1).
std::optional<std::uint64_t> index_power(ExprPool& pool, ExprId f, ExprId n) {
  if (f == n) return 1;
  const auto* p = pool.node(f).get_if<node::Pow>();
  if (!p || p->base != n) return std::nullopt;
  auto k = sh::as_u64(p->exp, pool);
  // n^0 is no index power: it would strip a factor without applying any differentiation.
  if (!k || *k == 0) return std::nullopt;
  return k;
}

// X ← −z·dX/dz, k times, one budget step per differentiation.
ZResult differentiate_times(ExprPool& pool, ExprId x, ExprId z, std::uint64_t k) {
  for (std::uint64_t step = 0; step < k; ++step) {
    // The check comes before each differentiation, so a stop takes effect between steps. The trip
    // is stored first because the Stopped error itself carries no text or reason.
    if (auto ok = budget::check(); !ok) {
      budget::store_trip(ok.error());
      return std::unexpected(ZTransformError::stopped());
    }
    auto d = diff::diff(x, z, pool);
    if (!d) {
      if (d.error().kind() == DiffError::Kind::Stopped) return std::unexpected(ZTransformError::stopped());
      return std::unexpected(no_rule("differentiation theorem failed"));
    }
    // Each step starts from a simplified result. Starting from z/(z − 1), one step gives z/(z −
    // 1)², the transform of n.
    x = sh::simplified(pool.mul({pool.integer(-1), z, d->value}), pool);
  }
  return x;
}

}  // namespace

std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId e, ExprId v, ExprPool& pool) {
  return sh::affine_parts(e, v, pool);
}

ZResult z_transform(ExprId a, ExprId n, ExprId z, ExprPool& pool) {
  // With the same symbol for both, the index could not be told from the frequency variable in the
  // result.
  if (n == z) return std::unexpected(ZTransformError::same_variable());
  auto r = forward_rules(a, n, z, 0, pool);
  if (!r) return r;
  return sh::simplified(*r, pool);
}

ZResult forward_rules(ExprId a, ExprId n, ExprId z, std::uint32_t depth, ExprPool& pool) {
  if (depth > kMaxDepth) return std::unexpected(no_rule("recursion depth exceeded"));
  // The recursive calls pass depth + 1, so only the outermost call clears the count and all
  // factors n^k of one transform share a single allowance.
  if (depth == 0) t_differentiations = 0;
  // A term free of n is a constant sequence, so a gives a·z/(z − 1). This test comes first, which
  // means the cases below can rely on a depending on n.
  if (!sh::depends_on(pool, a, n)) return pool.mul({a, geometric_kernel(pool, pool.integer(1), z)});
  if (a == n) return ramp_kernel(pool, z);
  const ExprData node = pool.get(a);
  if (const auto* f = node.get_if<node::Func>(); f && f->args.size() == 1)
    return trig_rule(f->name, f->args[0], n, z, pool);
  if (const auto* p = node.get_if<node::Pow>()) {
    if (p->base == n) {
      if (sh::is_int(pool, p->exp, 2)) return square_kernel(pool, z);
      return std::unexpected(
          no_rule(fmt::format("n^e (only n and n^2 are tabulated): {}", sh::text(pool, a))));
    }
    if (p->exp == n) {
      if (!sh::depends_on(pool, p->base, n)) return geometric_kernel(pool, p->base, z);
      return std::unexpected(no_rule(fmt::format("base^n with base depending on n: {}", sh::text(pool, a))));
    }
    return std::unexpected(no_rule(sh::text(pool, a)));
  }
  if (const auto* s = node.get_if<node::Add>()) {
    IdList out;
    out.reserve(s->terms.size());
    for (ExprId t : s->terms) {
      // One term without a rule refuses the whole sum; no partial transform is returned.
      auto r = forward_rules(t, n, z, depth + 1, pool);
      if (!r) return r;
      out.push_back(*r);
    }
    return pool.add(std::move(out));
  }
  if (const auto* m = node.get_if<node::Mul>()) {
    // Factors free of n are constants of the transform. In 3·c·n·2ⁿ, 3·c is set aside, n·2ⁿ goes
    // to product_rule, and the constants are multiplied back at the end.
    const sh::Split split = sh::split_factors(pool, m->factors, n);
    auto r = product_rule(sh::product_of(split.dependent, pool), n, z, depth, pool);
    if (!r || split.free.empty()) return r;
    return pool.mul({sh::product_of(split.free, pool), *r});
  }
  return std::unexpected(no_rule(sh::text(pool, a)));
}

ZResult trig_rule(std::string_view name, ExprId arg, ExprId n, ExprId z, ExprPool& pool) {
  if (name != fn::sin && name != fn::cos) return std::unexpected(no_rule(fmt::format("{}(...)", name)));
  auto parts = sh::affine_parts(arg, n, pool);
  if (!parts)
    return std::unexpected(
        no_rule(fmt::format("{} of non-affine argument: {}", name, sh::text(pool, arg))));
  const auto [omega, phi] = *parts;
  // The offset must be the integer 0, because the kernels below hold for sin(ω·n) and cos(ω·n)
  // without a phase. For sin(2·n), ω is 2 and the result is z·sin 2/(z² − 2·z·cos 2 + 1).
  if (!sh::is_int(pool, phi, 0) || sh::is_int(pool, omega, 0))
    return std::unexpected(no_rule(fmt::format("{}(ω n): argument must be a nonzero multiple of n", name)));
  const ExprId cos_w = pool.func(fn::cos, {omega});
  // D = z² + (−(2·z·cos ω)) + 1, in this order.
  const ExprId d = pool.add({pool.pow(z, pool.integer(2)),
                             sh::neg(pool.mul({pool.integer(2), z, cos_w}), pool), pool.integer(1)});
  const ExprId top = name == fn::sin ? pool.mul({z, pool.func(fn::sin, {omega})})
                                   : pool.mul({z, pool.add({z, sh::neg(cos_w, pool)})});
  return pool.mul({top, sh::recip(d, pool)});
}

ZResult product_rule(ExprId d, ExprId n, ExprId z, std::uint32_t depth, ExprPool& pool) {
  const IdList fs = sh::factors(pool, d);
  // Z{bⁿ·x[n]}(z) = X(z/b).
  for (std::size_t k = 0; k < fs.size(); ++k) {
    const auto* p = pool.node(fs[k]).get_if<node::Pow>();
    // The exponent must be n itself and the base free of n. Further geometric factors are left in
    // the rest and are taken by the recursive call.
    if (!p || p->exp != n || sh::depends_on(pool, p->base, n)) continue;
    const ExprId b = p->base;
    auto x = forward_rules(sh::product_except(fs, k, pool), n, z, depth + 1, pool);
    if (!x) return x;
    // For 2ⁿ·n the rest n gives X = z/(z − 1)², and putting z/2 for z gives the transform of the
    // product. The substitution must follow the recursion, since it acts on the finished X.
    const ExprId scaled = sh::simplified(pool.mul({z, sh::recip(b, pool)}), pool);
    return pool.subs(*x, SubstMap{{z, scaled}});
  }
  // Z{n^k·x[n]} = (−z·d/dz)^k X.
  for (std::size_t k = 0; k < fs.size(); ++k) {
    auto power = index_power(pool, fs[k], n);
    if (!power) continue;
    // The count never exceeds kMaxIndexPower, because this test guards the one place that raises
    // it, so the unsigned subtraction cannot wrap. After a factor n^20, 12 differentiations
    // remain.
    if (*power > kMaxIndexPower - t_differentiations)
      return std::unexpected(no_rule(fmt::format(
          "n^{} (the differentiation property is applied at most {} times in one transform)", *power,
          kMaxIndexPower)));
    // The power is charged before the recursion, so index powers inside the remaining factors see
    // the reduced allowance.
    t_differentiations += *power;
    auto x = forward_rules(sh::product_except(fs, k, pool), n, z, depth + 1, pool);
    if (!x) return x;
    return differentiate_times(pool, *x, z, *power);
  }
  // Sending an unmatched product back to forward_rules would bring it here again until the depth
  // limit. A single factor, such as the sine left from 3·sin(2·n), does go back and can match the
  // table.
  if (pool.node(d).is<node::Mul>()) return std::unexpected(no_rule(sh::text(pool, d)));
  return forward_rules(d, n, z, depth + 1, pool);
}

}  // namespace vantorel::ztransform
