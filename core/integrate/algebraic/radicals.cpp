// Finding the one radical of an integrand and rewriting the integrand into
// the variable of a substitution that makes that radical rational. The
// rewriters refuse (none) whatever they cannot carry over exactly, so a
// route never integrates an integrand it has changed.
#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::parametrize {
namespace {

// Root subterms are gathered in one walk, and a lone radical is reported only when every entry
// found is equal to the first. Each of the three rewrite functions packs its substitution into an
// Images record and hands it to the same Rewriter, which recurses through sums, products and
// powers. It replaces x by its image and each matching root by an integer power; the first subterm
// it cannot map makes the whole result none. The caller must pass an image of x and a root
// replacement that belong to the same substitution.
std::optional<std::int64_t> small(const BigInt& v) {
  if (!v.fits_i64()) return std::nullopt;
  return v.to_i64();
}

// An exponent product within 32 bits: the rewriters build Integer nodes from
// it, and a power beyond that is nothing a route could integrate anyway.
std::optional<std::int32_t> int32_of(std::int64_t num, std::int64_t factor, std::int64_t den) {
  // Two 64-bit factors cannot overflow 128 bits, so the divisibility and range tests see the exact
  // product. For p/q = 3/2 and factor 6 the result is 18/2 = 9; for 1/3 and factor 2, 2 is not
  // divisible by 3 and the answer is none.
  __int128 v = static_cast<__int128>(num) * factor;
  if (den == 0 || v % den != 0) return std::nullopt;
  v /= den;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// (base, p, q) of a radical shape: base^(p/q) with a Rational exponent,
// sqrt(base), cbrt(base).
struct RadicalPower {
  ExprId base;
  std::int64_t p, q;
};
std::optional<RadicalPower> radical_power(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* call = n.get_if<node::Func>()) {
    if (call->args.size() != 1) return std::nullopt;
    if (call->name == fn::sqrt) return RadicalPower{call->args[0], 1, 2};
    if (call->name == fn::cbrt) return RadicalPower{call->args[0], 1, 3};
    return std::nullopt;
  }
  if (const auto* pw = n.get_if<node::Pow>()) {
    // An Integer exponent gives none here, which leaves whole powers to the separate Pow branch of
    // the Rewriter.
    const auto* r = pool.node(pw->exp).get_if<node::Rational>();
    if (!r) return std::nullopt;
    auto p = small(r->value.num()), q = small(r->value.den());
    if (!p || !q) return std::nullopt;
    return RadicalPower{pw->base, *p, *q};
  }
  return std::nullopt;
}

// What distinguishes the three rewriters: the image of R^(p/q), and whether
// an integer power of a rewritten base goes into its factors.
struct Images {
  ExprId x_image;
  // The radicand as the fraction num/den in the old variable x; a root of any other base that
  // contains x is refused.
  QPoly num, den;
  std::function<std::optional<ExprId>(std::int64_t p, std::int64_t q, ExprPool&)> radical;
  bool distribute = false;
};

class Rewriter {
 public:
  Rewriter(ExprId x, Images images, ExprPool& pool) : x_(x), im_(std::move(images)), pool_(pool) {}

  std::optional<ExprId> operator()(ExprId e) {
    // Refusals are cached as well as results, so a subterm shared by several parents is worked out
    // once.
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    auto r = compute(e);
    memo_.emplace(e, r);
    return r;
  }

 private:
  std::optional<ExprId> compute(ExprId e) {
    if (e == x_) return im_.x_image;
    // Constants stay as they are. This has to come before the radical test, or a constant root
    // such as sqrt(2) would be compared with the radicand and refused.
    if (is_free_of_var(e, x_, pool_)) return e;
    const ExprData& n = pool_.node(e);
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      const bool sum = n.is<node::Add>();
      IdList out;
      for (ExprId c : pool_.arith_children(e)) {
        auto r = (*this)(c);
        if (!r) return std::nullopt;
        out.push_back(*r);
      }
      return sum ? pool_.add(std::move(out)) : pool_.mul(std::move(out));
    }
    if (auto rp = radical_power(e, pool_)) {
      if (!matches_radicand(rp->base, im_.num, im_.den, x_, pool_)) return std::nullopt;
      return im_.radical(rp->p, rp->q, pool_);
    }
    if (const auto* pw = n.get_if<node::Pow>()) {
      // The node is copied by value because the recursive call below can add nodes to the pool
      // before p.exp is used.
      const node::Pow p = *pw;
      const auto* k = pool_.node(p.exp).get_if<node::Integer>();
      if (!k || !k->value.fits_i64()) return std::nullopt;
      const std::int64_t kk = k->value.to_i64();
      auto base = (*this)(p.base);
      if (!base) return std::nullopt;
      if (!im_.distribute) return pool_.pow(*base, p.exp);
      // pow_distribute takes a 32-bit exponent, so the range is checked before the cast; the
      // undistributed path above keeps the exponent node unchanged.
      if (kk < std::numeric_limits<std::int32_t>::min() || kk > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
      return pow_distribute(*base, static_cast<std::int32_t>(kk), pool_);
    }
    return std::nullopt;  // another function of x, a symbolic exponent, …
  }

  ExprId x_;
  Images im_;
  ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<ExprId>> memo_;
};

}  // namespace

