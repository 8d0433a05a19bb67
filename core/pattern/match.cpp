// The matcher: structural matching, order-free matching of sums and products
// by permutation and placement search, and the walk over the expression.
#include <algorithm>
#include <new>
#include <numeric>
#include <unordered_map>

#include "core/kernel/lowercase.hpp"
#include "core/kernel/visit.hpp"
#include "core/pattern/pattern.hpp"

namespace vantorel::pattern {

std::optional<ExprId> PatternBindings::get(std::string_view name) const {
  for (const auto& [n, id] : entries_)
    if (n == name) return id;
  return std::nullopt;
}

bool PatternBindings::bind(std::string_view name, ExprId id) {
  if (auto bound = get(name)) return *bound == id;
  entries_.emplace_back(std::string(name), id);
  return true;
}

namespace {

// Sums and products below this pattern depth are matched up to order; deeper
// ones only term by term, which bounds the search in deep patterns.
constexpr unsigned kMaxOrderFreeDepth = 5;

using Found = std::optional<PatternBindings>;

// The most matches one search lists (2^20).
constexpr std::size_t kMaxMatches = std::size_t{1} << 20;

class Matcher {
 public:
  Matcher(ExprPool& pool, bool wildcards) : pool_(pool), wildcards_(wildcards) {}

  // The budget stop that ended the search, if any. Once set, every operation
  // returns "no match" at once and the callers unwind.
  const std::optional<BudgetExceeded>& stop() const { return stop_; }

  Found match_expr(ExprId p, ExprId e, PatternBindings b, unsigned depth) {
    const ExprData& pn = pool_.node(p);
    const ExprData& en = pool_.node(e);
    switch (pn.kind()) {
      case ExprKind::Symbol: {
        const auto& s = pn.as<node::Symbol>();
        if (is_wildcard(s)) return b.bind(s.name, e) ? Found(std::move(b)) : std::nullopt;
        const auto* es = en.get_if<node::Symbol>();
        return es && es->name == s.name ? Found(std::move(b)) : std::nullopt;
      }
      case ExprKind::Integer: {
        const auto* ei = en.get_if<node::Integer>();
        return ei && ei->value == pn.as<node::Integer>().value ? Found(std::move(b))
                                                               : std::nullopt;
      }
      case ExprKind::Pow: {
        const auto* ep = en.get_if<node::Pow>();
        if (!ep) return std::nullopt;
        const auto& pp = pn.as<node::Pow>();
        Found base = match_expr(pp.base, ep->base, std::move(b), depth + 1);
        if (!base) return std::nullopt;
        return match_expr(pp.exp, ep->exp, std::move(*base), depth + 1);
      }
      case ExprKind::Func: {
        const auto* ef = en.get_if<node::Func>();
        const auto& pf = pn.as<node::Func>();
        if (!ef || ef->name != pf.name) return std::nullopt;
        return match_args(pf.args, ef->args, std::move(b), depth + 1);
      }
      case ExprKind::Add:
      case ExprKind::Mul: {
        if (en.kind() != pn.kind()) return std::nullopt;
        const bool is_add = pn.kind() == ExprKind::Add;
        const IdList& pc = is_add ? pn.as<node::Add>().terms : pn.as<node::Mul>().factors;
        const IdList& ec = is_add ? en.as<node::Add>().terms : en.as<node::Mul>().factors;
        if (depth <= kMaxOrderFreeDepth) return match_ac(pc, ec, std::move(b), depth, is_add);
        return match_args(pc, ec, std::move(b), depth + 1);
      }
      default:
        // Rationals, floats and the logical and structural kinds match only
        // themselves; wildcards inside them stay unbound.
        return p == e ? Found(std::move(b)) : std::nullopt;
    }
  }

  // Appends the matches at n and below, in pre-order, one per path. The
  // list of each distinct node is found once and copied at its other
  // occurrences, so a DAG costs its node count plus the size of the answer
  // (not the size of the tree it unfolds to).
  void collect_matches(ExprId p, ExprId n, MatchList& out) {
    if (auto it = below_.find(n); it != below_.end()) {
      // One match per path: a pattern that matches at every level of a
      // shared DAG has more answers than memory holds.
      if (out.size() + it->second.size() > kMaxMatches) throw std::bad_alloc();
      out.insert(out.end(), it->second.begin(), it->second.end());
      return;
    }
    if (!charge()) return;
    MatchList here;
    if (Found f = match_expr(p, n, PatternBindings{}, 0)) here.push_back(std::move(*f));
    if (stop_) return;
    kernel::for_each_arith_child(pool_.node(n), [&](ExprId c) {
      if (!stop_) collect_matches(p, c, here);
    });
    if (stop_) return;
    out.insert(out.end(), here.begin(), here.end());
    below_.emplace(n, std::move(here));
  }

