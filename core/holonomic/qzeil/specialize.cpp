/*
 * Carries a recurrence from Q(q) into Q(zeta_d) at one fixed n, by exact arithmetic on both sides.
 * specialize_at_root_of_unity vets its input, then generic_identity computes the coefficients and
 * sums in Q(q) and tests that they cancel, reduce_images maps them modulo Phi_d and repeats the
 * test there, and scan_support looks at the single summands. The last two fill one shared result
 * record in stages, and reduce_images reads valuations that must already be in it. A pole in a
 * coefficient or sum is an ordinary result with status Obstructed, whereas a failed identity, bad
 * input or an exhausted budget is an error.
 */
#include "core/holonomic/qzeil/specialize.hpp"

#include <fmt/format.h>

namespace vantorel::qzeil {
namespace {

using Err = QHolonomicError;
using cyclotomic::CyclotomicModulus;

// q^e with |e| beyond this is not expanded into a dense polynomial.
constexpr std::int64_t kMaxSpecialisedExponent = std::int64_t{1} << 22;

// An undecided case is returned as a value, not an error. The window and the vectors keep their
// empty defaults, so only the reason, the modulus, n and d carry information.
QRootOfUnitySpecialization unknown_record(const CyclotomicModulus& m, std::uint32_t d, std::int64_t n,
                                          std::string reason) {
  QRootOfUnitySpecialization r;
  r.status = SpecializationStatus::Unknown;
  r.reason = std::move(reason);
  r.modulus = m;
  r.n = n;
  r.d = d;
  return r;
}

std::string val_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "undefined"; }

}  // namespace

const char* status_word(SpecializationStatus s) {
  // There is no default label, so a compiler can warn when a new status is not handled; Unknown
  // leaves the switch for the common return.
  switch (s) {
    case SpecializationStatus::Specializes: return "specializes";
    case SpecializationStatus::Obstructed: return "obstructed";
    case SpecializationStatus::Unknown: break;
  }
  return "unknown";
}

bool QRootOfUnitySpecialization::is_vacuous() const {
  // The emptiness test matters because the loop below would otherwise call a record without
  // coefficients vacuous.
  if (!specializes() || coefficients.empty()) return false;
  for (const RatUniPoly& c : coefficients)
    if (!c.is_zero()) return false;
  return true;
}

// Coefficients are stored by ascending i, so the last one is a_J. It is the one that must be
// non-zero to solve the recurrence for S(n + J).
bool QRootOfUnitySpecialization::leading_coefficient_survives() const {
  return specializes() && !coefficients.empty() && !coefficients.back().is_zero();
}

// Turns the record into the sentences that must accompany it. Obstructed and Unknown return early
// with their own text; the remaining conditions are written for a record that specialises and
// depend on its flags and counts.
std::vector<std::string> QRootOfUnitySpecialization::side_conditions() const {
  if (status == SpecializationStatus::Obstructed)
    return {fmt::format("the specialisation at a primitive {}-th root of unity is obstructed: {}. Nothing about the "
                        "specialised sum or recurrence follows; the proved statement remains the Q(q) one with q "
                        "transcendental",
                        d, reason),
            "an obstruction here is a proof that this route is blocked, not a proof that the specialised identity is "
            "false"};
  if (status == SpecializationStatus::Unknown)
    return {fmt::format("the specialisation was not decided: {}. Nothing follows about q = zeta_{}", reason, d)};
  std::vector<std::string> out;
  out.push_back(fmt::format(
      "every coefficient a_i(q**{0}) and every sum S({0}+i) was proved to have non-negative Phi_{1}-adic valuation, "
      "so the specialisation map at a primitive {1}-th root of unity is defined on all of them and carries the "
      "proved Q(q) recurrence to sum_i a_i(zeta^{0})*S_zeta({0}+i) = 0 in Q(zeta_{1}); the specialised identity was "
      "re-checked in exact cyclotomic arithmetic",
      n, d));
  // A vacuous recurrence also has a zero leading coefficient, so the two cases are chained to
  // report only the stronger one: images 0, 0 give the first message, and 1, 0 the second.
  if (is_vacuous())
    out.push_back(fmt::format(
        "the specialised recurrence is VACUOUS: every a_i(zeta^{}) vanishes at a primitive {}-th root of unity, so "
        "the statement is 0 = 0 and constrains nothing. The specialised sum values are still correct",
        n, d));
  else if (coefficients.empty() || coefficients.back().is_zero())
    out.push_back(fmt::format(
        "the leading coefficient a_J(zeta^{}) vanishes at a primitive {}-th root of unity, so the specialised "
        "recurrence does not determine the last value from the earlier ones",
        n, d));
  if (!is_termwise_regular)
    out.push_back(fmt::format(
        "at least one individual summand F(m, k) inside the window has a pole at a primitive {}-th root of unity: "
        "the reported S_zeta values are the images of the exact Q(q) sums, and are NOT the sums of the specialised "
        "summands",
        d));
  // The test also guards the unsigned subtraction below: it holds only when the effective support
  // is the smaller. With 5 generic terms and 2 effective ones the text says 3 of the 5.
  if (support_shrinks())
    out.push_back(fmt::format(
        "the support shrank under specialisation: {} of the {} terms that are non-zero in Q(q) vanish at a "
        "primitive {}-th root of unity (the q-Lucas phenomenon). The sum is still over the same window; the "
        "vanishing terms simply contribute nothing",
        generic_support_count - effective_support.size(), generic_support_count, d));
  out.push_back(
      "zeta_d is any primitive d-th root of unity: the statement is an identity in Q(zeta_d) = Q[q]/(Phi_d(q)), so "
      "it holds for every primitive d-th root at once, not for one chosen embedding");
  return out;
}

