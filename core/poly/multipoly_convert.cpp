// Expressions to MultiPoly and back, and the free-symbol walk.
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/terms.hpp"
#include "core/poly/walk.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {

namespace {

using Kind = PolyConversionError::Kind;
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

PolyConversionError err(Kind k) { return PolyConversionError(k); }

// Zero maps to no terms at all, so a literal 0 in an expression is the zero polynomial and not a
// term with coefficient 0.
TermMap constant_map(const BigInt& c) {
  TermMap m;
  if (!c.is_zero()) m.emplace(Exponents{}, c);
  return m;
}

// The leaves and the term arithmetic of the multivariate walk.
struct MultiLeaves {
  using Map = TermStore;
  // Borrowed, not owned: the list must outlive the walk, which is why from_symbolic moves it into
  // the result only after the walker is gone.
  const IdList* vars;

  std::expected<TermStore, PolyConversionError> leaf(ExprId id, const ExprData& n) const {
    switch (n.kind()) {
      case ExprKind::Symbol: {
        for (std::size_t i = 0; i < vars->size(); ++i) {
          if ((*vars)[i] != id) continue;
          // The key ends at the variable's own slot, so it has no trailing zeros: the third
          // variable of the list gets {0, 0, 1}. If an id occurs twice in the list, the first slot
          // is used.
          Exponents key(i + 1, 0);
          key[i] = 1;
          TermMap m;
          m.emplace(std::move(key), BigInt(1));
          return m;
        }
        return std::unexpected(PolyConversionError::unexpected_symbol(n.as<node::Symbol>().name));
      }
      case ExprKind::Integer: return constant_map(n.as<node::Integer>().value);
      case ExprKind::Rational: return number(n.as<node::Rational>().value);
      // Refused by kind, whatever the value, so 2.0 fails too.
      case ExprKind::Float: return std::unexpected(err(Kind::NonIntegerCoefficient));
      case ExprKind::Func:
        return std::unexpected(PolyConversionError::unsupported_function(n.as<node::Func>().name));
      default: return std::unexpected(PolyConversionError::unsupported_function("piecewise_or_predicate"));
    }
  }
  static std::expected<TermStore, PolyConversionError> number(const BigRat& q) {
    if (!q.den_is_one()) return std::unexpected(err(Kind::NonIntegerCoefficient));
    return constant_map(q.num());
  }
  static TermStore one() { return constant_map(BigInt(1)); }
  static void add_into(TermStore& acc, const TermStore& m) {
    // Merging through mterms_add removes terms that cancel, so acc stays canonical after each
    // summand.
    TermMap& into = acc.map();
    for (const auto& [key, coeff] : m) poly::detail::mterms_add(into, key, coeff);
  }
  std::expected<TermStore, PolyConversionError> mul(const TermStore& a, const TermStore& b) const {
    return poly::detail::mterms_mul(a, b, vars->size());
  }
  std::expected<TermStore, PolyConversionError> pow(const TermStore& m, std::uint32_t e) const {
    // Any base to the power 0 is 1, the zero polynomial included. Settling 0 and 1 here also keeps
    // e = 0 away from square_and_multiply, whose recursion ends only at 1.
    if (e == 0) return constant_map(BigInt(1));
    if (e == 1) return m;
    // This must come before mterms_pow, which panics and does not report an error if an exponent
    // leaves 32 bits.
    if (auto refused = poly::detail::refuse_large_power(m.map(), e)) return std::unexpected(*refused);
    return poly::detail::mterms_pow(m, e, vars->size());
  }
};

using MultiWalk = poly::detail::PolyWalk<MultiLeaves>;

}  // namespace

namespace poly::detail {

// A power whose exponents leave 32 bits, or whose estimated size exceeds
// poly::kMaxDenseBits, is refused before it is computed.
std::optional<PolyConversionError> refuse_large_power(const TermMap& m, std::uint32_t e) {
  // Zero stays zero at any positive power, so there is nothing to estimate.
  if (m.empty()) return std::nullopt;
  std::vector<std::uint64_t> top;
  BigInt norm, a;
  for (const auto& [key, c] : m) {
    if (top.size() < key.size()) top.resize(key.size(), 0);
    for (std::size_t i = 0; i < key.size(); ++i) top[i] = std::max<std::uint64_t>(top[i], key[i]);
    mpz_abs(a.get(), c.get());
    // norm is the sum of the absolute coefficients; no coefficient of the e-th power can exceed
    // norm^e in absolute value.
    mpz_add(norm.get(), norm.get(), a.get());
  }
  std::uint64_t term_bound = 1;
  for (std::uint64_t d : top) {
    // Both factors fit in 32 bits, so the 64-bit product cannot wrap before the comparison.
    if (d * e > kU32Max) return PolyConversionError(Kind::ExponentOverflow);
    // A variable of degree d·e can take d·e + 1 exponents, and the product over the variables
    // bounds the number of terms: (x + y + 1)^10 gives 11 · 11 = 121. A single term stays a single
    // term, so its bound remains 1.
    if (m.size() >= 2) term_bound = poly::sat_mul(term_bound, d * e + 1);
  }
  // A norm of 1 means one term with coefficient 1 or -1, whose powers never grow; counting bits
  // for it would charge a plain x^e for a coefficient it does not have.
  const std::uint64_t norm_bits = mpz_cmp_ui(norm.get(), 1) == 0 ? 0 : poly::detail::bit_length(norm);
  // norm^e needs at most e · norm_bits bits, plus a flat 64 for each term. For (x + y + 1)^10 the
  // norm 3 has 2 bits, so a term counts 84 bits and the whole estimate is 121 · 84 = 10164.
  const std::uint64_t coeff_bits = poly::sat_add(poly::sat_mul(e, norm_bits), 64);
  if (const std::uint64_t bits = poly::sat_mul(term_bound, coeff_bits); bits > poly::kMaxDenseBits)
    return PolyConversionError::size_overflow(bits, poly::kMaxDenseBits);
  return std::nullopt;
}

}  // namespace poly::detail

