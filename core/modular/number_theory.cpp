#include "core/modular/number_theory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/flint/integer.hpp"
#include "core/flint/integer_factor.hpp"
#include "core/modular/modular.hpp"
#include "core/runtime/child.hpp"

namespace vantorel {

std::string NumberTheoryError::message() const {
  switch (kind_) {
    case Kind::InvalidInput:
    case Kind::OutOfDomain: return text_;
    case Kind::NoSolution: return "no discrete logarithm or modular root exists";
    case Kind::NonPrimeModulus: return "operation requires a prime modulus";
    case Kind::UnsupportedRootDegree: return "nth root modulo p requires k=2 or gcd(k,p−1)=1";
  }
  return {};
}

namespace nt {

std::optional<BigInt> mod_inverse(const BigInt& a, const BigInt& m) {
  if (m.sign() <= 0) return std::nullopt;
  if (mpz_cmp_ui(m.get(), 1) == 0) return BigInt(0);
  BigInt r;
  if (mpz_invert(r.get(), a.get(), m.get()) == 0) return std::nullopt;
  return r;  // mpz_invert answers in [0, m)
}

}  // namespace nt

namespace modular {
namespace {

using flint::Fmpz;
using Error = NumberTheoryError;

NtResult<Fmpz> parse(std::string_view text) {
  auto v = flint::parse_decimal_integer(text);
  if (!v) return std::unexpected(Error::invalid_input(std::string(flint::InvalidDecimal::kMessage)));
  return flint::fmpz_from_integer(*v);
}

// The sign checks shared by every argument that must be positive.
NtResult<Fmpz> parse_positive(std::string_view text) {
  auto v = parse(text);
  if (!v) return v;
  if (v->sign() < 0) return std::unexpected(Error::out_of_domain("expected a non-negative integer"));
  if (v->sign() == 0) return std::unexpected(Error::out_of_domain("expected a positive integer"));
  return v;
}

// FLINT's factoring behind the totient, its primality proofs and its prime
// search cannot be interrupted. Below these sizes they run in place; larger
// input runs in a child process that a budget stop or a cancellation ends.
// A fork of the interpreter with this module loaded costs 30 to 90 ms, more
// than a primality proof of up to about 350 bits (20 to 60 ms), which still
// ends well within a stop's latency. Factoring is the costly one: a product
// of two 60-bit primes already takes a while. (factorint itself uses our own
// factoring, which looks at the budget.)
constexpr flint_bitcnt_t kInPlaceFactorBits = 100;
constexpr flint_bitcnt_t kInPlaceProofBits = 352;
constexpr flint_bitcnt_t kInPlaceSearchBits = 1024;  // probable primes, no proof

// The text `job` computes for `n`: in place when n is small, otherwise in a
// child. A stop is parked for the caller, which raises it.
NtResult<std::string> run_stoppable(std::string_view what, const Fmpz& n, flint_bitcnt_t in_place_bits,
                                    const std::function<std::string()>& job) {
  if (fmpz_bits(n.get()) <= in_place_bits) return job();
  auto r = runtime::run_in_child(job);
  if (!r) {
    budget::store_trip(r.error());
    return std::unexpected(Error::out_of_domain(r.error().message()));
  }
  if (*r) return std::move(**r);
  return std::unexpected(
      Error::out_of_domain(fmt::format("{}: the worker process computing it failed without an answer", what)));
}

// A positive prime modulus; `at_least_two` refuses 1 with its own message.
NtResult<Fmpz> parse_prime_modulus(std::string_view text, bool at_least_two) {
  auto m = parse_positive(text);
  if (!m) return m;
  if (at_least_two && fmpz_is_one(m->get()))
    return std::unexpected(Error::out_of_domain("modulus must be at least 2"));
  if (fmpz_is_one(m->get())) return std::unexpected(Error::Kind::NonPrimeModulus);
  // The proof of a large modulus takes as long as isprime's: it runs where
  // a stop can end it.
  const Fmpz& n = *m;
  auto proved = run_stoppable("prime modulus", n, kInPlaceProofBits,
                              [&n] { return flint::is_proved_prime(n.get()) ? "1" : "0"; });
  if (!proved) return std::unexpected(proved.error());
  if (*proved != "1") return std::unexpected(Error::Kind::NonPrimeModulus);
  return m;
}

// The least non-negative residue of `text` modulo m.
NtResult<Fmpz> parse_residue(std::string_view text, const Fmpz& m) {
  auto v = parse(text);
  if (!v) return v;
  fmpz_mod(v->get(), v->get(), m.get());
  return v;
}

// Every this many multiplications the search charges one budget step.
constexpr std::uint64_t kStepStride = 1024;

// Baby-step giant-step for the smallest e with t^e = w (mod m), 0 < t < m,
// m prime. The baby table keeps the smallest j for each value of t^j, so a
// hit in the first giant block is the smallest exponent when the order of t
// is below the block size, and blocks are visited in increasing order.
std::expected<std::optional<std::uint64_t>, BudgetExceeded> bsgs(std::uint64_t t, std::uint64_t w,
                                                                 std::uint64_t m) {
  const std::uint64_t n = m - 1;  // the group order; every solution has a representative below n
  auto s = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  while (s * s < n) ++s;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> baby;
  baby.reserve(s);
  std::uint64_t x = 1;
  for (std::uint64_t j = 0; j < s; ++j) {
    if (j % kStepStride == 0) {
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
    }
    baby.emplace_back(x, j);
    x = mul_mod(x, t, m);
  }
  std::sort(baby.begin(), baby.end());
  // t^(-s) = t^(n - s mod n), since t^n = 1.
  const std::uint64_t giant = pow_mod(t, (n - s % n) % n, m);
  std::uint64_t y = w;
  for (std::uint64_t i = 0; i * s < n; ++i) {
    if (i % kStepStride == 0) {
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
    }
    auto it = std::lower_bound(baby.begin(), baby.end(), std::pair<std::uint64_t, std::uint64_t>{y, 0});
    if (it != baby.end() && it->first == y) {
      const std::uint64_t e = i * s + it->second;
      if (e < n) return std::optional<std::uint64_t>(e);
    }
    y = mul_mod(y, giant, m);
  }
  return std::optional<std::uint64_t>();
}

}  // namespace

NtResult<std::string> nthroot_mod(std::string_view a_text, std::uint64_t k, std::string_view p_text) {
  if (k == 0) return std::unexpected(Error::invalid_input("root degree must be ≥ 1"));
  auto p = parse_prime_modulus(p_text, false);
  if (!p) return std::unexpected(p.error());
  auto a = parse_residue(a_text, *p);
  if (!a) return std::unexpected(a.error());
  Fmpz r;
  if (k == 2) {
    if (!fmpz_sqrtmod(r.get(), a->get(), p->get())) return std::unexpected(Error::Kind::NoSolution);
    return flint::fmpz_decimal(r);
  }
  // Modulo 2 every power is the identity: a mod 2 is the only k-th root.
  if (fmpz_cmp_ui(p->get(), 2) == 0) return flint::fmpz_decimal(*a);
  Fmpz pm1, kk, g;
  fmpz_sub_ui(pm1.get(), p->get(), 1);
  fmpz_set_ui(kk.get(), k);
  fmpz_gcd(g.get(), kk.get(), pm1.get());
  if (!fmpz_is_one(g.get())) return std::unexpected(Error::Kind::UnsupportedRootDegree);
  auto e = nt::mod_inverse(flint::integer_from_fmpz(kk), flint::integer_from_fmpz(pm1));
  if (!e) return std::unexpected(Error::Kind::UnsupportedRootDegree);
  fmpz_powm(r.get(), a->get(), flint::fmpz_from_integer(*e).get(), p->get());
  return flint::fmpz_decimal(r);
}

std::expected<std::string, std::variant<NumberTheoryError, BudgetExceeded>> discrete_log(
    std::string_view residue, std::string_view base, std::string_view modulus) {
  using Failure = std::variant<NumberTheoryError, BudgetExceeded>;
  // A modulus beyond the bound is never searched, so it gets no primality
  // proof, which could take minutes: a failed probable-prime test still
  // shows it composite.
  if (auto big = parse(modulus); big && fmpz_cmp_ui(big->get(), kMaxDiscreteLogModulus) > 0) {
    if (!fmpz_is_probabprime(big->get())) return std::unexpected(Failure(NumberTheoryError(Error::Kind::NonPrimeModulus)));
    return std::unexpected(Failure(Error::out_of_domain(fmt::format(
        "discrete logarithm modulus exceeds the supported bound {} (10^12)", kMaxDiscreteLogModulus))));
  }
  auto m = parse_prime_modulus(modulus, true);
  if (!m) return std::unexpected(Failure(m.error()));
  auto t = parse_residue(base, *m);
  if (!t) return std::unexpected(Failure(t.error()));
  auto w = parse_residue(residue, *m);
  if (!w) return std::unexpected(Failure(w.error()));
  // base^0 = 1 for every base: residue 1 has logarithm 0, also for base 0.
  if (fmpz_is_one(w->get())) return std::string("0");
  if (fmpz_is_zero(t->get())) {
    if (fmpz_is_zero(w->get())) return std::string("1");
    return std::unexpected(Failure(NumberTheoryError(Error::Kind::NoSolution)));
  }
  if (fmpz_is_zero(w->get())) return std::unexpected(Failure(NumberTheoryError(Error::Kind::NoSolution)));
  auto e = bsgs(fmpz_get_ui(t->get()), fmpz_get_ui(w->get()), fmpz_get_ui(m->get()));
  if (!e) return std::unexpected(Failure(e.error()));
  if (!*e) return std::unexpected(Failure(NumberTheoryError(Error::Kind::NoSolution)));
  return std::to_string(**e);
}

NtResult<int> jacobi(std::string_view a_text, std::string_view n_text) {
  auto a = parse(a_text);
  if (!a) return std::unexpected(a.error());
  auto n = parse_positive(n_text);
  if (!n) return std::unexpected(n.error());
  if (fmpz_is_one(n->get()) || fmpz_is_even(n->get()))
    return std::unexpected(Error::out_of_domain("Jacobi denominator must be odd and greater than 1"));
  fmpz_mod(a->get(), a->get(), n->get());
  return fmpz_jacobi(a->get(), n->get());
}

NtResult<bool> isprime(std::string_view text) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  if (n->sign() <= 0) return std::unexpected(Error::out_of_domain("isprime expects a positive integer"));
  if (fmpz_is_one(n->get())) return false;
  const Fmpz& m = *n;
  auto r = run_stoppable("isprime", m, kInPlaceProofBits,
                         [&m] { return flint::is_proved_prime(m.get()) ? "1" : "0"; });
  if (!r) return std::unexpected(r.error());
  return *r == "1";
}

NtResult<std::string> totient(std::string_view text) {
  auto n = parse_positive(text);
  if (!n) return std::unexpected(n.error());
  const Fmpz& m = *n;
  return run_stoppable("totient", m, kInPlaceFactorBits, [&m] {
    Fmpz phi;
    fmpz_euler_phi(phi.get(), m.get());
    return flint::fmpz_decimal(phi);
  });
}

namespace {
Factorization as_payload(const flint::IntegerFactors& fac) {
  Factorization out;
  out.sign = fac.sign;
  for (const auto& [p, e] : fac.factors) out.factors.emplace_back(flint::fmpz_decimal(p), e);
  return out;
}

}  // namespace

std::expected<Factorization, std::variant<NumberTheoryError, BudgetExceeded>> factorint(std::string_view text) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  if (n->sign() == 0) return std::unexpected(Error::out_of_domain("factorint(0) is undefined"));
  std::optional<BudgetExceeded> stopped;
  auto fac = flint::factor_integer(*n, [&] {
    auto st = budget::check();
    if (!st) stopped = st.error();
    return !st;
  });
  if (!fac) return std::unexpected(std::move(*stopped));
  return as_payload(*fac);
}