namespace {

// The generic recurrence at n: its coefficients a_i(q^n) and the exact sums
// S(n + i), refused unless Σ a_i·S(n + i) = 0 holds exactly.
struct GenericIdentity {
  // Parallel vectors: coeffs[i] multiplies sums[i], with i running from 0 to the order J.
  std::vector<UniRatFn> coeffs, sums;
};
// Recomputes the identity at this n instead of relying on the certificate alone, since whatever is
// mapped to Q(zeta_d) later rests on it. The first sum that cannot be formed ends the work with
// its own error.
std::expected<GenericIdentity, QHolonomicError> generic_identity(const CertificateRecord& cert, std::int64_t n,
                                                                 std::int64_t n_min, std::uint64_t J) {
  std::vector<UniRatFn> sums;
  // The caller has bounded J and checked n + J, so neither the cast nor n + i can overflow here.
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(J); ++i) {
    auto s = sum_term(cert.term, n + i, n_min);
    if (!s) return std::unexpected(s.error());
    sums.push_back(std::move(*s));
  }
  std::vector<UniRatFn> coeffs;
  for (const UniRatFnPoly& a : cert.recurrence.coeff_polys) {
    // A negative degree, as for the zero polynomial, counts as 0, which also skips the division in
    // the next test.
    const std::int64_t deg = a.degree() < 0 ? 0 : a.degree();
    // Dividing the limit by deg avoids forming n·deg, which could overflow. For deg = 3 the
    // quotient is 1398101, so n = 1398102 is refused, its exponent 4194306 being past 4194304. A
    // constant coefficient has no such limit on n.
    if (deg > 0 && (n > kMaxSpecialisedExponent / deg || n < -kMaxSpecialisedExponent / deg))
      return std::unexpected(Err::unsupported(
          fmt::format("q**({}*{}) is beyond the exponent range this specialisation expands ({})", n, deg,
                      kMaxSpecialisedExponent)));
    coeffs.push_back(eval_at(a, n));
  }
  // The count must be right before the loop below indexes coeffs up to J.
  if (coeffs.size() != J + 1)
    return std::unexpected(Err::verification_failed(
        fmt::format("the certificate reports order {} but carries {} coefficients", J, coeffs.size())));
  UniRatFn total = UniRatFn::zero();
  for (std::size_t i = 0; i <= J; ++i) total = UniRatFn::add(total, UniRatFn::mul(coeffs[i], sums[i]));
  if (!total.is_zero())
    return std::unexpected(Err::verification_failed(
        fmt::format("the proved Q(q) recurrence does not annihilate the exact q-series sums at n = {}; refusing to "
                    "specialise a premise that does not hold",
                    n)));

  return GenericIdentity{std::move(coeffs), std::move(sums)};
}

