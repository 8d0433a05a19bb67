#include "core/real/sos/ratpoly.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/common/monomial.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::sos {
namespace {

bool has_exponent(const Exponents& e) {
  for (std::uint32_t x : e)
    if (x != 0) return true;
  return false;
}

Exponents add_exponents(const Exponents& a, const Exponents& b) {
  Exponents r(a);
  for (std::size_t i = 0; i < r.size() && i < b.size(); ++i) r[i] += b[i];
  return r;
}

// The kind word of a node that has no polynomial reading.
std::string_view non_polynomial_word(ExprKind k) {
  switch (k) {
    case ExprKind::Func: return "function application";
    case ExprKind::Piecewise: return "piecewise";
    case ExprKind::Predicate: return "predicate";
    case ExprKind::Forall:
    case ExprKind::Exists: return "quantifier";
    case ExprKind::BigO: return "big-O";
    case ExprKind::RootSum: return "root sum";
    default: return expr_kind_name(k);
  }
}

using Converted = std::expected<RatPoly, std::string>;

Converted convert(const ExprPool& pool, ExprId id, const IdList& vars) {
  const std::size_t n = vars.size();
  const ExprData& node = pool.node(id);
  auto read = [&](ExprId c) { return convert(pool, c, vars); };
  switch (node.kind()) {
    case ExprKind::Symbol: {
      for (std::size_t i = 0; i < n; ++i) {
        if (vars[i] == id) {
          Exponents e(n, 0);
          e[i] = 1;
          return RatPoly::monomial(n, std::move(e), BigRat(1, 1));
        }
      }
      return std::unexpected(fmt::format(
          "symbol `{}` is not among the declared variables; pass it in `vars` or eliminate it first",
          node.as<node::Symbol>().name));
    }
    case ExprKind::Integer: return RatPoly::constant(n, BigRat(node.as<node::Integer>().value, BigInt(1)));
    case ExprKind::Rational: return RatPoly::constant(n, node.as<node::Rational>().value);
    case ExprKind::Float:
      return std::unexpected(std::string(
          "floating-point coefficients are not exact; rationalize them before certifying positivity"));
    case ExprKind::Add:
      return kernel::fold_children(node.as<node::Add>().terms, RatPoly(n), read,
                                   [](const RatPoly& a, const RatPoly& b) { return a.add(b); });
    case ExprKind::Mul:
      return kernel::fold_children(node.as<node::Mul>().factors, RatPoly::constant(n, BigRat(1, 1)), read,
                                   [](const RatPoly& a, const RatPoly& b) { return a.mul(b); });
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      const ExprData& exp = pool.node(pw.exp);
      if (!exp.is<node::Integer>() || !exp.as<node::Integer>().value.fits_i64())
        return std::unexpected(std::string("only integer exponents are supported in positivity certificates"));
      const std::int64_t k = exp.as<node::Integer>().value.to_i64();
      if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(std::string("only integer exponents are supported in positivity certificates"));
      auto base = convert(pool, pw.base, vars);
      if (!base) return base;
      if (k >= 0) return base->pow(static_cast<std::uint32_t>(k));
      auto c = base->constant_value();
      if (!c)
        return std::unexpected(std::string(
            "a negative exponent is only polynomial when its base is constant; clear the denominator "
            "first (multiply through)"));
      if (c->sign() == 0) return std::unexpected(std::string("division by zero in the target polynomial"));
      const auto magnitude = static_cast<std::uint32_t>(-(k + 1)) + 1u;
      return RatPoly::constant(n, BigRat(1, 1) / rational_pow(*c, magnitude));
    }
    default:
      return std::unexpected(
          fmt::format("expression is not polynomial (node: {})", non_polynomial_word(node.kind())));
  }
}

// Walks the terms from the largest key down, joining the texts of `term`.
template <class Term>
std::string join_terms(const RatPoly::Terms& terms, Term&& term) {
  std::string out;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    if (!out.empty()) out += " + ";
    out += term(it->first, it->second);
  }
  return out;
}

const std::string& name_at(const Names& names, std::size_t i) {
  if (i >= names.size()) panic("sos: variable name index out of range");
  return names[i];
}

}  // namespace

RatPoly RatPoly::constant(std::size_t n, const BigRat& c) { return monomial(n, Exponents(n, 0), c); }

RatPoly RatPoly::monomial(std::size_t n, Exponents e, const BigRat& c) {
  RatPoly p(n);
  if (c.sign() != 0) p.terms_.emplace(std::move(e), c);
  return p;
}

RatPoly RatPoly::sum_of_squares(std::size_t n) {
  RatPoly p(n);
  for (std::size_t i = 0; i < n; ++i) {
    Exponents e(n, 0);
    e[i] = 2;
    p.terms_.emplace(std::move(e), BigRat(1, 1));
  }
  return p;
}

void RatPoly::add_term(const Exponents& e, const BigRat& c) {
  if (c.sign() == 0) return;
  auto [it, inserted] = terms_.try_emplace(e, c);
  if (inserted) return;
  mpq_add(it->second.get(), it->second.get(), c.get());
  if (it->second.sign() == 0) terms_.erase(it);
}

RatPoly RatPoly::add(const RatPoly& q) const {
  RatPoly r(*this);
  for (const auto& [e, c] : q.terms_) r.add_term(e, c);
  return r;
}

RatPoly RatPoly::sub(const RatPoly& q) const {
  RatPoly r(*this);
  for (const auto& [e, c] : q.terms_) r.add_term(e, -c);
  return r;
}

