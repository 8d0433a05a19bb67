// Expressions to polynomials over Q(params).
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/poly/groebner/parametric.hpp"
#include "core/poly/walk.hpp"

namespace vantorel::parametric {

namespace {

// Converts an expression to a polynomial over Q(params) by recursion: sums, products and powers
// are assembled from their converted children, and a child's error text is passed up unchanged.
// Walk holds the pool, both symbol lists and a memo of results shared as const pointers, so code
// that changes a result copies it first. Degree checks in 64 bits run before the multiplications
// of a product or power node.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kTooLarge = "integer exponent too large to expand";

using Converted = std::expected<ParametricGbPoly, std::string>;

// The largest exponent of a slot and the largest total degree, in 64 bits,
// so a product or power that would wrap 32-bit exponents is refused first.
std::uint64_t max_degree(const ParametricGbPoly& p, bool total, std::size_t slot) {
  std::uint64_t best = 0;
  for (const auto& [e, c] : p.terms) {
    std::uint64_t d = 0;
    if (total) {
      for (auto x : e) d += x;
    } else if (slot < e.size()) {
      d = e[slot];
    }
    best = std::max(best, d);
  }
  return best;
}

// The largest total degree in the parameters of a numerator or denominator.
std::uint64_t param_degree(const ParametricGbPoly& p) {
  std::uint64_t best = 0;
  for (const auto& [e, c] : p.terms)
    for (const IntPoly* part : {&c.numer, &c.denom})
      for (const auto& [pe, pc] : part->terms()) {
        std::uint64_t d = 0;
        for (auto x : pe) d += x;
        best = std::max(best, d);
      }
  return best;
}

// Degrees add under multiplication, so each bound is a sum of two maxima; a zero operand has no
// exponents to overflow.
bool product_fits(const ParametricGbPoly& a, const ParametricGbPoly& b) {
  if (a.is_zero() || b.is_zero()) return true;
  if (max_degree(a, true, 0) + max_degree(b, true, 0) > kU32Max) return false;
  if (param_degree(a) + param_degree(b) > kU32Max) return false;
  for (std::size_t i = 0; i < a.n_vars; ++i)
    if (max_degree(a, false, i) + max_degree(b, false, i) > kU32Max) return false;
  return true;
}

// Dividing the limit by k avoids overflow in degree times k: degree 2 with k = 2147483648 gives 2
// <= 1, so it is refused. The early return also keeps k = 0 out of the division.
bool power_fits(const ParametricGbPoly& p, std::uint64_t k) {
  if (p.is_zero() || k <= 1) return true;
  return max_degree(p, true, 0) <= kU32Max / k && param_degree(p) <= kU32Max / k;
}

// The result is the double's binary value, so 0.1 becomes 3602879701896397/36028797018963968 and
// not 1/10.
BigRat exact_double(const BigFloat& f) {
  const double d = f.to_double();
  BigRat q;
  if (std::isfinite(d)) mpq_set_d(q.get(), d);
  return q;
}

class Walk {
 public:
  Walk(const ExprPool& pool, const IdList& vars, const IdList& params)
      : pool_(pool), vars_(vars), params_(params) {}

  std::expected<std::shared_ptr<const ParametricGbPoly>, std::string> walk(ExprId id) {
    return poly::detail::memo_walk<ParametricGbPoly, std::string>(
        pool_, memo_, id, [this](ExprId i, const ExprData& n) { return visit(i, n); });
  }

 private:
  std::size_t nv() const { return vars_.size(); }
  std::size_t np() const { return params_.size(); }
  ParametricGbPoly constant(const ParamCoeff& c) const { return ParametricGbPoly::constant(c, nv(), np()); }
  ParametricGbPoly rational(const BigRat& q) const { return constant(ParamCoeff::from_rational(q, np())); }

