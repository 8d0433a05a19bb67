// The closed form of a normalized constant-coefficient recurrence: the
// characteristic roots with their multiplicities, one constant per basis
// solution, a polynomial particular solution, and the constants fixed by
// initial values (Cramer's rule in order 2).
#include <fmt/format.h>

#include <algorithm>

#include "core/poly/unipoly.hpp"
#include "core/sum/rsolve/common.hpp"
#include "core/sum/rsolve/rsolve.hpp"

namespace vantorel::rsolve {
namespace {

using namespace rsolve_error;

// A cap on distinct rational roots, not on the order: a root of multiplicity 5 takes one place.
// The roots past the cap are counted as leftover degree, so such a recurrence is refused and no
// partial solution comes out.
constexpr std::size_t kMaxRationalRoots = 64;

std::unexpected<RsolveError> unsupported(std::string text) {
  return std::unexpected(RsolveError(Unsupported{std::move(text)}));
}
std::unexpected<RsolveError> initial_values(std::string text) {
  return std::unexpected(RsolveError(InitialValues{std::move(text)}));
}

// general_solution and root_basis put these symbols into the closed form and impose builds them
// again as substitution keys. Name and domain have to agree in both places, or the substitution
// would leave the constants standing.
ExprId constant(ExprPool& pool, std::size_t i) { return pool.symbol(fmt::format("C{}", i), Domain::Real); }

// y as Σ y_k·n^k, one term per non-zero coefficient, ascending.
ExprId polynomial_expr(ExprPool& pool, const RatUniPoly& y, ExprId n) {
  // Terms are built in their final shape: y = {−3, 0, 1/2} gives −3 + (1/2)·n^2, with no n^0, no
  // n^1 and no one-term sum. A y without non-zero coefficients becomes the integer 0.
  IdList terms;
  for (std::size_t k = 0; k < y.size(); ++k) {
    if (y[k].sign() == 0) continue;
    const ExprId c = rational_to_expr(pool, y[k]);
    if (k == 0) terms.push_back(c);
    else if (k == 1) terms.push_back(pool.mul({c, n}));
    else terms.push_back(pool.mul({c, pool.pow(n, pool.integer_i64(static_cast<std::int64_t>(k)))}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

// The two basis solutions of the order-2 homogeneous recurrence c.
std::expected<std::pair<ExprId, ExprId>, std::string> order2_roots(ExprPool& pool, const std::vector<BigRat>& c,
                                                                    ExprId n) {
  // The coefficients c0, c1, c2 belong to f(n), f(n−1), f(n−2), so c0 is the leading one and χ =
  // c0·x² + c1·x + c2. Dividing by it here lets callers pass the coefficients unscaled.
  const RatUniPoly chi = from_descending(c);
  if (chi.size() != 3) return std::unexpected("expected order-2 characteristic");
  const BigRat& lead = chi[2];
  if (lead.sign() == 0) return std::unexpected("degenerate characteristic");
  const BigRat p = chi[1] / lead, q = chi[0] / lead;
  // The discriminant of x² + p·x + q picks the case. For f(n) − 5f(n−1) + 6f(n−2), p = −5 and q =
  // 6 give D = 1 and the roots 2 and 3.
  const BigRat D = p * p - rat(4) * q;
  if (D.sign() < 0) return std::unexpected("complex roots");
  if (D.sign() > 0) {
    const auto [r1, r2] = surd_roots(pool, p, q);
    return std::pair(simplify_value(pool, pool.pow(r1, n)), simplify_value(pool, pool.pow(r2, n)));
  }
  // D = 0 leaves the double root −p/2, whose second independent solution is n·r^n: p = −4, q = 4
  // gives 2^n and n·2^n. With r = 0 both products would vanish for n ≥ 1, hence the refusal.
  const BigRat r = -p / rat(2);
  if (r.sign() == 0) return std::unexpected("degenerate characteristic (double root at 0)");
  const ExprId u1 = simplify_value(pool, pool.pow(rational_to_expr(pool, r), n));
  return std::pair(u1, simplify_value(pool, pool.mul({n, u1})));
}

// One distinct root and how often it occurs: (x−1)²(x−2) gives the pairs 1, 2 and 2, 1.
struct Root {
  BigRat value;
  std::uint32_t multiplicity;
};

// The rational roots of χ with multiplicities, 0 first and then ascending,
// from FLINT's factorisation over Z; what is left must be nothing.
std::expected<std::vector<Root>, RsolveError> rational_roots(const std::vector<BigRat>& c, ExprId n) {
  const RatUniPoly chi = from_descending(c);
  if (chi.degree() < 1) return std::vector<Root>{};
  BigInt L(1);
  // Multiplying χ by the lcm of its denominators makes it integral without moving a root:
  // coefficients 1/2 and 1/3 give L = 6 and become 3 and 2. The division of L by each denominator
  // is therefore exact.
  for (const BigRat& a : chi) mpz_lcm(L.get(), L.get(), a.den().get());
  IntTerms terms;
  for (std::size_t i = 0; i < chi.size(); ++i) {
    BigInt a;
    mpz_divexact(a.get(), L.get(), chi[i].den().get());
    mpz_mul(a.get(), a.get(), chi[i].num().get());
    if (!a.is_zero()) terms.emplace(static_cast<std::uint32_t>(i), std::move(a));
  }
  auto dense = UniPoly::from_int_terms(terms);
  if (!dense) return unsupported("degenerate characteristic");
  auto factored = UniPoly(std::move(*dense), n).factor_z();
  if (!factored) return unsupported("degenerate characteristic");
  std::vector<Root> roots;
  std::vector<std::pair<UniPoly, std::uint32_t>> rest;
  for (auto& [f, e] : factored->factors) {
    if (f.degree() == 1) {
      const std::vector<BigInt> ab = f.coefficients();
      // A linear factor ab[0] + ab[1]·x has the root −ab[0]/ab[1], so 2x − 3 yields 3/2. The
      // factor's exponent is the root's multiplicity.
      roots.push_back({-BigRat(ab[0], ab[1]), e});
    } else {
      rest.emplace_back(std::move(f), e);
    }
  }
  // Constants are numbered in this order, so sorting keeps the meaning of C0, C1, … independent of
  // the order in which the factors arrive.
  std::ranges::sort(roots, [](const Root& a, const Root& b) {
    if ((a.value.sign() == 0) != (b.value.sign() == 0)) return a.value.sign() == 0;
    return a.value < b.value;
  });
  // Leftover is the degree of χ not covered by the kept roots, counted with multiplicity. Only 0
  // means that the basis will span every solution.
  std::int64_t leftover = 0;
  for (std::size_t i = kMaxRationalRoots; i < roots.size(); ++i) leftover += roots[i].multiplicity;
  if (roots.size() > kMaxRationalRoots) roots.resize(kMaxRationalRoots);
  for (const auto& [f, e] : rest) leftover += f.degree() * e;
  if (leftover == 0) return roots;
  // One remaining factor and leftover 2 mean a single irreducible quadratic. Its discriminant b² −
  // 4ac only selects the message: x² + 1 gives −4 and is reported as complex, x² − 2 gives 8 and
  // is reported as an irreducible tail.
  if (leftover == 2 && rest.size() == 1) {
    const std::vector<BigInt> abc = rest[0].first.coefficients();
    BigInt D, t;
    mpz_mul(D.get(), abc[1].get(), abc[1].get());
    mpz_mul(t.get(), abc[0].get(), abc[2].get());
    mpz_submul_ui(D.get(), t.get(), 4);
    if (D.sign() < 0) return unsupported("complex characteristic roots");
    return unsupported("order-3+ with irreducible quadratic characteristic tail");
  }
  return unsupported(fmt::format("characteristic leftover degree {}", leftover));
}

// Σ over the roots of C_j·n^i·r^n, the constants taken in root order.
std::expected<ExprId, RsolveError> root_basis(ExprPool& pool, const std::vector<BigRat>& c, ExprId n) {
  // An order-0 recurrence has a constant χ and so no roots; the empty sum below then gives the
  // solution 0.
  auto roots = rational_roots(c, n);
  if (!roots) return std::unexpected(std::move(roots.error()));
  IdList terms;
  std::size_t next = 0;
  for (const Root& r : *roots) {
    const ExprId power = simplify_value(pool, pool.pow(rational_to_expr(pool, r.value), n));
    for (std::uint32_t i = 0; i < r.multiplicity; ++i) {
      // The counter runs on across roots, so each basis solution gets its own constant. Roots 1
      // (twice) and 2 give C0 + C1·n + C2·2^n.
      const ExprId C = constant(pool, next++);
      if (i == 0) {
        terms.push_back(simplify_value(pool, pool.mul({C, power})));
      } else {
        const ExprId basis =
            simplify_value(pool, pool.mul({pool.pow(n, pool.integer(static_cast<std::int32_t>(i))),
                                           pool.pow(rational_to_expr(pool, r.value), n)}));
        terms.push_back(simplify_value(pool, pool.mul({C, basis})));
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return simplify_value(pool, pool.add(std::move(terms)));
}

// Solves the homogeneous part only; rsolve adds the particular solution. Orders 1 and 2 have
// direct forms, and every other order goes through the factorisation in root_basis.
std::expected<ExprId, RsolveError> general_solution(ExprPool& pool, const RecurrenceShape& shape,
                                                    const std::vector<BigRat>& monic, ExprId n) {
  if (shape.order == 1) {
    const BigRat r = -monic[1];
    const ExprId C0 = constant(pool, 0);
    if (r == rat(1)) return C0;
    return simplify_value(pool, pool.mul({C0, pool.pow(rational_to_expr(pool, r), n)}));
  }
  if (shape.order == 2) {
    // C0 goes with the first basis solution and C1 with the second. impose calls order2_roots
    // again and relies on the same pairing.
    auto u = order2_roots(pool, shape.coeffs, n);
    if (!u) return unsupported(std::move(u.error()));
    IdList terms;
    std::size_t i = 0;
    for (ExprId basis : {u->first, u->second}) {
      const ExprId C = constant(pool, i++);
      terms.push_back(basis == pool.integer(1) ? C : simplify_value(pool, pool.mul({C, basis})));
    }
    return simplify_value(pool, pool.add(std::move(terms)));
  }
  return root_basis(pool, shape.coeffs, n);
}

// Initial values that cannot fix the constants would leave a division by
// zero in the closed form: a characteristic root 0 (0^k is 0, or undefined
// at negative k), or Δ = r1^k1·r2^k2 − r1^k2·r2^k1 = 0, which for distinct
// real roots means r2 = −r1 (p = 0) with k2 − k1 even.
std::optional<std::string> undetermined(const std::vector<BigRat>& monic, const InitialMap& init) {
  const std::string head = "the initial values do not determine the constants: ";
  if (monic.size() == 2) {
    if (monic[1].sign() == 0) return head + "the characteristic root is 0";
    return std::nullopt;
  }
  // A double root needs no test of its own: there Δ = (k2 − k1)·r^(k1+k2), which is non-zero for r
  // ≠ 0 because map keys are distinct.
  const BigRat &p = monic[1], &q = monic[2];
  if (q.sign() == 0) return head + "a characteristic root is 0";
  const std::int64_t k1 = init.begin()->first, k2 = init.rbegin()->first;
  // The difference is taken in 128 bits because two 64-bit indices of opposite sign can lie
  // further apart than 64 signed bits hold. For f(n) = 4f(n−2) with indices 0 and 2, the gap 2 is
  // even and Δ = 1·4 − 4·1 = 0.
  const auto gap = static_cast<unsigned __int128>(static_cast<__int128>(k2) - k1);
  if (p.sign() == 0 && gap % 2 == 0)
    return fmt::format("{}the characteristic roots are r and -r, and the indices {} and {} have the same parity",
                       head, k1, k2);
  return std::nullopt;
}

// Solves for the constants and substitutes them into `full`, the general solution with the
// particular one already added. The count and order checks come first because undetermined and the
// code below read the first and last map entries.
std::expected<ExprId, RsolveError> impose(ExprPool& pool, const RecurrenceShape& shape,
                                          const std::vector<BigRat>& monic, ExprId full, ExprId particular, ExprId n,
                                          const InitialMap& init) {
  const std::uint64_t d = shape.order;
  if (init.size() != d)
    return initial_values(fmt::format("need {} initial values for order {}, got {}", d, d, init.size()));
  if (d != 1 && d != 2) return initial_values("initial values for order > 2 not implemented");
  if (auto why = undetermined(monic, init)) return initial_values(std::move(*why));
  // What the homogeneous part must supply at index k: the given value minus the particular
  // solution there.
  auto rest = [&](std::int64_t k, ExprId value) {
    return simplify_value(pool, pool.add({value, pool.mul({subs_integer(pool, particular, n, k), pool.integer(-1)})}));
  };
  SubstMap values;
  if (d == 1) {
    const auto& [k, v] = *init.begin();
    const ExprId r = rational_to_expr(pool, -monic[1]);
    // From C0·r^k = rest, with r ≠ 0 ensured by undetermined. For f(n) − 2f(n−1) = 1 and f(0) = 0
    // the particular solution is −1, so C0 = (0 + 1)/2^0 = 1 and the result is 2^n − 1.
    values[constant(pool, 0)] = quotient(pool, rest(k, v), simplify_value(pool, pool.pow(r, pool.integer_i64(k))));
  } else {
    auto u = order2_roots(pool, shape.coeffs, n);
    if (!u) return unsupported(std::move(u.error()));
    const auto& [k1, g1] = *init.begin();
    const auto& [k2, g2] = *init.rbegin();
    const ExprId w1 = rest(k1, g1), w2 = rest(k2, g2);
    const ExprId a = subs_integer(pool, u->first, n, k1), b = subs_integer(pool, u->second, n, k1);
    const ExprId c = subs_integer(pool, u->first, n, k2), e = subs_integer(pool, u->second, n, k2);
    const ExprId minus = pool.integer(-1);
    // The system is a·C0 + b·C1 = w1 and c·C0 + e·C1 = w2. With basis 2^n, 3^n and f(0) = 0, f(1)
    // = 1, Δ = 1·3 − 2·1 = 1, C0 = 0·3 − 1·1 = −1 and C1 = 1·1 − 2·0 = 1, which is 3^n − 2^n.
    const ExprId delta = simplify_value(pool, pool.add({pool.mul({a, e}), pool.mul({c, b, minus})}));
    values[constant(pool, 0)] =
        quotient(pool, simplify_value(pool, pool.add({pool.mul({w1, e}), pool.mul({w2, b, minus})})), delta);
    values[constant(pool, 1)] =
        quotient(pool, simplify_value(pool, pool.add({pool.mul({a, w2}), pool.mul({c, w1, minus})})), delta);
  }
  return simplify_value(pool, pool.subs(full, values));
}

}  // namespace

std::expected<ExprId, RsolveError> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view seq_name,
                                          const std::optional<InitialMap>& initials) {
  auto shape = read_recurrence(pool, equation, n, seq_name);
  if (!shape) return std::unexpected(std::move(shape.error()));
  // Dividing relies on c0 ≠ 0. The right-hand side is scaled by the same factor, since
  // particular_solution expects a monic recurrence.
  const BigRat c0 = shape->coeffs[0];
  std::vector<BigRat> monic;
  for (const BigRat& c : shape->coeffs) monic.push_back(c / c0);
  const RatUniPoly rhs = RatUniPoly::scale(shape->rhs, rat(1) / c0);

  ExprId particular = pool.integer(0);
  if (!rhs.is_zero()) {
    auto y = particular_solution(shape->order, monic, rhs);
    if (!y) return unsupported(std::move(y.error()));
    particular = polynomial_expr(pool, *y, n);
  }
  auto general = general_solution(pool, *shape, monic, n);
  if (!general) return general;
  const ExprId full = simplify_value(pool, pool.add({*general, particular}));
  // Without initial values the constants stay in the result as free symbols.
  if (!initials) return full;
  return impose(pool, *shape, monic, full, particular, n, *initials);
}

}  // namespace vantorel::rsolve
