// Expressions to GbPoly and back, and the exact queries of the solvers.
#include "core/solver/gbpoly_convert.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/poly/exact_constant.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/walk.hpp"

namespace vantorel::solver {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

using Converted = std::expected<GbPoly, std::string>;

BigRat rational(long n) { return BigRat(BigInt(n), BigInt(1)); }

// The largest exponent of each slot and the largest total degree.
struct Extent {
  std::vector<std::uint64_t> slot;
  std::uint64_t total = 0;
};
// Each maximum is taken on its own, so they may come from different terms: x²y + y³ gives slots 2
// and 3 and total 3. The zero polynomial gives zeros throughout.
Extent extent(const GbPoly& p) {
  Extent e{std::vector<std::uint64_t>(p.n_vars, 0), 0};
  for (const auto& [key, c] : p.terms) {
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < key.size() && i < e.slot.size(); ++i) {
      e.slot[i] = std::max<std::uint64_t>(e.slot[i], key[i]);
      t += key[i];
    }
    e.total = std::max(e.total, t);
  }
  return e;
}

}  // namespace

// Leading degrees add under multiplication and their coefficients cannot cancel to zero over the
// rationals, so the sums of the maxima are reached by the product and the test is exact. The sums
// are formed in 64 bits and cannot wrap.
bool product_fits(const GbPoly& a, const GbPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  const Extent x = extent(a), y = extent(b);
  if (x.total + y.total > kU32Max) return false;
  for (std::size_t i = 0; i < x.slot.size() && i < y.slot.size(); ++i)
    if (x.slot[i] + y.slot[i] > kU32Max) return false;
  return true;
}

bool power_fits(const GbPoly& p, std::uint64_t e) {
  if (p.is_zero() || e <= 1) return true;
  const Extent x = extent(p);
  // Dividing the limit avoids the overflow that d·e could have. For d = 3 and e = 2³¹ the quotient
  // is 1, so the power is refused. The early return has already excluded e = 0, which would divide
  // by zero.
  auto fits = [&](std::uint64_t d) { return d == 0 || d <= kU32Max / e; };
  if (!fits(x.total)) return false;
  for (std::uint64_t d : x.slot)
    if (!fits(d)) return false;
  return true;
}

namespace {


// Converts bottom-up: walk looks a node up in the memo and calls visit for a new one, and visit
// calls walk again for the children. The memo is valid for one variable list and slot count only,
// so each conversion builds its own Walk. The pool and the list are held by reference and must
// outlive it.
class Walk {
 public:
  Walk(const ExprPool& pool, const IdList& vars, std::size_t n) : pool_(pool), vars_(vars), n_(n) {}

  std::expected<std::shared_ptr<const GbPoly>, std::string> walk(ExprId id) {
    return poly::detail::memo_walk<GbPoly, std::string>(pool_, memo_, id,
                                                         [this](ExprId i, const ExprData& n) { return visit(i, n); });
  }

