#pragma once
// Integer number theory on decimal text: modular roots and logarithms, the
// Jacobi symbol, primality, Euler's totient, factorisation, next primes and
// the quadratic Dirichlet character.
//
// Every integer argument is decimal text read with flint::parse_decimal_integer,
// so arguments of any size are exact; results that can be large come back as
// decimal text. The arithmetic is FLINT's (fmpz) and GMP's.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/common/kind_and_text.hpp"

namespace vantorel {

enum class NumberTheoryErrorKind : std::uint8_t {
  InvalidInput,           // message
  OutOfDomain,            // message
  NoSolution,
  NonPrimeModulus,
  UnsupportedRootDegree,
};

class NumberTheoryError : public errors::KindAndText<NumberTheoryErrorKind> {
 public:
  static constexpr errors::Family kFamily = errors::Family::NumberTheory;

  NumberTheoryError(Kind kind) : KindAndText(kind, {}) {}  // NOLINT(implicit): a payload-free variant
  static NumberTheoryError invalid_input(std::string message) {
    return NumberTheoryError(Kind::InvalidInput, std::move(message));
  }
  static NumberTheoryError out_of_domain(std::string message) {
    return NumberTheoryError(Kind::OutOfDomain, std::move(message));
  }

  std::string message() const;
  bool operator==(const NumberTheoryError&) const = default;

 private:
  using KindAndText::KindAndText;
};

template <class T>
using NtResult = std::expected<T, NumberTheoryError>;

namespace nt {
// The inverse of a modulo m in [0, m); absent when m <= 0 or gcd(a, m) != 1.
// m = 1 gives 0.
std::optional<BigInt> mod_inverse(const BigInt& a, const BigInt& m);
}  // namespace nt

namespace modular {

// The largest modulus the discrete-logarithm search accepts: its
// baby-step giant-step table holds about sqrt(m) entries.
inline constexpr std::uint64_t kMaxDiscreteLogModulus = 1'000'000'000'000ULL;

// A k-th root of a modulo the prime p (a read as its least non-negative
// residue): the square root for k = 2, a^(1/k mod p-1) when gcd(k, p-1) = 1,
// and a mod 2 when p = 2.
NtResult<std::string> nthroot_mod(std::string_view a, std::uint64_t k, std::string_view p);

// The smallest e >= 0 with base^e = residue modulo the prime `modulus`
// (residue and base read as least non-negative residues; base^0 = 1 for
// every base, 0 included). Moduli above kMaxDiscreteLogModulus are refused
// with OutOfDomain. The search checks the budget and the cancellation flag;
// a stop comes back as the BudgetExceeded alternative.
std::expected<std::string, std::variant<NumberTheoryError, BudgetExceeded>> discrete_log(
    std::string_view residue, std::string_view base, std::string_view modulus);

NtResult<int> jacobi(std::string_view a, std::string_view n);
NtResult<bool> isprime(std::string_view n);
NtResult<std::string> totient(std::string_view n);

struct Factorization {
  int sign = 1;
  std::vector<std::pair<std::string, std::uint64_t>> factors;  // FLINT's order
};
// The quadratic sieve checks the budget and the cancellation flag between
// its blocks; a stop comes back as the BudgetExceeded alternative.
std::expected<Factorization, std::variant<NumberTheoryError, BudgetExceeded>> factorint(std::string_view n);
// The next prime strictly above n (2 below 2); `proved` asks for a proved prime.
NtResult<std::string> nextprime(std::string_view n, bool proved);

}  // namespace modular

// The quadratic character n -> (n | q) of an odd square-free conductor q >= 3.
class DirichletChi {
 public:
  static NtResult<DirichletChi> make(std::string_view conductor);
  // The Jacobi symbol (n | q): 0 when gcd(n, q) > 1.
  NtResult<int> eval(std::string_view n) const;
  std::string conductor() const { return conductor_.to_string(); }

 private:
  explicit DirichletChi(BigInt q) : conductor_(std::move(q)) {}
  BigInt conductor_;
};

}  // namespace vantorel
