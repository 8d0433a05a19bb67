#pragma once
// Internal helpers shared by the expression walks of this folder.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/errors.hpp"

namespace vantorel::poly::detail {

// The walks recurse once per nesting level: an expression deeper than the
// pool's limit stops the call (panic) instead of overflowing the stack.
void guard_depth(const ExprPool& pool, ExprId expr);

// The name UnsupportedFunction reports for a node that cannot occur in a
// univariate polynomial: the function's name, or "Piecewise", "Predicate",
// "quantifier", "BigO", "RootSum".
std::string univariate_unsupported_name(const ExprData& node);

// Number of bits of |v| (0 for 0).
std::uint64_t bit_length(const BigInt& v);

// The conversion of `id` by visit(id, node), with sums, products and powers
// remembered by id: hash-consed expressions share sub-expressions, and each
// is converted once.
template <class Map, class Error, class Visit>
std::expected<std::shared_ptr<const Map>, Error> memo_walk(
    const ExprPool& pool, std::unordered_map<ExprId, std::shared_ptr<const Map>>& memo, ExprId id,
    Visit&& visit) {
  const ExprData& n = pool.node(id);
  const bool compound =
      n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul || n.kind() == ExprKind::Pow;
  if (compound) {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
  }
  auto r = visit(id, n);
  if (!r) return std::unexpected(r.error());
  // Not a const object: the caller that ends up holding the only reference
  // to the root's map may move it out.
  std::shared_ptr<const Map> shared = std::make_shared<Map>(std::move(*r));
  if (compound) memo.emplace(id, shared);
  return shared;
}

// The exponent of a power a polynomial walk can take: a non-negative
// integer that fits 32 bits.
std::expected<std::uint32_t, PolyConversionError> u32_exponent(const ExprPool& pool, ExprId exp);

// The value of b^e for a non-zero integer or rational b and a negative
// integer e of modest size; nothing for every other power.
std::optional<BigRat> reciprocal_power(const ExprPool& pool, const node::Pow& power);

// The conversion shared by the polynomial walks: sums, products and powers
// with an exponent u32_exponent takes are combined by the rules; every other
// node is a leaf the rules read. Rules gives
//   Map                                    the converted form
//   leaf(id, node)   -> expected<Map>      symbols, numbers, functions, ...
//   one()            -> Map                the constant 1
//   add_into(Map&, const Map&)
//   mul(const Map&, const Map&)  -> expected<Map>
//   pow(const Map&, std::uint32_t) -> expected<Map>  (refuses what is too large)
//   number(const BigRat&) -> expected<Map>  a non-integer constant such as 2^-1
template <class Rules>
class PolyWalk {
 public:
  using Map = typename Rules::Map;
  using Result = std::expected<std::shared_ptr<const Map>, PolyConversionError>;

  PolyWalk(const ExprPool& pool, Rules rules) : pool_(pool), rules_(std::move(rules)) {}

  Result walk(ExprId id) {
    return memo_walk<Map, PolyConversionError>(pool_, memo_, id,
                                               [this](ExprId i, const ExprData& n) { return visit(i, n); });
  }

 private:
  std::expected<Map, PolyConversionError> visit(ExprId id, const ExprData& n) {
    if (const auto* sum = n.template get_if<node::Add>()) {
      Map acc;
      for (ExprId c : sum->terms) {
        auto m = walk(c);
        if (!m) return std::unexpected(m.error());
        rules_.add_into(acc, **m);
      }
      return acc;
    }
    if (const auto* product = n.template get_if<node::Mul>()) {
      // The factors read before a factor that is refused are multiplied
      // first, as one by one they would be: an exponent overflow among them
      // is the error reported.
      std::vector<std::shared_ptr<const Map>> factors;
      std::optional<PolyConversionError> refused;
      bool zero = false;
      for (ExprId c : product->factors) {
        auto m = walk(c);
        if (!m) {
          refused = m.error();
          break;
        }
        zero = zero || (*m)->empty();
        factors.push_back(std::move(*m));
      }
      auto whole = zero ? chain_product(factors) : tree_product(factors);
      if (!whole || !refused) return whole;
      return std::unexpected(std::move(*refused));
    }
    if (const auto* power = n.template get_if<node::Pow>()) {
      // x/2 is stored as x·2^-1: a negative power of a number is a rational
      // coefficient, not a pole.
      if (auto q = reciprocal_power(pool_, *power)) return rules_.number(*q);
      auto e = u32_exponent(pool_, power->exp);
      if (!e) return std::unexpected(e.error());
      auto base = walk(power->base);
      if (!base) return std::unexpected(base.error());
      return rules_.pow(**base, *e);
    }
    return rules_.leaf(id, n);
  }

