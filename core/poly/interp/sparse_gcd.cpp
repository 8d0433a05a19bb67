#include "core/poly/interp/sparse_gcd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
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

// The coefficient of x0^w in γ(point) times the monic gcd of the two
// images, at the point scaled coordinate by coordinate by `scale`. The
// interpolation evaluates at fixed points (1, 2, ...) that are often roots
// of a leading coefficient, where the images lose degree and the monic gcd
// says nothing; random scales move them to random points and change only
// the coefficients of the result (c·s^e for c·x^e).
struct GcdCoefficientOracle {
  const MultiPolyFp& f;
  const MultiPolyFp& g;
  const MultiPolyFp& gamma;
  const Residues& scale;
  std::uint64_t p;
  std::size_t w;
  std::uint64_t operator()(std::span<const std::uint64_t> point) const {
    Residues at(point.begin(), point.end());
    for (std::size_t s = 0; s < at.size() && s < scale.size(); ++s) at[s] = mul_mod(at[s], scale[s], p);
    const Dense d = poly_gcd(univariate_image(f, at), univariate_image(g, at), p);
    if (w >= d.size()) return 0;
    const Dense factor = univariate_image(gamma, at);
    return factor.empty() ? 0 : mul_mod(d[w], factor[0], p);
  }
};

// Undoes the scaling of GcdCoefficientOracle on one term.
std::uint64_t unscale(std::uint64_t c, const Exponents& e, const Residues& scale, std::uint64_t p) {
  for (std::size_t s = 0; s < e.size() && s < scale.size(); ++s)
    c = mul_mod(c, pow_mod(inv_mod(scale[s], p), e[s], p), p);
  return c;
}

Exponents trim(Exponents e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
  return e;
}

// How many more primes are tried after a failed interpolation or a
// candidate that does not divide both inputs.
constexpr int kMaxRetries = 4;
constexpr std::uint64_t kFirstPrime = std::uint64_t{1} << 30;

using E = SparseGcdError;
using Result = std::expected<MultiPoly, SparseGcdError>;

// The coefficients of f in its first variable, each over the other
// variables (`rest`), by exponent.
std::map<std::uint32_t, MultiPoly> coefficients_in_first(const MultiPoly& f, const IdList& rest) {
  std::map<std::uint32_t, TermMap> split;
  for (const auto& [e, c] : f.terms) split[e.empty() ? 0 : e[0]].emplace(trim(Exponents(e.begin() + (e.empty() ? 0 : 1), e.end())), c);
  std::map<std::uint32_t, MultiPoly> out;
  for (auto& [k, terms] : split) out.emplace(k, MultiPoly{rest, TermStore(std::move(terms))});
  return out;
}

// c (over the variables after the first) as a polynomial over all of them.
MultiPoly embed(const MultiPoly& c, const IdList& vars) {
  TermMap terms;
  for (const auto& [e, v] : c.terms) {
    Exponents key{0};
    key.insert(key.end(), e.begin(), e.end());
    terms.emplace(trim(std::move(key)), v);
  }
  return MultiPoly{vars, TermStore(std::move(terms))};
}

bool is_constant(const MultiPoly& f) { return f.terms.size() == 1 && f.terms.begin()->first.empty(); }

MultiPoly positive(MultiPoly f) {
  if (!f.is_zero() && f.terms.rbegin()->second.sign() < 0) f = MultiPoly::neg(std::move(f));
  return f;
}

Result gcd_rec(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound, std::uint32_t degree_bound,
               std::uint64_t seed);

// The dense image of c in `slot` with every other slot set to its entry of
// `point`, modulo p.
Dense slot_image(const MultiPoly& c, std::size_t slot, const Residues& point, std::uint64_t p) {
  Dense out(static_cast<std::size_t>(c.degree_in(slot)) + 1, 0);
  for (const auto& [e, coeff] : c.terms) {
    std::uint64_t v = modular::to_u64(coeff, p);
    for (std::size_t s = 0; s < e.size() && v != 0; ++s)
      if (s != slot) v = mul_mod(v, pow_mod(point[s], e[s], p), p);
    const std::size_t k = slot < e.size() ? e[slot] : 0;
    out[k] = add_mod(out[k], v, p);
  }
  return trimmed(std::move(out));
}

