// The three bottom-up passes that tidy the term read back from the engine.
#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "core/common/panic.hpp"
#include "core/egraph/route.hpp"
#include "core/simplify/helpers.hpp"

namespace vantorel::egraph {
namespace {

const IdList* arith_kids(const ExprData& n) {
  if (const auto* a = n.get_if<node::Add>()) return &a->terms;
  if (const auto* m = n.get_if<node::Mul>()) return &m->factors;
  if (const auto* f = n.get_if<node::Func>()) return &f->args;
  return nullptr;
}

// Rebuilds every node of `root` reachable through sums, products, powers
// and functions, children first, each distinct id once; other nodes are
// kept as they are, without looking inside. `rebuild(id, kids)` gets the
// node and its already rebuilt children. Iterative, for any depth.
template <class Rebuild>
ExprId bottom_up(ExprPool& pool, ExprId root, Rebuild&& rebuild) {
  std::unordered_map<ExprId, ExprId> done;
  struct Frame {
    ExprId id;
    bool expanded;
  };
  std::vector<Frame> stack{{root, false}};
  IdList kids;
  while (!stack.empty()) {
    Frame f = stack.back();
    if (done.contains(f.id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = pool.node(f.id);
    const auto* p = n.get_if<node::Pow>();
    const IdList* list = arith_kids(n);
    if (!p && !list) {
      done.emplace(f.id, f.id);
      stack.pop_back();
      continue;
    }
    if (!f.expanded) {
      stack.back().expanded = true;
      if (p) {
        stack.push_back({p->exp, false});
        stack.push_back({p->base, false});
      } else {
        for (auto it = list->rbegin(); it != list->rend(); ++it) stack.push_back({*it, false});
      }
      continue;
    }
    stack.pop_back();
    kids.clear();
    if (p) {
      kids = {done.at(p->base), done.at(p->exp)};
    } else {
      for (ExprId c : *list) kids.push_back(done.at(c));
    }
    done.emplace(f.id, rebuild(f.id, n, kids));
  }
  return done.at(root);
}

// Rebuilds a node of the walk from new children (interned Pow and Func, the
// pool's add and mul).
ExprId rebuild_plain(ExprPool& pool, const ExprData& n, const IdList& kids) {
  switch (n.kind()) {
    case ExprKind::Add: return pool.add(kids);
    case ExprKind::Mul: return pool.mul(kids);
    case ExprKind::Pow: return pool.pow(kids[0], kids[1]);
    default: return pool.func(n.as<node::Func>().name, kids);
  }
}

// The rules the passes borrow from the rule engine, found by name in its
// default list once per process. Rules are stateless, so sharing is safe.
struct BorrowedRules {
  RuleList owner;
  std::array<const SimplifyRule*, 6> cleanup{};  // in try order
  const SimplifyRule* sqrt_integer = nullptr;
};

const BorrowedRules& borrowed() {
  static const BorrowedRules rules = [] {
    BorrowedRules r;
    r.owner = rules::default_rules(SimplifyConfig{});
    auto find = [&](std::string_view name) -> const SimplifyRule* {
      for (const auto& rule : r.owner)
        if (name == rule->name()) return rule.get();
      panic(std::string("e-graph route: the default rule list has no rule ") + std::string(name));
    };
    constexpr std::array<std::string_view, 6> kCleanup{"add_zero", "mul_zero", "mul_one",
                                                       "pow_zero", "pow_one",  "const_fold"};
    for (std::size_t i = 0; i < kCleanup.size(); ++i) r.cleanup[i] = find(kCleanup[i]);
    r.sqrt_integer = find("sqrt_integer");
    return r;
  }();
  return rules;
}

std::optional<ExprId> apply_rule(const SimplifyRule& rule, ExprId id, ExprPool& pool) {
  if (!(rule.kind_mask() & kind_bit(pool.kind(id)))) return std::nullopt;
  auto out = rule.apply(id, pool);
  if (!out) return std::nullopt;
  return out->value;
}

// Joins a flattened list: the neutral element when empty, the item alone, or
// the pool's add or mul.
ExprId join(ExprPool& pool, IdList items, ExprKind kind) {
  if (items.empty()) return pool.integer(kind == ExprKind::Add ? 0 : 1);
  if (items.size() == 1) return items[0];
  return kind == ExprKind::Add ? pool.add(std::move(items)) : pool.mul(std::move(items));
}


}  // namespace

ExprId fold_integer_powers(ExprPool& pool, ExprId id) {
  return bottom_up(pool, id, [&](ExprId, const ExprData& n, const IdList& kids) -> ExprId {
    if (n.is<node::Func>()) {
      ExprId f = pool.func(n.as<node::Func>().name, kids);
      if (n.as<node::Func>().name == fn::sqrt)
        if (auto r = apply_rule(*borrowed().sqrt_integer, f, pool)) return *r;
      return f;
    }
    if (!n.is<node::Pow>()) return rebuild_plain(pool, n, kids);
    const auto* b = pool.node(kids[0]).get_if<node::Integer>();
    const auto* e = pool.node(kids[1]).get_if<node::Integer>();
    if (!b || !e) return pool.pow(kids[0], kids[1]);
    if (mpz_cmp_si(b->value.get(), 1) == 0) return pool.integer(1);
    if (mpz_cmp_si(b->value.get(), -1) == 0) return pool.integer(mpz_even_p(e->value.get()) ? 1 : -1);
    if (e->value.sign() < 0 || mpz_sizeinbase(e->value.get(), 2) > 32) return pool.pow(kids[0], kids[1]);
    const auto k = static_cast<std::uint32_t>(mpz_get_ui(e->value.get()));
    // The size bound of constant folding: a huge power stays a power rather
    // than exhausting memory.
    if (!rules::power_size_ok(BigRat(b->value, BigInt(1)), k)) return pool.pow(kids[0], kids[1]);
    BigInt r;
    mpz_pow_ui(r.get(), b->value.get(), k);
    return pool.integer_big(std::move(r));
  });
}

ExprId collect_symbol_multiples(ExprPool& pool, ExprId id) {
  return bottom_up(pool, id, [&](ExprId, const ExprData& n, const IdList& kids) -> ExprId {
    if (!n.is<node::Add>()) return rebuild_plain(pool, n, kids);
    IdList kept;
    std::map<ExprId, BigInt> coeff;  // ordered by id, the order of the new terms
    for (ExprId t : kids) {
      const ExprData& tn = pool.node(t);
      if (tn.is<node::Symbol>()) {
        mpz_add_ui(coeff[t].get(), coeff[t].get(), 1);
        continue;
      }
      if (const auto* m = tn.get_if<node::Mul>(); m && m->factors.size() == 2) {
        bool matched = false;
        for (int k = 0; k < 2 && !matched; ++k) {
          const auto* num = pool.node(m->factors[k]).get_if<node::Integer>();
          const ExprId other = m->factors[1 - k];
          if (num && num->value.fits_i64() && pool.node(other).is<node::Symbol>()) {
            mpz_add(coeff[other].get(), coeff[other].get(), num->value.get());
            matched = true;
          }
        }
        if (matched) continue;
      }
      kept.push_back(t);
    }
    if (coeff.empty()) return pool.add(kids);
    for (auto& [sym, total] : coeff) {
      if (total.is_zero()) continue;
      if (mpz_cmp_si(total.get(), 1) == 0) {
        kept.push_back(sym);
      } else {
        kept.push_back(pool.mul({pool.integer_big(std::move(total)), sym}));
      }
    }
    if (kept.empty()) return pool.integer(0);
    if (kept.size() == 1) return kept[0];
    return pool.add(std::move(kept));
  });
}

ExprId basic_cleanup(ExprPool& pool, ExprId id) {
  const BorrowedRules& rules = borrowed();
  return bottom_up(pool, id, [&](ExprId, const ExprData& n, const IdList& kids) -> ExprId {
    ExprId r;
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      const ExprKind kind = n.kind();
      IdList all;
      for (ExprId c : kids) {
        IdList part = kind == ExprKind::Add ? add_terms(pool, c) : mul_factors(pool, c);
        // Splicing stops at the pool's flattening bound, so shared
        // subexpressions (x·x, squared forty times) stay linear.
        if (all.size() + part.size() > ExprPool::kFlattenCap) {
          all = kids;
          break;
        }
        all.insert(all.end(), part.begin(), part.end());
      }
      r = join(pool, std::move(all), kind);
    } else {
      r = rebuild_plain(pool, n, kids);
    }
    // Local fixed point; the cap only guards against rules that cycle.
    for (std::size_t round = 0; round < rules::kMaxRewritesPerNode; ++round) {
      std::optional<ExprId> next;
      for (const SimplifyRule* rule : rules.cleanup)
        if ((next = apply_rule(*rule, r, pool))) break;
      if (!next || *next == r) break;
      r = *next;
      const ExprKind k = pool.kind(r);
      if (k == ExprKind::Add) r = join(pool, add_terms(pool, r), k);
      if (k == ExprKind::Mul) r = join(pool, mul_factors(pool, r), k);
    }
    return r;
  });
}

}  // namespace vantorel::egraph
