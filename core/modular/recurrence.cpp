// Forward evaluation of P-recursive recurrences modulo p^k.
//
// Why the precision accounting is sound: dividing a value known modulo p^t
// by p^v leaves it known modulo p^(t−v). The pass starts at K = k + Σ v_n
// (the valuations of the leading coefficient at the singular steps, counted
// by the scan), so every residue it produces is right modulo p^k at the end.
// The scan and the pass compute the same valuations, so the tracked
// precision ends at exactly k; the "please report" refusals guard that.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/recurrence.hpp"
#include "core/modular/word_poly.hpp"

namespace vantorel {
namespace {

using namespace modular_recurrence_error;
using i128 = __int128;
using Err = ModularRecurrenceError;

// prime_power refuses anything above this, so a modulus stays at or below 2^62: the sum of two
// residues fits in 64 bits, and the sum inside MontArith::mul fits in 128.
constexpr std::uint64_t kCeiling = std::uint64_t{1} << 62;
// Sets both the distance between budget checks and the number of leading coefficients that share
// one modular inverse. The scratch vectors of forward_pass have this length.
constexpr std::size_t kBlock = 1024;
// Bounds the list of singular indices that is reported; n_singular and cost still count those
// beyond it.
constexpr std::size_t kKeptSingular = 64;

std::unexpected<Err> invalid(std::string text) { return std::unexpected(Err(InvalidInput{std::move(text)})); }
std::unexpected<Err> undetermined(std::string text) {
  return std::unexpected(Err(NotPAdicallyDetermined{std::move(text)}));
}
// Budget stops are returned through this kind too; the scan and the pass call budget::store_trip
// first, so the stop itself is kept beside the text.
std::unexpected<Err> too_much(std::string text) { return std::unexpected(Err(WorkLimitExceeded{std::move(text)})); }

// The largest j with p^j ≤ 2^62.
std::uint32_t max_exponent(std::uint64_t p) {
  std::uint32_t j = 0;
  // Comparing with the quotient before multiplying keeps q from overflowing. For p = 2 the loop
  // runs for q = 1 up to 2^61 and gives 62; a p above 2^62 gives 0.
  for (std::uint64_t q = 1; q <= kCeiling / p; q *= p) ++j;
  return j;
}

// v_p(x) for x ≠ 0, counting at most `cap`.
std::uint32_t valuation(std::uint64_t x, std::uint64_t p, std::uint32_t cap) {
  // With p = 2 and cap = 5, x = 24 goes 12, 6, 3 and gives 3. The cap comes first in the loop
  // condition, so a caller that needs no more than `cap` factors pays for no further divisions.
  std::uint32_t v = 0;
  while (v < cap && x % p == 0) x /= p, ++v;
  return v;
}

// Horner's rule over the integers, from the highest coefficient down, so poly[i] belongs to n^i.
// The narrowing of n loses nothing for the scan's arguments, which lie between the start and the
// last index, both 64-bit.
BigInt exact_value(const ModularRecurrence::Poly& poly, i128 n) {
  BigInt x = BigInt::from_i64(static_cast<std::int64_t>(n));
  BigInt acc;
  for (auto it = poly.rbegin(); it != poly.rend(); ++it) {
    mpz_mul(acc.get(), acc.get(), x.get());
    mpz_add(acc.get(), acc.get(), it->get());
  }
  return acc;
}

// What the scan hands to evaluate: `cost` is the sum of the valuations, which becomes the extra
// precision of the pass, while `singular` holds the first few places where a valuation was
// positive.
struct Scan {
  std::vector<std::int64_t> singular;
  std::uint64_t n_singular = 0;
  std::uint64_t cost = 0;  // saturating
};

// Works modulo p^L and turns to big integers when a residue is 0. A non-zero residue modulo p^L
// already shows the true valuation, because fewer than L factors of p divide it.
std::expected<Scan, Err> singular_scan(const ModularRecurrence& rec, i128 first, std::uint64_t steps,
                                       std::uint64_t p, std::uint32_t k) {
  const std::size_t J = rec.order();
  // The 16 digits beyond k make a zero residue, and with it the exact evaluation, rarer. For p = 2
  // and k = 3, L is 19, so the exact path is taken when 2^19 divides the coefficient. The second
  // bound keeps p^L within the word limit.
  const std::uint32_t L = std::min<std::uint64_t>(std::uint64_t{k} + 16, max_exponent(p));
  const std::uint64_t mod = modular::prime_power(p, L);
  modular::WordPolyStepper lead(rec.coeffs()[J], first, mod);
  Scan scan;
  for (std::uint64_t s = 0; s < steps; ++s, lead.advance()) {
    // Step 0 is included, so a budget that has already run out is noticed before any work.
    if (s % kBlock == 0) {
      if (auto stop = budget::check(); !stop) {
        budget::store_trip(stop.error());
        return too_much("the singular scan was stopped by the budget");
      }
    }
    const i128 n = first + s;
    std::uint32_t v;
    if (std::uint64_t r = lead.value()) {
      v = valuation(r, p, L);
    } else {
      // A zero residue leaves two cases that modular arithmetic cannot tell apart: a valuation of
      // at least L, which is finite and can be paid for, and a true zero, where S(n + J) is not
      // determined.
      BigInt exact = exact_value(rec.coeffs()[J], n);
      if (exact.is_zero())
        return undetermined(fmt::format(
            "the leading coefficient a_{}(n) vanishes at n = {}, so the recurrence does not determine S({}) from "
            "the terms before it — no modulus can repair that",
            J, static_cast<std::int64_t>(n), static_cast<std::int64_t>(n + J)));
      // mpz_remove returns how many factors p it took out, which is the valuation; the quotient it
      // leaves in `exact` is not used.
      v = static_cast<std::uint32_t>(mpz_remove(exact.get(), exact.get(), BigInt::from_u64(p).get()));
    }
    if (v == 0) continue;
    if (scan.singular.size() < kKeptSingular) scan.singular.push_back(static_cast<std::int64_t>(n));
    ++scan.n_singular;
    // The sum sticks at the 64-bit maximum instead of wrapping to a small number, so evaluate
    // still sees a cost beyond its 32-bit limit and refuses.
    scan.cost = scan.cost > std::numeric_limits<std::uint64_t>::max() - v ? std::numeric_limits<std::uint64_t>::max()
                                                                          : scan.cost + v;
  }
  return scan;
}

// Products modulo M through 128-bit remainders: any M, values as they are.
struct PlainArith {
  std::uint64_t M;
  // Being 1, it makes the extra mul by r2 in invert_block change nothing, so the templates need no
  // separate branch for this arithmetic.
  std::uint64_t r2 = 1;  // to(x) = mul(x, r2)
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const { return modular::mul_mod(a, b, M); }
  std::uint64_t to(std::uint64_t a) const { return a; }
  std::uint64_t from(std::uint64_t a) const { return a; }
};

// Montgomery products for an odd M < 2^62 (R = 2^64): a value x is held as
// x·R mod M, and mul(x, y) = x·y·R⁻¹ needs no division. A plain factor times
// a held one gives the plain product, which the pass uses for a_i(n)·S.
struct MontArith {
  std::uint64_t M, neg_inv, r2;  // −M⁻¹ mod 2^64, R² mod M
  explicit MontArith(std::uint64_t m) : M(m) {
    std::uint64_t inv = m;  // Newton: correct to 5, 10, 20, 40, 80 bits
    // For odd m, m·m = 1 mod 8, so the starting value is already right in its low bits and each
    // round at least doubles their number. An even m has no inverse modulo 2^64, which is why
    // evaluate sends p = 2 to PlainArith.
    for (int i = 0; i < 5; ++i) inv *= 2 - m * inv;
    neg_inv = 0 - inv;
    const std::uint64_t r = static_cast<std::uint64_t>((static_cast<unsigned __int128>(1) << 64) % m);
    r2 = modular::mul_mod(r, r, m);
  }
  std::uint64_t mul(std::uint64_t a, std::uint64_t b) const {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    // q is chosen so that t + q·M is divisible by 2^64, which makes the shift below an exact
    // division. With a, b < M < 2^62 the sum stays under 2^127 and the quotient under 2M, so one
    // subtraction reduces it.
    const std::uint64_t q = static_cast<std::uint64_t>(t) * neg_inv;
    const std::uint64_t u = static_cast<std::uint64_t>((t + static_cast<unsigned __int128>(q) * M) >> 64);
    return u >= M ? u - M : u;
  }
  // The product a·R²·R⁻¹ is a·R, the held form; multiplying a held value by a plain 1 in from()
  // cancels the R again.
  std::uint64_t to(std::uint64_t a) const { return mul(a, r2); }
  std::uint64_t from(std::uint64_t a) const { return mul(a, 1); }
};

// The J initial values modulo M in the arithmetic's form; refused when one
// is not a p-adic integer.
template <class Arith>
std::expected<std::vector<std::uint64_t>, Err> initial_window(const Arith& ar, const ModularRecurrence& rec,
                                                              std::uint64_t p, std::uint32_t K) {
  const std::uint64_t M = ar.M;
  std::vector<std::uint64_t> window(rec.order());
  for (std::size_t j = 0; j < window.size(); ++j) {
    const auto& [num, den] = rec.initial()[j];
    // M is a power of p, so the inverse exists exactly when p does not divide the denominator;
    // inverse_mod reports the other case as 0. For 1/3 modulo 49 it gives 33, since 3·33 = 99 =
    // 2·49 + 1.
    const std::uint64_t inv = modular::inverse_mod(modular::to_u64(den, M), M);
    if (inv == 0)
      return undetermined(fmt::format(
          "initial value {}/{} has a denominator divisible by {}, so it is not a p-adic integer and has no "
          "residue mod {}^{}",
          num.to_string(), den.to_string(), p, p, K));
    window[j] = ar.to(modular::mul_mod(modular::to_u64(num, M), inv, M));
  }
  return window;
}

// The leading coefficients of one block of `len` steps split into p-adic
// valuation and unit, the units inverted together (one modular inverse per
// block): val[s], and inv[s] as u⁻¹ in held form times R once more (mul with
// a plain Z then gives Z·u⁻¹ in held form). `lead` advances by len.
template <class Arith>
std::expected<void, Err> invert_block(const Arith& ar, modular::WordPolyStepper& lead, std::size_t len,
                                      i128 block_first, std::uint64_t p, std::uint32_t K,
                                      const std::vector<std::uint64_t>& pw, std::vector<std::uint32_t>& val,
                                      std::vector<std::uint64_t>& unit, std::vector<std::uint64_t>& inv,
                                      std::vector<std::uint64_t>& prefix) {
  // One inverse serves the whole block: prefix[s] keeps the product of the units before s, and the
  // second loop peels units off the inverse of the full product. For units 2, 3, 5 it starts at
  // 1/30; times prefix 6 that is 1/5, and times 5 it becomes 1/6 for the next one.
  std::uint64_t acc = ar.to(1);
  for (std::size_t s = 0; s < len; ++s, lead.advance()) {
    const std::uint64_t c = lead.value();
    // Zero modulo p^K means at least K factors of p, so it is mapped to K and refused below; a
    // non-zero residue always has a smaller valuation.
    const std::uint32_t v = c == 0 ? K : valuation(c, p, K);
    if (v >= K)
      return undetermined(fmt::format(
          "the leading coefficient at n = {} is 0 mod {}^{} even though the scan budgeted a finite valuation "
          "for it; please report this recurrence",
          static_cast<std::int64_t>(block_first + s), p, K));
    val[s] = v;
    // The division is exact. The unit is then known modulo p^(K−v), which is the loss that the
    // pass subtracts from its precision.
    unit[s] = ar.to(c / pw[v]);
    prefix[s] = acc;
    acc = ar.mul(acc, unit[s]);
  }
  const std::uint64_t total_inv = modular::inverse_mod(ar.from(acc), ar.M);
  if (total_inv == 0)
    return undetermined(fmt::format(
        "the unit part of a leading coefficient near n = {} is not invertible mod {}^{}; this is an internal "
        "invariant violation, please report it",
        static_cast<std::int64_t>(block_first), p, K));
  std::uint64_t running = ar.to(total_inv);
  for (std::size_t s = len; s-- > 0;) {
    // The inner product is u⁻¹ in held form, u⁻¹·R; the mul by r2 adds one more factor R, which
    // the later mul with a plain numerator uses up.
    inv[s] = ar.mul(ar.mul(running, prefix[s]), ar.r2);
    // Multiplying by the unit just handled cancels it, leaving the inverse of the product of the
    // units before s. This has to come after inv[s] is set.
    running = ar.mul(running, unit[s]);
  }
  return {};
}

// The forward pass modulo M = p^K over `steps` steps from n = first; `out`
// holds a slot per requested index. Values of the window, the prefix
// products and the inverses are held in the arithmetic's form.
template <class Arith>
std::expected<void, Err> forward_pass(const Arith& ar, const ModularRecurrence& rec,
                                      std::span<const std::int64_t> indices, std::uint64_t p, std::uint32_t k,
                                      std::uint32_t K, std::uint64_t steps, std::vector<std::uint64_t>& out) {
  const std::size_t J = rec.order();
  const std::uint64_t M = ar.M;
  const std::uint64_t mk = modular::prime_power(p, k);
  const i128 first = rec.start();

  auto initial = initial_window(ar, rec, p, K);
  if (!initial) return std::unexpected(initial.error());
  std::vector<std::uint64_t>& window = *initial;
  std::size_t next = 0;
  // Indices that fall on initial values are answered straight from the window. They are strictly
  // increasing and not below the start, so the single cursor `next` serves here and in the main
  // loop.
  while (next < indices.size() && indices[next] < first + static_cast<i128>(J)) {
    out[next] = ar.from(window[static_cast<std::size_t>(indices[next] - first)]) % mk;
    ++next;
  }
  if (steps == 0) return {};

  std::vector<std::uint64_t> pw(K + 1, 1);
  for (std::uint32_t i = 1; i <= K; ++i) pw[i] = pw[i - 1] * p;

  modular::WordPolyStepper lead(rec.coeffs()[J], first, M);
  std::vector<modular::WordPolyStepper> lower;
  for (std::size_t i = 0; i < J; ++i) lower.emplace_back(rec.coeffs()[i], first, M);
  modular::WordPolyStepper rhs(rec.rhs(), first, M);

  // Counts the p-adic digits that can still be relied on. It starts at K and drops by v at each
  // singular step.
  std::uint32_t t = K;
  std::size_t head = 0;  // window[head] is S(n), window[head + i mod J] is S(n + i)
  std::vector<std::uint64_t> unit(kBlock), inv(kBlock), prefix(kBlock);
  std::vector<std::uint32_t> val(kBlock);
  for (std::uint64_t done = 0; done < steps;) {
    if (auto stop = budget::check(); !stop) {
      budget::store_trip(stop.error());
      return too_much("the forward pass was stopped by the budget");
    }
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, steps - done));
    const i128 block_first = first + static_cast<i128>(done);
    // This moves `lead` a whole block ahead, while `rhs` and `lower` advance once per step below.
    // All of them meet again at the block's end, so each must advance exactly once per n.
    if (auto b = invert_block(ar, lead, len, block_first, p, K, pw, val, unit, inv, prefix); !b) return b;
    for (std::size_t s = 0; s < len; ++s) {
      const i128 n = block_first + s;
      std::uint64_t z = rhs.value();
      rhs.advance();
      for (std::size_t i = 0, slot = head; i < J; ++i, slot = slot + 1 == J ? 0 : slot + 1) {
        const std::uint64_t term = ar.mul(lower[i].value(), window[slot]);
        lower[i].advance();
        // Subtracts modulo M without going below zero: with M = 49, z = 5 and term = 9 the result
        // is 5 + 40 = 45, which is −4.
        z = z >= term ? z - term : z + (M - term);
      }
      if (const std::uint32_t v = val[s]) {
        // A zero residue passes as divisible by p^v, since v < K. Otherwise the numerator must
        // contain at least v factors of p, or the quotient has p in its denominator.
        const std::uint32_t vz = z == 0 ? v : valuation(z, p, v);
        if (vz < v)
          return undetermined(fmt::format(
              "at n = {} the leading coefficient a_{}(n) has v_{} = {} but the numerator has v_{} = {}, so S({}) "
              "is not a p-adic integer and has no residue mod a power of {}",
              static_cast<std::int64_t>(n), J, p, v, p, vz, static_cast<std::int64_t>(n + J), p));
        t -= v;
        // Exact after the check above. With p = 3, a leading coefficient 18 = 9·2 and z = 45, this
        // leaves 5, and the mul with the inverse of 2 below gives 5/2 modulo M.
        z /= pw[v];
      }
      const std::uint64_t value = ar.mul(z, inv[s]);
      window[head] = value;  // S(n) leaves the window, S(n + J) takes its slot
      head = head + 1 == J ? 0 : head + 1;
      if (next < indices.size() && indices[next] == n + static_cast<i128>(J)) {
        // Reducing to p^k drops the upper digits, which the divisions so far may have made
        // meaningless; the window keeps the full residue for later steps.
        const std::uint64_t plain = ar.from(value) % mk;
        while (next < indices.size() && indices[next] == n + static_cast<i128>(J)) out[next++] = plain;
      }
    }
    done += len;
  }
  if (t < k)
    return undetermined(fmt::format(
        "the forward pass ended with {} digits of p-adic precision at p = {}, below the {} the leading-coefficient "
        "scan budgeted for; please report this recurrence",
        t, p, k));
  return {};
}

}  // namespace