NtResult<std::string> nextprime(std::string_view text, bool proved) {
  auto n = parse(text);
  if (!n) return std::unexpected(n.error());
  const Fmpz& m = *n;
  return run_stoppable("nextprime", m, proved ? kInPlaceProofBits : kInPlaceSearchBits, [&m, proved] {
    Fmpz r;
    fmpz_nextprime(r.get(), m.get(), proved ? 1 : 0);
    return flint::fmpz_decimal(r);
  });
}

}  // namespace modular

NtResult<DirichletChi> DirichletChi::make(std::string_view text) {
  auto q = modular::parse_positive(text);
  if (!q) return std::unexpected(q.error());
  if (fmpz_cmp_ui(q->get(), 3) < 0 || fmpz_is_even(q->get()))
    return std::unexpected(NumberTheoryError::out_of_domain("quadratic Dirichlet conductor must be odd and ≥ 3"));
  // Square-freeness needs the factorisation, which may take as long as
  // factoring any number of that size: it looks at the budget, and a stop is
  // parked for the caller to raise.
  std::optional<BudgetExceeded> stopped;
  auto factors = flint::factor_integer(*q, [&] {
    auto st = budget::check();
    if (!st) stopped = st.error();
    return !st;
  });
  if (!factors) {
    budget::store_trip(*stopped);
    return std::unexpected(NumberTheoryError::out_of_domain(stopped->message()));
  }
  for (const auto& [p, e] : factors->factors)
    if (e != 1) return std::unexpected(NumberTheoryError::out_of_domain("conductor must be square-free"));
  return DirichletChi(flint::integer_from_fmpz(*q));
}

NtResult<int> DirichletChi::eval(std::string_view n_text) const {
  auto n = modular::parse(n_text);
  if (!n) return std::unexpected(n.error());
  const flint::Fmpz q = flint::fmpz_from_integer(conductor_);
  fmpz_mod(n->get(), n->get(), q.get());
  return fmpz_jacobi(n->get(), q.get());
}

}  // namespace vantorel
