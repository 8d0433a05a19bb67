// Exact rational evaluation.
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_map>

#include "core/eval/conditions.hpp"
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

class ExactEval {
 public:
  ExactEval(const ExprPool& pool, const ExactBindings& bindings) : pool_(pool), bindings_(bindings) {}

  std::expected<BigRat, EvalError> value(ExprId id) {
    return detail::memoised(memo_, id, [this](ExprId i) { return compute(i); });
  }

  std::expected<bool, EvalError> condition(ExprId id) {
    const auto* p = pool_.node(id).get_if<node::Predicate>();
    if (!p) return std::unexpected(fail::NotAPredicate{});
    if (auto it = memo_.find(id.raw); it != memo_.end()) return it->second.sign() != 0;
    auto d = detail::decide_predicate(*this, *p);
    if (d) memo_.emplace(id.raw, BigRat(BigInt(*d ? 1 : 0), BigInt(1)));
    return d;
  }

 private:
  std::expected<BigRat, EvalError> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Symbol: {
        if (auto it = bindings_.find(id); it != bindings_.end()) return it->second;
        return std::unexpected(fail::UnboundSymbol{id});
      }
      case ExprKind::Integer:
        return BigRat(n.as<node::Integer>().value, BigInt(1));
      case ExprKind::Rational:
        return n.as<node::Rational>().value;
      case ExprKind::Float:
        return std::unexpected(fail::InexactFloat{});
      case ExprKind::Add: {
        BigRat acc;
        for (ExprId c : n.as<node::Add>().terms) {
          auto v = value(c);
          if (!v) return v;
          if (!within_exact_cap(acc, *v)) return std::unexpected(overflow());
          mpq_add(acc.get(), acc.get(), v->get());
        }
        return acc;
      }
      case ExprKind::Mul: {
        BigRat acc(BigInt(1), BigInt(1));
        for (ExprId c : n.as<node::Mul>().factors) {
          auto v = value(c);
          if (!v) return v;
          if (!within_exact_cap(acc, *v)) return std::unexpected(overflow());
          mpq_mul(acc.get(), acc.get(), v->get());
        }
        return acc;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        auto b = value(p.base);
        if (!b) return b;
        const ExprData& e = pool_.node(p.exp);
        if (const auto* i = e.get_if<node::Integer>()) return exact_pow(*b, i->value);
        if (const auto* r = e.get_if<node::Rational>(); r && r->value.den_is_one())
          return exact_pow(*b, r->value.num());
        return std::unexpected(fail::NonIntegerPower{});
      }
      case ExprKind::Func:
        return std::unexpected(fail::UnsupportedFunction{n.as<node::Func>().name});
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        for (auto [cond, val] : pw.branches) {
          auto d = condition(cond);
          if (!d) return std::unexpected(std::move(d.error()));
          if (*d) return value(val);
        }
        return value(pw.default_value);
      }
      case ExprKind::Predicate: {
        auto d = condition(id);
        if (!d) return std::unexpected(std::move(d.error()));
        return BigRat(BigInt(*d ? 1 : 0), BigInt(1));
      }
      default:
        return std::unexpected(fail::Unsupported{detail::kind_tag(n.kind())});
    }
  }

  const ExprPool& pool_;
  const ExactBindings& bindings_;
  std::unordered_map<std::uint32_t, BigRat> memo_;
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