 private:
  Converted visit(ExprId id, const ExprData& n) {
    // Variables are matched before the kind is looked at, so a listed node of any kind, even a
    // function call, becomes a slot instead of being refused. With a repeated variable the first
    // slot wins.
    for (std::size_t i = 0; i < vars_.size() && i < n_; ++i) {
      if (vars_[i] != id) continue;
      GbPoly::Exponents e(n_, 0);
      e[i] = 1;
      return GbPoly::monomial(std::move(e), rational(1));
    }
    switch (n.kind()) {
      case ExprKind::Symbol:
        return std::unexpected(fmt::format("free symbol '{}' not in variable list", n.as<node::Symbol>().name));
      case ExprKind::Integer: {
        BigRat c;
        mpq_set_z(c.get(), n.as<node::Integer>().value.get());
        return GbPoly::constant(c, n_);
      }
      case ExprKind::Rational: return GbPoly::constant(n.as<node::Rational>().value, n_);
      case ExprKind::Float: {
        auto c = float_exact(n.as<node::Float>().value);
        // A NaN or infinity fails the whole conversion; no coefficient is put in its place.
        if (!c) return std::unexpected(std::string(kNonFiniteFloat));
        return GbPoly::constant(*c, n_);
      }
      case ExprKind::Add: {
        // The terms are summed into one map (terms that cancel go), not
        // into a new copy per summand.
        GbPoly acc{{}, n_};
        for (ExprId c : n.as<node::Add>().terms) {
          auto p = walk(c);
          if (!p) return std::unexpected(p.error());
          for (const auto& [e, q] : (*p)->terms) {
            // An existing term is added to in place, and a sum of zero is erased so that no zero
            // coefficient stays in the map: x + 1 − x leaves the single term 1. The iterator is
            // not used after the erase.
            auto [it, fresh] = acc.terms.try_emplace(e, q);
            if (fresh) continue;
            mpq_add(it->second.get(), it->second.get(), q.get());
            if (it->second.sign() == 0) acc.terms.erase(it);
          }
        }
        return acc;
      }
      case ExprKind::Mul: {
        // An engaged result is final even when it holds an error; only an empty optional leads to
        // the factor-by-factor route below.
        if (auto m = monomial_product(n.as<node::Mul>())) return std::move(*m);
        GbPoly acc = GbPoly::constant(rational(1), n_);
        for (ExprId c : n.as<node::Mul>().factors) {
          auto p = walk(c);
          if (!p) return std::unexpected(p.error());
          // Checked before multiplying, because the product's exponents have to fit their 32-bit
          // slots.
          if (!product_fits(acc, **p)) return std::unexpected(kExponentTooLarge);
          acc = GbPoly::mul(acc, **p);
        }
        return acc;
      }
      case ExprKind::Pow: return power(n.as<node::Pow>());
      case ExprKind::Func:
        return std::unexpected(fmt::format("function '{}' is not a polynomial", n.as<node::Func>().name));
      default: return std::unexpected("unsupported expression node");
    }
  }

  // The slot of a variable node, if it is one.
  std::optional<std::size_t> slot_of(ExprId id) const {
    for (std::size_t i = 0; i < vars_.size() && i < n_; ++i)
      if (vars_[i] == id) return i;
    return std::nullopt;
  }

  // A product of nonzero integers and rationals, variables and variables
  // to non-negative 32-bit integer powers (the usual term of a polynomial)
  // as its one term, without a polynomial per factor; nothing for any other
  // product, which the general route converts. A zero factor goes that way
  // too: after it the general route no longer refuses exponents too large.
  std::optional<Converted> monomial_product(const node::Mul& m) {
    // Exponents are gathered in 64 bits so that repeated factors cannot wrap before the range
    // check at the end. For 3·x²·x·(1/2) this ends with exponent 3 and coefficient 3/2.
    std::vector<std::uint64_t> e(n_, 0);
    BigRat c = rational(1);
    for (ExprId f : m.factors) {
      if (auto s = slot_of(f)) {
        e[*s] += 1;
        continue;
      }
      const ExprData& d = pool_.node(f);
      if (const auto* i = d.get_if<node::Integer>()) {
        if (i->value.sign() == 0) return std::nullopt;
        BigRat v;
        mpq_set_z(v.get(), i->value.get());
        mpq_mul(c.get(), c.get(), v.get());
      } else if (const auto* q = d.get_if<node::Rational>()) {
        if (q->value.sign() == 0) return std::nullopt;
        mpq_mul(c.get(), c.get(), q->value.get());
      } else if (const auto* p = d.get_if<node::Pow>()) {
        const auto base = slot_of(p->base);
        const auto* x = pool_.node(p->exp).get_if<node::Integer>();
        // The sign and fits_i64 tests come before to_i64 is used. Whatever is turned away here
        // gets its proper error from power: a negative exponent goes to constant_power, and one
        // above 32 bits fails power_fits.
        if (!base || !x || x->value.sign() < 0 || !x->value.fits_i64() ||
            static_cast<std::uint64_t>(x->value.to_i64()) > kU32Max)
          return std::nullopt;
        e[*base] += static_cast<std::uint64_t>(x->value.to_i64());
      } else {
        return std::nullopt;
      }
    }
    // The exponents only grow factor by factor, so the product passes the
    // 32-bit range exactly when some partial product of the general route
    // would have.
    std::uint64_t total = 0;
    GbPoly::Exponents out(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      if (e[i] > kU32Max) return Converted(std::unexpected(kExponentTooLarge));
      total += e[i];
      out[i] = static_cast<std::uint32_t>(e[i]);
    }
    // The total has its own limit: x^(2³¹)·y^(2³¹) passes slot by slot, but its total degree 2³²
    // does not fit.
    if (total > kU32Max) return Converted(std::unexpected(kExponentTooLarge));
    return Converted(GbPoly::monomial(std::move(out), c));
  }