// True when the polynomials (over one variable list) are proved to have no
// common factor of positive degree, by images in one variable at a time: a
// common factor c divides every image, and keeps its degree in that
// variable wherever some polynomial keeps its own (lc c divides lc of each),
// so an image gcd of degree 0 there shows deg c = 0 in that variable. False
// only says the images did not show it.
bool coprime_by_images(const std::vector<const MultiPoly*>& polys, std::uint64_t seed) {
  constexpr std::uint64_t p = (std::uint64_t{1} << 61) - 1;  // a Mersenne prime
  std::uint64_t state = seed ^ 0x94D049BB133111EBULL;
  if (state == 0) state = 0xDEADBEEFCAFEBABEULL;
  const std::size_t m = polys.front()->vars.size();
  for (std::size_t slot = 0; slot < m; ++slot) {
    bool shown = false;
    for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
      const Residues point = random_nonzero_residues(state, p, m);
      Dense acc{0};
      bool full = false;
      for (const MultiPoly* c : polys) {
        const Dense image = slot_image(*c, slot, point, p);
        full = full || degree(image) == static_cast<long>(c->degree_in(slot));
        acc = poly_gcd(acc, image, p);
        if (full && degree(acc) == 0) break;
      }
      shown = full && degree(acc) == 0;
    }
    if (!shown) return false;
  }
  return true;
}

// The content of f in its first variable (a polynomial in the others, over
// all variables, primitive with positive leading coefficient): the gcd of
// its coefficients, 1 as soon as one of them is an integer.
Result content_in_first(const MultiPoly& f, std::uint64_t term_bound, std::uint32_t degree_bound, std::uint64_t seed) {
  const IdList rest(f.vars.begin() + 1, f.vars.end());
  const auto coeffs = coefficients_in_first(f, rest);
  std::vector<const MultiPoly*> list;
  for (const auto& [k, c] : coeffs) list.push_back(&c);
  if (list.size() > 1 && coprime_by_images(list, seed)) return MultiPoly::constant_like(f.vars, 1);
  std::optional<MultiPoly> acc;
  for (const auto& [k, c] : coeffs) {
    if (is_constant(c)) return MultiPoly::constant_like(f.vars, 1);
    if (!acc) {
      acc = positive(c.primitive_part());
      continue;
    }
    auto next = gcd_rec(*acc, c, term_bound, degree_bound, seed);
    if (!next) return next;
    acc = std::move(*next);
    if (is_constant(*acc)) return MultiPoly::constant_like(f.vars, 1);
  }
  return embed(*acc, f.vars);
}

// f divided by its content in the first variable, and that content.
std::expected<std::pair<MultiPoly, MultiPoly>, SparseGcdError> split_content(const MultiPoly& f,
                                                                            std::uint64_t term_bound,
                                                                            std::uint32_t degree_bound,
                                                                            std::uint64_t seed) {
  auto c = content_in_first(f, term_bound, degree_bound, seed);
  if (!c) return std::unexpected(c.error());
  if (is_constant(*c)) return std::pair{f, std::move(*c)};
  auto q = MultiPoly::exact_div(f, *c);
  if (!q) return std::unexpected(E(E::Interpolation{std::string("a content does not divide its polynomial")}));
  return std::pair{std::move(*q), std::move(*c)};
}

// The leading coefficient of f in the first variable, over all variables.
MultiPoly leading_in_first(const MultiPoly& f) {
  const std::uint32_t d = f.degree_in(0);
  TermMap terms;
  for (const auto& [e, c] : f.terms)
    if ((e.empty() ? 0 : e[0]) == d) {
      Exponents key = e;
      if (!key.empty()) key[0] = 0;
      terms.emplace(trim(std::move(key)), c);
    }
  return MultiPoly{f.vars, TermStore(std::move(terms))};
}

// γ = gcd of the leading coefficients in the first variable, integer part
// included (the primitive gcd alone would miss the 3 of 3x² + y), and the
// term and degree bounds widened for the extra factor γ / lc G that the
// scaled coefficients carry.
struct Scaling {
  MultiPoly gamma;
  std::uint64_t terms;
  std::uint32_t degrees;
};