namespace modular {

std::uint64_t inverse_mod(std::uint64_t x, std::uint64_t m) {
  // Extended Euclid keeping r = s·x (mod m) for both pairs. For x = 3, m = 7 the remainders run 7,
  // 3, 1, 0 and s ends at −2, returned as 5, since 3·5 = 15 = 1. The signed 128-bit type holds
  // negative s and any 64-bit m.
  i128 r0 = m, r1 = x % m, s0 = 0, s1 = 1;
  while (r1 != 0) {
    const i128 q = r0 / r1;
    std::tie(r0, r1) = std::pair<i128, i128>(r1, r0 - q * r1);
    std::tie(s0, s1) = std::pair<i128, i128>(s1, s0 - q * s1);
  }
  // r0 is now gcd(x, m). For m > 1 an inverse cannot be 0, so callers can take 0 as the sign that
  // there is none.
  if (r0 != 1) return 0;
  if (s0 < 0) s0 += m;
  return static_cast<std::uint64_t>(s0);
}

std::uint64_t prime_power(std::uint64_t p, std::uint32_t e) {
  std::uint64_t r = 1;
  for (std::uint32_t i = 0; i < e; ++i) {
    // Tested before the product, so r cannot overflow. 2^62 itself is accepted and 2^63 gives 0;
    // since a real power is at least 1, 0 is unambiguous as a refusal.
    if (r > kCeiling / p) return 0;
    r *= p;
  }
  return r;
}

}  // namespace modular

