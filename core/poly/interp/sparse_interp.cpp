/*
 * Recovers a sparse polynomial modulo p from nothing but the values an oracle returns.
 * sparse_interp validates the prime and then makes up to six attempts, keeping a candidate only if
 * it agrees with the oracle at six fresh random points. An attempt finds the polynomial in the
 * first variable, by ben_or_tiwari or by dense_interpolate, with the other variables frozen at a
 * random anchor; it then frees one variable at a time, solving linear systems for the coefficients
 * of the monomials found so far. The generator state is passed by reference through the attempts,
 * so a retry draws other points.
 */
#include "core/poly/interp/sparse_interp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/poly/interp/field.hpp"

namespace vantorel {

// The doubling is done in 128 bits because it can leave the 64-bit range: a bound of 2^63 is
// printed as the product 2·9223372036854775808, while a bound of 5 is printed as 10.
std::string sparse_interp_error::PrimeTooSmall::twice_bound() const {
  const unsigned __int128 twice = static_cast<unsigned __int128>(term_bound) * 2;
  return twice >> 64 ? fmt::format("2·{}", term_bound) : std::to_string(static_cast<std::uint64_t>(twice));
}

namespace interp {
namespace {

using Error = SparseInterpError;

// Berlekamp–Massey: the connection polynomial of the sequence; nothing when
// the budget stops it (the stop is parked).
std::optional<Dense> berlekamp_massey(const Residues& a, std::uint64_t p) {
  // lambda is the current recurrence, with constant term 1; prev is the one in force before the
  // last length change, b its discrepancy and shift the steps since. For 3, 6, 12 the first step
  // gives 1 − 3x, the second corrects it to 1 − 2x, and the third finds discrepancy 0. The root
  // 1/2 is the inverse of the ratio 2.
  Dense lambda{1}, prev{1};
  std::size_t length = 0, shift = 1;
  std::uint64_t b = 1;
  for (std::size_t n = 0; n < a.size(); ++n) {
    if (budget::parked_stop()) return std::nullopt;
    std::uint64_t delta = a[n];
    for (std::size_t i = 1; i <= length && i < lambda.size(); ++i)
      delta = add_mod(delta, mul_mod(lambda[i], a[n - i], p), p);
    if (delta == 0) {
      ++shift;
      continue;
    }
    // The copy must precede the update, because prev has to become the polynomial that produced
    // delta, not the corrected one.
    const Dense old = lambda;
    const std::uint64_t factor = mul_mod(delta, inv_mod(b, p), p);
    if (lambda.size() < prev.size() + shift) lambda.resize(prev.size() + shift, 0);
    for (std::size_t i = 0; i < prev.size(); ++i)
      lambda[i + shift] = sub_mod(lambda[i + shift], mul_mod(factor, prev[i], p), p);
    // The length grows only in this case, to n + 1 − length; otherwise the correction fits in the
    // present length and prev and b stay valid.
    if (2 * length <= n) {
      prev = old;
      length = n + 1 - length;
      b = delta;
      shift = 1;
    } else {
      ++shift;
    }
  }
  // The size is made exactly length + 1, trailing zeros included, because ben_or_tiwari reads the
  // number of terms from it.
  lambda.resize(length + 1, 0);
  return lambda;
}

// The distinct roots of f: square-free part, then gcd with x^p - x.
std::expected<Residues, Error> distinct_roots(Dense f, std::uint64_t p, std::uint64_t& state) {
  // Dividing by gcd(f, f') until that gcd is constant removes repeated factors.
  f = poly_make_monic(std::move(f), p);
  for (;;) {
    Dense df(f.size() > 1 ? f.size() - 1 : 1, 0);
    for (std::size_t k = 1; k < f.size(); ++k) df[k - 1] = mul_mod(k % p, f[k], p);
    Dense g = poly_gcd(f, df, p);
    if (degree(g) < 1) break;
    f = poly_make_monic(poly_divrem(f, g, p)->first, p);
  }
  // A zero f (the values vanish modulo p) has every residue as a root: no
  // distinct set of them to give.
  auto frob = poly_powmod(Dense{0, 1}, p, f, p);
  if (!frob) return std::unexpected(Error::RootsNotFound{});
  Dense h = std::move(*frob);
  // The remainder can be shorter than two entries: modulo x − 5, x^p is the constant 5.
  // Subtracting x needs the slot at index 1.
  if (h.size() < 2) h.resize(2, 0);
  h[1] = sub_mod(h[1], 1, p);
  // x^p − x is the product of x − r over all residues r, so the gcd drops the factors of f without
  // roots in F_p. The caller notices the loss by counting roots.
  Dense g = poly_gcd(f, h, p);
  Residues roots;
  if (!roots_mod_p(g, p, state, roots)) return std::unexpected(Error::RootsNotFound{});
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

}  // namespace

// Requires p prime and 2T < p, compared in 128 bits so that a large T cannot wrap. With p = 7, T =
// 3 passes and T = 4 is refused.
std::expected<void, SparseInterpError> check_prime(std::uint64_t p, std::uint64_t term_bound) {
  if (!modular::is_prime_u64(p)) return std::unexpected(Error::InvalidPrime{p});
  if (static_cast<unsigned __int128>(term_bound) * 2 >= p) return std::unexpected(Error::PrimeTooSmall{p, term_bound});
  return {};
}

// Samples at powers of omega turn a term c·x^e into the geometric sequence c·(omega^e)^i.
// Berlekamp–Massey gives a polynomial whose roots are the inverses of those ratios, discrete
// logarithms to base omega turn the ratios into exponents, and a linear system yields the
// coefficients. For 3x² and omega = 2 the samples are 3, 12, 48, the ratio is 4 and its logarithm
// 2. omega must be a primitive root, so that distinct exponents below p − 1 give distinct ratios.
std::expected<SparseTerms, SparseInterpError> ben_or_tiwari(const ScalarOracle& oracle, std::uint64_t term_bound,
                                                            std::uint64_t p, std::uint64_t omega,
                                                            std::uint64_t& state) {
  // Refused before the oracle is asked: no exponent could be read back.
  if (p - 1 > kMaxLogOrder) return std::unexpected(Error::PrimeTooLarge{p});
  // A recurrence of length up to T is determined by 2T consecutive samples.
  Residues a;
  std::uint64_t x = 1;
  // A stop of the budget ends the search as if the roots were not found;
  // the caller reports the stop parked in the budget's trip slot.
  for (std::uint64_t i = 0; i < 2 * term_bound; ++i, x = mul_mod(x, omega, p)) {
    if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
    a.push_back(oracle(x) % p);
  }
  const std::optional<Dense> connection = berlekamp_massey(a, p);
  if (!connection) return std::unexpected(Error::RootsNotFound{});
  const Dense& lambda = *connection;
  const std::size_t t = lambda.size() - 1;
  // The length stays 0 only when no sample is nonzero, which is the zero polynomial.
  if (t == 0) return SparseTerms{};
  auto roots = distinct_roots(lambda, p, state);
  if (!roots) return std::unexpected(roots.error());
  // Fewer than t distinct roots means a repeated root or one outside F_p, so the samples are no
  // sum of t distinct geometric sequences.
  if (roots->size() < t) return std::unexpected(Error::RootsNotFound{});
  std::vector<std::uint64_t> exps, bases;
  for (std::uint64_t r : *roots) {
    // The constant term of lambda stays 1, so r is never 0 and has an inverse.
    auto e = discrete_log(omega, inv_mod(r, p), p);
    // An exponent beyond 32 bits cannot be stored: refuse rather than wrap it.
    if (!e || *e > 0xFFFFFFFFULL) return std::unexpected(Error::RootsNotFound{});
    exps.push_back(*e);
    bases.push_back(inv_mod(r, p));
  }
  const std::size_t n = exps.size();
  // Row i holds the i-th powers of the ratios, so its product with the coefficients is sample i;
  // the first t samples therefore serve as the right-hand side.
  std::vector<Residues> rows(t, Residues(n));
  for (std::size_t j = 0; j < n; ++j) {
    std::uint64_t v = 1;
    for (std::size_t i = 0; i < t; ++i, v = mul_mod(v, bases[j], p)) rows[i][j] = v;
  }
  // With more roots than terms the system is not square; an inconsistent
  // oracle is all that produces that, and it is reported as singular.
  if (n != t) return std::unexpected(Error::SingularVandermonde{});
  auto c = solve_mod_p(std::move(rows), Residues(a.begin(), a.begin() + static_cast<long>(t)), p);
  if (!c) return std::unexpected(Error::SingularVandermonde{});
  SparseTerms out;
  for (std::size_t j = 0; j < n; ++j)
    if ((*c)[j] != 0) out.emplace_back((*c)[j], static_cast<std::uint32_t>(exps[j]));
  return out;
}

std::expected<SparseTerms, SparseInterpError> sparse_interp_univariate(const ScalarOracle& oracle,
                                                                       std::uint64_t term_bound, std::uint64_t p) {
  if (auto ok = check_prime(p, term_bound); !ok) return std::unexpected(ok.error());
  const std::uint64_t omega = primitive_root(p);
  // Seeding from p alone makes runs repeatable. The multiplier is odd, so a nonzero p cannot give
  // state 0, on which xorshift would stay stuck.
  std::uint64_t state = p * 0x5851F42D4C957F2DULL;
  return ben_or_tiwari(oracle, term_bound, p, omega, state);
}

// values[k] is the value at x = k + 1, and the result lists (coefficient, exponent) pairs without
// zeros: 5, 7 gives 3 + 2x, that is (3, 0), (2, 1). A failed solve also returns an empty list, so
// callers cannot tell it from the zero polynomial here.
SparseTerms dense_interpolate(std::span<const std::uint64_t> values, std::uint64_t p) {
  const std::size_t n = values.size();
  std::vector<Residues> rows(n, Residues(n));
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t x = (k + 1) % p;
    std::uint64_t v = 1;
    for (std::size_t j = 0; j < n; ++j, v = mul_mod(v, x, p)) rows[k][j] = v;
  }
  Residues rhs;
  for (std::uint64_t v : values) rhs.push_back(v % p);
  auto c = solve_mod_p(std::move(rows), std::move(rhs), p);
  SparseTerms out;
  if (!c) return out;
  for (std::size_t e = 0; e < n; ++e)
    if ((*c)[e] != 0) out.emplace_back((*c)[e], static_cast<std::uint32_t>(e));
  return out;
}

namespace {

using Skeleton = std::map<Exponents, std::uint64_t>;

std::uint64_t monomial_value(const Exponents& e, std::span<const std::uint64_t> point, std::uint64_t p) {
  std::uint64_t m = 1;
  for (std::size_t s = 0; s < e.size() && s < point.size(); ++s) m = mul_mod(m, pow_mod(point[s], e[s], p), p);
  return m;
}

// One attempt of Zippel's route for n >= 1 variables.
std::expected<Skeleton, Error> zippel_attempt(const BlackBoxOracle& oracle, std::size_t n, std::uint64_t term_bound,
                                              std::uint32_t degree_bound, std::uint64_t p, std::uint64_t omega,
                                              std::uint64_t& state) {
  // Variables not yet freed stay at these values, so each stage sees a restriction of the same
  // polynomial.
  const Residues anchor = random_nonzero_residues(state, p, n);
  const std::uint64_t points = static_cast<std::uint64_t>(degree_bound) + 1;
  Residues point = anchor;
  Skeleton skeleton;
  // The sparse route asks the oracle 2T times, the dense one D + 1 times: 6 against 101 for T = 3,
  // D = 100.
  if (term_bound < degree_bound) {
    auto first = ben_or_tiwari(
        [&](std::uint64_t x) {
          point[0] = x;
          return oracle(point);
        },
        term_bound, p, omega, state);
    if (!first) return std::unexpected(first.error());
    for (auto [c, e] : *first) skeleton[{e}] = c;
  } else {
    Residues values;
    for (std::uint64_t x = 1; x <= points; ++x) {
      if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
      point[0] = x % p;
      values.push_back(oracle(point));
    }
    for (auto [c, e] : dense_interpolate(values, p)) skeleton[{e}] = c;
    // A stopped interpolation reads as zero: the stop, not it, is the answer.
    if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
  }
  // On entry the keys cover the first k variables and the coefficients belong to the anchor values
  // of the rest. A term that vanishes at the anchor is lost for good, which the final check in
  // sparse_interp is there to catch.
  for (std::size_t k = 1; k < n && !skeleton.empty(); ++k) {
    const std::size_t j = skeleton.size();
    if (j > term_bound) return std::unexpected(Error::SingularVandermonde{});
    Residues alpha, monomials;
    bool distinct = false;
    // The monomial values become the columns of the systems below; two equal values would give
    // equal columns and no unique solution.
    for (int tries = 0; tries < 16 && !distinct; ++tries) {
      alpha = random_nonzero_residues(state, p, k);
      monomials.clear();
      std::unordered_set<std::uint64_t> seen;
      distinct = true;
      for (const auto& [e, c] : skeleton) {
        monomials.push_back(monomial_value(e, alpha, p));
        distinct = distinct && seen.insert(monomials.back()).second;
      }
    }
    if (!distinct) return std::unexpected(Error::SingularVandermonde{});
    // Entry t collects the coefficient of the t-th monomial at x = 1, 2, ..., D + 1. The index
    // follows the map's order, so skeleton must not change before the loop that reads these back.
    std::vector<Residues> term_values(j);
    for (std::uint64_t x = 1; x <= points; ++x) {
      Residues v;
      std::vector<Residues> rows(j, Residues(j));
      for (std::size_t i = 1; i <= j; ++i) {
        if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
        // Raising alpha to the power i raises each monomial value to the same power, so the row
        // needs only powers of monomials: x0² at 3 is 9, and at 3² it is 81 = 9². Starting at i =
        // 1 keeps the matrix invertible, since the values are nonzero and distinct.
        for (std::size_t s = 0; s < k; ++s) point[s] = pow_mod(alpha[s], i, p);
        point[k] = x % p;
        for (std::size_t s = k + 1; s < n; ++s) point[s] = anchor[s];
        v.push_back(oracle(point) % p);
        for (std::size_t t = 0; t < j; ++t) rows[i - 1][t] = pow_mod(monomials[t], i, p);
      }
      auto sol = solve_mod_p(std::move(rows), std::move(v), p);
      if (!sol) return std::unexpected(Error::SingularVandermonde{});
      for (std::size_t t = 0; t < j; ++t) term_values[t].push_back((*sol)[t]);
    }
    Skeleton next;
    std::size_t t = 0;
    for (const auto& [e, c] : skeleton) {
      // Each coefficient is itself a polynomial in the new variable. For the key (2), values 5, 7
      // produce (2, 0) with 3 and (2, 1) with 2; a coefficient that is zero throughout drops its
      // monomial.
      for (auto [coeff, ex] : dense_interpolate(term_values[t], p)) {
        Exponents key = e;
        key.push_back(ex);
        next[std::move(key)] = coeff;
      }
      ++t;
    }
    if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
    skeleton = std::move(next);
  }
  return skeleton;
}

}  // namespace

std::expected<MultiPolyFp, SparseInterpError> sparse_interp(const BlackBoxOracle& oracle, const IdList& vars,
                                                           std::uint64_t term_bound, std::uint32_t degree_bound,
                                                           std::uint64_t p, std::uint64_t seed) {
  if (auto ok = check_prime(p, term_bound); !ok) return std::unexpected(ok.error());
  // Only the Ben-Or/Tiwari step needs the primitive root (T < D).
  const std::uint64_t omega = term_bound < degree_bound ? primitive_root(p) : 0;
  // A zero seed is replaced because xorshift maps 0 to 0.
  std::uint64_t state = seed != 0 ? seed : 0xDEADBEEFCAFEBABEULL;
  const std::size_t n = vars.size();
  Error last = Error::SingularVandermonde{};
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (budget::parked_stop()) return std::unexpected(Error::RootsNotFound{});
    Skeleton skeleton;
    if (n == 0) {
      // Reduced like every other answer, so no residue >= p is stored.
      if (std::uint64_t v = oracle({}) % p) skeleton[{}] = v;
    } else {
      auto s = zippel_attempt(oracle, n, term_bound, degree_bound, p, omega, state);
      if (!s) {
        last = s.error();
        continue;
      }
      skeleton = std::move(*s);
    }
    bool verified = true;
    // Agreement at random points is strong evidence, not proof; a single mismatch discards the
    // candidate and starts another attempt.
    for (int check = 0; check < 6 && verified; ++check) {
      const Residues point = random_nonzero_residues(state, p, n);
      std::uint64_t value = 0;
      for (const auto& [e, c] : skeleton) value = add_mod(value, mul_mod(c % p, monomial_value(e, point, p), p), p);
      verified = value == oracle(point) % p;
    }
    if (!verified) {
      last = Error::SingularVandermonde{};
      continue;
    }
    return MultiPolyFp{vars, p, std::move(skeleton)};
  }
  // The error reported is that of the latest failed attempt, a failed check counting as
  // SingularVandermonde.
  return std::unexpected(last);
}

}  // namespace interp
}  // namespace vantorel