  // The product of nonzero factors by a balanced tree: taken one by one,
  // each factor re-reads the whole growing product (quadratic in the number
  // of factors: 600 powers of linear factors took most of a second). Exact
  // and with exponents that add, so the product is the same, and an
  // exponent leaves 32 bits in some partial product exactly when it does in
  // the whole one.
  std::expected<Map, PolyConversionError> tree_product(const std::vector<std::shared_ptr<const Map>>& factors) {
    if (factors.size() < 2) return chain_product(factors);
    std::vector<Map> level;
    for (std::size_t i = 0; i + 1 < factors.size(); i += 2) {
      auto p = rules_.mul(*factors[i], *factors[i + 1]);
      if (!p) return std::unexpected(p.error());
      level.push_back(std::move(*p));
    }
    if (factors.size() % 2 == 1) level.push_back(*factors.back());
    while (level.size() > 1) {
      std::vector<Map> next;
      for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
        auto p = rules_.mul(level[i], level[i + 1]);
        if (!p) return std::unexpected(p.error());
        next.push_back(std::move(*p));
      }
      if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
      level = std::move(next);
    }
    return std::move(level[0]);
  }

  // A zero factor ends the growth of the running product: taken one by one,
  // the factors after it cannot overflow an exponent, so they are.
  std::expected<Map, PolyConversionError> chain_product(const std::vector<std::shared_ptr<const Map>>& factors) {
    Map acc = rules_.one();
    for (const auto& m : factors) {
      auto p = rules_.mul(acc, *m);
      if (!p) return std::unexpected(p.error());
      acc = std::move(*p);
    }
    return acc;
  }

  const ExprPool& pool_;
  Rules rules_;
  std::unordered_map<ExprId, std::shared_ptr<const Map>> memo_;
};

}  // namespace vantorel::poly::detail

#include <expected>
#include <optional>

#include "core/flint/mpoly.hpp"
#include "core/poly/term_store.hpp"
#include "core/poly/errors.hpp"

namespace vantorel::poly::detail {

// Product of sparse multivariate term maps (FLINT's for large operands,
// schoolbook for small ones: the same map either way); an exponent sum
// above 2^32 - 1 fails with ExponentOverflow.
// `nvars` is the variable count of the polynomials (FLINT results are held
// in a context of at least that many variables).
// With keep_going, a large FLINT product asks it between pieces and a "no"
// ends the call with the conversion error of a stop.
std::expected<TermStore, PolyConversionError> mterms_mul(const TermStore& a, const TermStore& b,
                                                         std::size_t nvars, bool (*keep_going)() = nullptr);
// m^e for e >= 1 once refuse_large_power has let it through: the map that
// square-and-multiply with mterms_mul gives.
TermStore mterms_pow(const TermStore& m, std::uint32_t e, std::size_t nvars);
// Adds c at key (inserting it; erasing the key when the sum is 0).
void mterms_add(TermMap& m, const Exponents& key, const BigInt& c);
// ExponentOverflow when m^e would have an exponent beyond 32 bits or an
// estimated size above poly::kMaxDenseBits; nothing when it may be formed.
std::optional<PolyConversionError> refuse_large_power(const TermMap& m, std::uint32_t e);

}  // namespace vantorel::poly::detail