// The list can hold equal entries: sqrt(R) and R^(3/2) both add index 2 with radicand R, since the
// numerator is dropped.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list) {
  // In order of first appearance, each shared node once.
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      kernel::enter_arith_children_in_order(n, enter);
    } else if (const auto* pw = n.get_if<node::Pow>()) {
      if (const auto* r = pool.node(pw->exp).get_if<node::Rational>()) {
        auto q = small(r->value.den());
        if (q && *q > 1 && !is_free_of_var(pw->base, x, pool)) {
          // The base is not entered, so a root nested inside this radicand is not listed.
          list.push_back({*q, pw->base});
          return false;
        }
      }
      enter(pw->base);
    } else if (const auto* call = n.get_if<node::Func>()) {
      // Arguments of functions are not entered either: sin(sqrt(x)) adds nothing to the list, and
      // the Rewriter later refuses the sine itself.
      if (call->args.size() != 1 || is_free_of_var(call->args[0], x, pool)) return false;
      if (call->name == fn::sqrt) list.push_back({2, call->args[0]});
      if (call->name == fn::cbrt) list.push_back({3, call->args[0]});
    }
    return false;
  });
}

std::optional<Radical> unique_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<Radical> all;
  collect_radicals(e, x, pool, all);
  // The empty case must leave first, because all_of holds for an empty list and front() needs an
  // element.
  if (all.empty()) return std::nullopt;
  const bool one = std::all_of(all.begin(), all.end(), [&](const Radical& r) { return r == all.front(); });
  if (!one) return std::nullopt;
  return all.front();
}

bool matches_radicand(ExprId e, const QPoly& num, const QPoly& den, ExprId x, const ExprPool& pool) {
  auto r = RatFn::from_expr(e, x, pool);
  if (!r) return false;
  const QPoly nb = QPoly::trim(r->num), db = QPoly::trim(r->den);
  // A constant is no radicand in x, even if num/den were constant too.
  if (QPoly::degree(nb) <= 0 && QPoly::degree(db) <= 0) return false;
  // Cross-multiplying compares the fractions without reducing them: (2x+2)/2 matches x+1 because
  // 2x+2 = (x+1)·2. A constant multiple such as 2x+2 alone does not match.
  return QPoly::eq(QPoly::mul(nb, den), QPoly::mul(num, db));
}

ExprId affine(ExprPool& pool, ExprId X, const BigRat& c1, const BigRat& c0) {
  return pool.add({pool.mul({rational_to_expr(c1, pool), X}), rational_to_expr(c0, pool)});
}

// Here s^n stands for the radicand num/den, so its power p/q becomes s^(p·n/q). With n = 2 the
// power 3/2 turns into s^3, while 1/3 is refused because 2/3 is not whole.
std::optional<ExprId> rewrite_param(ExprId e, ExprId x, const QPoly& num, const QPoly& den, std::int64_t n,
                                    ExprId s, ExprId image, ExprPool& pool) {
  Images im{image, num, den,
            [n, s](std::int64_t p, std::int64_t q, ExprPool& pl) -> std::optional<ExprId> {
              auto k = int32_of(p, n, q);
              if (!k) return std::nullopt;
              return pl.pow(s, pl.integer(*k));
            }};
  return Rewriter(x, std::move(im), pool)(e);
}

// y stands for the square root of the polynomial num, hence the fixed factor 2: the power -1/2
// becomes y^(-1).
std::optional<ExprId> rewrite_euler(ExprId e, ExprId x, const QPoly& num, ExprId y, ExprId image, ExprPool& pool) {
  Images im{image, num, QPoly::one(),
            [y](std::int64_t p, std::int64_t q, ExprPool& pl) -> std::optional<ExprId> {
              auto k = int32_of(p, 2, q);
              if (!k) return std::nullopt;
              return pl.pow(y, pl.integer(*k));
            }};
  return Rewriter(x, std::move(im), pool)(e);
}

// The square root of num is given as the product A·B, so its power p/q becomes A^k·B^k with k =
// 2p/q. Distribution is switched on so that integer powers of rewritten products are also split
// into powers of their factors.
std::optional<ExprId> rewrite_split(ExprId e, ExprId x, const QPoly& num, ExprId A, ExprId B, ExprId image,
                                    ExprPool& pool) {
  Images im{image, num, QPoly::one(),
            [A, B](std::int64_t p, std::int64_t q, ExprPool& pl) -> std::optional<ExprId> {
              auto k = int32_of(p, 2, q);
              if (!k) return std::nullopt;
              const ExprId kk = pl.integer(*k);
              return pl.mul({pl.pow(A, kk), pl.pow(B, kk)});
            },
            true};
  return Rewriter(x, std::move(im), pool)(e);
}

// Splitting (a·b)^k and merging (a^m)^k are exact because k and m are integers; a fractional
// exponent would not allow either in general. With k = -2, a·b^3 becomes a^(-2)·b^(-6).
ExprId pow_distribute(ExprId e, std::int32_t k, ExprPool& pool) {
  if (k == 1) return e;
  const ExprData& n = pool.node(e);
  if (n.is<node::Mul>()) {
    IdList out;
    for (ExprId c : pool.arith_children(e)) out.push_back(pow_distribute(c, k, pool));
    return pool.mul(std::move(out));
  }
  if (const auto* pw = n.get_if<node::Pow>()) {
    const node::Pow p = *pw;
    if (const auto* m = pool.node(p.exp).get_if<node::Integer>(); m && m->value.fits_i64()) {
      // The product is formed in 128 bits; if it does not fit 64 bits, the power is left nested by
      // the last return instead of merged.
      const __int128 v = static_cast<__int128>(m->value.to_i64()) * k;
      if (v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max())
        return pool.pow(p.base, pool.integer_i64(static_cast<std::int64_t>(v)));
    }
  }
  return pool.pow(e, pool.integer(k));
}

}  // namespace vantorel::parametrize
