// Taylor coefficients by truncated power-series arithmetic over Q.
//
// An expression built from the expansion symbol, rational numbers, sums,
// products, powers and the elementary heads below is mapped node by node
// onto polynomials truncated at the order (FLINT's fmpq_poly series
// routines: Newton iteration, O(M(n)) per operation). Every node must be
// analytic at 0 with rational Taylor coefficients: a head applied where its
// value is not rational (exp at 1, log at 2), a power of a series without
// a constant term to a negative or fractional exponent, another symbol or a
// float makes the map decline, and the caller differentiates instead. Where
// the map answers, the coefficients are the Taylor coefficients, so they
// equal the values f⁽ᵏ⁾(0)/k! that repeated differentiation folds to.
// Expressions whose k!·c_k stay integers go by the integer recurrences of
// hurwitz.cpp first, up to the order where those stop being faster.

#include <limits>
#include <unordered_map>

#include "core/calculus/series/hurwitz.hpp"
#include "core/calculus/series/newton_series.hpp"
#include "core/calculus/series/newton_steps.hpp"
#include "core/calculus/series/series.hpp"
#include "core/flint/qpoly.hpp"

namespace vantorel::series {
namespace {

// Past this many coefficients, or this many bits in one intermediate series,
// the map declines: such expansions belong to the work ceiling of the
// derivative route, which reports how far it got.
constexpr std::uint32_t kMaxOrder = 4096;
constexpr std::uint64_t kMaxBits = std::uint64_t{1} << 26;

using Series = FmpqPoly;

// The constant term.
BigRat constant_of(const Series& p) {
  BigRat c;
  fmpq_poly_get_coeff_mpq(c.get(), p.get(), 0);
  return c;
}

bool constant_is(const Series& p, long v) {
  fmpq_t c;
  fmpq_init(c);
  fmpq_poly_get_coeff_fmpq(c, p.get(), 0);
  const bool eq = fmpq_equal_si(c, v);
  fmpq_clear(c);
  return eq;
}

// The index of the first non-zero coefficient; the length limit for 0.
slong valuation_of(const Series& p, slong limit) {
  const slong len = fmpq_poly_length(p.get());
  for (slong i = 0; i < len; ++i)
    if (!fmpz_is_zero(p.get()->coeffs + i)) return i;
  return limit;
}

class RationalTaylor {
 public:
  RationalTaylor(ExprId s, slong n, const ExprPool& pool) : s_(s), n_(n), pool_(pool) {}

  // Whether the budget or a cancellation ended the map (it then declines).
  bool stopped() const { return stopped_; }

  std::optional<Series> of(ExprId id) {
    if (stopped_) return std::nullopt;
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    auto r = compute(id);
    if (r && series_bits(*r) > kMaxBits) r.reset();
    memo_.emplace(id, r);
    return r;
  }

 private:
  Series constant(const BigRat& v) const {
    Series out;
    if (n_ > 0) fmpq_poly_set_mpq(out.get(), v.get());
    return out;
  }

  std::optional<Series> compute(ExprId id) {
    const ExprData& node = pool_.node(id);
    switch (node.kind()) {
      case ExprKind::Symbol: {
        if (id != s_) return std::nullopt;
        Series out;
        if (n_ > 1) fmpq_poly_set_coeff_si(out.get(), 1, 1);
        return out;
      }
      case ExprKind::Integer:
        return constant(BigRat(node.as<node::Integer>().value, BigInt(1)));
      case ExprKind::Rational:
        return constant(node.as<node::Rational>().value);
      case ExprKind::Add: {
        Series sum;
        for (ExprId t : node.as<node::Add>().terms) {
          auto term = of(t);
          if (!term) return std::nullopt;
          fmpq_poly_add(sum.get(), sum.get(), term->get());
        }
        return sum;
      }
      case ExprKind::Mul: {
        Series prod = constant(BigRat(BigInt(1), BigInt(1)));
        for (ExprId f : node.as<node::Mul>().factors) {
          auto factor = of(f);
          if (!factor) return std::nullopt;
          if (!ran(mullow_series_checked(prod, prod, *factor, n_))) return std::nullopt;
        }
        return prod;
      }
      case ExprKind::Pow: {
        const auto& p = node.as<node::Pow>();
        auto base = of(p.base);
        if (!base) return std::nullopt;
        return power(*base, p.exp);
      }
      case ExprKind::Func: {
        const auto& f = node.as<node::Func>();
        if (f.args.size() != 1) return std::nullopt;
        auto arg = of(f.args[0]);
        if (!arg) return std::nullopt;
        return head(f.name, *arg);
      }
      default:
        return std::nullopt;
    }
  }

  // base^e for an integer or rational exponent e.
  std::optional<Series> power(const Series& base, ExprId e) {
    const ExprData& en = pool_.node(e);
    if (const auto* k = en.get_if<node::Integer>()) return integer_power(base, k->value);
    if (const auto* r = en.get_if<node::Rational>()) return rational_power(base, r->value);
    return std::nullopt;
  }