  Converted visit(ExprId id, const ExprData& n) {
    // Matching by id comes before the switch on kind, so a whole function node listed in vars
    // counts as a variable instead of being refused. An id in both lists is taken as a ring
    // variable.
    for (std::size_t j = 0; j < nv(); ++j) {
      if (vars_[j] != id) continue;
      Exponents e(nv(), 0);
      e[j] = 1;
      ParametricGbPoly p{{}, nv(), np()};
      p.terms.emplace(std::move(e), ParamCoeff::one(np()));
      return p;
    }
    for (std::size_t k = 0; k < np(); ++k)
      if (params_[k] == id) return constant(ParamCoeff::from_intpoly(IntPoly::variable(k, np())));
    switch (n.kind()) {
      case ExprKind::Integer: {
        BigRat c;
        mpq_set_z(c.get(), n.as<node::Integer>().value.get());
        return rational(c);
      }
      case ExprKind::Rational: return rational(n.as<node::Rational>().value);
      case ExprKind::Float: return rational(exact_double(n.as<node::Float>().value));
      case ExprKind::Symbol:
        return std::unexpected(
            fmt::format("free symbol '{}' is neither a ring variable nor a parameter", n.as<node::Symbol>().name));
      case ExprKind::Add: {
        ParametricGbPoly acc{{}, nv(), np()};
        for (ExprId c : n.as<node::Add>().terms) {
          auto p = walk(c);
          if (!p) return std::unexpected(p.error());
          acc = ParametricGbPoly::add(std::move(acc), **p);
        }
        return acc;
      }
      case ExprKind::Mul: {
        ParametricGbPoly acc = constant(ParamCoeff::one(np()));
        // A zero factor does not stop the loop, so an unsupported later factor is still reported.
        // With no factors the result is 1.
        for (ExprId c : n.as<node::Mul>().factors) {
          auto p = walk(c);
          if (!p) return std::unexpected(p.error());
          if (!product_fits(acc, **p)) return std::unexpected(kTooLarge);
          acc = ParametricGbPoly::mul(acc, **p);
        }
        return acc;
      }
      case ExprKind::Pow: return power(n.as<node::Pow>());
      case ExprKind::Func:
        return std::unexpected(fmt::format("function '{}' is not a polynomial", n.as<node::Func>().name));
      default: return std::unexpected("unsupported expression node");
    }
  }

  Converted power(const node::Pow& pw) {
    // The exponent node is read directly and not walked, so a parameter in the exponent is
    // refused.
    const auto* exp = pool_.node(pw.exp).get_if<node::Integer>();
    if (exp == nullptr || !exp->value.fits_i64()) return std::unexpected("symbolic or non-integer exponent");
    const std::int64_t k = exp->value.to_i64();
    auto b = walk(pw.base);
    if (!b) return std::unexpected(b.error());
    ParametricGbPoly base = **b;
    std::uint64_t e = 0;
    if (k < 0) {
      // Parameters sit in the coefficient, so with parameter a the base a + 1 passes as a
      // constant, while a base containing a ring variable does not.
      auto c = ParametricGbPoly::as_constant(base);
      if (!c)
        return std::unexpected(fmt::format(
            "negative exponent {} on a ring variable; only the coefficient field Q(params) admits denominators", k));
      if (c->is_zero()) return std::unexpected("negative exponent on zero");
      base = constant(*ParamCoeff::inv(*c));
      // Adding 1 before negating keeps the smallest 64-bit integer from overflowing; for k = -3
      // this is -(-2) + 1 = 3.
      e = static_cast<std::uint64_t>(-(k + 1)) + 1;
    } else {
      e = static_cast<std::uint64_t>(k);
    }
    if (!power_fits(base, e)) return std::unexpected(kTooLarge);
    ParametricGbPoly result = constant(ParamCoeff::one(np()));
    // Square-and-multiply over the bits of e: for e = 5 it multiplies in base^1 and base^4. For e
    // = 0 the result stays 1, even for a zero base.
    while (e > 0) {
      if (e & 1) result = ParametricGbPoly::mul(result, base);
      e >>= 1;
      // The squaring after the last bit is skipped because it would pass the degree power_fits
      // checked, such as base^8 for e = 5.
      if (e > 0) base = ParametricGbPoly::mul(base, base);
    }
    return result;
  }

  const ExprPool& pool_;
  const IdList& vars_;
  const IdList& params_;
  // Entries depend on vars_ and params_, so a memo must not outlive one pair of lists.
  std::unordered_map<ExprId, std::shared_ptr<const ParametricGbPoly>> memo_;
};

}  // namespace

std::expected<ParametricGbPoly, std::string> expr_to_param_poly(const ExprPool& pool, ExprId expr,
                                                                const IdList& vars, const IdList& params) {
  // Runs first because the walk recurses once per nesting level.
  poly::detail::guard_depth(pool, expr);
  Walk w(pool, vars, params);
  auto p = w.walk(expr);
  if (!p) return std::unexpected(p.error());
  return **p;
}

}  // namespace vantorel::parametric