// The images in Q(zeta_d) of the coefficients and sums: the reason of an
// obstruction (a pole at the root of unity), an error when the specialised
// recurrence fails its own re-check.
std::expected<std::optional<std::string>, QHolonomicError> reduce_images(const CyclotomicModulus& m,
                                                                         const GenericIdentity& g, std::int64_t n,
                                                                         std::uint32_t d,
                                                                         QRootOfUnitySpecialization& r) {
  // The result has three states: an error, a string naming the pole, or an empty optional on
  // success. Images go into r as they are found, so after a pole r holds a partial list that the
  // caller must discard.
  const std::vector<UniRatFn>& coeffs = g.coeffs;
  const std::vector<UniRatFn>& sums = g.sums;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    auto v = cyclotomic::reduce(m, coeffs[i]);
    // No image means a pole. The valuation is worked out here only to be quoted in the message.
    if (!v)
      return std::optional<std::string>(fmt::format("the recurrence coefficient a_{0}(q**{1}) has Phi_{2}-adic valuation {3} (< 0), i.e. "
                                    "a pole at a primitive {2}-th root of unity",
                                    i, n, d, val_text(cyclotomic::valuation(m, coeffs[i]))));
    r.coefficients.push_back(std::move(*v));
  }
  for (std::size_t i = 0; i < sums.size(); ++i) {
    auto v = cyclotomic::reduce(m, sums[i]);
    // Reads sum_valuations by the index of the sum, so the caller must have stored one entry per
    // sum beforehand.
    if (!v)
      return std::optional<std::string>(fmt::format(
          "the sum S({0}) has Phi_{1}-adic valuation {2} (< 0), i.e. a pole at a primitive {1}-th root of unity",
          n + static_cast<std::int64_t>(i), d, val_text(r.sum_valuations[i])));
    r.sum_values.push_back(std::move(*v));
  }
  // Starts as the zero polynomial and gathers the products modulo Phi_d. Reduction respects sums
  // and products, so an identity that held in Q(q) must give zero here too.
  RatUniPoly check;
  for (std::size_t i = 0; i < r.coefficients.size() && i < r.sum_values.size(); ++i)
    check = cyclotomic::add_mod(m, check, cyclotomic::mul_mod(m, r.coefficients[i], r.sum_values[i]));
  if (!check.is_zero())
    return std::unexpected(Err::verification_failed(fmt::format(
        "the specialised recurrence failed its own re-check in Q(zeta_{}) at n = {}; refusing to return it", d, n)));

  return std::nullopt;
}

// Whether every summand of the J + 1 sums has an image (termwise
// regularity), and the support of S(n) before and after specialisation.
std::expected<void, QHolonomicError> scan_support(const CertificateRecord& cert, const CyclotomicModulus& m,
                                                  std::int64_t n, std::int64_t n_min, std::uint64_t J,
                                                  const std::pair<std::int64_t, std::int64_t>& window,
                                                  QRootOfUnitySpecialization& r) {
  const auto* win = &window;
  // F(n, k) and its image, met first by the regularity scan at i = 0 and
  // needed again for the support: each summand is evaluated once.
  std::vector<std::pair<std::optional<UniRatFn>, std::optional<RatUniPoly>>> at_n;
  // The first member is empty when the summand has no value in Q(q), the second also when that
  // value has no image modulo Phi_d. The budget is checked per summand, so a long window can be
  // interrupted between two terms.
  auto image = [&](std::int64_t i, std::int64_t k)
      -> std::expected<std::pair<std::optional<UniRatFn>, std::optional<RatUniPoly>>, QHolonomicError> {
    if (auto st = budget::check(); !st) return std::unexpected(budget_error(st.error()));
    auto F = eval_summand(cert.term, n + i, k);
    std::optional<RatUniPoly> v;
    if (F) v = cyclotomic::reduce(m, *F);
    return std::pair(std::move(F), std::move(v));
  };
  r.is_termwise_regular = true;
  // One summand without an image settles the question, so the flag in the loop condition ends the
  // outer loop once the inner one breaks.
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(J) && r.is_termwise_regular; ++i) {
    // The window belongs to n + i, so it is found anew for each sum; a window taken from n could
    // miss terms of the later ones.
    auto w = support_window(cert.term, n + i, n_min);
    if (!w) return std::unexpected(w.error());
    for (std::int64_t k = w->first; k <= w->second; ++k) {
      auto e = image(i, k);
      if (!e) return std::unexpected(e.error());
      const bool regular = e->first && e->second;
      // Stored before the break below, so the irregular summand is kept as well and at_n stays an
      // unbroken run from the start of the window.
      if (i == 0) at_n.push_back(std::move(*e));
      if (!regular) {
        r.is_termwise_regular = false;
        break;
      }
    }
  }
  // This pass covers the whole window of S(n), even when the regularity scan broke off early. k
  // ascends, and so does the effective support.
  for (std::int64_t k = win->first; k <= win->second; ++k) {
    const std::size_t at = static_cast<std::size_t>(k - win->first);
    // Fills in what the first scan did not reach. With a window 0 … 5 and the first irregular term
    // at k = 2, at_n holds entries 0 to 2, and k = 3, 4, 5 are evaluated here, each appended at
    // its own index.
    if (at >= at_n.size()) {
      auto e = image(0, k);
      if (!e) return std::unexpected(e.error());
      at_n.push_back(std::move(*e));
    }
    const auto& [F, v] = at_n[at];
    // Terms that are zero or have no value in Q(q) are not part of the generic support, so they
    // cannot count as lost by specialising.
    if (!F || F->is_zero()) continue;
    ++r.generic_support_count;
    if (v && !v->is_zero()) r.effective_support.push_back(k);
  }
  return {};
}

}  // namespace