// Establishes what evaluate relies on: an order of at least 1, no empty coefficient list, a
// leading polynomial that is not identically zero, exactly J initial values and positive
// denominators. The size and emptiness checks come first because the later ones use coeffs.size()
// - 1 and coeffs.back().
std::expected<ModularRecurrence, ModularRecurrenceError> ModularRecurrence::create(
    std::vector<Poly> coeffs, Poly rhs, std::vector<std::pair<BigInt, BigInt>> initial, std::int64_t start) {
  if (coeffs.size() < 2)
    return invalid(fmt::format(
        "a recurrence needs at least one shift: got {} coefficient polynomials, so the order would be {}",
        coeffs.size(), 0));
  if (std::ranges::any_of(coeffs, [](const Poly& a) { return a.empty(); }))
    return invalid(
        "every coefficient polynomial needs at least one coefficient; use [0] for a coefficient that is "
        "identically zero");
  const std::size_t J = coeffs.size() - 1;
  // This rejects a polynomial that is zero for all n; a zero at a single n passes here and is met
  // by singular_scan if the evaluation reaches it.
  if (std::ranges::all_of(coeffs.back(), [](const BigInt& c) { return c.is_zero(); }))
    return invalid(fmt::format(
        "the leading coefficient a_{0}(n) is the zero polynomial, so the relation never determines S(n+{0}); drop "
        "the trailing coefficient and use the order-{1} recurrence it really is",
        J, J - 1));
  if (initial.size() != J)
    return invalid(fmt::format("an order-{0} recurrence needs exactly {0} initial values, got {1}", J, initial.size()));
  for (std::size_t i = 0; i < initial.size(); ++i) {
    auto& [num, den] = initial[i];
    if (den.is_zero()) return invalid(fmt::format("initial value {} has a zero denominator", i));
    // Moves the sign to the numerator, so 3/−4 is stored as −3/4 with the same value.
    if (den.sign() < 0) {
      mpz_neg(num.get(), num.get());
      mpz_neg(den.get(), den.get());
    }
  }
  ModularRecurrence r;
  r.coeffs_ = std::move(coeffs);
  r.rhs_ = std::move(rhs);
  r.initial_ = std::move(initial);
  r.start_ = start;
  return r;
}