  Converted power(const node::Pow& p) {
    const auto exp = pool_.as_integer(p.exp);
    if (!exp) return std::unexpected("symbolic or non-integer exponent");
    // Negative exponents leave here, so the cast to unsigned further down sees only values from
    // zero up.
    if (exp->sign() < 0) return constant_power(p.base, *exp);
    if (!exp->fits_i64()) return std::unexpected(kExponentTooLarge);
    auto e = static_cast<std::uint64_t>(exp->to_i64());
    auto base_ptr = walk(p.base);
    if (!base_ptr) return std::unexpected(base_ptr.error());
    if (!power_fits(**base_ptr, e)) return std::unexpected(kExponentTooLarge);
    // Square and multiply; the base is squared only while bits remain, so no
    // square beyond the result's own degree is formed.
    GbPoly result = GbPoly::constant(rational(1), n_);
    GbPoly base = **base_ptr;
    // One pass per bit of e. For e = 5 (binary 101) the result becomes p, stays p while the base
    // goes from p² to p⁴, then becomes p⁵. For e = 0 the loop does not run and the result is 1,
    // also for a zero base.
    while (e > 0) {
      if (e & 1) result = GbPoly::mul(result, base);
      e >>= 1;
      if (e > 0) base = GbPoly::mul(base, base);
    }
    return result;
  }

  // A negative power is a polynomial only when its base is a nonzero
  // constant: x/2 is read as x·2⁻¹, whose 2⁻¹ is the coefficient 1/2.
  Converted constant_power(ExprId base, const BigInt& exponent) {
    const auto negative = [&] {
      return std::unexpected(fmt::format("negative exponent {} in polynomial", exponent.to_string()));
    };
    auto b = walk(base);
    if (!b) return std::unexpected(b.error());
    const GbPoly& bp = **b;
    // A constant has exactly one term, with all exponents zero. A sum such as x + 1 fails on the
    // term count, and a lone x on the exponent test below.
    if (bp.terms.size() != 1 || !exponent.fits_i64()) return negative();
    const auto& [key, c] = *bp.terms.begin();
    for (auto e : key)
      if (e != 0) return negative();
    if (c.sign() == 0) return std::unexpected(std::string("a power of zero with a negative exponent"));
    const std::int64_t k = -exponent.to_i64();
    // Caps the multiplications in the loop below, which takes one step per unit of the exponent.
    if (k > 4096) return std::unexpected(kExponentTooLarge);
    // The base is inverted once and then multiplied up: (2/3)⁻² gives the inverse 3/2 and the
    // result 9/4.
    const BigRat inv = BigRat(BigInt(1), BigInt(1)) / c;
    BigRat out(BigInt(1), BigInt(1));
    for (std::int64_t i = 0; i < k; ++i) out = out * inv;
    return GbPoly::constant(out, n_);
  }

  const ExprPool& pool_;
  const IdList& vars_;
  std::size_t n_;
  // Shared pointers keep a child's polynomial alive for the caller without copying it, even as
  // deeper walks add entries.
  std::unordered_map<ExprId, std::shared_ptr<const GbPoly>> memo_;
};

}  // namespace

