/*
 * Re-expands a certificate that a target polynomial is nonnegative, a sum of constraint products
 * times weighted squares, and compares it with the target in rational arithmetic. Checking, the
 * printed identity and the pool expression read the same blocks, whose multipliers are indices
 * into the constraint list. Call verify() before the others on a certificate from elsewhere: it
 * reports a bad index as text, while expansion and printing panic on one.
 */
#include "core/real/sos/cert.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::sos {
namespace {

constexpr std::uint32_t kMaxMultiplierPower = 4;

const RatPoly& constraint_at(const std::vector<RatPoly>& g, std::uint64_t i) {
  if (i >= g.size()) panic("sos: certificate references a constraint beyond those given");
  return g[i];
}

}  // namespace

std::string_view kind_text(CertificateKind k) {
  switch (k) {
    case CertificateKind::Sos: return "sos";
    case CertificateKind::Handelman: return "handelman";
    case CertificateKind::Putinar: return "putinar";
  }
  return "sos";
}

// A zero or negative weight is dropped without notice, as is a zero polynomial, so the list may
// stay unchanged.
void push_square(std::vector<WeightedSquare>& squares, const BigRat& sigma, RatPoly q) {
  if (sigma.sign() > 0 && !q.is_zero()) squares.push_back({std::move(q), sigma});
}

// An empty list gives the zero polynomial in n variables. Negative weights are summed as they
// stand; verify() is what rejects them.
RatPoly weighted_squares_sum(const std::vector<WeightedSquare>& squares, std::size_t n) {
  RatPoly sum(n);
  for (const WeightedSquare& s : squares) {
    if (s.sigma.sign() == 0) continue;
    sum = sum.add(s.q.mul(s.q).scaled(s.sigma));
  }
  return sum;
}

// An empty multiplier leaves the product at 1, a plain sum of squares, and a repeated index
// multiplies its constraint in again: {0, 0} gives g0² times the squares.
RatPoly PositivityCertificate::expand_rhs() const {
  const std::size_t n = variables.size();
  RatPoly total(n);
  for (const SosBlock& b : blocks) {
    RatPoly prod = RatPoly::constant(n, BigRat(1, 1));
    for (std::uint64_t i : b.multiplier) prod = prod.mul(constraint_at(constraints, i));
    total = total.add(prod.mul(weighted_squares_sum(b.squares, n)));
  }
  return total;
}

// None has two meanings: the expansion already equals the target, or no power up to the cap fits.
// Callers that must tell them apart compare the two first, as verify() does.
std::optional<RatPoly> PositivityCertificate::multiplier() const {
  const RatPoly rhs = expand_rhs();
  if (rhs == target) return std::nullopt;
  const RatPoly s = sum_of_squares(variables.size());
  RatPoly m = s;
  // m is s^k at each test: with two variables, k = 2 tries target · (x1² + x2²)².
  for (std::uint32_t k = 1; k <= kMaxMultiplierPower; ++k, m = m.mul(s))
    if (target.mul(m) == rhs) return m;
  return std::nullopt;
}

std::uint64_t PositivityCertificate::num_squares() const {
  std::uint64_t count = 0;
  for (const SosBlock& b : blocks) count += b.squares.size();
  return count;
}

// None means the certificate holds; a string is the reason it does not. Weights need their own
// check because −1 · x² re-expands exactly to the target −x², which is not nonnegative.
std::optional<std::string> PositivityCertificate::verify() const {
  for (const SosBlock& b : blocks) {
    for (std::uint64_t i : b.multiplier)
      if (i >= constraints.size())
        return fmt::format("certificate references constraint #{} but only {} were given", i,
                           constraints.size());
    for (const WeightedSquare& s : b.squares)
      if (s.sigma.sign() < 0) return std::string("certificate contains a negative sum-of-squares weight");
  }
  const RatPoly rhs = expand_rhs();
  if (rhs == target) return std::nullopt;
  if (!multiplier())
    return fmt::format("certificate does not re-expand to the target; residual = {}",
                       poly_text(target.sub(rhs), names));
  // p·M = RHS ≥ 0 and M > 0 away from the origin, so only p(0) is left open.
  if (target.eval(Point(variables.size())).sign() < 0)
    return std::string(
        "target is negative at the origin, the one point the multiplier (x_1^2 + ... + x_n^2)^N "
        "cannot rule out");
  return std::nullopt;
}

std::string PositivityCertificate::claim() const {
  const std::string p = poly_text(target, names);
  if (constraints.empty()) return fmt::format("0 <= {}  for all real {}", p, fmt::join(names, ", "));
  std::vector<std::string> conds;
  for (const RatPoly& g : constraints) conds.push_back("0 <= " + poly_text(g, names));
  return fmt::format("{}  ==>  0 <= {}", fmt::join(conds, " and "), p);
}

// Unit weights are left out, and no squares at all prints 0. A needed multiplier appears on the
// target's side.
std::string PositivityCertificate::identity() const {
  std::vector<std::string> terms;
  for_each_square(blocks, [&](const SosBlock& b, const WeightedSquare& s) {
    std::string t;
    if (!is_one(s.sigma)) t += rational_text(s.sigma) + "*";
    for (std::uint64_t i : b.multiplier) t += "(" + poly_text(constraint_at(constraints, i), names) + ")*";
    t += "(" + poly_text(s.q, names) + ")^2";
    terms.push_back(std::move(t));
  });
  const std::string rhs = terms.empty() ? std::string("0") : fmt::format("{}", fmt::join(terms, " + "));
  const std::string p = poly_text(target, names);
  if (auto m = multiplier()) return fmt::format("({}) * ({}) = {}", p, poly_text(*m, names), rhs);
  return fmt::format("{} = {}", p, rhs);
}

// Builds the right-hand side only, so under a multiplier it equals target · M, not the target.
ExprId PositivityCertificate::expression(ExprPool& pool) const {
  IdList terms;
  for_each_square(blocks, [&](const SosBlock& b, const WeightedSquare& s) {
    IdList factors;
    if (!is_one(s.sigma)) factors.push_back(pool.from_big_rational(s.sigma));
    for (std::uint64_t i : b.multiplier) factors.push_back(poly_expr(constraint_at(constraints, i), variables, pool));
    factors.push_back(pool.intern(node::Pow{poly_expr(s.q, variables, pool), pool.integer(2)}));
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  });
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace vantorel::sos
