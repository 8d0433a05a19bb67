// Collection of like terms (2·x + 3·x → 5·x) and like factors (x^2·x^3 → x^5).
// Parts count as alike exactly when they are the same pool node.
#include <unordered_map>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::rules {

namespace {

bool hides_division_by_zero(ExprId rest, const ExprPool& pool) {
  if (is_zero_to_negative_power(rest, pool)) return true;
  if (const auto* m = pool.node(rest).get_if<node::Mul>()) {
    for (ExprId f : m->factors) {
      if (is_zero_to_negative_power(f, pool)) return true;
    }
  }
  return false;
}

bool zero_rest_has_no_value(ExprId rest, const ExprPool& pool) {
  if (const auto* m = pool.node(rest).get_if<node::Mul>()) return zero_product_has_no_value(m->factors, pool);
  return zero_product_has_no_value(IdList{rest}, pool);
}

struct Group {
  ExprId key;
  BigInt exponent;
};

ExprId product_of(IdList factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

}  // namespace

std::optional<Rewrite> collect_add_terms(ExprId id, ExprPool& pool) {
  const auto* a = pool.node(id).get_if<node::Add>();
  if (!a || a->terms.size() < 2) return std::nullopt;
  const IdList& terms = a->terms;

  // Groups in order of first appearance; the map finds a rest's group.
  std::vector<std::pair<ExprId, ExactCoefficient>> groups;
  std::unordered_map<ExprId, std::size_t> index;
  std::vector<int> first_sign;  // per group: the sign of its first coefficient
  index.reserve(terms.size());
  for (ExprId t : terms) {
    SplitTerm s = split_coefficient(t, pool, true);
    const int sign = s.coeff ? s.coeff->sign() : 1;
    // A term 0·log(0) is a product with a zero factor that has no value: it
    // is not dropped as a zero term.
    if (sign == 0 && zero_rest_has_no_value(s.rest, pool)) return std::nullopt;
    auto [it, fresh] = index.try_emplace(s.rest, groups.size());
    if (!fresh && first_sign[it->second] != sign &&
        (touches_non_finite(s.rest, pool) || has_undefined_part(s.rest, pool))) {
      // ∞ − ∞ (or 2·∞ − ∞, NaN − NaN, log(0) − log(0), x/0 − x/0) has no
      // value: leave the sum alone.
      return std::nullopt;
    }
    if (fresh) {
      first_sign.push_back(sign);
      groups.emplace_back(s.rest, s.coeff ? std::move(*s.coeff) : BigRat::raw(BigInt(1), BigInt(1)));
    } else if (s.coeff) {
      mpq_add(groups[it->second].second.get(), groups[it->second].second.get(), s.coeff->get());
    } else {
      mpz_add(mpq_numref(groups[it->second].second.get()), mpq_numref(groups[it->second].second.get()),
              mpq_denref(groups[it->second].second.get()));
    }
  }

  bool cancelled = false;
  for (const auto& [rest, c] : groups) {
    if (c.sign() != 0) continue;
    // x/0 − x/0 is not 0: cancelling would hide a division by zero.
    if (hides_division_by_zero(rest, pool)) return std::nullopt;
    cancelled = true;
  }
  if (!cancelled && groups.size() >= terms.size()) return std::nullopt;

  IdList out;
  for (const auto& [rest, c] : groups) {
    if (c.sign() != 0) out.push_back(scale_term(c, rest, pool));
  }
  if (out.empty()) return Rewrite{pool.integer(0)};
  if (out.size() == 1) return Rewrite{out[0]};
  return Rewrite{pool.add(std::move(out))};
}

std::optional<Rewrite> collect_mul_factors(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() < 2) return std::nullopt;
  const IdList& factors = m->factors;

  std::vector<Group> entries;
  entries.reserve(factors.size());
  bool commutative = true;
  for (ExprId f : factors) {
    commutative = commutative && pool.is_commutative(f);
    const auto* p = pool.node(f).get_if<node::Pow>();
    const auto* e = p ? pool.node(p->exp).get_if<node::Integer>() : nullptr;
    if (e) {
      entries.push_back({p->base, e->value});
    } else {
      entries.push_back({f, BigInt(1)});
    }
  }
  for (const Group& g : entries) {
    if (g.exponent.sign() < 0 && is_int_zero(pool, g.key)) return std::nullopt;
  }
  // ∞·∞⁻¹ (or ∞²·∞⁻¹, log(0)·log(0)⁻¹) is ∞/∞, which has no value: a base
  // without a finite value whose powers have both signs is left alone.
  std::unordered_map<ExprId, int> non_finite_sign;
  for (const Group& g : entries) {
    if (!touches_non_finite(g.key, pool)) continue;
    auto [it, fresh] = non_finite_sign.try_emplace(g.key, g.exponent.sign());
    if (!fresh && it->second != g.exponent.sign()) return std::nullopt;
  }
  if (entries.size() > 1) {
    std::unordered_map<ExprId, int> first_sign;
    for (const Group& g : entries) {
      auto [it, fresh] = first_sign.try_emplace(g.key, g.exponent.sign());
      if (!fresh && it->second != g.exponent.sign() && has_undefined_part(g.key, pool)) return std::nullopt;
    }
  }

  std::vector<Group> groups;
  if (commutative) {
    std::unordered_map<ExprId, std::size_t> index;
    index.reserve(entries.size());
    for (Group& g : entries) {
      auto [it, fresh] = index.try_emplace(g.key, groups.size());
      if (fresh) {
        groups.push_back(std::move(g));
      } else {
        mpz_add(groups[it->second].exponent.get(), groups[it->second].exponent.get(), g.exponent.get());
      }
    }
  } else {
    // Only neighbours may merge: the order of a non-commutative product matters.
    for (Group& g : entries) {
      if (!groups.empty() && groups.back().key == g.key) {
        mpz_add(groups.back().exponent.get(), groups.back().exponent.get(), g.exponent.get());
      } else {
        groups.push_back(std::move(g));
      }
    }
  }
  const bool any_zero =
      std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.exponent.sign() == 0; });
  if (!any_zero && groups.size() >= factors.size()) return std::nullopt;

  IdList out;
  for (Group& g : groups) {
    if (g.exponent.sign() == 0) continue;
    if (mpz_cmp_ui(g.exponent.get(), 1) == 0) {
      out.push_back(g.key);
    } else {
      out.push_back(pool.pow(g.key, pool.integer_big(std::move(g.exponent))));
    }
  }
  return Rewrite{product_of(std::move(out), pool)};
}

}  // namespace vantorel::rules