 private:
  bool is_wildcard(const node::Symbol& s) const { return wildcards_ && is_wildcard_name(s.name); }
  bool is_wildcard(ExprId id) const {
    const auto* s = pool_.node(id).get_if<node::Symbol>();
    return s && is_wildcard(*s);
  }

  // One budget step plus the cancellation flag; false (and stop_ set) when
  // the search must end.
  bool charge() {
    if (stop_) return false;
    if (auto s = budget::check(); !s) {
      stop_ = s.error();
      return false;
    }
    return true;
  }

  Found match_args(const IdList& p, const IdList& e, PatternBindings b, unsigned depth) {
    if (p.size() != e.size()) return std::nullopt;
    for (std::size_t i = 0; i < p.size(); ++i) {
      Found next = match_expr(p[i], e[i], std::move(b), depth);
      if (!next) return std::nullopt;
      b = std::move(*next);
    }
    return b;
  }

  Found match_ac(const IdList& p, const IdList& e, const PatternBindings& b, unsigned depth,
                 bool is_add) {
    const std::size_t n = p.size(), m = e.size();
    if (n == 0) return m == 0 ? Found(b) : std::nullopt;
    if (m == 0) return std::nullopt;
    if (n == m) {
      // Orderings of the expression's terms in lexicographic order, from the identity.
      std::vector<std::size_t> perm(m);
      std::iota(perm.begin(), perm.end(), std::size_t{0});
      do {
        if (!charge()) return std::nullopt;
        Found trial = b.clone();
        for (std::size_t i = 0; i < n && trial; ++i)
          trial = match_expr(p[i], e[perm[i]], std::move(*trial), depth + 1);
        if (trial) return trial;
      } while (std::next_permutation(perm.begin(), perm.end()));
      return std::nullopt;
    }
    if (n < m && is_wildcard(p[n - 1])) {
      std::vector<std::size_t> remaining(m);
      std::iota(remaining.begin(), remaining.end(), std::size_t{0});
      return match_ac_rec(p, e, remaining, n - 1, b, depth, is_add);
    }
    return std::nullopt;
  }

  // Places the pattern terms before the trailing wildcard one by one on the
  // remaining expression terms, then binds the wildcard to what is left.
  Found match_ac_rec(const IdList& p, const IdList& e, const std::vector<std::size_t>& remaining,
                     std::size_t k, const PatternBindings& b, unsigned depth, bool is_add) {
    const std::size_t n = p.size();
    if (k > 0) {
      const ExprId child = p[n - 1 - k];
      for (std::size_t i = 0; i < remaining.size(); ++i) {
        if (!charge()) return std::nullopt;
        Found placed = match_expr(child, e[remaining[i]], b.clone(), depth + 1);
        if (!placed) continue;
        std::vector<std::size_t> rest = remaining;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        if (Found done = match_ac_rec(p, e, rest, k - 1, *placed, depth, is_add)) return done;
        if (stop_) return std::nullopt;
      }
      return std::nullopt;
    }
    if (remaining.empty()) return std::nullopt;  // the wildcard takes at least one term
    ExprId value;
    if (remaining.size() == 1) {
      value = e[remaining[0]];
    } else {
      IdList left;
      left.reserve(remaining.size());
      for (std::size_t r : remaining) left.push_back(e[r]);
      value = is_add ? pool_.add(std::move(left)) : pool_.mul(std::move(left));
    }
    PatternBindings out = b.clone();
    if (!out.bind(pool_.node(p[n - 1]).as<node::Symbol>().name, value)) return std::nullopt;
    return out;
  }

  ExprPool& pool_;
  bool wildcards_;
  std::optional<BudgetExceeded> stop_;
  std::unordered_map<ExprId, MatchList> below_;
};

}  // namespace

bool is_wildcard_name(std::string_view name) { return kernel::starts_lowercase(name); }

MatchResult match_pattern(ExprId pattern, ExprId expr, ExprPool& pool, bool wildcards) {
  Matcher m(pool, wildcards);
  MatchList out;
  m.collect_matches(pattern, expr, out);
  if (m.stop()) return std::unexpected(*m.stop());
  return out;
}

std::expected<std::optional<PatternBindings>, BudgetExceeded> match_expr(
    ExprId pattern, ExprId expr, PatternBindings bindings, ExprPool& pool, bool wildcards) {
  Matcher m(pool, wildcards);
  Found f = m.match_expr(pattern, expr, std::move(bindings), 0);
  if (m.stop()) return std::unexpected(*m.stop());
  return f;
}

}  // namespace vantorel::pattern
