// Partial fractions over Q(params): ParamPoly arithmetic and the route
// itself, with its hypotheses and the final recombination check.
#include "core/poly/apart_param.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/field_poly.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

namespace {

using RF = RationalFunction;
using RFResult = std::expected<RF, ApartError>;

// Every failure of a RationalFunction operation becomes NotRational here; its own error value is
// dropped.
RFResult lift(RF::Result r) {
  if (!r) return std::unexpected(ApartError::NotRational);
  return std::move(*r);
}

// The constant monomial has the empty exponent key, so a denominator is 1 exactly when its one
// term sits at that key with coefficient 1.
bool is_one_constant(const MultiPoly& m) {
  return m.terms.size() == 1 && m.terms.begin()->first.empty() && m.terms.begin()->second == BigInt(1);
}

}  // namespace

namespace apart_param {

RationalFunction rf_one(const IdList& params) {
  return {MultiPoly::constant_like(params, 1), MultiPoly::constant_like(params, 1)};
}
RationalFunction rf_zero(const IdList& params) {
  return {MultiPoly{params, {}}, MultiPoly::constant_like(params, 1)};
}
std::expected<RationalFunction, ApartError> rf_checked_div(const RationalFunction& a, const RationalFunction& b) {
  // Tested before RF::div so that a zero divisor is reported as ZeroDenominator; lift would turn a
  // failure of the division itself into NotRational.
  if (b.is_zero()) return std::unexpected(ApartError::ZeroDenominator);
  return lift(RF::div(a, b));
}

}  // namespace apart_param

// ---- ParamPoly: field_poly over Q(params) ---------------------------------------------

namespace {

// Q(params) as a field object of field_poly. A RationalFunction operation
// can fail (an exponent that leaves 32 bits): the field records the first
// failure, answers an operand in its place, and stops the routines that take
// a step callback; every ParamPoly routine then reports the failure instead
// of its result, so no value computed after it is ever returned.
struct ParamField {
  using Elem = RF;
  const IdList* params = nullptr;  // for zero() and one(); scale needs neither
  mutable std::optional<ApartError> failure;

  Elem zero() const { return apart_param::rf_zero(*params); }
  Elem one() const { return apart_param::rf_one(*params); }
  Elem from_i64(std::int64_t k) const { return RF::from_integer(k, *params); }
  bool is_zero(const Elem& a) const { return a.is_zero(); }
  Elem add(const Elem& a, const Elem& b) const { return ok(RF::add(a, b), a); }
  Elem sub(const Elem& a, const Elem& b) const { return ok(RF::add(a, RF::neg(b)), a); }
  Elem mul(const Elem& a, const Elem& b) const { return ok(RF::mul(a, b), a); }
  // The optional is engaged even on failure: the error is recorded and a itself is answered.
  // Callers must therefore look at `failure`, not at the optional, to learn whether the inverse is
  // real.
  std::optional<Elem> inv(const Elem& a) const {
    auto r = apart_param::rf_checked_div(one(), a);
    if (!r) {
      // value_or keeps an error that is already there, so the first failure is the one reported.
      failure = failure.value_or(r.error());
      return a;
    }
    return std::move(*r);
  }
  bool step() const { return !failure.has_value(); }

 private:
  Elem ok(RF::Result r, const Elem& fallback) const {
    if (r) return std::move(*r);
    if (!failure) failure = ApartError::NotRational;
    return fallback;
  }
};

// f is taken by reference and c by value: the arithmetic that builds c runs in the caller's
// argument list and has finished, failures recorded, before f.failure is read here.
ParamPoly::Result checked(const ParamField& f, std::vector<RF> c) {
  if (f.failure) return std::unexpected(*f.failure);
  return ParamPoly{std::move(c)};
}

}  // namespace

// This field has a null params pointer, so only operations that avoid zero(), one() and from_i64()
// may run on it. Trimming needs no more than is_zero().
ParamPoly ParamPoly::trim(ParamPoly p) { return ParamPoly{field_poly::trim(std::move(p.c), ParamField{})}; }

