// Exact rational evaluation.
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_map>

#include "core/eval/walk.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::eval {
namespace {

// A power whose result would exceed this many bits is refused.
constexpr std::uint64_t kMaxPowBits = std::uint64_t{1} << 24;

EvalError overflow() { return fail::Unsupported{"exact_pow_overflow"}; }

std::uint64_t bits(mpz_srcptr z) { return mpz_sizeinbase(z, 2); }
std::uint64_t size_bits(const BigRat& q) {
  return bits(mpq_numref(q.get())) + bits(mpq_denref(q.get()));
}

// Sums and products are bounded as powers are: the operands' sizes bound the
// result's, and a chain of shared squarings would otherwise double its size
// at every step until memory runs out.
bool within_exact_cap(const BigRat& a, const BigRat& b) {
  return size_bits(a) + size_bits(b) <= kMaxExactBits;
}

class ExactEval : public detail::Walk<ExactEval, BigRat> {
 public:
  using Walk::Walk;
  static constexpr bool kConditions = true;

  // "pi" has no exact value: it is unbound like any other symbol.
  Result symbol(ExprId id) { return std::unexpected(fail::UnboundSymbol{id}); }
  Result literal(ExprId, const ExprData& n) {
    if (const auto* i = n.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
    if (const auto* r = n.get_if<node::Rational>()) return r->value;
    return std::unexpected(fail::InexactFloat{});
  }
  BigRat zero() { return BigRat(); }
  BigRat one() { return BigRat(BigInt(1), BigInt(1)); }
  BigRat truth(bool b) { return BigRat(BigInt(b ? 1 : 0), BigInt(1)); }
  bool is_true(const BigRat& v) { return v.sign() != 0; }

  // Big operands cost milliseconds each: past 2^16 bits each step checks.
  static Status check_large(const BigRat& a, const BigRat& b) {
    if (size_bits(a) + size_bits(b) > (1u << 16) && budget::parked_stop())
      return std::unexpected(fail::Unsupported{"budget"});
    return {};
  }

  Status add_to(BigRat& acc, const BigRat& v) {
    if (!within_exact_cap(acc, v)) return std::unexpected(overflow());
    if (auto ok = check_large(acc, v); !ok) return ok;
    mpq_add(acc.get(), acc.get(), v.get());
    return {};
  }
  Status mul_to(BigRat& acc, const BigRat& v) {
    if (!within_exact_cap(acc, v)) return std::unexpected(overflow());
    if (auto ok = check_large(acc, v); !ok) return ok;
    mpq_mul(acc.get(), acc.get(), v.get());
    return {};
  }

  Result power(const node::Pow& p) {
    auto b = value(p.base);
    if (!b) return b;
    if (auto k = integer_exponent(p.exp)) return exact_pow(*b, *k);
    return std::unexpected(fail::NonIntegerPower{});
  }

  Result function(const node::Func& f) {
    return std::unexpected(fail::UnsupportedFunction{f.name});
  }
};

}  // namespace

std::expected<BigRat, EvalError> exact_pow(const BigRat& q, const BigInt& n) {
  if (n.is_zero()) return BigRat(BigInt(1), BigInt(1));
  if (q.sign() == 0) {
    if (n.sign() < 0) return std::unexpected(fail::ZeroToNegativePower{});
    return BigRat();
  }
  mpz_srcptr num = mpq_numref(q.get());
  mpz_srcptr den = mpq_denref(q.get());
  if (mpz_cmp_ui(den, 1) == 0 && mpz_cmpabs_ui(num, 1) == 0) {
    if (mpz_sgn(num) > 0 || mpz_even_p(n.get())) return BigRat(BigInt(1), BigInt(1));
    return BigRat(BigInt(-1), BigInt(1));
  }
  // |n| must fit a word, stay below 2^32, and |n|·b must stay within the cap
  // (b the larger bit length of numerator and denominator).
  if (mpz_sizeinbase(n.get(), 2) > 32) return std::unexpected(overflow());
  std::uint64_t m = mpz_getlimbn(n.get(), 0);
  std::uint64_t b = std::max(bits(num), bits(den));
  if (b > kMaxPowBits || m * b > kMaxPowBits) return std::unexpected(overflow());
  // q is in lowest terms, so num^m / den^m is too.
  BigInt pn, pd;
  mpz_pow_ui(pn.get(), num, m);
  mpz_pow_ui(pd.get(), den, m);
  if (n.sign() < 0) std::swap(pn, pd);
  if (pd.sign() < 0) {
    mpz_neg(pn.get(), pn.get());
    mpz_neg(pd.get(), pd.get());
  }
  return BigRat::raw(pn, pd);
}

std::expected<BigRat, EvalError> eval_exact(ExprId id, const ExprPool& pool,
                                            const ExactBindings& bindings) {
  return ExactEval(pool, bindings).value(id);
}

}  // namespace vantorel::eval
