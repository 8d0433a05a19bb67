// Constant radicals, their number fields, and conversions between
// expressions and polynomials or rational functions over those fields.
#include "core/integrate/risch/nf_convert.hpp"

#include <cmath>
#include <map>

#include "core/common/function.hpp"
#include "core/poly/field_poly_convert.hpp"

namespace vantorel {

namespace {

BigRat rat(std::int64_t n) { return BigRat(BigInt::from_i64(n), BigInt(1)); }

// b^q, or none when it exceeds 64 bits.
std::optional<std::uint64_t> checked_power(std::uint64_t b, std::uint32_t q) {
  // Before each step r is at most 2^64 − 1 and b fits 64 bits, so the 128-bit product cannot wrap
  // before it is tested.
  unsigned __int128 r = 1;
  for (std::uint32_t i = 0; i < q; ++i) {
    r *= b;
    if (r > ~std::uint64_t{0}) return std::nullopt;
  }
  return static_cast<std::uint64_t>(r);
}

std::optional<std::int64_t> small_int(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  if (!z || !z->value.fits_i64()) return std::nullopt;
  return z->value.to_i64();
}

// n is a p-th power for some prime p dividing q.
bool is_prime_power_of_divisor(std::uint64_t n, std::uint32_t q) {
  // Dividing each p found out of m lets only primes reach the power test: q = 12 tests 2 and then
  // 3, not 4 or 6. The known exception to this irreducibility criterion, for q divisible by 4,
  // needs a negative n, and the walk records only n ≥ 2.
  std::uint32_t m = q;
  for (std::uint32_t p = 2; p <= m; ++p) {
    if (m % p) continue;
    while (m % p == 0) m /= p;
    if (is_perfect_power_u64(n, p)) return true;
  }
  return false;
}

// Collects the distinct integer radicals of an expression, each with the first node that showed
// it. A different node for a radical already in the same list is not recorded, so it has no image
// and the conversions answer none on it. A power 1/2 goes to roots, not sqrts: √2 beside 2^(1/2)
// fills both lists and gives no kind.
struct RadicalWalk {
  std::vector<std::pair<std::int64_t, ExprId>> sqrts;                 // (n, node)
  std::vector<std::tuple<std::int64_t, std::uint32_t, ExprId>> roots;  // (n, q, node)

  void add_sqrt(std::int64_t n, ExprId node) {
    for (const auto& s : sqrts)
      if (s.first == n) return;
    sqrts.emplace_back(n, node);
  }
  void add_root(std::int64_t n, std::uint32_t q, ExprId node) {
    for (const auto& [m, r, id] : roots)
      if (m == n && r == q) return;
    roots.emplace_back(n, q, node);
  }