std::int64_t ParamPoly::degree() const { return field_poly::degree(c, ParamField{}); }

ParamPoly::Result ParamPoly::scale(const ParamPoly& p, const RationalFunction& k) {
  const ParamField f;
  return checked(f, field_poly::scale(p.c, k, f));
}

ParamPoly::Result ParamPoly::monic(const ParamPoly& p, const IdList& params) {
  const ParamField f{&params};
  auto m = field_poly::try_monic(p.c, f);
  // m is dereferenced without a test. That leans on inv() always answering a value; a failed
  // inversion shows up in f.failure and is caught by checked.
  return checked(f, std::move(*m));
}

ParamPoly::Result ParamPoly::add(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  const ParamField f{&params};
  return checked(f, field_poly::add(a.c, b.c, f));
}

ParamPoly::Result ParamPoly::sub(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  const ParamField f{&params};
  return checked(f, field_poly::sub(a.c, b.c, f));
}

ParamPoly::Result ParamPoly::mul(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  const ParamField f{&params};
  return checked(f, field_poly::mul(a.c, b.c, f));
}

ParamPoly::Result ParamPoly::pow(const ParamPoly& p, std::uint32_t e, const IdList& params) {
  const ParamField f{&params};
  return checked(f, field_poly::pow(p.c, e, f));
}

std::expected<std::pair<ParamPoly, ParamPoly>, ApartError> ParamPoly::div_rem(const ParamPoly& a,
                                                                                const ParamPoly& b,
                                                                                const IdList& params) {
  const ParamField f{&params};
  // The zero polynomial has negative degree. It is turned away here, so the division below always
  // has a leading coefficient to divide by.
  if (field_poly::degree(b.c, f) < 0) return std::unexpected(ApartError::ZeroDenominator);
  auto qr = field_poly::try_div_rem(a.c, b.c, f, [&] { return f.step(); });
  // Read before qr is dereferenced: a division that step() stopped may hold no pair.
  if (f.failure) return std::unexpected(*f.failure);
  return std::pair{ParamPoly{std::move(qr->first)}, ParamPoly{std::move(qr->second)}};
}

ParamPoly::Result ParamPoly::rem(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  auto qr = div_rem(a, b, params);
  if (!qr) return std::unexpected(qr.error());
  return trim(std::move(qr->second));
}

ParamPoly::Result ParamPoly::exact_quotient(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  auto qr = div_rem(a, b, params);
  if (!qr) return std::unexpected(qr.error());
  // A remainder means that b was not a factor of a after all. The callers divide only where theory
  // says the division is exact, so this is reported as a failed factorization.
  if (!qr->second.is_zero()) return std::unexpected(ApartError::FactorizationFailed);
  return std::move(qr->first);
}

ParamPoly::Result ParamPoly::derivative(const ParamPoly& p, const IdList& params) {
  const ParamField f{&params};
  return checked(f, field_poly::derivative(p.c, f));
}

// The extended gcd gives g = s·a + t·m, so modulo m the cofactor s inverts a when g is 1. For a =
// x and m = x + 1, (−1)·x + 1·(x + 1) = 1 and the inverse is −1. s is not divided by g, so the
// method relies on try_xgcd returning a monic gcd. A g of more than one coefficient means that a
// and m share a factor.
ParamPoly::Result ParamPoly::inverse_mod(const ParamPoly& a, const ParamPoly& m, const IdList& params) {
  const ParamField f{&params};
  auto e = field_poly::try_xgcd(a.c, m.c, f, [&] { return f.step(); });
  if (f.failure) return std::unexpected(*f.failure);
  auto& [g, s, t] = *e;
  if (g.size() != 1) return std::unexpected(ApartError::FactorizationFailed);
  return rem(ParamPoly{std::move(s)}, m, params);
}