std::expected<Scaling, E> leading_scaling(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                                          std::uint32_t degree_bound, std::uint64_t seed) {
  const std::size_t n = f.vars.size();
  const MultiPoly lf = leading_in_first(f), lg = leading_in_first(g);
  BigInt gi;
  mpz_gcd(gi.get(), lf.integer_content().get(), lg.integer_content().get());
  Scaling sc{MultiPoly::constant_from_bigint(f.vars, gi), term_bound, degree_bound};
  if (n >= 2) {
    auto gm = gcd_rec(lf, lg, term_bound, degree_bound, seed);
    if (!gm) return std::unexpected(gm.error());
    sc.gamma = MultiPoly::mul(std::move(*gm), std::move(sc.gamma));
  }
  if (!is_constant(sc.gamma)) {
    const unsigned __int128 t = static_cast<unsigned __int128>(term_bound) * sc.gamma.terms.size();
    sc.terms = t >> 62 ? std::uint64_t{1} << 62 : static_cast<std::uint64_t>(t);
    std::uint32_t extra = 0;
    for (std::size_t s = 1; s < n; ++s) extra = std::max(extra, sc.gamma.degree_in(s));
    sc.degrees = degree_bound > 0xFFFFFFFFu - extra ? 0xFFFFFFFFu : degree_bound + extra;
  }
  return sc;
}

// The least word-size prime from `from` on that is unused and does not
// divide `avoid`; nothing when the words run out.
std::optional<std::uint64_t> next_prime(std::uint64_t from, const std::vector<std::uint64_t>& used,
                                        const BigInt& avoid) {
  std::uint64_t i = from;
  while (i != ~std::uint64_t{0} &&
         (!modular::is_prime_u64(i) || std::find(used.begin(), used.end(), i) != used.end() ||
          (!avoid.is_zero() && modular::to_u64(avoid, i) == 0)))
    ++i;
  if (i == ~std::uint64_t{0}) return std::nullopt;
  return i;
}

// The image of γ·G / lc G modulo i: from the univariate gcd d itself in one
// variable, else each coefficient in the first variable interpolated
// sparsely in the others; the interpolation's failure otherwise.
std::expected<MultiPolyFp, SparseInterpError> scaled_image(const MultiPolyFp& fp, const MultiPolyFp& gp,
                                                     const MultiPolyFp& gammap, const MultiPoly& gamma,
                                                     const Dense& d, long delta, const IdList& vars,
                                                     const IdList& rest, std::uint64_t terms, std::uint32_t degrees,
                                                     std::uint64_t i, std::uint64_t state, std::uint64_t salt) {
  const std::size_t n = vars.size();
  MultiPolyFp image{vars, i, {}};
  if (n <= 1) {
    const std::uint64_t scale = modular::to_u64(gamma.terms.begin()->second, i);
    for (std::size_t k = 0; k < d.size(); ++k)
      if (std::uint64_t c = mul_mod(d[k], scale, i)) image.terms[trim({static_cast<std::uint32_t>(k)})] = c;
    return image;
  }
  const Residues scale = random_nonzero_residues(state, i, n - 1);
  for (long w = 0; w <= delta; ++w) {
    const GcdCoefficientOracle oracle{fp, gp, gammap, scale, i, static_cast<std::size_t>(w)};
    auto coeff = sparse_interp(oracle, rest, terms, degrees, i, salt + static_cast<std::uint64_t>(w));
    if (!coeff) return std::unexpected(coeff.error());
    for (const auto& [e, c] : coeff->terms) {
      Exponents key{static_cast<std::uint32_t>(w)};
      key.insert(key.end(), e.begin(), e.end());
      if (std::uint64_t v = unscale(c, e, scale, i)) image.terms[trim(std::move(key))] = v;
    }
  }
  return image;
}

