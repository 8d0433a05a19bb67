// Reading a recurrence equation into shifts, coefficients and a polynomial
// right-hand side. Products are not expanded: a factor that is a sum is an
// ordinary factor. A sequence term is nonlinear only where a second
// application multiplies it or sits in its coefficient; a coefficient such as
// n, (n + 1) or a float is linear but not rational, and is refused as
// unsupported: the solver takes constant rational coefficients only.
#include <fmt/format.h>

#include <limits>

#include "core/kernel/display.hpp"
#include "core/poly/unipoly.hpp"
#include "core/sum/rsolve/common.hpp"
#include "core/sum/rsolve/rsolve.hpp"

namespace vantorel::rsolve {
namespace {

using namespace rsolve_error;

// Beyond these the solver could not finish anyway: a right-hand side of
// higher degree has no particular solution within the ansatz caps, and an
// order this large would allocate a coefficient vector and a constant per
// shift for nothing.
constexpr std::uint64_t kMaxOrder = 4096;
constexpr std::uint32_t kMaxRhsDegree = 4096;

std::unexpected<RsolveError> other(std::string text) { return std::unexpected(RsolveError(Other{std::move(text)})); }

struct Summand {
  BigRat coeff = rat(1);
  std::optional<std::int64_t> shift;
  IdList others;
};

std::expected<Summand, RsolveError> classify(ExprPool& pool, ExprId term, ExprId n, std::string_view name) {
  Summand s;
  for (ExprId f : flatten_factors(pool, term)) {
    const ExprData d = pool.get(f);
    if (const auto* i = d.get_if<node::Integer>()) {
      s.coeff = s.coeff * BigRat(i->value, BigInt(1));
    } else if (const auto* q = d.get_if<node::Rational>()) {
      s.coeff = s.coeff * q->value;
    } else if (const auto* fn = d.get_if<node::Func>(); fn && fn->name == name) {
      if (fn->args.size() != 1) return other("sequence applications must have exactly one index argument");
      if (s.shift) return std::unexpected(RsolveError(Nonlinear{}));
      auto affine = affine_in(pool, fn->args[0], n);
      if (!affine) return other("sequence index must be an affine integer shift of the recurrence variable");
      if (affine->first != rat(1)) return other("recurrence variable must appear with coefficient 1 in each index");
      if (!affine->second.den_is_one()) return other("index shift must be an integer");
      const BigInt shift = affine->second.num();
      if (!shift.fits_i64()) return other(fmt::format("index shift {} does not fit 64 bits", shift.to_string()));
      s.shift = shift.to_i64();
    } else {
      s.others.push_back(f);
    }
  }
  if (s.shift && !s.others.empty()) {
    for (ExprId f : s.others)
      if (references_sequence(pool, f, name)) return std::unexpected(RsolveError(Nonlinear{}));
    const ExprId c = s.others.size() == 1 ? s.others[0] : pool.mul(IdList(s.others));
    return std::unexpected(RsolveError(Unsupported{fmt::format(
        "the coefficient {} of a sequence term is not a rational number; only constant rational "
        "coefficients are solved",
        ExprDisplay{pool, c})}));
  }
  return s;
}

// A product whose one factor holding the sequence is a sum, distributed over
// that sum (and so on inside it): c·(f(n+1) − 2·f(n)) is the two sequence
// terms it stands for, not a term free of the sequence. Products of two such
// factors are left as they are (nonlinear).
void distribute_into(ExprPool& pool, ExprId e, std::string_view name, IdList& out) {
  if (!references_sequence(pool, e, name)) {
    out.push_back(e);
    return;
  }
  const IdList factors = flatten_factors(pool, e);
  std::optional<std::size_t> holder;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (!references_sequence(pool, factors[i], name)) continue;
    if (holder) {
      out.push_back(e);
      return;
    }
    holder = i;
  }
  const IdList parts = pool.get(factors[*holder]).is<node::Add>() ? flatten_summands(pool, factors[*holder]) : IdList{};
  if (parts.empty() || (factors.size() == 1 && parts.size() == 1)) {
    out.push_back(e);
    return;
  }
  for (ExprId part : parts) {
    IdList product = factors;
    product[*holder] = part;
    for (ExprId summand : flatten_summands(pool, product.size() == 1 ? part : pool.mul(std::move(product))))
      distribute_into(pool, summand, name, out);
  }
}

// The summand without a sequence application, rebuilt from its parts.
ExprId rhs_term(ExprPool& pool, Summand& s) {
  const bool unit = s.coeff == rat(1);
  if (s.others.empty()) return rational_to_expr(pool, s.coeff);
  if (s.others.size() == 1 && unit) return s.others[0];
  if (!unit) s.others.insert(s.others.begin(), rational_to_expr(pool, s.coeff));
  return simplify_value(pool, pool.mul(std::move(s.others)));
}

}  // namespace

std::expected<RecurrenceShape, RsolveError> read_recurrence(ExprPool& pool, ExprId equation, ExprId n,
                                                            std::string_view seq_name) {
  const ExprId simplified = simplify_value(pool, equation);
  std::map<std::int64_t, BigRat> by_shift;
  IdList rhs_terms, summands;
  for (ExprId term : flatten_summands(pool, simplified)) distribute_into(pool, term, seq_name, summands);
  for (ExprId term : summands) {
    auto s = classify(pool, term, n, seq_name);
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->shift) {
      BigRat& c = by_shift[*s->shift];
      c = c + s->coeff;
    } else {
      rhs_terms.push_back(rhs_term(pool, *s));
    }
  }
  if (by_shift.empty()) return other("no sequence term in equation");
  const std::int64_t s_max = by_shift.rbegin()->first, s_min = by_shift.begin()->first;
  const auto order = static_cast<std::uint64_t>(static_cast<__int128>(s_max) - s_min);
  if (order > kMaxOrder) return other(fmt::format("recurrence order {} is too large (at most {})", order, kMaxOrder));
  RecurrenceShape shape;
  shape.order = order;
  shape.coeffs.resize(order + 1);
  for (const auto& [shift, c] : by_shift) shape.coeffs[static_cast<std::uint64_t>(s_max - shift)] = c;
  if (shape.coeffs[0].sign() == 0) return other("leading coefficient of f(n) vanishes after normalization");

  ExprId rhs = pool.integer(0);
  if (!rhs_terms.empty()) {
    rhs = simplify_value(pool, pool.mul({simplify_value(pool, pool.add(std::move(rhs_terms))), pool.integer(-1)}));
    if (s_max != 0) {
      BigInt neg;
      mpz_neg(neg.get(), BigInt::from_i64(s_max).get());
      const ExprId shifted = simplify_value(pool, pool.add({n, pool.integer_big(neg)}));
      rhs = simplify_value(pool, pool.subs(rhs, SubstMap{{n, shifted}}));
    }
  }
  if (references_sequence(pool, rhs, seq_name)) return other("right-hand side still references the sequence");
  auto terms = UniPoly::expr_to_rational_terms(rhs, n, pool);
  if (!terms) return std::unexpected(RsolveError(NonPolynomialRhs{terms.error().message()}));
  if (!terms->empty() && terms->rbegin()->first > kMaxRhsDegree)
    return std::unexpected(RsolveError(Unsupported{particular_refusal(order)}));
  if (!terms->empty()) shape.rhs.resize(terms->rbegin()->first + 1);
  for (auto& [e, c] : *terms) shape.rhs[e] = c;
  shape.rhs = RatUniPoly::trim(std::move(shape.rhs));
  return shape;
}

}  // namespace vantorel::rsolve