// Taken from the list lengths, right-hand side included, so trailing zeros count: [1, 0, 0] has
// degree 2 here.
std::uint64_t ModularRecurrence::degree() const {
  std::uint64_t d = 0;
  for (const Poly& a : coeffs_) d = std::max<std::uint64_t>(d, a.empty() ? 0 : a.size() - 1);
  return std::max<std::uint64_t>(d, rhs_.empty() ? 0 : rhs_.size() - 1);
}

// An empty right-hand side counts as homogeneous, since all_of holds for an empty range.
bool ModularRecurrence::is_homogeneous() const {
  return std::ranges::all_of(rhs_, [](const BigInt& c) { return c.is_zero(); });
}

// Runs in two walks over the same steps: singular_scan finds how many digits the divisions will
// cost, then forward_pass computes modulo p^K with that many in reserve and reduces each requested
// value to p^k.
std::expected<ModularEvaluation, ModularRecurrenceError> ModularRecurrence::evaluate(
    std::span<const std::int64_t> indices, std::uint64_t p, std::uint32_t k) const {
  if (k == 0)
    return std::unexpected(Err(UnsupportedModulus{"precision k must be at least 1; p^0 = 1 has one residue and says nothing"}));
  if (!modular::is_prime_u64(p))
    return std::unexpected(Err(UnsupportedModulus{fmt::format(
        "{} is not prime; the lifting argument this module rests on needs a prime power modulus, and v_p is not "
        "defined otherwise",
        p)}));
  const std::uint64_t mk = modular::prime_power(p, k);
  if (mk == 0)
    return std::unexpected(Err(UnsupportedModulus{fmt::format(
        "{}^{} does not fit the machine-word backend, whose ceiling is 2^62; reduce k, or use a smaller prime", p,
        k)}));
  if (indices.empty()) return invalid("no target indices were given");
  // forward_pass moves through the indices with one cursor and does not look back, so an index out
  // of order would keep its initial 0 in the output.
  for (std::size_t i = 1; i < indices.size(); ++i)
    if (indices[i] <= indices[i - 1])
      return invalid(
          fmt::format("target indices must be strictly increasing, got {} after {}", indices[i], indices[i - 1]));
  if (indices.front() < start_)
    return invalid(fmt::format("target index {} is below start = {}; the recurrence is only run forwards",
                               indices.front(), start_));

  const std::size_t J = order();
  // Computed in 128 bits because the difference of two 64-bit indices may not fit in 64. With
  // start 0, J = 2 and last index 10 there are 9 steps, n = 0 to 8, the last giving S(10). If the
  // last index is an initial value, the span is not positive and nothing is scanned.
  const i128 span = static_cast<i128>(indices.back()) - start_ - static_cast<i128>(J) + 1;
  const std::uint64_t steps = span > 0 ? static_cast<std::uint64_t>(span) : 0;
  Scan scan;
  std::uint32_t K = k;
  if (steps > 0) {
    auto s = singular_scan(*this, start_, steps, p, k);
    if (!s) return std::unexpected(std::move(s.error()));
    scan = std::move(*s);
    // Checked before K is formed, which is 32-bit; the next test covers the sum with k.
    if (scan.cost > std::numeric_limits<std::uint32_t>::max())
      return too_much(fmt::format(
          "the singular steps of this recurrence cost {} digits of p-adic precision at p = {}, far past any "
          "workable modulus",
          scan.cost, p));
    if (std::uint64_t{k} + scan.cost > std::numeric_limits<std::uint32_t>::max())
      return too_much(fmt::format(
          "the singular steps cost {} digits of p-adic precision, so answering to {}^{} would need a working "
          "precision of {} + {}, which overflows",
          scan.cost, p, k, k, scan.cost));
    K = static_cast<std::uint32_t>(k + scan.cost);
    if (modular::prime_power(p, K) == 0)
      return too_much(fmt::format(
          "the {} singular step(s) cost {} digits of p-adic precision, so answering to p^{} needs a working "
          "modulus of {}^{}, which is past the machine-word backend's ceiling of 2^62",
          scan.n_singular, scan.cost, k, p, K));
  }
  ModularEvaluation out;
  out.residues.assign(indices.size(), 0);
  // Not 0 here: without steps K equals k, whose power was checked above, and otherwise p^K was
  // checked after the scan.
  const std::uint64_t M = modular::prime_power(p, K);
  // M is odd for every prime but 2, and an odd M accepted by prime_power is strictly below 2^62,
  // as MontArith requires.
  auto ok = M % 2 == 1 ? forward_pass(MontArith(M), *this, indices, p, k, K, steps, out.residues)
                       : forward_pass(PlainArith{M}, *this, indices, p, k, K, steps, out.residues);
  if (!ok) return std::unexpected(std::move(ok.error()));
  out.singular_indices = std::move(scan.singular);
  out.prime = p;
  out.modulus = mk;
  out.n_singular = scan.n_singular;
  out.steps = steps;
  out.precision = k;
  out.working_precision = K;
  return out;
}

std::expected<std::uint64_t, ModularRecurrenceError> ModularRecurrence::value_mod(std::int64_t n, std::uint64_t p,
                                                                                  std::uint32_t k) const {
  // The span points at the parameter n, which outlives the call. A successful evaluation has one
  // residue per index, so front() exists.
  auto r = evaluate(std::span<const std::int64_t>(&n, 1), p, k);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->residues.front();
}

}  // namespace vantorel
