#include "core/poly/interp/sparse_gcd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace vantorel {

std::string SparseGcdError::message() const {
  struct Text {
    std::string operator()(const IncompatibleVariables&) const {
      return "polynomials have incompatible variable lists";
    }
    std::string operator()(const Interpolation& e) const {
      const std::string inner = std::visit(
          [](const auto& c) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::string>)
              return c;
            else
              return c.message();
          },
          e.cause);
      return fmt::format("interpolation step failed: {}", inner);
    }
    std::string operator()(const Lifting& e) const { return fmt::format("CRT lifting failed: {}", e.cause.message()); }
  };
  return std::visit(Text{}, v_);
}

namespace interp {

Dense univariate_image(const MultiPolyFp& h, std::span<const std::uint64_t> point) {
  const std::uint64_t p = h.modulus;
  std::uint32_t top = 0;
  for (const auto& [e, c] : h.terms) top = std::max(top, e.empty() ? 0u : e[0]);
  Dense out(static_cast<std::size_t>(top) + 1, 0);
  for (const auto& [e, c] : h.terms) {
    std::uint64_t v = c % p;
    for (std::size_t s = 1; s < e.size() && v != 0; ++s)
      v = s - 1 < point.size() ? mul_mod(v, pow_mod(point[s - 1], e[s], p), p) : (e[s] == 0 ? v : 0);
    const std::size_t k = e.empty() ? 0 : e[0];
    out[k] = add_mod(out[k], v, p);
  }
  return trimmed(std::move(out));
}

namespace {

// The coefficient of x0^w in the monic gcd of the two images at a point.
struct GcdCoefficientOracle {
  const MultiPolyFp& f;
  const MultiPolyFp& g;
  std::uint64_t p;
  std::size_t w;
  std::uint64_t operator()(std::span<const std::uint64_t> point) const {
    const Dense d = poly_gcd(univariate_image(f, point), univariate_image(g, point), p);
    return w < d.size() ? d[w] : 0;
  }
};

// The leading coefficient in the first variable when it is an integer.
std::optional<BigInt> constant_leading(const MultiPoly& f) {
  const auto lead = f.terms.rbegin();
  const std::uint32_t d = lead->first.empty() ? 0 : lead->first[0];
  if (lead->first.size() > 1) return std::nullopt;
  auto next = std::next(lead);
  if (next != f.terms.rend() && (next->first.empty() ? 0 : next->first[0]) == d) return std::nullopt;
  return lead->second;
}

Exponents trim(Exponents e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}

// How many more primes are tried after a failed interpolation or a
// candidate that does not divide both inputs.
constexpr int kMaxRetries = 4;
constexpr std::uint64_t kFirstPrime = std::uint64_t{1} << 30;

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                                                   std::uint32_t degree_bound, std::uint64_t seed) {
  using E = SparseGcdError;
  if (f.vars != g.vars) return std::unexpected(E(E::IncompatibleVariables{}));
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  const std::size_t n = f.vars.size();
  const IdList rest(f.vars.begin() + (n ? 1 : 0), f.vars.end());

  // Monic images cannot show a leading coefficient; when both leading
  // coefficients in the first variable are integers, their gcd γ is a
  // multiple of the gcd's and the images are scaled by it.
  BigInt gamma(1), avoid;
  mpz_mul(avoid.get(), f.integer_content().get(), g.integer_content().get());
  const auto lf = constant_leading(f), lg = constant_leading(g);
  if (lf && lg) {
    mpz_gcd(gamma.get(), lf->get(), lg->get());
    mpz_mul(avoid.get(), avoid.get(), lf->get());
    mpz_mul(avoid.get(), avoid.get(), lg->get());
  }
  BigInt target = std::min(modular::mignotte_bound(f), modular::mignotte_bound(g));
  mpz_mul(target.get(), target.get(), gamma.get());
  mpz_mul_2exp(target.get(), target.get(), 1);
  const long deg_f = n ? f.degree_in(0) : 0, deg_g = n ? g.degree_in(0) : 0;

  const unsigned __int128 first = std::max<unsigned __int128>(static_cast<unsigned __int128>(term_bound) * 2 + 2,
                                                              static_cast<unsigned __int128>(degree_bound) + 2);
  std::uint64_t candidate = first >> 64 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(first);
  // Small primes make unlucky primes and evaluation points (an extra common
  // root of the images) likely; primes above 2^30 make them rare and cost
  // no more per prime in 64-bit arithmetic.
  candidate = std::max(candidate, kFirstPrime);

  std::vector<std::pair<MultiPolyFp, std::uint64_t>> images;
  std::vector<std::uint64_t> used;
  BigInt product(1);
  std::optional<long> min_delta;
  int retries = 0;
  for (;;) {
    while (product <= target) {
      std::uint64_t i = candidate;
      while (i != ~std::uint64_t{0} &&
             (!modular::is_prime_u64(i) || std::find(used.begin(), used.end(), i) != used.end() ||
              (!avoid.is_zero() && modular::to_u64(avoid, i) == 0)))
        ++i;
      if (i == ~std::uint64_t{0})
        return std::unexpected(E(E::Interpolation{std::string("no further word-size prime is available")}));
      candidate = i + 1;
      auto fp = modular::modular_reduce(f, i), gp = modular::modular_reduce(g, i);
      if (!fp || !gp || fp->is_zero() || gp->is_zero()) continue;
      used.push_back(i);
      std::uint64_t state = (i * 0x9E3779B97F4A7C15ULL) ^ (i + seed);
      if (state == 0) state = 0xDEADBEEFCAFEBABEULL;
      const Residues point = random_nonzero_residues(state, i, n ? n - 1 : 0);
      const Dense a = univariate_image(*fp, point), b = univariate_image(*gp, point);
      // A leading coefficient vanishing at the point or modulo i hides degrees.
      if (degree(a) != deg_f || degree(b) != deg_g) continue;
      const Dense d = poly_gcd(a, b, i);
      const long delta = std::max(degree(d), 0L);
      if (min_delta && delta > *min_delta) continue;  // an unlucky prime or point
      if (!min_delta || delta < *min_delta) {         // the earlier ones were unlucky
        images.clear();
        product = BigInt(1);
        min_delta = delta;
      }
      const std::uint64_t scale = modular::to_u64(gamma, i);
      MultiPolyFp image{f.vars, i, {}};
      bool failed = false;
      if (n <= 1) {
        for (std::size_t k = 0; k < d.size(); ++k)
          if (std::uint64_t c = mul_mod(d[k], scale, i)) image.terms[trim({static_cast<std::uint32_t>(k)})] = c;
      } else {
        for (long w = 0; w <= delta && !failed; ++w) {
          const GcdCoefficientOracle oracle{*fp, *gp, i, static_cast<std::size_t>(w)};
          auto coeff = sparse_interp(oracle, rest, term_bound, degree_bound, i, i + seed + 1 + static_cast<std::uint64_t>(w));
          if (!coeff) {
            if (++retries > kMaxRetries) return std::unexpected(E(E::Interpolation{coeff.error()}));
            failed = true;
            break;
          }
          for (const auto& [e, c] : coeff->terms) {
            Exponents key{static_cast<std::uint32_t>(w)};
            key.insert(key.end(), e.begin(), e.end());
            if (std::uint64_t v = mul_mod(c, scale, i)) image.terms[trim(std::move(key))] = v;
          }
        }
      }
      if (failed) continue;
      images.emplace_back(std::move(image), i);
      mpz_mul_ui(product.get(), product.get(), i);
    }
    auto lifted = modular::lift_crt(images);
    if (!lifted) return std::unexpected(E(E::Lifting{lifted.error()}));
    MultiPoly candidate_gcd = std::move(*lifted);
    if (!candidate_gcd.is_zero() && candidate_gcd.terms.rbegin()->second.sign() < 0)
      candidate_gcd = MultiPoly::neg(std::move(candidate_gcd));
    candidate_gcd = candidate_gcd.primitive_part();
    if (!candidate_gcd.is_zero() && MultiPoly::exact_div(f, candidate_gcd) && MultiPoly::exact_div(g, candidate_gcd))
      return candidate_gcd;
    if (++retries > kMaxRetries)
      return std::unexpected(E(E::Interpolation{std::string(
          "the lifted gcd does not divide both inputs (unlucky primes or evaluation points, or a leading "
          "coefficient in the first variable that monic images cannot represent)")}));
    target = product;  // one more prime
  }
}

}  // namespace interp
}  // namespace vantorel