// The checks run from cheap to costly: order, verdict, range of n, overflow and window all come
// before the sums are computed. Errors discard the record, so a caller never receives a
// half-filled one.
std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(const CertificateRecord& cert,
                                                                                        std::uint32_t d,
                                                                                        std::int64_t n) {
  // Must precede the construction of the modulus, which is built from d.
  if (d < 1 || d > cyclotomic::kMaxCyclotomicOrder)
    return std::unexpected(Err::invalid_input(fmt::format(
        "the order of the root of unity must be between 1 and {}, got {}", cyclotomic::kMaxCyclotomicOrder, d)));
  const CyclotomicModulus m = cyclotomic::modulus(d);
  // Handled before the verdict is read as Vanishes below, because std::get throws when the variant
  // holds another alternative.
  if (const auto* u = std::get_if<verdict::Unknown>(&cert.verdict))
    return unknown_record(m, d, n,
                          fmt::format("the generic boundary verdict is already \"unknown\", so there is no proved "
                                      "Q(q) recurrence for the sum to specialise: {}",
                                      u->reason));
  const std::int64_t n_min = std::get<verdict::Vanishes>(cert.verdict).n_min;
  // The boundary verdict says nothing below n_min, so the recurrence has no proof there to carry
  // over.
  if (n < n_min)
    return std::unexpected(Err::invalid_input(
        fmt::format("the boundary verdict covers n >= {}, so it cannot be specialised at n = {}", n_min, n)));
  const std::uint64_t J = cert.recurrence.order;
  std::int64_t top = 0;
  // Bounding J first makes the cast to a signed type exact. The sum top is not used afterwards;
  // forming it only shows that n + J, and with it each n + i, fits.
  if (J > static_cast<std::uint64_t>(kMaxSpecialisedExponent) ||
      __builtin_add_overflow(n, static_cast<std::int64_t>(J), &top))
    return std::unexpected(Err::invalid_input(fmt::format("n + {} overflows at n = {}", J, n)));
  auto win = support_window(cert.term, n, n_min);
  if (!win) return std::unexpected(win.error());

  auto g = generic_identity(cert, n, n_min, J);
  if (!g) return std::unexpected(g.error());

  QRootOfUnitySpecialization r;
  r.window = *win;
  r.modulus = m;
  r.n = n;
  r.d = d;
  // Must run before reduce_images, which quotes these valuations when a sum has a pole.
  for (const UniRatFn& s : g->sums) r.sum_valuations.push_back(cyclotomic::valuation(m, s));
  auto images = reduce_images(m, *g, n, d, r);
  if (!images) return std::unexpected(images.error());
  // The outer layer was the error; a filled inner optional is the reason of an obstruction.
  if (*images) {
    r.status = SpecializationStatus::Obstructed;
    r.reason = std::move(**images);
    // Drops the images gathered before the pole was met, so an obstructed record offers no partial
    // values. The window and the sum valuations stay, as both remain true of the sums in Q(q).
    r.coefficients.clear();
    r.sum_values.clear();
    return r;
  }
  if (auto sc = scan_support(cert, m, n, n_min, J, *win, r); !sc) return std::unexpected(sc.error());
  // Set last, after both identities hold and the support scan has finished; until then the record
  // keeps its default status Unknown.
  r.status = SpecializationStatus::Specializes;
  return r;
}

}  // namespace vantorel::qzeil