  void walk(ExprId e, const ExprPool& pool) {
    const ExprData& d = pool.node(e);
    if (d.is<node::Add>() || d.is<node::Mul>()) {
      for (ExprId c : pool.arith_children(e)) walk(c, pool);
      return;
    }
    if (const auto* p = d.get_if<node::Pow>()) {
      const node::Pow pw = *p;
      const auto* b = pool.node(pw.base).get_if<node::Integer>();
      const auto* r = pool.node(pw.exp).get_if<node::Rational>();
      // Only an exponent of exactly 1/q counts. 2^(3/2) falls through to the walk of its base and
      // exponent, which are plain numbers, and records nothing.
      if (b && r && r->value.num() == BigInt(1) && r->value.den().fits_i64()) {
        const std::int64_t q = r->value.den().to_i64();
        if (b->value.fits_i64() && q >= 2 && q < (std::int64_t{1} << 32)) {
          const std::int64_t n = b->value.to_i64();
          // A perfect power such as 8^(1/3) is an integer and needs no field extension, so it is
          // left out.
          if (n >= 2 && !is_perfect_power_u64(static_cast<std::uint64_t>(n), static_cast<std::uint32_t>(q))) {
            add_root(n, static_cast<std::uint32_t>(q), e);
            return;
          }
        }
      }
      walk(pw.base, pool);
      walk(pw.exp, pool);
      return;
    }
    const auto* call = d.get_if<node::Func>();
    if (!call || call->args.size() != 1) return;
    const ExprId arg = call->args[0];
    if (call->name == fn::sqrt || call->name == fn::cbrt) {
      auto n = small_int(arg, pool);
      // The walk ends at a square or cube root whatever its argument: √(x + √2) records nothing,
      // not even the inner √2. Other one-argument functions are entered below.
      if (!n || *n <= 1) return;
      const auto un = static_cast<std::uint64_t>(*n);
      if (call->name == fn::sqrt && !is_perfect_square_u64(un)) add_sqrt(*n, e);
      if (call->name == fn::cbrt && !is_perfect_power_u64(un, 3)) add_root(*n, 3, e);
      return;
    }
    walk(arg, pool);
  }
};

// α^k as a coefficient list, constant term first, so α itself is {0, 1}. It is not reduced by the
// minimal polynomial; the conversions reduce each image when they use it.
NfElem alpha_power(std::size_t k) {
  QPoly p(k + 1);
  p[k] = rat(1);
  return NfElem(std::move(p));
}

// The match is by node id, not by value, so the expression converted must hold the very nodes the
// images were built from.
const NfElem* image_of(ExprId e, const RadicalImages& images) {
  for (const auto& [node, image] : images)
    if (node == e) return &image;
  return nullptr;
}

// A none has two meanings, told apart by is_number: true is an integer beyond 64 bits, on which
// the caller must give up; false is a node that is no number, which the caller goes on to examine.
std::optional<BigRat> number_leaf(ExprId e, const ExprPool& pool, bool& is_number) {
  is_number = true;
  if (const auto* z = pool.node(e).get_if<node::Integer>()) {
    if (!z->value.fits_i64()) return std::nullopt;
    return rat(z->value.to_i64());
  }
  if (const auto* r = pool.node(e).get_if<node::Rational>()) return r->value;
  is_number = false;
  return std::nullopt;
}

// The bound holds on both sides, so the callers can negate the exponent and cast it to 32 bits
// without loss.
std::optional<std::int64_t> bounded_exponent(ExprId e, const ExprPool& pool) {
  auto k = small_int(e, pool);
  if (!k || *k > exp_case::kMaxPowerExponent || *k < -exp_case::kMaxPowerExponent) return std::nullopt;
  return k;
}

ExprId unit_times(const BigRat& c, ExprId t, ExprPool& pool) {
  if (c == rat(1)) return t;
  return pool.mul({rational_to_expr(c, pool), t});
}

// An empty list is the zero element, and a single term is returned as it is, without a sum node
// around it.
ExprId sum_of(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

// Elements may be stored without their trailing zeros, so a missing coefficient reads as zero.
BigRat coeff(const NfElem& c, std::size_t k) { return k < c.size() ? c[k] : BigRat(); }

// What field_poly's writer asks of the coefficients: a zero test and the one.
struct NfElemZero {
  bool is_zero(const NfElem& c) const { return NfElem::is_zero(c); }
  NfElem one() const { return NfElem{rat(1)}; }
};

}  // namespace

bool is_perfect_square_u64(std::uint64_t n) { return is_perfect_power_u64(n, 2); }

bool is_perfect_power_u64(std::uint64_t n, std::uint32_t q) {
  if (n <= 1) return true;
  // The floating-point root is only a guess: 1/q and a large n are both rounded on the way to
  // double. The exact integer powers of the guess and its two neighbours decide; a power beyond 64
  // bits comes back as none and compares unequal to n.
  const auto b = static_cast<std::uint64_t>(std::llround(std::pow(static_cast<double>(n), 1.0 / q)));
  for (std::uint64_t c : {b - 1, b, b + 1}) {
    if (c == 0 || (c == b - 1 && b == 0)) continue;
    if (checked_power(c, q) == n) return true;
  }
  return false;
}

namespace exp_case {

std::optional<ConstRadical> const_radical_kind(ExprId e, const ExprPool& pool) {
  RadicalWalk w;
  w.walk(e, pool);
  // The accepted cases are one square root, two square roots, or one other root. No radical, three
  // square roots, two other roots or a mix of the lists falls to the final none.
  if (w.sqrts.size() == 1 && w.roots.empty())
    return ConstRadical{ConstRadical::Sqrt{w.sqrts[0].second, w.sqrts[0].first}};
  if (w.sqrts.size() == 2 && w.roots.empty()) {
    auto a = w.sqrts[0], b = w.sqrts[1];
    if (a.first > b.first) std::swap(a, b);
    // √a·√b rational: √b lies in Q(√a) and the quartic factors.
    const unsigned __int128 prod = static_cast<unsigned __int128>(a.first) * static_cast<unsigned __int128>(b.first);
    // The range test comes first because the cast would cut a larger product. 2 and 8 are declined
    // here, as 2·8 = 16 is a square and √8 = 2√2 adds nothing to Q(√2).
    if (prod > ~std::uint64_t{0} || is_perfect_square_u64(static_cast<std::uint64_t>(prod))) return std::nullopt;
    // The images divide by 2(n₁ − n₂) and the minpoly needs (n₁ − n₂)²: keep
    // the arguments small enough for both.
    if (b.first > (std::int64_t{1} << 30)) return std::nullopt;
    return ConstRadical{ConstRadical::SqrtPair{a.second, b.second, a.first, b.first}};
  }
  if (w.sqrts.empty() && w.roots.size() == 1) {
    const auto [n, q, node] = w.roots[0];
    // The minimal polynomial has q + 1 stored coefficients, so q is bounded as the exponents are.
    // 9^(1/4) passes the walk, as 9 is no fourth power, but is declined here: 9 = 3² and y⁴ − 9 =
    // (y² − 3)(y² + 3).
    if (q > kMaxPowerExponent || is_prime_power_of_divisor(static_cast<std::uint64_t>(n), q)) return std::nullopt;
    return ConstRadical{ConstRadical::Root{q, node, n}};
  }
  return std::nullopt;
}

RadicalField radical_field(const ConstRadical& kind) {
  if (const auto* s = std::get_if<ConstRadical::Sqrt>(&kind.kind))
    return {QPoly{rat(-s->n), rat(0), rat(1)}, {{s->node, alpha_power(1)}}};
  if (const auto* r = std::get_if<ConstRadical::Root>(&kind.kind)) {
    QPoly m(r->q + 1);
    m[0] = rat(-r->n);
    m[r->q] = rat(1);
    return {std::move(m), {{r->node, alpha_power(1)}}};
  }
  const auto& p = std::get<ConstRadical::SqrtPair>(kind.kind);
  const std::int64_t n1 = p.n1, n2 = p.n2;
  // The divisor is nonzero because the walk keeps each n once. For 2 and 3 it is −2, and the
  // images below become √2 = (α³ − 9α)/2 and √3 = (11α − α³)/2.
  const BigRat d = rat(2 * (n1 - n2));
  // α = √n₁ + √n₂, α³ = (n₁ + 3n₂)·√n₁ + (3n₁ + n₂)·√n₂.
  NfElem img1{BigRat(), rat(3 * n1 + n2) / d, BigRat(), rat(-1) / d};
  NfElem img2{BigRat(), rat(-(n1 + 3 * n2)) / d, BigRat(), rat(1) / d};
  const std::int64_t diff = n1 - n2;
  // Squaring α² − (n₁ + n₂) = 2√(n₁n₂) gives α⁴ − 2(n₁ + n₂)α² + (n₁ − n₂)² = 0; for 2 and 3 this
  // is α⁴ − 10α² + 1.
  return {QPoly{rat(diff) * rat(diff), BigRat(), rat(-2 * (n1 + n2)), BigRat(), rat(1)},
          {{p.node1, QPoly::trim(img1)}, {p.node2, QPoly::trim(img2)}}};
}

RadicalImages one_root(ExprId g) { return {{g, alpha_power(1)}}; }

std::optional<NfPoly> expr_to_nfpoly(ExprId e, ExprId x, const RadicalImages& images, const NumberField& K,
                                     const ExprPool& pool) {
  if (e == x) return NfPoly{K.zero(), K.one()};
  // Images are looked up before the node kind is examined: a radical written as a power 1/q would
  // otherwise be refused for its fractional exponent.
  if (const NfElem* img = image_of(e, images)) return NfPoly::trim(NfPoly{K.reduce(*img)});
  bool is_number = false;
  if (auto c = number_leaf(e, pool, is_number)) return NfPoly::trim(NfPoly{K.from_rational(*c)});
  if (is_number) return std::nullopt;
  const ExprData& d = pool.node(e);
  if (const auto* sum = d.get_if<node::Add>()) {
    const IdList terms = sum->terms;
    NfPoly acc;
    for (ExprId t : terms) {
      auto p = expr_to_nfpoly(t, x, images, K, pool);
      if (!p) return std::nullopt;
      acc = NfPoly::add(K, acc, *p);
    }
    return acc;
  }
  if (const auto* product = d.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    NfPoly acc{K.one()};
    for (ExprId f : factors) {
      auto p = expr_to_nfpoly(f, x, images, K, pool);
      if (!p) return std::nullopt;
      acc = NfPoly::mul(K, acc, *p);
    }
    return acc;
  }
  if (const auto* pw = d.get_if<node::Pow>()) {
    const node::Pow p = *pw;
    auto k = bounded_exponent(p.exp, pool);
    if (!k) return std::nullopt;
    auto b = expr_to_nfpoly(p.base, x, images, K, pool);
    if (!b) return std::nullopt;
    if (*k >= 0) return NfPoly::pow(K, *b, static_cast<std::uint32_t>(*k));
    // A polynomial has no polynomial inverse, so a negative power needs a nonzero constant base:
    // (1 + √2)^(−1) becomes −1 + α. The zero polynomial has no degree and passes the first test as
    // 0, so the second one is needed to refuse it.
    if (NfPoly::degree(*b).value_or(0) != 0 || b->empty()) return std::nullopt;
    auto inv = K.inv((*b)[0]);
    if (!inv) return std::nullopt;
    return NfPoly::pow(K, NfPoly{*inv}, static_cast<std::uint32_t>(-*k));
  }
  return std::nullopt;
}

std::optional<NfRatFn> expr_to_nfratfn(ExprId e, ExprId x, const RadicalImages& images, const NumberField& K,
                                       const ExprPool& pool) {
  const NfPoly one{K.one()};
  if (e == x) return NfRatFn{NfPoly{K.zero(), K.one()}, one};
  if (const NfElem* img = image_of(e, images)) return NfRatFn{NfPoly::trim(NfPoly{K.reduce(*img)}), one};
  bool is_number = false;
  if (auto c = number_leaf(e, pool, is_number)) return NfRatFn{NfPoly::trim(NfPoly{K.from_rational(*c)}), one};
  if (is_number) return std::nullopt;
  const ExprData& d = pool.node(e);
  if (const auto* sum = d.get_if<node::Add>()) {
    const IdList terms = sum->terms;
    NfRatFn acc{NfPoly{}, one};
    for (ExprId t : terms) {
      auto r = expr_to_nfratfn(t, x, images, K, pool);
      if (!r) return std::nullopt;
      acc = NfRatFn::add(K, acc, *r);
    }
    return acc;
  }
  if (const auto* product = d.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    NfRatFn acc{one, one};
    for (ExprId f : factors) {
      auto r = expr_to_nfratfn(f, x, images, K, pool);
      if (!r) return std::nullopt;
      // Nothing is cancelled in a product: x·x^(−1) comes back as x over x.
      acc = NfRatFn{NfPoly::mul(K, acc.num, r->num), NfPoly::mul(K, acc.den, r->den)};
    }
    return acc;
  }
  if (const auto* pw = d.get_if<node::Pow>()) {
    const node::Pow p = *pw;
    auto k = bounded_exponent(p.exp, pool);
    if (!k) return std::nullopt;
    auto b = expr_to_nfratfn(p.base, x, images, K, pool);
    if (!b) return std::nullopt;
    const auto m = static_cast<std::uint32_t>(*k >= 0 ? *k : -*k);
    if (*k >= 0) return NfRatFn{NfPoly::pow(K, b->num, m), NfPoly::pow(K, b->den, m)};
    // A negative power swaps numerator and denominator, so a zero base would put zero below the
    // fraction.
    if (NfPoly::trim(b->num).empty()) return std::nullopt;
    return NfRatFn{NfPoly::pow(K, b->den, m), NfPoly::pow(K, b->num, m)};
  }
  return std::nullopt;
}

// The kind must be the one whose field c lives in, since it alone says what the powers of α stand
// for. Zero coefficients write no term, and the zero element becomes the integer 0.
ExprId nfelem_to_expr(const NfElem& c, const ConstRadical& kind, ExprPool& pool) {
  IdList terms;
  auto term = [&](const BigRat& k, std::optional<ExprId> t) {
    if (k.sign() == 0) return;
    terms.push_back(t ? unit_times(k, *t, pool) : rational_to_expr(k, pool));
  };
  if (const auto* s = std::get_if<ConstRadical::Sqrt>(&kind.kind)) {
    term(coeff(c, 0), std::nullopt);
    term(coeff(c, 1), s->node);
  } else if (const auto* r = std::get_if<ConstRadical::Root>(&kind.kind)) {
    for (std::size_t k = 0; k < c.size(); ++k)
      term(c[k], k == 0 ? std::nullopt
                        : std::optional<ExprId>(k == 1 ? r->node
                                                       : pool.pow(r->node, pool.integer_i64(static_cast<std::int64_t>(k)))));
  } else {
    const auto& p = std::get<ConstRadical::SqrtPair>(kind.kind);
    const BigRat c0 = coeff(c, 0), c1 = coeff(c, 1), c2 = coeff(c, 2), c3 = coeff(c, 3);
    // These lines undo the images of the pair by expanding α² = n₁ + n₂ + 2√n₁√n₂ and α³. For 2
    // and 3, the element α² is written as 5 + 2·√2·√3, and α³ as 11·√2 + 9·√3.
    term(c0 + rat(p.n1 + p.n2) * c2, std::nullopt);
    term(c1 + rat(p.n1 + 3 * p.n2) * c3, p.node1);
    term(c1 + rat(3 * p.n1 + p.n2) * c3, p.node2);
    term(rat(2) * c2, pool.mul({p.node1, p.node2}));
  }
  return sum_of(terms, pool);
}

ExprId nfpoly_to_expr(const NfPoly& p, ExprId x, const ConstRadical& kind, ExprPool& pool) {
  return field_poly::to_expr(p, x, pool, NfElemZero{}, [&](const NfElem& c) { return nfelem_to_expr(c, kind, pool); });
}

ExprId nfratfn_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, const ConstRadical& kind, ExprPool& pool) {
  return field_poly::frac_to_expr(NfPoly::trim(num), NfPoly::trim(den), x, pool, NfElemZero{},
                                  [&](const NfElem& c) { return nfelem_to_expr(c, kind, pool); });
}

}  // namespace exp_case
}  // namespace vantorel