std::expected<bool, ApartError> ParamPoly::equals(const ParamPoly& a, const ParamPoly& b, const IdList& params) {
  auto d = sub(a, b, params);
  if (!d) return std::unexpected(d.error());
  return d->is_zero();
}

// Reads m as a polynomial in generator 0 by grouping its terms on their first exponent. With
// generators (x, a), 3·x²·a + 5 has the keys {2,1} and {}; they go to groups 2 and 0, group 1
// stays empty, and the result is [5, 0, 3a]. Starting with one group gives the zero polynomial a
// single zero coefficient, which the final trim removes.
ParamPoly::Result ParamPoly::from_multipoly(const MultiPoly& m, const IdList& params) {
  std::vector<TermMap> groups(1);
  for (const auto& [key, coeff] : m.terms) {
    const std::uint32_t k = key.empty() ? 0 : key[0];
    if (groups.size() <= k) groups.resize(static_cast<std::size_t>(k) + 1);
    // Dropping the first exponent makes position i refer to params[i]. Trailing zeros go as well,
    // so that a constant keeps the empty key is_one_constant looks for.
    Exponents rest = key.empty() ? Exponents{} : Exponents(key.begin() + 1, key.end());
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    groups[k].emplace(std::move(rest), coeff);
  }
  ParamPoly out;
  for (TermMap& g : groups) {
    auto r = lift(RF::make(MultiPoly{params, std::move(g)}, MultiPoly::constant_like(params, 1)));
    if (!r) return std::unexpected(r.error());
    out.c.push_back(std::move(*r));
  }
  return trim(std::move(out));
}