std::expected<GbPoly, std::string> expr_to_gbpoly(const ExprPool& pool, ExprId expr, const IdList& vars,
                                                  std::size_t n_vars) {
  poly::detail::guard_depth(pool, expr);
  Walk w(pool, vars, n_vars);
  auto p = w.walk(expr);
  if (!p) return std::unexpected(p.error());
  // The memo's polynomial is const and shared, so the caller gets a copy of its own.
  GbPoly out = **p;
  out.n_vars = n_vars;
  return out;
}

ExprId rational_to_expr(const BigRat& q, ExprPool& pool) {
  if (q.den_is_one()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

std::optional<ExprId> gbpoly_to_expr(const GbPoly& p, const IdList& values, ExprPool& pool) {
  IdList terms;
  for (const auto& [e, c] : p.terms) {
    IdList factors;
    for (std::size_t j = 0; j < e.size(); ++j) {
      if (e[j] == 0) continue;
      if (j >= values.size()) return std::nullopt;
      factors.push_back(e[j] == 1 ? values[j] : pool.pow(values[j], pool.integer_i64(e[j])));
    }
    // The coefficient 1 is dropped only beside a variable factor. The constant term 1 has no
    // factors and falls through, so it still produces a node; a coefficient of −1 stays as an
    // explicit factor.
    const bool unit = mpq_cmp_si(c.get(), 1, 1) == 0;
    if (!factors.empty() && unit) {
      terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
      continue;
    }
    factors.insert(factors.begin(), rational_to_expr(c, pool));
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

IdList split_parameters(const IdList& equations, const IdList& unknowns, const ExprPool& pool) {
  const std::set<ExprId> unknown(unknowns.begin(), unknowns.end());
  // The set merges symbols shared by several equations and gives the ascending id order of the
  // result.
  std::set<ExprId> params;
  for (ExprId eq : equations) {
    std::set<ExprId> free;
    poly::collect_free_symbols(eq, pool, free);
    for (ExprId s : free)
      if (!unknown.contains(s)) params.insert(s);
  }
  return IdList(params.begin(), params.end());
}

std::optional<BigRat> rational_value(ExprId expr, const ExprPool& pool) { return exact_constant(expr, pool); }

// A false answer means only that no zero was recognised, not that the value is nonzero, so callers
// must not divide on the strength of it.
bool is_zero(ExprId expr, const ExprPool& pool) {
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer: return n.as<node::Integer>().value.is_zero();
    case ExprKind::Rational: return n.as<node::Rational>().value.sign() == 0;
    case ExprKind::Add: {
      for (ExprId k : n.as<node::Add>().terms)
        if (!is_zero(k, pool)) return false;
      return true;
    }
    case ExprKind::Pow: {
      const node::Pow& p = n.as<node::Pow>();
      const auto exp = pool.as_integer(p.exp);
      // The exponent must be a positive integer, so 0⁰ and 0⁻¹ are not reported as zero.
      return exp && exp->sign() > 0 && is_zero(p.base, pool);
    }
    case ExprKind::Func: {
      const node::Func& f = n.as<node::Func>();
      return f.id == FnId::sqrt && f.args.size() == 1 && is_zero(f.args[0], pool);
    }
    default: return false;
  }
}

std::optional<BigRat> float_exact(const BigFloat& f) {
  const double d = f.to_double();
  // This test has to come first, since mpq_set_d has no rational for a NaN or an infinity. Finite
  // values convert without further rounding: 0.5 gives 1/2, while the double 0.1 gives
  // 3602879701896397/2⁵⁵, not 1/10.
  if (!std::isfinite(d)) return std::nullopt;
  BigRat out;
  mpq_set_d(out.get(), d);  // every finite double is a dyadic rational
  return out;
}

ExprId int_one(ExprPool& pool) { return pool.integer(1); }

}  // namespace vantorel::solver