std::expected<MultiPoly, PolyConversionError> MultiPoly::from_symbolic(const ExprPool& pool, ExprId expr,
                                                                       IdList vars) {
  // The depth must be checked before the walk starts, since the walk itself goes down the
  // expression.
  poly::detail::guard_depth(pool, expr);
  std::shared_ptr<const TermStore> terms;
  {
    MultiWalk w(pool, MultiLeaves{&vars});
    auto r = w.walk(expr);
    if (!r) return std::unexpected(r.error());
    terms = std::move(*r);
  }  // the walk's memo is gone: the root's map is ours alone unless shared with a literal
  // memo_walk made the map as a non-const object, so it may be moved from.
  if (terms.use_count() == 1) return MultiPoly{std::move(vars), std::move(const_cast<TermStore&>(*terms))};
  // Another holder still shares these terms, so they are copied and that holder's map is left
  // intact.
  return MultiPoly{std::move(vars), *terms};
}

namespace {

// Terms interned between two budget checks: a few hundred microseconds.
constexpr std::size_t kTermsPerCheck = 1024;

// The sum of p's terms, none when `go` (asked before each term) says stop.
template <class Go>
std::optional<ExprId> expr_of_terms(const MultiPoly& p, ExprPool& pool, Go&& go) {
  if (p.terms.empty()) return pool.integer(0);
  IdList summands;
  summands.reserve(p.terms.size());
  const bool done = p.terms.visit([&](const Exponents& key, const BigInt& coeff) {
    // Returning false ends the visit early and leaves done false, so the partial list of summands
    // is dropped.
    if (!go()) return false;
    IdList factors;
    // Only a coefficient of exactly 1 is left out; -1 remains a factor, so -x becomes the product
    // of -1 and x.
    if (mpz_cmp_ui(coeff.get(), 1) != 0) factors.push_back(pool.integer_big(coeff));
    for (std::size_t i = 0; i < key.size() && i < p.vars.size(); ++i) {
      if (key[i] == 0) continue;
      factors.push_back(key[i] == 1 ? p.vars[i] : pool.pow(p.vars[i], pool.integer_big(BigInt::from_u64(key[i]))));
    }
    // No factors means coefficient 1 and no variable, so the term is the number 1 itself.
    if (factors.empty()) summands.push_back(pool.integer(1));
    else if (factors.size() == 1) summands.push_back(factors.front());
    else summands.push_back(pool.mul(std::move(factors)));
    return true;
  });
  if (!done) return std::nullopt;
  // A lone term is returned as it is, without a sum of one element around it.
  if (summands.size() == 1) return summands.front();
  return pool.add(std::move(summands));
}

}  // namespace

// The callback never stops, so a value is always present and can be dereferenced directly.
ExprId MultiPoly::to_expr(ExprPool& pool) const { return *expr_of_terms(*this, pool, [] { return true; }); }

std::expected<ExprId, PolyConversionError> MultiPoly::stoppable_to_expr(ExprPool& pool) const {
  std::size_t written = 0;
  // The count goes up before the test, so the budget is asked at the 1024th term, the 2048th and
  // so on; a polynomial with fewer terms finishes without asking.
  auto e = expr_of_terms(*this, pool, [&] { return ++written % kTermsPerCheck != 0 || !budget::parked_stop(); });
  if (!e) return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
  return *e;
}

namespace poly {

void collect_free_symbols(ExprId expr, const ExprPool& pool, std::set<ExprId>& out) {
  // Iterative, and each shared sub-expression is visited once: the answer
  // is a set, and hash-consed expressions can share exponentially often.
  kernel::walk_dag(pool, expr, [&](ExprId id, const ExprData& n, auto enter) {
    // out is added to and never cleared, so the symbols of several expressions can be gathered in
    // one set.
    if (n.is<node::Symbol>()) out.insert(id);
    n.for_each_child(enter);
    return false;
  });
}

IdList free_symbols_sorted(ExprId expr, const ExprPool& pool) {
  std::set<ExprId> set;
  collect_free_symbols(expr, pool, set);
  // The set's order makes the list depend only on which symbols occur, so expressions with the
  // same symbols get equal lists, as MultiPoly arithmetic requires.
  return IdList(set.begin(), set.end());
}

// The pool is read-only during the conversion, so an expression that is refused adds nothing to
// it; new nodes are made only by to_expr once the polynomial exists.
std::expected<ExprId, PolyConversionError> poly_normal(ExprId expr, const IdList& vars, ExprPool& pool) {
  auto p = MultiPoly::from_symbolic(pool, expr, vars);
  if (!p) return std::unexpected(p.error());
  return p->to_expr(pool);
}

}  // namespace poly
}  // namespace vantorel
