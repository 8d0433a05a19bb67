// The fitted half: the exact forward run, the connection constant, the numeric
// gate, the leading term, the hypotheses and the report.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/holonomic/asymptotics/asymptotics.hpp"
#include "core/holonomic/asymptotics/fitted.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::asymptotics {

namespace ac = asymptotic_common;

// An empty list prints as "[]". The function sits outside the anonymous namespace, so unlike the
// helpers below it has external linkage.
std::string list_text(const std::vector<std::int64_t>& xs) {
  return fmt::format("[{}]", fmt::join(xs, ", "));
}

namespace {

// The normalised logarithm is a small difference of large numbers, log|u(N)| against N·log|ρ|. The
// bits beyond a double's 53 absorb that cancellation before the result is rounded to double.
constexpr mpfr_prec_t kPrecision = 192;
// 2^22 = 4194304 bits, or 512 KiB, applied separately to the numerator and the denominator of a
// term.
constexpr std::size_t kSizeCapBits = std::size_t{1} << 22;
// The largest offset the fit reads. The forward run has to reach m + kSpan, and the offset triples
// in fit_connection_constant have to stay within it.
constexpr std::int64_t kSpan = 1024;
// The most indices below 0 the forward run starts from.
constexpr std::int64_t kMaxForwardSpan = 16384;
// The limit is inclusive: a drift of exactly 1e-3 still counts as converged.
constexpr double kConvergedDrift = 1e-3;
// The least decay of the next root's component over the indices of the fit.
constexpr double kSeparation = 1e-6;

// A 192-bit MPFR value, cleared on scope exit.
struct Mp {
  mpfr_t v;
  Mp() { mpfr_init2(v, kPrecision); }
  ~Mp() { mpfr_clear(v); }
  // An mpfr_t holds a pointer to its limbs, so a member-wise copy would make two destructors clear
  // the same memory.
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
};

// log|ρ| from the exact value when there is one.
void log_abs(Mp& out, const std::optional<BigRat>& exact, double x) {
  // The exact value is rounded once, at 192 bits. A ρ known only as a double brings its 53-bit
  // error along, and the caller multiplies that error by N.
  if (exact) mpfr_set_q(out.v, exact->get(), MPFR_RNDN);
  else mpfr_set_d(out.v, x, MPFR_RNDN);
  // The logarithm of a negative number is NaN, so the sign is dropped here. normalised_samples
  // puts it back through the parity of N.
  mpfr_abs(out.v, out.v, MPFR_RNDN);
  mpfr_log(out.v, out.v, MPFR_RNDN);
}

bool too_large(const BigRat& q) {
  return mpz_sizeinbase(mpq_numref(q.get()), 2) > kSizeCapBits || mpz_sizeinbase(mpq_denref(q.get()), 2) > kSizeCapBits;
}

// The coefficient polynomials over ℤ with no common denominator: the same
// recurrence, evaluated in integers.
std::vector<std::vector<BigInt>> integer_polys(const std::vector<QxPoly>& polys) {
  // l becomes the least common multiple of every denominator in all the polynomials. One shared
  // factor is needed: scaling each polynomial by its own would change the recurrence. For p_0 =
  // 1/2 and p_1 = n/3, l is 6 and the rows become 3 and 2n.
  BigInt l(1);
  for (const QxPoly& p : polys)
    for (const BigRat& c : p) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  std::vector<std::vector<BigInt>> out;
  for (const QxPoly& p : polys) {
    std::vector<BigInt> row;
    for (const BigRat& c : p) {
      BigInt v;
      // mpz_divexact is only correct when the division leaves no remainder, which holds because l
      // is a multiple of this denominator. Dividing first also keeps the product with the
      // numerator smaller.
      mpz_divexact(v.get(), l.get(), mpq_denref(c.get()));
      mpz_mul(v.get(), v.get(), mpq_numref(c.get()));
      row.push_back(std::move(v));
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Horner's scheme over coefficients stored in ascending powers. For p = {2, -3, 1} and n0 = 4 the
// running value is 1, then 1·4 − 3 = 1, then 1·4 + 2 = 6. An empty p evaluates to 0.
void eval_int(BigInt& out, const std::vector<BigInt>& p, std::int64_t n0) {
  mpz_set_ui(out.get(), 0);
  for (std::size_t i = p.size(); i-- > 0;) {
    mpz_mul_si(out.get(), out.get(), n0);
    mpz_add(out.get(), out.get(), p[i].get());
  }
}

// Σ p_i(n0)·u(n0+i) over ℤ into `sum` when the J terms are integers and
// `lead` divides the sum; false (the rational route) otherwise.
bool integer_step(const std::vector<std::vector<BigInt>>& ints, const std::vector<BigRat>& u, std::size_t base,
                  std::int64_t n0, const BigInt& lead, BigInt& c, BigInt& sum) {
  // The last row is the leading coefficient. It stays out of the sum because the caller has
  // already evaluated it into `lead`.
  const std::size_t J = ints.size() - 1;
  for (std::size_t i = 0; i < J; ++i)
    if (!u[base + i].den_is_one()) return false;
  // `c` and `sum` are scratch values owned by the caller, so their storage is reused from step to
  // step. After a false return the caller must not read `sum`, which may be stale or not
  // divisible.
  mpz_set_ui(sum.get(), 0);
  for (std::size_t i = 0; i < J; ++i) {
    eval_int(c, ints[i], n0);
    mpz_addmul(sum.get(), c.get(), mpq_numref(u[base + i].get()));
  }
  return mpz_divisible_p(sum.get(), lead.get()) != 0;
}

}  // namespace

// Each pass solves the recurrence for its highest term, u(n0+J) = −Σ_{i<J} p_i(n0)·u(n0+i) /
// p_J(n0), and appends it. For Fibonacci, with coefficients −1, −1, 1 and terms 0, 1 from start 0,
// the first pass has n0 = 0, sum −1 and leading value 1, giving u(2) = 1.
ForwardRun run_forward(const std::vector<QxPoly>& polys, const std::vector<BigRat>& terms, std::int64_t start,
                       std::int64_t target) {
  const std::size_t J = polys.size() - 1;
  // Too few terms is a successful result holding an empty optional, which callers can tell apart
  // from a budget stop, returned as the error.
  if (terms.size() < J) return std::optional<std::vector<BigRat>>();
  const auto ints = integer_polys(polys);
  // Supplied terms beyond the first J are kept as given and not compared with the recurrence. If
  // they already reach `target`, the loop does not run and they are all returned.
  std::vector<BigRat> u = terms;
  BigInt lead, c, sum;
  BigRat s, term;
  while (start + static_cast<std::int64_t>(u.size()) <= target) {
    // A budget stop discards the terms computed so far, unlike the two breaks below, which return
    // the shorter list.
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    // Chosen so that n0 + J is the next missing index. With start 0, J = 2 and five known terms,
    // n0 is 3 and the pass computes u(5).
    const std::int64_t n0 = start + static_cast<std::int64_t>(u.size()) - static_cast<std::int64_t>(J);
    eval_int(lead, ints[J], n0);
    // With p_J(n0) = 0 the recurrence puts no condition on u(n0+J), so nothing can be computed
    // from here on. The test must also come before the divisions by `lead`.
    if (lead.sign() == 0) break;
    const std::size_t base = u.size() - J;
    if (integer_step(ints, u, base, n0, lead, c, sum)) {
      // Integer terms and an exact quotient: no gcd on the way.
      mpz_divexact(sum.get(), sum.get(), lead.get());
      mpz_neg(sum.get(), sum.get());
      mpq_set_z(term.get(), sum.get());
    } else {
      // The rational route recomputes the sum from scratch. All the integer rows carry the same
      // factor l, so it cancels in the quotient and the term equals that of the original
      // recurrence.
      mpq_set_ui(s.get(), 0, 1);
      for (std::size_t i = 0; i < J; ++i) {
        if (u[base + i].sign() == 0) continue;
        eval_int(c, ints[i], n0);
        mpq_set_z(term.get(), c.get());
        mpq_mul(term.get(), term.get(), u[base + i].get());
        mpq_add(s.get(), s.get(), term.get());
      }
      // `term` first holds the divisor and then receives the quotient, which GMP permits because
      // operands may overlap.
      mpq_set_z(term.get(), lead.get());
      mpq_div(term.get(), s.get(), term.get());
      mpq_neg(term.get(), term.get());
    }
    // The test precedes the append, so an oversized term is never stored and cannot feed the next
    // step.
    if (too_large(term)) break;
    u.push_back(term);
  }
  return std::optional(std::move(u));
}

// Looks for order + 1 zeros at the end of the list and then walks back to the last non-zero term.
// With start 0, order 1 and terms 5, 3, 0, 0 the result is 2; an all-zero list gives `start`. It
// describes only the listed terms: whether the tail stays zero is for the caller to establish.
std::optional<std::int64_t> zero_tail_start(const std::optional<std::vector<BigRat>>& terms, std::int64_t start,
                                            std::uint64_t order) {
  if (!terms || terms->size() < order + 1) return std::nullopt;
  for (std::size_t i = terms->size() - order - 1; i < terms->size(); ++i)
    if ((*terms)[i].sign() != 0) return std::nullopt;
  for (std::size_t i = terms->size(); i-- > 0;)
    if ((*terms)[i].sign() != 0) return start + static_cast<std::int64_t>(i) + 1;
  return start;
}

std::optional<std::vector<std::pair<double, double>>> normalised_samples(const std::vector<BigRat>& terms,
                                                                         std::int64_t start,
                                                                         const std::vector<std::int64_t>& offsets,
                                                                         std::int64_t m, const GrowthLaw& law) {
  // Working with logarithms keeps the intermediate values in range, since u(N) and ρ^N themselves
  // can be far outside what a double holds.
  Mp log_rho, w, t;
  log_abs(log_rho, law.rho_exact, law.rho);
  std::vector<double> ws;
  std::vector<int> signs;
  std::vector<double> ns;
  for (std::int64_t offset : offsets) {
    const std::int64_t N = m + offset, i = N - start;
    // An index outside the list rejects the whole set of samples, because the extrapolation needs
    // every point it asked for.
    if (i < 0 || i >= static_cast<std::int64_t>(terms.size())) return std::nullopt;
    const BigRat& u = terms[static_cast<std::size_t>(i)];
    if (u.sign() == 0) return std::nullopt;
    // w = log|u(N)| − N·log|ρ| − α·log N
    mpfr_set_q(w.v, u.get(), MPFR_RNDN);
    mpfr_abs(w.v, w.v, MPFR_RNDN);
    mpfr_log(w.v, w.v, MPFR_RNDN);
    mpfr_mul_si(t.v, log_rho.v, N, MPFR_RNDN);
    mpfr_sub(w.v, w.v, t.v, MPFR_RNDN);
    // log N needs N > 0. The callers here ensure it with m ≥ 0 and offsets of at least 80.
    mpfr_set_si(t.v, N, MPFR_RNDN);
    mpfr_log(t.v, t.v, MPFR_RNDN);
    mpfr_mul_d(t.v, t.v, law.alpha, MPFR_RNDN);
    mpfr_sub(w.v, w.v, t.v, MPFR_RNDN);
    const double wd = mpfr_get_d(w.v, MPFR_RNDN);
    if (!std::isfinite(wd)) return std::nullopt;
    ws.push_back(wd);
    // v(N) = u(N)/(ρ^N·N^α): a negative ρ contributes the sign (−1)^N.
    signs.push_back(law.rho < 0 && (N & 1) ? -u.sign() : u.sign());
    ns.push_back(static_cast<double>(N));
  }
  // signs.front() and the dereferenced minmax_element results need at least one sample.
  if (ws.empty()) return std::nullopt;
  for (int s : signs)
    if (s != signs.front()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(ws.begin(), ws.end());
  // The spread is measured between logarithms, so it bounds a ratio. Values 1.0 and 1.2 pass with
  // log 1.2 ≈ 0.18, while 1.0 and 1.3 fail with log 1.3 ≈ 0.26.
  if (*hi - *lo > 0.25) return std::nullopt;
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < ws.size(); ++i) out.emplace_back(ns[i], signs.front() * std::exp(ws[i]));
  return out;
}

// Extrapolates the constant twice and uses the disagreement as the convergence test. Every early
// return leaves the default status NoConstant, which fitted_half reads as "did not settle".
ConnectionFit fit_connection_constant(const std::vector<BigRat>& terms, std::int64_t start, std::int64_t m,
                                      const GrowthLaw& law, std::vector<std::string>& log) {
  ConnectionFit fit;
  // The second triple is the first with every offset halved, so the refit sees the same spacing
  // pattern at smaller indices.
  const std::vector<std::int64_t> first = {256, 512, 1024}, second = {128, 256, 512};
  const auto s1 = normalised_samples(terms, start, first, m, law);
  const auto s2 = normalised_samples(terms, start, second, m, law);
  if (!s1 || !s2) return fit;
  const auto c1 = ac::fit_constant_3pt(*s1), c2 = ac::fit_constant_3pt(*s2);
  if (!c1 || !c2) return fit;
  const double M = std::fmax(std::fabs(*c1), std::fabs(*c2));
  // C₁ = 2.000 and C₂ = 1.999 give 0.001 / 2.000 = 5e-4, which converges. The guard avoids 0/0
  // when both constants are zero.
  fit.drift = M > 0 ? std::fabs(*c1 - *c2) / M : 0.0;
  fit.constant = *c1;
  fit.refit_constant = *c2;
  fit.fitted_at = m + kSpan;
  fit.refit_at = m + kSpan / 2;
  log.push_back(fmt::format(
      "connection constant fitted from the exact terms at N = {}: C = {} (refit at N = {} gave {}, a relative move "
      "of {})",
      list_text({m + 256, m + 512, m + 1024}), ac::plain_decimal(*c1), list_text({m + 128, m + 256, m + 512}),
      ac::plain_decimal(*c2), sci_digits(fit.drift, 3)));
  // Both constants and the log line are filled in before this decision, so a NotConverged fit
  // still shows by how much the two extrapolations disagree.
  fit.status = fit.drift <= kConvergedDrift ? FitStatus::Converged : FitStatus::NotConverged;
  return fit;
}

// Tests the fitted constant at offsets 80, 160, 320 and 640, none of which the fit used. Without
// that separation the fit would be checked against its own input.
std::optional<std::vector<VerificationRow>> numeric_gate(const std::vector<BigRat>& terms, std::int64_t start,
                                                         std::int64_t m, const GrowthLaw& law, double c) {
  const auto samples = normalised_samples(terms, start, {80, 160, 320, 640}, m, law);
  if (!samples) return std::nullopt;
  std::vector<double> points, refs;
  for (const auto& [N, v] : *samples) points.push_back(N), refs.push_back(v);
  // The expansion under test has a single term, the constant itself, so its column repeats c at
  // every index.
  const std::vector<std::vector<double>> column = {std::vector<double>(points.size(), c)};
  if (ac::o_gate_prefix(refs, column, 4.0) < 1) return std::nullopt;
  return ac::verification_rows(points, refs, column, 1);
}

ExprId leading_term_expr(double c, const GrowthLaw& law, const std::optional<BigRat>& alpha_exact, ExprId n,
                         ExprPool& pool) {
  // C is fitted in doubles and only checked numerically: it stays a Float,
  // never a rational that would read as an exact constant.
  IdList factors = {pool.float_(c, 53)};
  // An exact ρ or α enters the expression as a rational, and otherwise as a 53-bit float, so the
  // expression shows which parts are exact.
  const ExprId rho = law.rho_exact ? vantorel::rational_to_expr(*law.rho_exact, pool) : pool.float_(law.rho, 53);
  factors.push_back(pool.pow(rho, n));
  // n^0 is 1, so the factor is left out instead of relying on the simplifier to remove it.
  if (law.alpha != 0) {
    const ExprId alpha = alpha_exact ? vantorel::rational_to_expr(*alpha_exact, pool) : pool.float_(law.alpha, 53);
    factors.push_back(pool.pow(n, alpha));
  }
  return rules::simplify(pool.mul(std::move(factors)), pool).value;
}

// Turns the state of a result into statements marked Checked or Assumed. The verdict, order and
// singular indices are read from `r` and must be set before the call. The fit and the component
// come from the arguments, and r.fit and r.component are not consulted.
std::vector<Hypothesis> hypotheses(const RecurrenceAsymptotics& r, const std::optional<ConnectionFit>& fit,
                                   Component component, std::int64_t start, const std::string& unchecked_reason) {
  using S = HypothesisStatus;
  std::vector<Hypothesis> out;
  out.push_back({"every coefficient of the recurrence is a polynomial in n with rational coefficients, so the "
                 "characteristic polynomial is exact",
                 S::Checked});
  const std::uint64_t J = r.order;
  if (!r.singular_indices_complete)
    out.push_back({fmt::format("the leading coefficient p_{}(n) was not proved free of integer zeros: its "
                               "coefficients were too large to factor within the search cap",
                               J),
                   S::Assumed});
  else if (!r.singular_indices.empty())
    out.push_back({fmt::format("the leading coefficient p_{}(n) is non-zero for every integer n > {}; its integer "
                               "zeros were enumerated exactly and are {}",
                               J, r.singular_indices.back(), list_text(r.singular_indices)),
                   S::Checked});
  else
    out.push_back({fmt::format("the leading coefficient p_{}(n) is non-zero for every integer n ≥ {}; its integer "
                               "zeros were enumerated exactly and there are none",
                               J, start),
                   S::Checked});
  out.push_back({"the multiplicity of every characteristic root is exact — it is read off the squarefree "
                 "decomposition of χ over ℚ, not from clustering numeric roots",
                 S::Checked});
  out.push_back({fmt::format("the roots of χ were located numerically, so the separation of their moduli — which is "
                             "what decides whether Poincaré–Perron applies — is judged against a relative tolerance "
                             "of {} rather than proved",
                             sci(1e-6)),
                 S::Assumed});
  if (std::holds_alternative<verdict::SingleDominantRoot>(r.verdict))
    out.push_back({"the growth rate ρ and the polynomial exponent α are derived from the recurrence by "
                   "Poincaré–Perron; neither of them was fitted",
                   S::Checked});
  else
    out.push_back({verdict_reason(r.verdict), S::Checked});
  // `unchecked_reason` is used only by the NotChecked case, so a caller may pass it along with any
  // other component and it has no effect.
  switch (component) {
    case Component::DoesNotFollow:
      out.push_back({"the sequence's component along the dominant characteristic root is zero — it grows more "
                     "slowly than the recurrence's generic solution, so ρ is not its growth rate",
                     S::Checked});
      break;
    case Component::NotChecked:
      out.push_back({fmt::format("the sequence's component along the dominant characteristic root is non-zero; "
                                 "Poincaré's conclusion is only that u(n+1)/u(n) tends to *some* root, and this was "
                                 "not checked — {}",
                                 unchecked_reason.empty()
                                     ? "no terms were supplied, or the verdict left no dominant root to check against"
                                     : unchecked_reason),
                     S::Assumed});
      break;
    case Component::FollowsExactly:
      out.push_back({"the sequence's component along the dominant characteristic root is non-zero: the "
                     "coefficients are constant, and the generating function of the terms, P/Q with Q(z) = "
                     "z^J·χ(1/z), keeps every root of χ after the common factor of P and Q is cancelled exactly "
                     "over ℚ",
                     S::Checked});
      break;
    case Component::Follows:
      out.push_back({"the sequence's component along the dominant characteristic root is non-zero: u(N)/(ρ^N·N^α) "
                     "was computed from the exact terms and settles, which finitely many terms show but do not prove",
                     S::Assumed});
      break;
  }
  // A missing fit is a fact about the result and so is Checked. fitted_half stores no fit with
  // status NoConstant, so for its results the last branch means NotConverged.
  if (!fit)
    out.push_back({"no numerically fitted connection constant is part of this result", S::Checked});
  else if (fit->status == FitStatus::Converged)
    out.push_back({fmt::format("the connection constant was fitted numerically from the exact terms, not derived; "
                               "extrapolating again from a smaller triple of indices moved it by {} relative, within "
                               "the {} required",
                               sci_digits(fit->drift, 3), sci(kConvergedDrift)),
                   S::Assumed});
  else
    out.push_back({fmt::format("no connection constant is claimed: the two extrapolations disagree by {} relative, "
                               "so the fit has not converged",
                               sci_digits(fit->drift, 3)),
                   S::Checked});
  return out;
}

// Clears everything that depends on a growth law, so that no rate, fit or leading term remains
// beside a verdict that rules them out. The roots, χ, singular indices and derivation stay.
RecurrenceAsymptotics verdict_only_result(RecurrenceAsymptotics r, RecurrenceVerdict v, std::int64_t start) {
  r.verdict = v;
  r.growth_rate.reset();
  r.growth_rate_exact.reset();
  r.polynomial_exponent.reset();
  r.polynomial_exponent_exact.reset();
  r.fit.reset();
  r.component = Component::NotChecked;
  r.rows.clear();
  r.leading_term.reset();
  // This has to come after the new verdict is stored, because hypotheses() takes its wording from
  // r.verdict.
  r.hypotheses = hypotheses(r, std::nullopt, Component::NotChecked, start);
  return r;
}

// |ρ₂|/|ρ| for the largest modulus below the dominant root's; 0 for one root.
double next_modulus_ratio(const std::vector<CharRoot>& roots) {
  // The roots arrive with the dominant one first. Moduli 3, 2, 1 give 2/3, and a ratio of 0 lets a
  // single root pass the separation test in fitted_half.
  if (roots.size() < 2 || !(roots.front().modulus > 0)) return 0;
  double next = 0;
  for (std::size_t i = 1; i < roots.size(); ++i) next = std::max(next, roots[i].modulus);
  return next / roots.front().modulus;
}

// Why the recurrence and the supplied terms leave a later term free: the
// leading coefficient vanishes at some n ≥ the first index the forward run
// computes from, or its zeros were not all enumerated. None when every term
// is determined.
static std::optional<std::string> undetermined_from(const RecurrenceAsymptotics& r, std::int64_t start,
                                                    std::size_t supplied, std::size_t J) {
  if (!r.singular_indices_complete)
    return std::string("the integer zeros of the leading coefficient were not all enumerated, so a later term may be "
                       "left free by the recurrence");
  // The smallest n0 at which run_forward would divide by the leading coefficient. With start 0, J
  // = 2 and five supplied terms it is 3; a zero at n = 1 is harmless then, because u(3) was
  // supplied.
  const std::int64_t first = start + static_cast<std::int64_t>(supplied) - static_cast<std::int64_t>(J);
  if (r.singular_indices.empty() || r.singular_indices.back() < first) return std::nullopt;
  // The indices are ascending, so the last one is the largest and decides whether any later term
  // is left free.
  const std::int64_t s = r.singular_indices.back();
  return fmt::format("the leading coefficient p_{}(n) vanishes at n = {}, so u({}) is not determined by the "
                     "recurrence and the supplied terms",
                     J, s, s + static_cast<std::int64_t>(J));
}

// Takes the result of the derived half and adds what the terms can show. The guards run from
// missing input to weak evidence, and the first one that applies names the reason, which goes into
// both the derivation and the hypotheses. Unless the tail is proved zero or the function returns
// early, r.growth_rate and r.polynomial_exponent must be set.
Outcome fitted_half(RecurrenceAsymptotics r, const std::vector<QxPoly>& polys,
                    const std::optional<std::vector<BigRat>>& terms, std::int64_t start, ExprPool& pool) {
  const std::size_t J = r.order;
  // The forward run keeps every term from `start` up to n_max = m + 1024: a
  // start far below 0 makes that list as long as |start| (start = -2^63 ran
  // out of memory), and one near the top of the range leaves no room for n_max.
  if (start > INT64_MAX - kSpan || (terms && start < -kMaxForwardSpan)) {
    const std::string why =
        start > 0 ? fmt::format("the first index n = {} is too close to the largest 64-bit integer for the indices "
                                "n + 128 … n + 1024 the fit reads",
                                start)
                  : fmt::format("the supplied terms start at n = {}, more than {} indices below 0, and the forward "
                                "run does not compute the terms from there up to the n = 128 … 1024 the fit reads",
                                start, kMaxForwardSpan);
    r.derivation.push_back("no connection constant: " + why);
    r.fit = std::nullopt;
    r.component = Component::NotChecked;
    r.hypotheses = hypotheses(r, std::nullopt, Component::NotChecked, start, why);
    return r;
  }
  // A negative start is clipped so that every sampled N is positive. With start = −5, m is 0,
  // n_max is 1024, and a complete run holds 1030 terms.
  const std::int64_t m = std::max<std::int64_t>(start, 0), n_max = m + kSpan;
  std::optional<std::vector<BigRat>> ext;
  if (terms) {
    auto run = run_forward(polys, *terms, start, n_max);
    if (!run) return std::unexpected(AsymptoticFailure(run.error()));
    ext = std::move(*run);
  }
  auto& log = r.derivation;
  // J zeros in a row make every later term zero only where the leading
  // coefficient never vanishes again: at a singular index n ≥ z the term
  // u(n + J) is free, and the zeros before it prove nothing about the tail.
  const auto z = zero_tail_start(ext, start, J);
  // Example with order 1: if the zeros begin at 2 but p_1 vanishes at n = 10, u(11) is free and
  // the tail is not proved. A last singular index of 1 lies before the zeros and does no harm.
  const bool zero_tail_proved = z && r.singular_indices_complete &&
                                (r.singular_indices.empty() || r.singular_indices.back() < *z);
  if (zero_tail_proved) {
    const RecurrenceVerdict v = verdict::EventuallyZero{*z};
    // `log` refers to r.derivation, so the line must be written before `r` is moved from on the
    // next line.
    log.push_back(verdict_reason(v));
    return verdict_only_result(std::move(r), v, start);
  }
  const GrowthLaw law{*r.growth_rate, *r.polynomial_exponent, r.growth_rate_exact};
  std::optional<ConnectionFit> fit;
  Component component = Component::NotChecked;
  std::string unchecked_reason;
  // This test comes first because the later branches read ext->size() and terms->size(). A filled
  // `ext` implies that `terms` was supplied.
  if (!ext) {
    log.push_back(fmt::format(
        "no connection constant: {} initial terms were supplied and {} are needed to run the recurrence forward",
        terms ? terms->size() : 0, J));
  } else if (const double q = next_modulus_ratio(r.roots); std::pow(q, kSpan - 128) >= kSeparation) {
    // With a zero component along ρ the terms follow the next root, and
    // u(N)/ρ^N only moves by q^896 over the indices read: too little to be
    // told from a settling non-zero component.
    log.push_back(fmt::format("no connection constant: the next characteristic root has {} of the dominant "
                              "modulus, too close for the indices N = {} … {} to show the component along ρ",
                              ac::plain_decimal(q), m + 128, n_max));
    // The branch is taken from a ratio of about 0.985 upwards: 0.99^896 is about 1.2e-4 and stops
    // here, while 0.98^896 is about 1.4e-8 and goes on.
    unchecked_reason = fmt::format(
        "the next characteristic root has {} of the dominant modulus, so over N = {} … {} a zero component along "
        "the dominant root would look settled too",
        ac::plain_decimal(q), m + 128, n_max);
  } else if (const std::int64_t last = start + static_cast<std::int64_t>(ext->size()) - 1; last < n_max) {
    log.push_back(fmt::format("no connection constant: the recurrence could only be run forward to n = {}, short of "
                              "the n = {} the fit needs — the leading coefficient vanishes at an integer in range, "
                              "or the terms outgrew the size cap",
                              last, n_max));
    // Without this branch the fit would fail on a missing index and be reported as terms that do
    // not settle, which is a different finding.
    unchecked_reason = fmt::format("the recurrence could only be run forward from the supplied terms to n = {}", last);
  } else if (const auto free_at = undetermined_from(r, start, terms->size(), J)) {
    // Past a zero of the leading coefficient the next term is free, so the
    // supplied terms do not fix the sequence's growth beyond the indices read.
    log.push_back(fmt::format("no connection constant: {}, so the terms up to N = {} say nothing about the growth "
                              "of the sequence", *free_at, n_max));
    unchecked_reason = *free_at;
  } else {
    ConnectionFit f = fit_connection_constant(*ext, start, m, law, log);
    if (f.status == FitStatus::NoConstant) {
      // Finitely many terms cannot prove a zero component: a non-zero one
      // whose corrections in 1/N are large has not settled by N = m + 1024
      // either. Neither is claimed.
      log.push_back(fmt::format(
          "u(N)/(ρ^N·N^α) does not settle over N = {} … {}: whether the sequence's component along the dominant "
          "characteristic root is zero was not decided (a slowly converging non-zero component looks the same), "
          "and no connection constant is claimed",
          m + 128, n_max));
      unchecked_reason = fmt::format(
          "u(N)/(ρ^N·N^α) was computed from the exact terms up to N = {} and did not settle, which a zero component "
          "and a slowly converging non-zero one both produce",
          n_max);
    } else {
      // Follows rests on the samples settling, so it is set even when the two constants differ too
      // much for Converged.
      component = Component::Follows;
      if (f.status == FitStatus::Converged) {
        if (auto rows = numeric_gate(*ext, start, m, law, f.constant)) {
          r.rows = std::move(*rows);
          r.leading_term = leading_term_expr(f.constant, law, r.polynomial_exponent_exact, r.index_symbol, pool);
          log.push_back(fmt::format("u(n) ~ C·ρⁿ·n^α with the derived ρ, α and the fitted C = {}",
                                    ac::plain_decimal(f.constant)));
        } else {
          log.push_back("the fitted constant did not survive the numeric gate, so no leading term is emitted");
        }
      }
      // The fit is kept even if the numeric gate rejected it. A Converged status therefore does
      // not imply that rows or a leading term exist.
      fit = f;
    }
  }
  // The exact gcd result outranks the numeric one and applies even where no fit was attempted. In
  // that case `unchecked_reason` may be filled but goes unused.
  if (r.exact_component && component != Component::DoesNotFollow) component = Component::FollowsExactly;
  r.fit = fit;
  r.component = component;
  r.hypotheses = hypotheses(r, fit, component, start, unchecked_reason);
  return r;
}

// Copies the result into the shared report form. Without a leading term the list of terms is
// empty, while the hypotheses and derivation still explain why.
AsymptoticReport RecurrenceAsymptotics::report() const {
  AsymptoticReport out;
  if (leading_term) out.terms.push_back(*leading_term);
  out.hypotheses = hypotheses;
  out.verification = rows;
  out.derivation = derivation;
  out.method = "poincare-perron";
  out.variable = index_symbol;
  out.rigor = Rigor::NumericallyConsistent;
  return out;
}

std::optional<double> RecurrenceAsymptotics::max_relative_error() const {
  if (rows.empty()) return std::nullopt;
  double m = rows.front().relative_error;
  // std::fmax returns the other operand when one is NaN, so errors NaN, 0.01, 0.002 give 0.01.
  // Only if every row is NaN is the result NaN.
  for (const VerificationRow& row : rows) m = std::fmax(m, row.relative_error);
  return m;
}

}  // namespace vantorel::asymptotics