// Builds the sum from the lowest power up, leaving out zero coefficients and factors of 1. The
// coefficients [1/a, 0, 3] give a^-1 and 3·x^2.
ExprId ParamPoly::to_expr(const ParamPoly& p0, ExprId var, ExprPool& pool) {
  const ParamPoly p = trim(p0);
  if (p.c.empty()) return pool.integer(0);
  const ExprId one = pool.integer(1);
  IdList terms;
  for (std::size_t k = 0; k < p.c.size(); ++k) {
    const RF& c = p.c[k];
    if (c.is_zero()) continue;
    ExprId m = c.numer.to_expr(pool);
    if (!is_one_constant(c.denom)) {
      const ExprId d = pool.intern(node::Pow{c.denom.to_expr(pool), pool.integer(-1)});
      m = m == one ? d : pool.mul({m, d});
    }
    if (k == 0) {
      terms.push_back(m);
      continue;
    }
    const ExprId xk = k == 1 ? var : pool.intern(node::Pow{var, pool.integer_i64(static_cast<std::int64_t>(k))});
    terms.push_back(m == one ? xk : pool.mul({m, xk}));
  }
  // After the trim the leading coefficient is non-zero, so at least one term exists here; a single
  // term is returned bare, not wrapped in a sum.
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// ---- the route ----------------------------------------------------------------------

namespace apart_param {
namespace {

// Appends the irreducible factors of each coefficient denominator that do
// not divide D, sign-normalised and without repetition.
void record_hypotheses(const std::vector<RF>& coefficients, const IdList& generators, const MultiPoly& d,
                       std::vector<MultiPoly>& hypotheses) {
  for (const RF& c : coefficients) {
    if (is_one_constant(c.denom)) continue;
    // The denominator is written in params only, while d uses all generators. Each non-constant
    // key gets a leading 0 for the main variable, so {2} becomes {0,2}, and exact_div below
    // compares polynomials over the same generators.
    MultiPoly lifted{generators, {}};
    for (const auto& [key, coeff] : c.denom.terms) {
      Exponents k;
      if (!key.empty()) {
        k.push_back(0);
        k.insert(k.end(), key.begin(), key.end());
      }
      lifted.terms.emplace(std::move(k), coeff);
    }
    std::vector<MultiPoly> factors;
    if (auto f = lifted.factor_over_z()) {
      for (auto& [p, e] : f->factors) factors.push_back(std::move(p));
    } else {
      // When factoring fails, the whole denominator stands as one condition: it is non-zero
      // exactly when all its factors are, so nothing is lost but detail.
      factors.push_back(lifted);
    }
    for (MultiPoly& f : factors) {
      // Constants need no condition. A factor of d vanishes only where d does, and there the input
      // has a zero denominator anyway. For d = a·(x + 1), a is skipped; for d = a·x + 1 it is
      // recorded.
      if (f.total_degree() < 1 || MultiPoly::exact_div(d, f)) continue;
      // f and −f state the same condition; fixing the sign of the map's last term lets the search
      // below see them as equal.
      if (!f.terms.empty() && f.terms.rbegin()->second.sign() < 0) f = MultiPoly::neg(std::move(f));
      if (std::find(hypotheses.begin(), hypotheses.end(), f) == hypotheses.end()) hypotheses.push_back(std::move(f));
    }
  }
}

// Expands to several statements that declare lhs_r and lhs in the enclosing scope, so it cannot be
// the lone body of an if or a loop, and a name can be used once per scope. The early return leaves
// the enclosing function, which must return an expected with ApartError.
#define TRY(lhs, expr)                                  \
  auto lhs##_r = (expr);                                \
  if (!lhs##_r) return std::unexpected(lhs##_r.error()); \
  auto lhs = std::move(*lhs##_r)

// The numerators A_i with R / prod F_i = sum A_i / F_i.
std::expected<std::vector<ParamPoly>, ApartError> decompose_over_params(const ParamPoly& r,
                                                                       const std::vector<ParamPoly>& powers,
                                                                       const IdList& params) {
  const std::size_t k = powers.size();
  if (k == 0) return std::vector<ParamPoly>{};
  if (k == 1) {
    TRY(a, ParamPoly::rem(r, powers[0], params));
    return std::vector<ParamPoly>{std::move(a)};
  }
  std::vector<ParamPoly> out;
  // At the start of round i, cur is the numerator left over F_i·…·F_(k−1). With p the product of
  // the later powers, cur = A_i·p + cur'·F_i, so A_i is cur·p⁻¹ mod F_i and cur' is the exact
  // quotient. For 1/(x·(x+1)): p = x + 1 has inverse 1 mod x, A_0 = 1, and (1 − (x+1))/x = −1 is
  // A_1.
  ParamPoly cur = ParamPoly::trim(r);
  for (std::size_t i = 0; i + 1 < k; ++i) {
    ParamPoly p{{rf_one(params)}};
    for (std::size_t j = i + 1; j < k; ++j) {
      TRY(next, ParamPoly::mul(p, powers[j], params));
      p = std::move(next);
    }
    // Needs the powers to be pairwise coprime; a shared factor ends in FactorizationFailed.
    TRY(t0, ParamPoly::inverse_mod(p, powers[i], params));
    TRY(ct, ParamPoly::mul(cur, t0, params));
    TRY(a, ParamPoly::rem(ct, powers[i], params));
    TRY(ap, ParamPoly::mul(a, p, params));
    TRY(diff, ParamPoly::sub(cur, ap, params));
    TRY(next, ParamPoly::exact_quotient(diff, powers[i], params));
    cur = std::move(next);
    out.push_back(std::move(a));
  }
  out.push_back(std::move(cur));
  return out;
}

std::vector<SideCondition> to_side_conditions(const std::vector<MultiPoly>& hypotheses, ExprPool& pool) {
  std::vector<SideCondition> out;
  for (const MultiPoly& h : hypotheses) out.push_back(SideCondition::non_zero(h.to_expr(pool)));
  return out;
}

std::expected<Decomposition, ApartError> over_params(ExprPool& pool, ExprId expr, ExprId var) {
  TRY(split, split_over_params(pool, expr, var));
  const IdList& params = split.params;
  const IdList& generators = split.generators;
  const MultiPoly& d = split.denominator;
  const ParamPoly& nm = split.numerator;
  std::vector<MultiPoly> hypotheses;
  // Making the denominator monic divided the numerator by the leading coefficient, so its
  // coefficients may carry denominators that the input did not have. This precedes the early
  // return, which needs those conditions too.
  record_hypotheses(nm.c, generators, d, hypotheses);
  if (split.monic_denominator.degree() < 1)
    return Decomposition{ParamPoly::to_expr(nm, var, pool), to_side_conditions(hypotheses, pool)};
  const ParamPoly& q = split.quotient;
  const ParamPoly& dm = split.monic_denominator;
  record_hypotheses(q.c, generators, d, hypotheses);
  IdList terms;
  if (!q.is_zero()) terms.push_back(ParamPoly::to_expr(q, var, pool));
  // acc is the numerator of everything emitted so far over the common denominator dm. It starts
  // with the polynomial part and must end equal to nm.
  TRY(acc0, ParamPoly::mul(q, dm, params));
  ParamPoly acc = std::move(acc0);
  // A pass of its own, so the conditions from the factors come before those from the numerators in
  // the result.
  for (const ParamFraction::Part& part : split.parts) record_hypotheses(part.factor.c, generators, d, hypotheses);
  for (const ParamFraction::Part& part : split.parts) {
    const ParamPoly& f = part.factor;
    const std::uint32_t e = part.multiplicity;
    TRY(fe, ParamPoly::pow(f, e, params));
    TRY(cofactor, ParamPoly::exact_quotient(dm, fe, params));
    std::vector<ParamPoly> digits;  // r_0, r_1, ... of A_i in base f
    ParamPoly cur = ParamPoly::trim(part.numerator);
    // Repeated division writes A_i = r_0 + r_1·f + … with each digit of lower degree than f. Over
    // f^e, digit r_k then belongs to the power f^(e−k). For A = x, f = x + 1, e = 2 the digits are
    // −1 and 1, giving 1/(x+1) − 1/(x+1)².
    for (std::uint32_t j = 0; j < e; ++j) {
      TRY(step, ParamPoly::div_rem(cur, f, params));
      digits.push_back(ParamPoly::trim(std::move(step.second)));
      cur = ParamPoly::trim(std::move(step.first));
    }
    for (std::uint32_t j = 0; j < e; ++j) {
      const ParamPoly& digit = digits[e - 1 - j];
      if (digit.is_zero()) continue;
      record_hypotheses(digit.c, generators, d, hypotheses);
      // The term is digit/f^(j+1). Since dm = cofactor·f^e, its numerator over dm is
      // digit·cofactor·f^(e−1−j).
      TRY(fp, ParamPoly::pow(f, e - 1 - j, params));
      TRY(dk, ParamPoly::mul(digit, cofactor, params));
      TRY(dkf, ParamPoly::mul(dk, fp, params));
      TRY(sum, ParamPoly::add(acc, dkf, params));
      acc = std::move(sum);
      const ExprId b = ParamPoly::to_expr(f, var, pool);
      const ExprId c = ParamPoly::to_expr(digit, var, pool);
      const ExprId w = pool.intern(node::Pow{b, pool.integer_i64(-static_cast<std::int64_t>(j) - 1)});
      terms.push_back(c == pool.integer(1) ? w : pool.mul({c, w}));
    }
  }
  // Both sides are numerators over the same dm, so equality proves that the emitted terms add up
  // to the input. A mismatch is an error and no decomposition is returned.
  TRY(same, ParamPoly::equals(acc, nm, params));
  if (!same) return std::unexpected(ApartError::FactorizationFailed);
  const ExprId value = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return Decomposition{value, to_side_conditions(hypotheses, pool)};
}

}  // namespace

std::expected<ParamFraction, ApartError> split_over_params(ExprPool& pool, ExprId expr, ExprId var) {
  auto read = cancel::to_rational_function(expr, {var}, pool);
  if (!read) return std::unexpected(ApartError::NotRational);
  auto& [rf, generators] = *read;
  // Generator 0 is var; every other generator becomes a parameter and must not depend on it, or
  // the coefficients would not be constants with respect to var.
  for (std::size_t i = 1; i < generators.size(); ++i)
    if (!is_free_of_var(generators[i], var, pool)) return std::unexpected(ApartError::NotRational);
  ParamFraction out;
  out.generators = generators;
  out.params = IdList(generators.begin() + 1, generators.end());
  const IdList& params = out.params;
  const MultiPoly& d = rf.denom;
  if (d.is_zero()) return std::unexpected(ApartError::ZeroDenominator);
  if (d.degree_in(0) > kMaxDegree || rf.numer.degree_in(0) > kMaxDegree)
    return std::unexpected(ApartError::NotRational);
  out.denominator = d;

  TRY(n, ParamPoly::from_multipoly(rf.numer, params));
  TRY(dp, ParamPoly::from_multipoly(d, params));
  // Must precede the indexing below, where a negative degree cast to size_t would be far out of
  // range.
  if (dp.degree() < 0) return std::unexpected(ApartError::ZeroDenominator);
  // Numerator and denominator are both divided by the denominator's leading coefficient, so nm/dm
  // is still the same fraction.
  TRY(inv, rf_checked_div(rf_one(params), dp.c[static_cast<std::size_t>(dp.degree())]));
  TRY(nm, ParamPoly::scale(n, inv));
  TRY(dm, ParamPoly::monic(dp, params));
  out.numerator = nm;
  out.monic_denominator = dm;
  // With no var in the denominator, nm is already the whole answer and no parts are produced.
  // out.numerator holds its own copy, so nm can be moved.
  if (dm.degree() < 1) {
    out.quotient = std::move(nm);
    return out;
  }
  TRY(qr, ParamPoly::div_rem(nm, dm, params));
  out.quotient = std::move(qr.first);
  const ParamPoly& r = qr.second;
  if (r.is_zero()) return out;
  // Factors the original integer polynomial in all generators rather than dm, whose coefficients
  // are fractions.
  auto factored = d.factor_over_z();
  if (!factored) return std::unexpected(ApartError::FactorizationFailed);
  std::vector<ParamPoly> powers;
  for (const auto& [p, e] : factored->factors) {
    // For d = a·x² − a the factors are a, x − 1 and x + 1; a has degree 0 in x and was already
    // divided out when dm was made monic. The monic powers of the others multiply to dm.
    if (p.degree_in(0) == 0) continue;  // part of the leading coefficient
    TRY(pp, ParamPoly::from_multipoly(p, params));
    TRY(f, ParamPoly::monic(pp, params));
    TRY(fe, ParamPoly::pow(f, e, params));
    // powers and out.parts grow together, so numerators[i] belongs to parts[i] below. The
    // numerator stays empty until then.
    powers.push_back(std::move(fe));
    out.parts.push_back(ParamFraction::Part{std::move(f), p, e, {}});
  }
  TRY(numerators, decompose_over_params(r, powers, params));
  for (std::size_t i = 0; i < out.parts.size(); ++i) out.parts[i].numerator = std::move(numerators[i]);
  return out;
}

#undef TRY

// The route over Q goes first and carries no side conditions. Only NotRational leads on to the
// parametric route; any other error is final.
std::expected<Decomposition, ApartError> apart_entry(ExprPool& pool, ExprId expr, ExprId var) {
  auto q = partial_fractions::apart_over_q(pool, expr, var);
  if (q) return Decomposition{*q, {}};
  if (q.error() != ApartError::NotRational) return std::unexpected(q.error());
  return over_params(pool, expr, var);
}

}  // namespace apart_param
}  // namespace vantorel
