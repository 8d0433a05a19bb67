// The boundary verdict of a certificate over a declared range: limits,
// backwards ranges, interior poles of the telescoping, summand poles, the
// endpoint terms and the range-shift corrections, then the decision.
#include <fmt/format.h>

#include <numeric>

#include "core/holonomic/boundary/boundary.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/puiseux.hpp"

namespace vantorel::boundary {
namespace {

using outcome::Unknown;

// Sums a certificate's identity in k over a declared range and decides what recurrence, if any,
// follows for the sum. decide parses the inputs, works out from which n a claim can hold, looks
// for poles inside the range, collects the endpoint values and range-shift corrections, and hands
// them to decide_difference. A stage that cannot finish sets Unknown and ends the run, and the
// later stages rely on the earlier ones: the slope loops, for instance, need lo.a ≤ hi.a. The
// BoundaryVerdict is filled in along the way, so a refusal keeps the bounds and poles already
// recorded, and side_conditions turns them into sentences.
constexpr std::int64_t kPoleWindow = 1024;
// Reach of the summand scan from a limit of the range, or from offset 0 for a slope strictly
// between the two limits.
constexpr std::int64_t kSummandOffsets = 64;

// The threshold is k_lo - 1 and not k_lo: at k_hi = k_lo - 1 the range is merely empty, the points
// k_hi + 1 and k_lo coincide, and the telescoped difference is 0 as the empty sum is.
const char* const kBackwards =
    "the declared summation range runs backwards there (k_hi < k_lo - 1), where a sum over it is 0 under the "
    "empty-sum reading and a signed sum under the reversed-sum reading, so no recurrence for it is claimed";

BigRat ratio(std::int64_t m, std::int64_t q) { return BigRat(BigInt::from_i64(m), BigInt::from_i64(q)); }

// Compares two lines a·n + b by their order for large n: the slope decides, and the constant
// breaks a tie. So n comes before 2n - 50, although it is the larger of the two at n = 10.
bool lex_le(const BigRat& a1, const BigRat& b1, const BigRat& a2, const BigRat& b2) {
  return a1 != a2 ? a1 < a2 : b1 <= b2;
}

// gcd(αL, L) divides βL for L the lcm of the denominators: k = α·n + β is an
// integer for some integers n.
bool meets_integers(const PolePair& p) {
  BigInt l;
  // α·n + β is an integer when αL·n + βL is divisible by L. For n/2 + 1/3, L = 6 and gcd(3, 6) = 3
  // does not divide 2, so no n works; for n/2 + 1/2, L = 2 and the gcd 1 divides 1.
  mpz_lcm(l.get(), mpq_denref(p.alpha.get()), mpq_denref(p.beta.get()));
  const BigRat L(l, BigInt(1));
  const BigInt al = (p.alpha * L).num(), bl = (p.beta * L).num();
  BigInt g;
  mpz_gcd(g.get(), al.get(), l.get());
  return mpz_divisible_p(bl.get(), g.get()) != 0;
}

// An Error counts like a pole: a value that could not be read off has not been shown finite.
bool is_pole_or_error(const EndpointValue& v) {
  return std::holds_alternative<endpoint::Pole>(v) || std::holds_alternative<endpoint::Error>(v);
}

// The lines k = α·n + β inside the range on which the denominator D(n, k)
// vanishes identically, found from rational roots at n = 12 and n = 13.
void interior_poles(const UniRatFnPoly& d, const AffineLimit& lo, const AffineLimit& hi, const BiRatFn& g,
                    const HyperTerm& f, std::vector<PolePair>& found) {
  // A denominator of degree 0 in k has no root that could lie on a line in k.
  if (UniRatFnPoly::trim(d).degree() <= 0 || lo.a > hi.a) return;
  const auto d12 = specialize_at_n(d, 12), d13 = specialize_at_n(d, 13);
  if (!d12 || !d13) return;
  // The range at n = 12, widened by 4 on both sides, computed in 128 bits so that 12·a cannot
  // overflow.
  __int128 wlo = __int128(12) * lo.a + lo.c - 4, whi = __int128(12) * hi.a + hi.c + 4;
  if (whi < wlo || whi - wlo > kPoleWindow) return;
  std::vector<PolePair> mine;
  // A root r at n = 12 and a root r + α at n = 13 suggest the line α·n + (r - 12α). For 2k - n the
  // roots are 6 and 13/2, which gives α = 1/2 and β = 0.
  for (std::int64_t q = 1; q <= 4; ++q)
    for (__int128 m = q * wlo; m <= q * whi; ++m) {
      const BigRat r = ratio(static_cast<std::int64_t>(m), q);
      if (qfield::eval(*d12, r).sign() != 0) continue;
      for (std::int64_t q2 = 1; q2 <= 4; ++q2)
        for (__int128 m2 = __int128(q2) * lo.a; m2 <= __int128(q2) * hi.a; ++m2) {
          const BigRat alpha = ratio(static_cast<std::int64_t>(m2), q2);
          if (qfield::eval(*d13, r + alpha).sign() != 0) continue;
          PolePair pair{alpha, r - rational_of(12) * alpha};
          // Unreduced fractions such as 2/4 bring up the same line again. Candidates are noted
          // before they are tested, so the symbolic check below runs once for each.
          if (std::find(mine.begin(), mine.end(), pair) != mine.end()) continue;
          mine.push_back(pair);
          const UniRatFn line = UniRatFn::from_poly(RatUniPoly::trim(RatUniPoly{{pair.beta, pair.alpha}}));
          // Two matching roots are only a hint: (k - n)(k - 2n) has the roots 12 and 26 at the two
          // points, which suggests 14n - 156, a line where it does not vanish. The identity in n
          // decides.
          if (!UniRatFnPoly::eval(d, line).is_zero()) continue;
          if (std::find(found.begin(), found.end(), pair) != found.end()) continue;
          // A line that meets no integers contributes no term to the sum, so a pole on it does no
          // harm.
          if (!meets_integers(pair)) continue;
          // The limits themselves count as inside, and the comparison is the one for large n.
          if (!lex_le(rational_of(lo.a), rational_of(lo.c), pair.alpha, pair.beta) ||
              !lex_le(pair.alpha, pair.beta, rational_of(hi.a), rational_of(hi.c)))
            continue;
          const bool integral = pair.alpha.den_is_one() && pair.beta.den_is_one() && pair.alpha.num().fits_i64() &&
                                pair.beta.num().fits_i64();
          if (integral) {
            const std::int64_t a = pair.alpha.num().to_i64(), b = pair.beta.num().to_i64();
            // A zero from the gamma factors can outweigh the root of the denominator, so a line is
            // dropped when both values come out finite. evaluate_at takes integer slopes and
            // offsets, so a fractional line stays listed as not shown finite.
            if (!is_pole_or_error(evaluate_at(g, f, 0, a, b, false, 1)) &&
                !is_pole_or_error(evaluate_at(BiRatFn::one(), f, 0, a, b, false, 1)))
              continue;
          }
          found.push_back(std::move(pair));
        }
    }
}

// The integers n at which a coefficient in Q(n) of p has a pole: the
// integer roots of the denominators.
void coefficient_poles(const UniRatFnPoly& p, std::vector<std::int64_t>& out) {
  // Appends unsorted and with repeats, which poles_in_n cleans up. A fractional root is skipped
  // because no integer n reaches it.
  for (const UniRatFn& c : p)
    for (const BigRat& r : puiseux::rational_roots(c.den))
      if (r.den_is_one() && r.num().fits_i64()) out.push_back(r.num().to_i64());
}

// The integers n at which the certificate R, the summand's rational part or
// a recurrence coefficient has no value, or R's denominator vanishes for
// every k. There the identity in Q(n)(k) does not specialise, and the
// recurrence at n is not proved. None when a coefficient is not in Q(n)
// (the decision below refuses it on its own).
std::optional<std::vector<std::int64_t>> poles_in_n(const BiRatFn& r, const BiRatFn& f_rat,
                                                     const zeilberger::CertificateRecord& cert, ExprId n, ExprId k,
                                                     ExprPool& pool) {
  std::vector<std::int64_t> out;
  for (const BiRatFn* b : {&r, &f_rat}) {
    coefficient_poles(b->num, out);
    coefficient_poles(b->den, out);
    // Where every coefficient of the denominator in k vanishes at once.
    std::vector<BigRat> content;
    // Intersects the roots of the coefficients' numerators: (n - 2)·k + (n - 2)(n + 1) has the
    // root sets {2} and {2, -1}, so at n = 2 the whole denominator is zero. Zero coefficients
    // vanish everywhere and put no limit on the intersection.
    for (const UniRatFn& c : b->den)
      if (!c.is_zero()) {
        std::vector<BigRat> roots = puiseux::rational_roots(c.num);
        if (content.empty()) {
          content = std::move(roots);
          if (content.empty()) break;
        } else {
          std::erase_if(content, [&](const BigRat& x) { return std::find(roots.begin(), roots.end(), x) == roots.end(); });
        }
        // An empty list also marks the first coefficient above, so the loop must stop here;
        // otherwise the next coefficient would start a new intersection and report roots that are
        // not common.
        if (content.empty()) break;
      }
    for (const BigRat& x : content)
      if (x.den_is_one() && x.num().fits_i64()) out.push_back(x.num().to_i64());
  }
  for (ExprId a : cert.coeffs) {
    auto ai = zeilberger::birat_from_expr(a, n, k, pool);
    if (!ai) return std::nullopt;
    coefficient_poles(ai->num, out);
    coefficient_poles(ai->den, out);
  }
  // Increasing order matters to decide, which moves valid_from past each pole in turn and must end
  // past the largest.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Offsets of the summand scan on lines of slope s.
std::pair<std::int64_t, std::int64_t> summand_offsets(std::int64_t s, const AffineLimit& lo, const AffineLimit& hi) {
  // The offsets are formed in 128 bits and clamped, since a limit's constant may lie close to the
  // ends of the 64-bit range.
  const auto sat = [](__int128 v) {
    return static_cast<std::int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
  };
  // With equal slopes the offsets stop at the upper limit: k = n..n + 3 gives 0 to 3.
  if (s == lo.a && s == hi.a) return {lo.c, sat(std::min<__int128>(__int128(lo.c) + kSummandOffsets, hi.c))};
  // On the slope of one limit, the lines inside the range for large n lie on one side of it:
  // upward from the lower limit, downward from the upper one.
  if (s == lo.a) return {lo.c, sat(__int128(lo.c) + kSummandOffsets)};
  if (s == hi.a) return {sat(__int128(hi.c) - kSummandOffsets), hi.c};
  // A slope strictly between the limits is inside the range for large n whatever its offset, so a
  // window around 0 is tried.
  return {-kSummandOffsets, kSummandOffsets};
}

// Gathers the summands of b(n), each already scaled by its multiplier. A zero value adds nothing,
// while a pole or an error comes back as a message, to which the caller adds the name of the value
// that failed.
struct Assembly {
  std::vector<BoundaryTerm> terms;
  // The message of a value that cannot enter the difference, if any.
  std::optional<std::string> push(const EndpointValue& v, const UniRatFn& multiplier) {
    if (const auto* p = std::get_if<endpoint::Pole>(&v))
      return fmt::format(
          "the value is unbounded there (pole of order {}), so the telescoped sum has no finite boundary value",
          p->order);
    if (const auto* e = std::get_if<endpoint::Error>(&v)) return e->message;
    if (const auto* t = std::get_if<BoundaryTerm>(&v)) {
      BoundaryTerm scaled = *t;
      scaled.c = UniRatFn::mul(scaled.c, multiplier);
      // A term scaled to zero is left out, so it cannot make the later canonical form fail for
      // nothing.
      if (!scaled.c.is_zero()) terms.push_back(std::move(scaled));
    }
    return std::nullopt;
  }
};

std::string show_affine(std::int64_t a, std::int64_t c) { return affine_display(AffineLimit{a, c}); }

// A factor Γ(u·n + S)^e with e < 0 of the summand on the line k = s·n + j
// that is zero at some integer n ≥ 1: a pole read off there with n free may
// meet that zero at integer n (pochhammer(−n, k) = Γ(k − n)/Γ(−n) is a
// finite product on every line), so it does not show the summand undefined.
std::optional<std::string> zero_factor_on_line(const HyperTerm& f, std::int64_t s, std::int64_t j) {
  for (const GammaFactor& g : f.gammas) {
    if (g.e >= 0) continue;
    const BigRat u = rational_of(g.a) + rational_of(g.b) * rational_of(s);
    const BigRat c = g.c + rational_of(g.b) * rational_of(j);
    // Skips a factor that is constant in n, one that misses the integers, and one whose argument
    // is already positive at n = 1 and grows. For 1/Γ(-n), u = -1 and c = 0, so it is kept and
    // shown as gamma(-1*n)^-1.
    if (u.sign() == 0 || !c.den_is_one() || (u.sign() > 0 && (u + c).sign() > 0)) continue;
    if (u.den_is_one() && u.num().fits_i64()) return gamma_display(BoundaryGamma{u.num().to_i64(), c, g.e});
    return fmt::format("gamma({}*n + {})^{}", u.to_string(), c.to_string(), g.e);
  }
  return std::nullopt;
}

// A pole of the summand on a line k = s·n + j of integer slope inside the
// range: the sum has no value there (the pole is recorded on v).
std::optional<std::string> summand_pole_in_range(const HyperTerm& f, const AffineLimit& lo, const AffineLimit& hi,
                                                 ExprId n, ExprPool& pool, BoundaryVerdict& v) {
  const bool rational_den = UniRatFnPoly::trim(f.rat.den).degree() >= 1;
  for (std::int64_t s = lo.a; s <= hi.a; ++s) {
    // A gamma factor yields a pole for every n only where its argument loses n on the line: Γ(k -
    // n) does so at slope 1. Slopes without such a factor are skipped unless the rational
    // denominator depends on k, when each slope is scanned.
    const bool scan = rational_den || std::any_of(f.gammas.begin(), f.gammas.end(), [&](const GammaFactor& gf) {
                        __int128 arg = __int128(gf.a) + __int128(gf.b) * s;
                        return gf.e >= 1 && gf.b != 0 && arg == 0;
                      });
    if (scan) {
      const auto [j0, j1] = summand_offsets(s, lo, hi);
      for (std::int64_t j = j0; j <= j1; ++j) {
        // With 1 in place of the certificate and no shift, this is the value of the summand
        // itself.
        const EndpointValue at = evaluate_at(BiRatFn::one(), f, 0, s, j, false, 1);
        if (const auto* pole = std::get_if<endpoint::Pole>(&at)) {
          v.certificate_poles = {zeilberger::to_expr(pool, n, UniRatFn::from_poly(RatUniPoly::trim(
                                                                 RatUniPoly{{rational_of(j), rational_of(s)}})))};
          // The refusal is the same either way, but the text differs: beside a factor that is zero
          // at some integers n, the pole does not show that the summand is undefined there.
          if (auto zero = zero_factor_on_line(f, s, j))
            return fmt::format(
                "the summand's gamma form at k = {}, which lies inside the summation range k = {}..{}, is an "
                "infinity (a pole of order {} with n free) times the factor {}, which is zero at some integers n: its "
                "value there is a limit this analysis does not take, so no recurrence for the sum follows from the "
                "certificate",
                show_affine(s, j), affine_display(lo), affine_display(hi), pole->order, *zero);
          return fmt::format(
              "the summand is undefined at k = {}, which lies inside the summation range k = {}..{}: that term of "
              "S(n) is a division by zero, so the sum has no value and no recurrence for it follows from the "
              "certificate",
              show_affine(s, j), affine_display(lo), affine_display(hi));
        }
        // The offsets may be clamped to INT64_MAX, where another increment would overflow.
        if (j == INT64_MAX) break;
      }
    }
    if (s == INT64_MAX) break;
  }
  return std::nullopt;
}

// G(n, k_hi + 1) − G(n, k_lo) and the range-shift corrections of every
// recurrence coefficient, assembled into diff; the reason when a term
// cannot be evaluated.
std::optional<std::string> assemble_boundary(const zeilberger::CertificateRecord& cert, const BiRatFn& r,
                                             const HyperTerm& f, const AffineLimit& lo, const AffineLimit& hi,
                                             std::int64_t n_min, ExprId n, ExprId k, ExprPool& pool, Assembly& diff) {
  const UniRatFn one = UniRatFn::one(), minus_one = UniRatFn::neg(UniRatFn::one());
  std::int64_t top = 0;
  // The upper endpoint is k_hi + 1, one past the last term, because the telescoped sum over k ends
  // there.
  if (__builtin_add_overflow(hi.c, 1, &top)) return "the summation limits are too large to compare";
  // The endpoint values ask for the zero check, since a value read as zero is dropped from b(n)
  // and would otherwise go unnoticed.
  if (auto m = diff.push(evaluate_at(r, f, 0, hi.a, top, true, n_min), one))
    return "G(n, k_hi+1) could not be evaluated: " + *m;
  if (auto m = diff.push(evaluate_at(r, f, 0, lo.a, lo.c, true, n_min), minus_one))
    return "G(n, k_lo) could not be evaluated: " + *m;
  for (std::uint64_t i = 0; i < cert.coeffs.size(); ++i) {
    auto ai = zeilberger::birat_from_expr(cert.coeffs[i], n, k, pool);
    // Degree 0 in k on both sides means that the coefficient depends on n alone, so it can be
    // taken out of the sum over k.
    if (!ai || UniRatFnPoly::trim(ai->num).degree() > 0 || UniRatFnPoly::trim(ai->den).degree() > 0)
      return fmt::format("recurrence coefficient a_{}(n) is not an element of Q(n)", i);
    if (ai->is_zero()) continue;
    const UniRatFn a = *UniRatFn::div(UniRatFnPoly::coeff(ai->num, 0), UniRatFnPoly::coeff(ai->den, 0));
    const UniRatFn na = UniRatFn::neg(a);
    const std::int64_t ii = static_cast<std::int64_t>(i);
    const std::int64_t tu = hi.a * ii, tl = lo.a * ii;  // |a|·J ≤ 256 by the correction budget
    const auto run = [&](std::int64_t lim_a, std::int64_t lim_c, std::int64_t from, std::int64_t to,
                         const UniRatFn& mult) -> std::optional<std::string> {
      // Adds mult·F(n + i, lim + j) for j in [from, to]. An empty interval adds nothing, which is
      // how limits that do not move with i pass through.
      for (std::int64_t j = from; j <= to; ++j)
        if (auto m = diff.push(evaluate_at(BiRatFn::one(), f, ii, lim_a, lim_c + j, true, n_min), mult)) return m;
      return std::nullopt;
    };
    // The upper limit of S(n + i) is k_hi(n) + tu. For tu > 0 the terms above k_hi are missing and
    // are added: k = 0..n with i = 2 adds a_2·F(n + 2, k) at k = n + 1 and n + 2. For tu < 0 the
    // surplus terms tu + 1..0 are subtracted.
    auto up = tu > 0 ? run(hi.a, hi.c, 1, tu, a) : run(hi.a, hi.c, tu + 1, 0, na);
    if (up) return "the upper range-shift correction failed: " + *up;
    // The mirror image at the lower limit: a limit that moves down adds the terms tl..-1, one that
    // moves up subtracts 0..tl - 1. For k_lo = n and i = 1 this subtracts a_1·F(n + 1, n).
    auto down = tl < 0 ? run(lo.a, lo.c, tl, -1, a) : run(lo.a, lo.c, 0, tl - 1, na);
    if (down) return "the lower range-shift correction failed: " + *down;
  }
  return std::nullopt;
}

BoundaryVerdict decide(const zeilberger::CertificateRecord& cert, ExprId term, ExprId n, ExprId k,
                       const std::pair<ExprId, ExprId>& range, ExprPool& pool, BoundaryVerdict& v) {
  // Replaces the outcome alone, so valid_from, n_poles and certificate_poles keep what was
  // recorded before the refusal.
  const auto unknown = [&](std::string reason) {
    v.outcome = Unknown{std::move(reason)};
    return v;
  };
  auto parsed = zeilberger::parse_term(term, n, k, pool);
  if (!parsed) return unknown("the summand did not re-parse as a proper hypergeometric term");
  const HyperTerm& f = *parsed;
  auto r = zeilberger::birat_from_expr(cert.certificate, n, k, pool);
  if (!r) return unknown("the certificate did not re-parse as an element of Q(n)(k)");
  auto lo_p = parse_limit(range.first, n, k, pool);
  if (auto* m = std::get_if<std::string>(&lo_p)) return unknown("lower limit k_lo: " + *m);
  auto hi_p = parse_limit(range.second, n, k, pool);
  if (auto* m = std::get_if<std::string>(&hi_p)) return unknown("upper limit k_hi: " + *m);
  const AffineLimit lo = std::get<AffineLimit>(lo_p), hi = std::get<AffineLimit>(hi_p);
  const auto mag = [](std::int64_t a) { return a < 0 ? -static_cast<__int128>(a) : static_cast<__int128>(a); };
  // Bounds the correction terms for the largest shift: order 2 over k = 0..n needs 2·(0 + 1) = 2.
  // The slopes are widened first, since the magnitude of INT64_MIN does not fit in 64 bits.
  const unsigned __int128 count = static_cast<unsigned __int128>(cert.order) *
                                  static_cast<unsigned __int128>(mag(lo.a) + mag(hi.a));
  if (count > kMaxCorrections)
    return unknown(fmt::format(
        "the summation limits move with n fast enough to need {} correction terms, past the supported limit of {}",
        static_cast<std::uint64_t>(std::min<unsigned __int128>(count, UINT64_MAX)), kMaxCorrections));
  // k_hi - k_lo = d·n + e, and the range does not run backwards while this is at least -1.
  std::int64_t d = 0, e = 0;
  if (__builtin_sub_overflow(hi.a, lo.a, &d) || __builtin_sub_overflow(hi.c, lo.c, &e))
    return unknown("the summation limits are too large to compare");
  if (d == 0 && e < -1) return unknown(fmt::format("the range is empty at every n: {}", kBackwards));
  // The upper limit falls behind for large n. Refusing here also gives the scans below lo.a ≤
  // hi.a.
  if (d < 0) return unknown(fmt::format("the range is empty for every sufficiently large n: {}", kBackwards));
  if (d > 0) {
    // Rounds num/d up, with separate forms because integer division truncates toward zero. For k =
    // 5..2n, d = 2 and e = -5 give num = 4 and n ≥ 2, where the range 5..4 is just empty; for k =
    // 0..2n + 2, num = -3 gives -1.
    const __int128 num = -1 - static_cast<__int128>(e);  // the least n with d·n ≥ num
    v.valid_from = static_cast<std::int64_t>(num >= 0 ? (num + d - 1) / d : -((-num) / d));
  }
  // poles in n: the verdict holds past the last one in the domain
  if (auto at = poles_in_n(*r, f.rat, cert, n, k, pool)) {
    // Taken before the loop, which changes valid_from. With floor 0 and poles at -3, 2 and 5,
    // n_poles becomes {2, 5} and valid_from 6. Without a bound, every pole counts.
    const std::int64_t floor = v.valid_from.value_or(INT64_MIN);
    for (std::int64_t p : *at)
      if (p >= floor && p < INT64_MAX) {
        v.n_poles.push_back(p);
        v.valid_from = p + 1;
      }
  }
  // The boundary values are read off for n ≥ 1 only: below that a range
  // such as k = 0..n is short or empty, and the line values (binomial(n, n+1)
  // = 0, say) need not hold, so the claim starts there too.
  const std::int64_t n_min = v.valid_from ? std::max<std::int64_t>(1, *v.valid_from) : 1;
  if (v.valid_from && *v.valid_from < n_min) {
    // Once a pole has moved valid_from it is no longer the point where the range turns backwards,
    // so it is not stored as such. For k = 0..n without poles, range_from is -1 and valid_from
    // becomes 1.
    if (v.n_poles.empty()) v.range_from = v.valid_from;
    v.valid_from = n_min;
  }
  // interior poles of the telescoping
  const BiRatFn g = BiRatFn::mul(*r, f.rat);
  std::vector<PolePair> poles;
  // Both denominators are searched, because a factor of the summand's denominator can cancel
  // against the certificate's numerator and be missing from the product. The shared list keeps a
  // line found twice from being listed twice.
  interior_poles(f.rat.den, lo, hi, g, f, poles);
  interior_poles(g.den, lo, hi, g, f, poles);
  if (!poles.empty()) {
    std::string listed;
    for (const PolePair& p : poles) listed += (listed.empty() ? "" : ", ") + rational_affine_display(p);
    v.certificate_poles = pole_exprs(poles, n, pool);
    return unknown(fmt::format(
        "the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior point(s) k = {}, which are "
        "integers inside the declared range for infinitely many n; the telescoping breaks there and not at an "
        "endpoint",
        listed));
  }
  // Runs after the interior check has come back empty, so the line it stores in certificate_poles
  // overwrites nothing.
  if (auto why = summand_pole_in_range(f, lo, hi, n, pool, v)) return unknown(std::move(*why));
  Assembly diff;
  if (auto why = assemble_boundary(cert, *r, f, lo, hi, n_min, n, k, pool, diff)) return unknown(std::move(*why));
  v.outcome = decide_difference(diff.terms, n, n_min, pool, &v.rhs_gaps);
  // Gaps belong to the closed form of b(n), which exists for Nonzero alone: gaps at 1 and 3 move
  // valid_from to 4. For the other outcomes they are cleared, or side_conditions would describe an
  // expression that was not returned.
  if (std::holds_alternative<outcome::Nonzero>(v.outcome) && !v.rhs_gaps.empty()) v.valid_from = v.rhs_gaps.back() + 1;
  else v.rhs_gaps.clear();
  return v;
}

}  // namespace

std::optional<RatUniPoly> specialize_at_n(const UniRatFnPoly& p, std::int64_t n) {
  RatUniPoly out;
  for (const UniRatFn& c : p) {
    auto v = UniRatFn::eval(c, rational_of(n));
    // A coefficient with a pole at this n leaves no polynomial to look for roots in.
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  out = RatUniPoly::trim(std::move(out));
  // If all coefficients vanish, as in (n - 12)·k at n = 12, every k would be a root and the scan
  // would learn nothing.
  if (out.is_zero()) return std::nullopt;
  return out;
}

std::variant<AffineLimit, std::string> parse_limit(ExprId limit, ExprId n, ExprId k, const ExprPool& pool) {
  const std::string shown = message_text(pool, limit);
  const auto aff = zeilberger::parse_affine_arg(limit, n, k, pool);
  if (!aff) return fmt::format("`{}` is not an integer-affine function of n", shown);
  // The limits are checked in turn for dependence on k, an integer constant and its size, so each
  // refusal names its own cause. n - 1 gives a = 1 and c = -1.
  if (aff->b != 0) return fmt::format("`{}` depends on the summation index k", shown);
  if (!aff->c.den_is_one()) return fmt::format("`{}` has a non-integer constant part", shown);
  if (!aff->c.num().fits_i64()) return std::string("the constant part is too large");
  return AffineLimit{aff->a, aff->c.num().to_i64()};
}

BoundaryVerdict boundary_verdict(const zeilberger::CertificateRecord& cert, ExprId term, ExprId n, ExprId k,
                                 std::optional<std::pair<ExprId, ExprId>> range, ExprPool& pool) {
  // Vanishes is a placeholder here: the branch without a range and every way out of decide set the
  // outcome anew.
  BoundaryVerdict v{std::nullopt, {}, outcome::Vanishes{}, {}, std::nullopt, {}};
  if (!range) {
    v.outcome = Unknown{
        "the summation limits were not supplied, so there is no range over which to evaluate the boundary; pass "
        "(k_lo, k_hi) — the usual choice is k = 0..n"};
    return v;
  }
  return decide(cert, term, n, k, *range, pool, v);
}

std::string affine_display(const AffineLimit& l) {
  if (l.a == 0) return fmt::format("{}", l.c);
  const std::string np = l.a == 1 ? "n" : fmt::format("{}*n", l.a);
  if (l.c == 0) return np;
  if (l.c > 0) return fmt::format("{} + {}", np, l.c);
  // Negating INT64_MIN does not fit in 64 bits, so its digits are written out. Other negative
  // constants print as a subtraction, for example n - 1.
  return fmt::format("{} - {}", np, -static_cast<__int128>(l.c) > INT64_MAX ? std::string("9223372036854775808")
                                                                             : std::to_string(-l.c));
}

std::string rational_affine_display(const PolePair& p) {
  if (p.alpha.sign() == 0) return p.beta.to_string();
  if (p.beta.sign() == 0) return p.alpha.to_string() + "*n";
  return fmt::format("{}*n + {}", p.alpha.to_string(), p.beta.to_string());
}

IdList pole_exprs(const std::vector<PolePair>& poles, ExprId n, ExprPool& pool) {
  // Coefficients are given constant first. Trimming removes a zero slope, so a line with α = 0
  // becomes a plain constant.
  IdList out;
  for (const PolePair& p : poles)
    out.push_back(zeilberger::to_expr(pool, n, UniRatFn::from_poly(RatUniPoly::trim(RatUniPoly{{p.beta, p.alpha}}))));
  return out;
}

std::string range_text(ExprId k_lo, ExprId k_hi, const ExprPool& pool) {
  return fmt::format("k = {}..{}", message_text(pool, k_lo), message_text(pool, k_hi));
}

std::string_view outcome_word(const BoundaryOutcome& o) {
  // Indexed by the variant's position, so the words must stay in the order in which
  // BoundaryOutcome lists its alternatives.
  static constexpr std::string_view kWords[] = {"vanishes", "nonzero", "unknown"};
  return kWords[o.index()];
}

std::string outcome_reason(const BoundaryOutcome& o) {
  if (std::holds_alternative<outcome::Vanishes>(o)) return "the boundary difference was proved to vanish in exact arithmetic";
  if (const auto* nz = std::get_if<outcome::Nonzero>(&o))
    return fmt::format("the boundary difference is not identically zero: b({}) != 0", nz->witness);
  // Vanishes and Nonzero have returned above, so the get on Unknown cannot throw.
  return std::get<Unknown>(o).reason;
}

std::vector<std::string> verdict_sentence(const BoundaryOutcome& o, const std::string& range) {
  if (std::holds_alternative<outcome::Vanishes>(o))
    return {fmt::format(
        "the boundary difference for {} was proved to vanish in exact arithmetic, so the homogeneous recurrence "
        "sum_i a_i(n)*S(n+i) = 0 holds for the sum; it is a statement about the integers n at which the summand, the "
        "certificate and the sum are all defined",
        range)};
  if (const auto* nz = std::get_if<outcome::Nonzero>(&o))
    return {fmt::format(
        "the boundary difference for {} does not vanish, so the recurrence for the sum is the inhomogeneous "
        "sum_i a_i(n)*S(n+i) = b(n) with b(n) returned explicitly (b({}) != 0 in exact arithmetic); the HOMOGENEOUS "
        "recurrence is FALSE for this sum",
        range, nz->witness)};
  return {fmt::format(
      "the boundary difference for {} could not be decided ({}); the certificate proves the telescoping identity in "
      "k and NOTHING follows about sum_k F(n,k) until this is discharged independently",
      range, std::get<Unknown>(o).reason)};
}

std::vector<std::string> side_conditions(const BoundaryVerdict& v, const std::string& range, const ExprPool& pool) {
  std::vector<std::string> out = verdict_sentence(v.outcome, range);
  // The branches exclude each other, as each names a different reason for the same bound.
  // valid_from can be dereferenced here because decide sets it whenever it records a pole in n.
  // With gaps in b(n) the two range branches stay silent, since valid_from then lies past the gaps
  // and has nothing to do with the range.
  if (!v.n_poles.empty()) {
    std::string listed;
    for (std::int64_t p : v.n_poles) listed += (listed.empty() ? "" : ", ") + std::to_string(p);
    out.push_back(fmt::format(
        "this verdict is claimed for integers n >= {} only: the certificate, the summand or a recurrence "
        "coefficient has a pole at n = {}, where the telescoping identity does not hold",
        *v.valid_from, listed));
  } else if (v.range_from && v.rhs_gaps.empty())
    out.push_back(fmt::format(
        "this verdict is claimed for integers n >= {} only: the boundary values were evaluated for those n, and "
        "below them the range {} is short or empty (it runs backwards below n = {}), where the relation above may "
        "be FALSE",
        *v.valid_from, range, *v.range_from));
  else if (v.valid_from && v.rhs_gaps.empty())
    out.push_back(fmt::format(
        "this verdict is claimed for integers n >= {} only: the range {} runs backwards below that, where a sum over "
        "it is 0 under one reading and a signed sum under the other, and the relation above is FALSE",
        *v.valid_from, range));
  if (!v.rhs_gaps.empty()) {
    std::string listed;
    for (std::int64_t p : v.rhs_gaps) listed += (listed.empty() ? "" : ", ") + std::to_string(p);
    out.push_back(fmt::format(
        "this verdict is claimed for integers n >= {} only: the closed form of b(n) returned has no value at n = {} "
        "as written (a removable singularity of its gamma form), where the relation is not claimed",
        *v.valid_from, listed));
  }
  // Filled by the interior search or by the summand scan, both of which end in Unknown, so this
  // sentence accompanies an undecided verdict.
  if (!v.certificate_poles.empty()) {
    std::string listed;
    for (ExprId p : v.certificate_poles) listed += (listed.empty() ? "" : ", ") + message_text(pool, p);
    out.push_back(fmt::format(
        "the telescoped G(n,k) = R(n,k)*F(n,k) was not shown to be finite at the interior point(s) k = {} of {}, so "
        "the telescoping breaks inside the range and not at an endpoint",
        listed, range));
  }
  return out;
}

}  // namespace vantorel::boundary

namespace vantorel::telescoping2d {

std::vector<std::string> boundary_reason_md(const boundary::BoundaryOutcome& o, const std::vector<std::string>& ranges) {
  std::string joined;
  for (const std::string& r : ranges) joined += (joined.empty() ? "" : ", ") + r;
  // Each index has a lower and an upper face, so three ranges give 6 faces and a 3-fold sum.
  if (std::holds_alternative<boundary::outcome::Vanishes>(o))
    return {fmt::format(
        "all {} boundary faces for {} were proved to vanish identically (pointwise, which is sufficient but not "
        "necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the {}-fold sum",
        2 * ranges.size(), joined, ranges.size())};
  if (const auto* nz = std::get_if<boundary::outcome::Nonzero>(&o))
    return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", nz->witness)};
  return {fmt::format(
      "the boundary for {} could not be decided ({}); the certificate proves the telescoping identity in the bound "
      "indices and NOTHING follows about the sum until this is discharged independently",
      joined, std::get<boundary::outcome::Unknown>(o).reason)};
}

}  // namespace vantorel::telescoping2d