RatPoly RatPoly::mul(const RatPoly& q) const {
  RatPoly r(n_);
  BigRat prod;
  for (const auto& [a, c] : terms_) {
    for (const auto& [b, d] : q.terms_) {
      mpq_mul(prod.get(), c.get(), d.get());
      r.add_term(add_exponents(a, b), prod);
    }
  }
  return r;
}

RatPoly RatPoly::scaled(const BigRat& c) const {
  RatPoly r(n_);
  if (c.sign() == 0) return r;
  for (const auto& [e, d] : terms_) r.terms_.emplace_hint(r.terms_.end(), e, d * c);
  return r;
}

RatPoly RatPoly::pow(std::uint32_t k) const {
  // A single term is raised directly: x^(2^31) is one term, not 31 squarings.
  if (terms_.size() == 1) {
    const auto& [e, c] = *terms_.begin();
    Exponents r(e);
    for (std::uint32_t& x : r) x *= k;
    return monomial(n_, std::move(r), rational_pow(c, k));
  }
  RatPoly result = constant(n_, BigRat(1, 1));
  RatPoly base(*this);
  while (k > 0) {
    if (k & 1u) result = result.mul(base);
    k >>= 1;
    if (k > 0) base = base.mul(base);
  }
  return result;
}

BigRat RatPoly::coeff(const Exponents& e) const {
  auto it = terms_.find(e);
  return it == terms_.end() ? BigRat() : it->second;
}

std::optional<BigRat> RatPoly::constant_value() const {
  if (terms_.empty()) return BigRat();
  if (terms_.size() == 1 && !has_exponent(terms_.begin()->first)) return terms_.begin()->second;
  return std::nullopt;
}

std::uint32_t RatPoly::degree_in(std::size_t i) const {
  if (i >= n_) panic("sos: variable index out of range");
  std::uint32_t d = 0;
  for (const auto& [e, c] : terms_) d = std::max(d, e[i]);
  return d;
}

std::uint32_t RatPoly::total_degree() const { return static_cast<std::uint32_t>(max_total_degree(terms_)); }

BigRat RatPoly::eval_at(const Point& point) const {
  BigRat sum, term;
  for (const auto& [e, c] : terms_) {
    term = c;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (i >= point.size()) panic("sos: evaluation point has too few coordinates");
      const BigRat f = rational_pow(point[i], e[i]);
      mpq_mul(term.get(), term.get(), f.get());
    }
    mpq_add(sum.get(), sum.get(), term.get());
  }
  return sum;
}

std::string RatPoly::fmt(const Names& names) const {
  if (terms_.empty()) return "0";
  return join_terms(terms_, [&](const Exponents& e, const BigRat& c) {
    std::string t;
    const bool monic = has_exponent(e) && is_one(c);
    if (!monic) t = rational_text(c);
    bool first = true;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (!first || !monic) t += '*';
      first = false;
      t += name_at(names, i);
      if (e[i] > 1) t += fmt::format("^{}", e[i]);
    }
    return t;
  });
}

std::string RatPoly::to_lean(const Names& names) const {
  if (terms_.empty()) return "(0 : ℝ)";
  return "(" + join_terms(terms_, [&](const Exponents& e, const BigRat& c) {
           std::vector<std::string> factors;
           if (!(has_exponent(e) && is_one(c))) {
             if (c.den_is_one())
               factors.push_back(fmt::format("({} : ℝ)", c.num().to_string()));
             else
               factors.push_back(fmt::format("(({} : ℝ) / ({} : ℝ))", c.num().to_string(), c.den().to_string()));
           }
           for (std::size_t i = 0; i < e.size(); ++i) {
             if (e[i] == 1) factors.push_back(fmt::format("({} : ℝ)", name_at(names, i)));
             if (e[i] > 1) factors.push_back(fmt::format("({} : ℝ) ^ ({} : ℕ)", name_at(names, i), e[i]));
           }
           return fmt::format("{}", fmt::join(factors, " * "));
         }) + ")";
}

ExprId RatPoly::to_expr(const IdList& vars, ExprPool& pool) const {
  if (terms_.empty()) return pool.integer(0);
  IdList sum;
  for (auto it = terms_.rbegin(); it != terms_.rend(); ++it) {
    const auto& [e, c] = *it;
    IdList factors;
    if (!(has_exponent(e) && is_one(c))) factors.push_back(pool.from_big_rational(c));
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (i >= vars.size()) panic("sos: variable id index out of range");
      factors.push_back(e[i] == 1 ? vars[i] : pool.intern(node::Pow{vars[i], pool.integer_i64(e[i])}));
    }
    if (factors.empty()) sum.push_back(pool.integer(1));
    else if (factors.size() == 1) sum.push_back(factors[0]);
    else sum.push_back(pool.mul(std::move(factors)));
  }
  return sum.size() == 1 ? sum[0] : pool.add(std::move(sum));
}

std::expected<RatPoly, std::string> from_expr(const ExprPool& pool, ExprId id, const IdList& vars) {
  return convert(pool, id, vars);
}

std::string rational_text(const BigRat& q) {
  if (q.den_is_one()) return q.num().to_string();
  return fmt::format("{}/{}", q.num().to_string(), q.den().to_string());
}

BigRat rational_pow(const BigRat& q, std::uint32_t k) {
  BigInt num, den;
  mpz_pow_ui(num.get(), mpq_numref(q.get()), k);
  mpz_pow_ui(den.get(), mpq_denref(q.get()), k);
  // A power of a canonical fraction is canonical.
  return BigRat::raw(num, den);
}

}  // namespace vantorel::sos