  std::optional<Series> integer_power(const Series& base, const BigInt& k) {
    if (!mpz_fits_slong_p(k.get())) return std::nullopt;
    const long e = mpz_get_si(k.get());
    if (e == 0) return constant(BigRat(BigInt(1), BigInt(1)));
    const unsigned long m = e < 0 ? 0UL - static_cast<unsigned long>(e) : static_cast<unsigned long>(e);
    Series out;
    if (e < 0) {
      // A negative power has a Taylor series only where the base does not vanish.
      if (constant_of(base).sign() == 0 || !guard_power(base, m)) return std::nullopt;
      if (!ran(inv_series_checked(out, base, n_)) || !ran(pow_series_checked(out, out, m, n_))) return std::nullopt;
      return out;
    }
    // s^v·u to the m-th power is s^(m·v)·u^m: 0 to this order once m·v ≥ n.
    const slong v = valuation_of(base, n_);
    if (v >= n_ || (v > 0 && m > static_cast<unsigned long>((n_ - 1) / v))) return out;
    if (!guard_power(base, m)) return std::nullopt;
    Series unit;
    fmpq_poly_shift_right(unit.get(), base.get(), v);
    const slong shift = static_cast<slong>(m) * v;
    if (!ran(pow_series_checked(out, unit, m, n_ - shift))) return std::nullopt;
    fmpq_poly_shift_left(out.get(), out.get(), shift);
    return out;
  }

  // The constant term's power must stay of a sensible size; the rest of
  // the series is truncated anyway.
  bool guard_power(const Series& base, unsigned long m) const {
    const BigRat c = constant_of(base);
    const std::uint64_t bits = mpz_sizeinbase(mpq_numref(c.get()), 2) + mpz_sizeinbase(mpq_denref(c.get()), 2);
    return bits <= 2 || m <= kMaxBits / bits;
  }

  // base^r = exp(r·log(base)) for a base with constant term 1. Another
  // constant term would have a rational power (9/4)^(1/2) = 3/2 that the
  // derivative route leaves unfolded as it stands; the two routes must give
  // the same coefficients, so such powers are left to differentiation.
  std::optional<Series> rational_power(const Series& base, const BigRat& r) {
    if (!constant_is(base, 1)) return std::nullopt;
    Series out;
    if (!ran(log_series_checked(out, base, n_))) return std::nullopt;
    fmpq_poly_scalar_mul_mpq(out.get(), out.get(), r.get());
    if (!ran(exp_series_checked(out, out, n_))) return std::nullopt;
    return out;
  }

  using SeriesFn = bool (*)(FmpqPoly&, const FmpqPoly&, slong, DirectCall);

  // The heads whose series at an argument without constant term have
  // rational coefficients and whose value 0 or 1 there the simplifier folds
  // (tanh(0), asinh(0) and atanh(0) it leaves standing in the coefficients,
  // so those heads are left to differentiation).
  static SeriesFn at_zero(std::string_view name) {
    struct Row {
      std::string_view name;
      SeriesFn f;
    };
    static const Row rows[] = {
        {fn::sin, sin_series_checked},
        {fn::cos, cos_series_checked},   {fn::tan, tan_series_checked},
        {fn::sinh, sinh_series_checked}, {fn::cosh, cosh_series_checked},
        {fn::atan, atan_series_checked}, {fn::asin, asin_series_checked},
    };
    for (const Row& r : rows)
      if (r.name == name) return r.f;
    return nullptr;
  }

  std::optional<Series> head(std::string_view name, const Series& arg) {
    Series out;
    if (name == fn::log) {
      if (!constant_is(arg, 1)) return std::nullopt;
      if (!ran(log_series_checked(out, arg, n_))) return std::nullopt;
      return out;
    }
    if (name == fn::exp) {
      if (!constant_is(arg, 0) || !ran(exp_series_checked(out, arg, n_))) return std::nullopt;
      return out;
    }
    if (name == fn::sqrt) return rational_power(arg, BigRat(BigInt(1), BigInt(2)));
    SeriesFn f = at_zero(name);
    if (!f || !constant_is(arg, 0) || !ran(f(out, arg, n_, DirectCall{}))) return std::nullopt;
    return out;
  }

  bool ran(bool finished) {
    if (!finished) stopped_ = true;
    return finished;
  }

  ExprId s_;
  slong n_;
  bool stopped_ = false;
  const ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<Series>> memo_;
};

}  // namespace

std::optional<std::vector<BigRat>> rational_taylor(ExprId f, ExprId s, std::uint32_t count,
                                                   const ExprPool& pool, bool* stopped) {
  if (stopped) *stopped = false;
  if (count == 0 || count > kMaxOrder) return std::nullopt;
  bool hurwitz_stopped = false;
  if (auto words = hurwitz_taylor_words(f, s, count, pool, &hurwitz_stopped)) {
    std::vector<BigRat> out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      if ((*words)[i].num == 0) continue;
      mpz_set_si(mpq_numref(out[i].get()), (*words)[i].num);  // lowest terms already
      mpz_set_si(mpq_denref(out[i].get()), (*words)[i].den);
    }
    return out;
  }
  if (!hurwitz_stopped) {
    if (auto small = hurwitz_taylor(f, s, count, pool, &hurwitz_stopped)) return small;
  }
  if (hurwitz_stopped) {
    if (stopped) *stopped = true;
    return std::nullopt;
  }
  RationalTaylor map(s, static_cast<slong>(count), pool);
  auto series = map.of(f);
  if (stopped) *stopped = map.stopped();
  if (!series) return std::nullopt;
  // Each coefficient is reduced against the common denominator, a gcd of
  // integers of thousands of bits at high orders: the budget is looked at
  // between slices.
  std::vector<BigRat> out(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i % 64 == 63 && !newton::may_go_on()) {
      if (stopped) *stopped = true;
      return std::nullopt;
    }
    fmpq_poly_get_coeff_mpq(out[i].get(), series->get(), static_cast<slong>(i));
  }
  return out;
}

}  // namespace vantorel::series