// The gcd of f and g, both primitive in the first variable (their contents
// in it are 1), by Zippel's method. γ, the gcd of their leading
// coefficients in the first variable, is a multiple of the gcd's own, so
// γ(point)·(monic gcd at the point) is the image of the polynomial
// (γ / lc G)·G: scaling by it makes every coefficient a polynomial the
// interpolation can find. The candidate is accepted only when, made
// primitive in the first variable, it divides both inputs and has the least
// degree in the first variable that any image showed: a divisor of both has
// at most the gcd's degree, and the images at most the gcd's degree at
// least, so the two agree only for the gcd itself.
Result zippel_primitive(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                        std::uint32_t degree_bound, std::uint64_t seed) {
  const std::size_t n = f.vars.size();
  const IdList rest(f.vars.begin() + (n ? 1 : 0), f.vars.end());
  auto sc = leading_scaling(f, g, term_bound, degree_bound, seed);
  if (!sc) return std::unexpected(sc.error());
  const MultiPoly& gamma = sc->gamma;
  BigInt avoid;
  mpz_mul(avoid.get(), f.integer_content().get(), g.integer_content().get());
  BigInt target = std::min(modular::mignotte_bound(f), modular::mignotte_bound(g));
  mpz_mul(target.get(), target.get(), modular::mignotte_bound(gamma).get());
  mpz_mul_2exp(target.get(), target.get(), 1);
  const long deg_f = n ? f.degree_in(0) : 0, deg_g = n ? g.degree_in(0) : 0;

  const unsigned __int128 first = std::max<unsigned __int128>(static_cast<unsigned __int128>(sc->terms) * 2 + 2,
                                                              static_cast<unsigned __int128>(sc->degrees) + 2);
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
  std::uint64_t round = 0;  // fresh evaluation points after each failure
  for (;;) {
    while (product <= target) {
      const auto prime = next_prime(candidate, used, avoid);
      if (!prime) return std::unexpected(E(E::Interpolation{std::string("no further word-size prime is available")}));
      const std::uint64_t i = *prime;
      candidate = i + 1;
      auto fp = modular::modular_reduce(f, i), gp = modular::modular_reduce(g, i),
           gammap = modular::modular_reduce(gamma, i);
      if (!fp || !gp || !gammap || fp->is_zero() || gp->is_zero() || gammap->is_zero()) continue;
      used.push_back(i);
      std::uint64_t state = (i * 0x9E3779B97F4A7C15ULL) ^ (i + seed + round);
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
      auto image = scaled_image(*fp, *gp, *gammap, gamma, d, delta, f.vars, rest, sc->terms, sc->degrees, i, state,
                                i + seed + round + 1);
      if (!image) {
        if (++retries > kMaxRetries) return std::unexpected(E(E::Interpolation{image.error()}));
        ++round;
        continue;
      }
      images.emplace_back(std::move(*image), i);
      mpz_mul_ui(product.get(), product.get(), i);
    }
    auto lifted = modular::lift_crt(images);
    if (!lifted) return std::unexpected(E(E::Lifting{lifted.error()}));
    if (!lifted->is_zero() && static_cast<long>(n ? lifted->degree_in(0) : 0) == *min_delta) {
      MultiPoly h = positive(lifted->primitive_part());
      if (n >= 2) {
        auto split = split_content(h, term_bound, degree_bound, seed);
        if (!split) return std::unexpected(split.error());
        h = positive(std::move(split->first));
      }
      if (MultiPoly::exact_div(f, h) && MultiPoly::exact_div(g, h)) return h;
    }
    if (++retries > kMaxRetries)
      return std::unexpected(E(E::Interpolation{std::string(
          "the lifted gcd does not divide both inputs with the degree its images show (unlucky primes or "
          "evaluation points, or too small a term or degree bound)")}));
    ++round;
    target = product;  // one more prime
  }
}

// gcd(f, g) = gcd(cont f, cont g) · gcd(pp f, pp g), contents and primitive
// parts taken in the first variable: images at points of the other
// variables see only the primitive part.
Result gcd_rec(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound, std::uint32_t degree_bound,
               std::uint64_t seed) {
  if (f.vars.empty()) return MultiPoly::constant_like(f.vars, 1);
  if (f.vars.size() == 1) return zippel_primitive(f, g, term_bound, degree_bound, seed);
  auto fs = split_content(f, term_bound, degree_bound, seed);
  if (!fs) return std::unexpected(fs.error());
  auto gs = split_content(g, term_bound, degree_bound, seed);
  if (!gs) return std::unexpected(gs.error());
  MultiPoly content = MultiPoly::constant_like(f.vars, 1);
  if (!is_constant(fs->second) && !is_constant(gs->second)) {
    const IdList rest(f.vars.begin() + 1, f.vars.end());
    auto c = gcd_rec(coefficients_in_first(fs->second, rest).at(0), coefficients_in_first(gs->second, rest).at(0),
                     term_bound, degree_bound, seed);
    if (!c) return c;
    content = embed(*c, f.vars);
  }
  MultiPoly h = MultiPoly::constant_like(f.vars, 1);
  if (fs->first.degree_in(0) > 0 && gs->first.degree_in(0) > 0) {
    auto pp = zippel_primitive(fs->first, gs->first, term_bound, degree_bound, seed);
    if (!pp) return pp;
    h = std::move(*pp);
  }
  return positive(MultiPoly::mul(std::move(content), std::move(h)).primitive_part());
}

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                                                   std::uint32_t degree_bound, std::uint64_t seed) {
  if (f.vars != g.vars) return std::unexpected(E(E::IncompatibleVariables{}));
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  return gcd_rec(f, g, term_bound, degree_bound, seed);
}

}  // namespace interp
}  // namespace vantorel
