// Trigonometric and hyperbolic identities: signs inside sin and cos, tan as
// sin/cos, the Pythagorean identities, double angles and angle differences.
// Each rule looks at one node, its children and grandchildren only.
#include <algorithm>
#include <map>
#include <tuple>

#include "core/simplify/helpers.hpp"
#include "core/simplify/variant_rules.hpp"

namespace vantorel::rules {

namespace {

IdList term_factors(const ExprPool& pool, ExprId term) {
  if (const auto* m = pool.node(term).get_if<node::Mul>()) return m->factors;
  return {term};
}

const IdList* sum_terms(const ExprPool& pool, ExprId id) {
  const auto* a = pool.node(id).get_if<node::Add>();
  return a ? &a->terms : nullptr;
}

// x when id is name(x)^2 with the Integer exponent 2.
std::optional<ExprId> square_argument(const ExprPool& pool, std::string_view name, ExprId id) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || !is_integer_value(pool, p->exp, 2)) return std::nullopt;
  return unary_arg(pool, p->base, name);
}

struct SquareSplit {
  ExprId arg;
  IdList rest;
};

// The one squared factor name(x)^2 of the term and the other factors; a
// second squared factor of that name (any argument) gives nothing.
std::optional<SquareSplit> split_square(const ExprPool& pool, std::string_view name, ExprId term) {
  std::optional<ExprId> arg;
  IdList rest;
  for (ExprId f : term_factors(pool, term)) {
    if (auto x = square_argument(pool, name, f)) {
      if (arg) return std::nullopt;
      arg = x;
    } else {
      rest.push_back(f);
    }
  }
  if (!arg) return std::nullopt;
  return SquareSplit{*arg, std::move(rest)};
}

// The factors other than the single name(x)^2 with this x.
std::optional<IdList> coefficient_of_square(const ExprPool& pool, std::string_view name, ExprId x,
                                            ExprId term) {
  bool found = false;
  IdList rest;
  for (ExprId f : term_factors(pool, term)) {
    if (square_argument(pool, name, f) == x) {
      if (found) return std::nullopt;
      found = true;
    } else {
      rest.push_back(f);
    }
  }
  if (!found) return std::nullopt;
  return rest;
}

struct PairSplit {
  ExprId a, b;
  IdList rest;
};

// One name1(a) and one name2(b) factor (two name1 factors when the names
// are equal), and the rest.
std::optional<PairSplit> split_pair(const ExprPool& pool, std::string_view name1, std::string_view name2,
                                    ExprId term) {
  std::vector<ExprId> first, second;
  IdList rest;
  for (ExprId f : term_factors(pool, term)) {
    if (auto x = unary_arg(pool, f, name1)) {
      first.push_back(*x);
    } else if (name1 != name2 && (x = unary_arg(pool, f, name2))) {
      second.push_back(*x);
    } else {
      rest.push_back(f);
    }
  }
  if (name1 == name2) {
    if (first.size() != 2) return std::nullopt;
    return PairSplit{first[0], first[1], std::move(rest)};
  }
  if (first.size() != 1 || second.size() != 1) return std::nullopt;
  return PairSplit{first[0], second[0], std::move(rest)};
}

bool has_minus_one(const ExprPool& pool, const IdList& ids) {
  return std::any_of(ids.begin(), ids.end(), [&](ExprId f) { return is_int_minus_one(pool, f); });
}

// The list without its first integer −1; nothing when it has none.
std::optional<IdList> drop_first_minus_one(const ExprPool& pool, IdList ids) {
  auto it = std::find_if(ids.begin(), ids.end(), [&](ExprId f) { return is_int_minus_one(pool, f); });
  if (it == ids.end()) return std::nullopt;
  ids.erase(it);
  return ids;
}

ExprId build_sum(ExprPool& pool, IdList terms) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId build_product(ExprPool& pool, IdList factors) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

// Equal as multisets.
bool same_factors(IdList a, IdList b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

std::optional<ExprId> strip_minus_one(ExprPool& pool, ExprId id) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::optional<IdList> rest = drop_first_minus_one(pool, m->factors);
  if (!rest) return std::nullopt;
  return build_product(pool, std::move(*rest));
}

// Integer and Rational terms summed into one number placed last; a zero sum
// is dropped when other terms remain.
IdList fold_numeric_terms(ExprPool& pool, const IdList& terms) {
  IdList out;
  BigRat sum;
  bool seen = false;
  for (ExprId t : terms) {
    const ExprData& n = pool.node(t);
    if (const auto* i = n.get_if<node::Integer>()) {
      mpq_t v;
      mpq_init(v);
      mpq_set_z(v, i->value.get());
      mpq_add(sum.get(), sum.get(), v);
      mpq_clear(v);
      seen = true;
    } else if (const auto* r = n.get_if<node::Rational>()) {
      mpq_add(sum.get(), sum.get(), r->value.get());
      seen = true;
    } else {
      out.push_back(t);
    }
  }
  if (seen && !(sum.sign() == 0 && !out.empty())) out.push_back(pool.from_big_rational(sum));
  return out;
}

ExprId make_difference(ExprPool& pool, ExprId a, ExprId b) {
  return pool.add({a, pool.mul({pool.integer(-1), b})});
}

ExprId product_with(ExprPool& pool, IdList factors, ExprId f) {
  if (factors.empty()) return f;
  factors.push_back(f);
  return pool.mul(std::move(factors));
}

IdList without_two(const IdList& terms, std::size_t i, std::size_t j) {
  IdList out;
  out.reserve(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (k != i && k != j) out.push_back(terms[k]);
  }
  return out;
}

// The terms without i and j, then c, numbers folded, as a sum.
ExprId replace_and_fold(ExprPool& pool, const IdList& terms, std::size_t i, std::size_t j, ExprId c) {
  IdList out = without_two(terms, i, j);
  out.push_back(c);
  return build_sum(pool, fold_numeric_terms(pool, out));
}

ExprId twice(ExprPool& pool, ExprId x) { return pool.mul({pool.integer(2), x}); }

}  // namespace

std::optional<Rewrite> sin_neg(ExprId id, ExprPool& pool) {
  const std::optional<ExprId> u = unary_arg(pool, id, fn::sin);
  if (!u) return std::nullopt;
  const std::optional<ExprId> v = strip_minus_one(pool, *u);
  if (!v) return std::nullopt;
  return Rewrite{pool.mul({pool.integer(-1), pool.func(fn::sin, {*v})})};
}

std::optional<Rewrite> cos_neg(ExprId id, ExprPool& pool) {
  const std::optional<ExprId> u = unary_arg(pool, id, fn::cos);
  if (!u) return std::nullopt;
  const std::optional<ExprId> v = strip_minus_one(pool, *u);
  if (!v) return std::nullopt;
  return Rewrite{pool.func(fn::cos, {*v})};
}

std::optional<Rewrite> tan_expand(ExprId id, ExprPool& pool) {
  const std::optional<ExprId> x = unary_arg(pool, id, fn::tan);
  if (!x) return std::nullopt;
  return Rewrite{pool.mul({pool.func(fn::sin, {*x}), pool.pow(pool.func(fn::cos, {*x}), pool.integer(-1))})};
}

// The identities below pair terms of one sum. A single rewrite takes the
// first term that can open a pair and its first partner; applied again and
// again that is a greedy matching in term order, which one pass performs
// for every pair at once (terms grouped by a key of argument and other
// factors), so a sum of n pairs costs O(n log n) and one rewrite instead of
// n, and the rewrite limit of a node never cuts it short.

// Pairs opener terms with partner terms of the same key, in term order: an
// opener takes the first unused partner, before or after it, and the pair
// becomes make(opener position). `stop_at_lonely`: an opener without a
// partner ends the pass (the single rule tries only the first opener). The
// result is the unpaired terms, then the new terms, as a sum; `fold` also
// sums its numbers into one, as the single rewrite does at each step.
template <class Key, class Make>
std::optional<Rewrite> pair_terms(ExprPool& pool, const IdList& terms, const std::vector<std::optional<Key>>& opener,
                                  const std::vector<std::optional<Key>>& partner, bool stop_at_lonely, bool fold,
                                  Make&& make) {
  std::map<Key, std::vector<std::size_t>> partners;  // positions, ascending
  for (std::size_t j = 0; j < terms.size(); ++j) {
    if (partner[j]) partners[*partner[j]].push_back(j);
  }
  std::vector<bool> used(terms.size(), false);
  IdList made;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (used[i] || !opener[i]) continue;
    std::optional<std::size_t> found;
    if (auto it = partners.find(*opener[i]); it != partners.end()) {
      for (std::size_t j : it->second) {
        if (j != i && !used[j]) {
          found = j;
          break;
        }
      }
    }
    if (!found) {
      if (stop_at_lonely) break;
      continue;
    }
    used[i] = used[*found] = true;
    made.push_back(make(i));
  }
  if (made.empty()) return std::nullopt;
  IdList out;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (!used[k]) out.push_back(terms[k]);
  }
  out.insert(out.end(), made.begin(), made.end());
  return Rewrite{build_sum(pool, fold ? fold_numeric_terms(pool, out) : std::move(out))};
}

IdList sorted(IdList v) {
  std::sort(v.begin(), v.end());
  return v;
}

using ArgKey = std::pair<ExprId, IdList>;

std::optional<Rewrite> sin_sq_plus_cos_sq(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  // k·sin(x)² pairs with k·cos(x)², the other factors equal in order; the
  // pair becomes k.
  const std::size_t n = terms->size();
  std::vector<std::optional<ArgKey>> opener(n), partner(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::optional<SquareSplit> s = split_square(pool, fn::sin, (*terms)[k])) {
      any = true;
      opener[k] = ArgKey{s->arg, std::move(s->rest)};
    }
    if (std::optional<SquareSplit> c = split_square(pool, fn::cos, (*terms)[k])) {
      partner[k] = ArgKey{c->arg, std::move(c->rest)};
    }
  }
  if (!any) return std::nullopt;
  return pair_terms(pool, *terms, opener, partner, true, true,
                    [&](std::size_t i) { return build_product(pool, opener[i]->second); });
}

std::optional<Rewrite> cosh_sq_minus_sinh_sq(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  // k·cosh(x)² (no −1 among k) pairs with −1·k·sinh(x)², k as a multiset;
  // the pair becomes k.
  const std::size_t n = terms->size();
  std::vector<std::optional<ArgKey>> opener(n), partner(n);
  std::vector<IdList> coefficient(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::optional<SquareSplit> c = split_square(pool, fn::cosh, (*terms)[k]);
    if (c && !has_minus_one(pool, c->rest)) {
      any = true;
      opener[k] = ArgKey{c->arg, sorted(c->rest)};
      coefficient[k] = std::move(c->rest);
    }
    if (std::optional<SquareSplit> s = split_square(pool, fn::sinh, (*terms)[k])) {
      if (std::optional<IdList> rest = drop_first_minus_one(pool, s->rest)) {
        partner[k] = ArgKey{s->arg, sorted(std::move(*rest))};
      }
    }
  }
  if (!any) return std::nullopt;
  return pair_terms(pool, *terms, opener, partner, false, true,
                    [&](std::size_t i) { return build_product(pool, coefficient[i]); });
}

std::optional<Rewrite> sin_double_angle(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList& f = m->factors;
  const auto two = std::find_if(f.begin(), f.end(), [&](ExprId x) { return is_integer_value(pool, x, 2); });
  if (two == f.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(two - f.begin());
  std::size_t j = f.size();
  std::optional<ExprId> x;
  for (std::size_t k = 0; k < f.size() && !x; ++k) {
    if ((x = unary_arg(pool, f[k], fn::sin))) j = k;
  }
  if (!x) return std::nullopt;
  for (std::size_t k = 0; k < f.size(); ++k) {
    if (k == j || unary_arg(pool, f[k], fn::cos) != x) continue;
    const ExprId s = pool.func(fn::sin, {twice(pool, *x)});
    IdList rest;
    for (std::size_t p = 0; p < f.size(); ++p) {
      if (p != i && p != j && p != k) rest.push_back(f[p]);
    }
    return Rewrite{product_with(pool, std::move(rest), s)};
  }
  return std::nullopt;
}

std::optional<Rewrite> cos_double_angle(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  // cos(x)² alone pairs with −1·sin(x)²; the pair becomes cos(2x).
  const std::size_t n = terms->size();
  std::vector<std::optional<ExprId>> opener(n), partner(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::optional<SquareSplit> c = split_square(pool, fn::cos, (*terms)[k]);
    if (c && c->rest.empty()) {
      any = true;
      opener[k] = c->arg;
    }
    std::optional<SquareSplit> s = split_square(pool, fn::sin, (*terms)[k]);
    if (s && s->rest.size() == 1 && is_int_minus_one(pool, s->rest[0])) partner[k] = s->arg;
  }
  if (!any) return std::nullopt;
  return pair_terms(pool, *terms, opener, partner, true, false,
                    [&](std::size_t i) { return pool.func(fn::cos, {twice(pool, *opener[i])}); });
}

using AnglesKey = std::tuple<ExprId, ExprId, IdList>;

std::optional<Rewrite> sin_angle_sub(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  // k·sin(a)·cos(b) (no −1 among k) pairs with −1·k·cos(a)·sin(b), k as a
  // multiset; the pair becomes k·sin(a − b).
  const std::size_t n = terms->size();
  std::vector<std::optional<AnglesKey>> opener(n), partner(n);
  std::vector<PairSplit> split(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::optional<PairSplit> p = split_pair(pool, fn::sin, fn::cos, (*terms)[k]);
    if (p && !has_minus_one(pool, p->rest)) {
      any = true;
      opener[k] = AnglesKey{p->a, p->b, sorted(p->rest)};
      split[k] = std::move(*p);
    }
    if (std::optional<PairSplit> q = split_pair(pool, fn::cos, fn::sin, (*terms)[k])) {
      if (std::optional<IdList> rest = drop_first_minus_one(pool, q->rest)) {
        partner[k] = AnglesKey{q->a, q->b, sorted(std::move(*rest))};
      }
    }
  }
  if (!any) return std::nullopt;
  return pair_terms(pool, *terms, opener, partner, false, false, [&](std::size_t i) {
    const PairSplit& p = split[i];
    return product_with(pool, p.rest, pool.func(fn::sin, {make_difference(pool, p.a, p.b)}));
  });
}

std::optional<Rewrite> cos_angle_sub(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms) return std::nullopt;
  // k·cos(a)·cos(b) (no −1 among k) pairs with k·sin(a)·sin(b) in either
  // order, k as a multiset; the pair becomes k·cos(a − b).
  const std::size_t n = terms->size();
  auto key = [](ExprId a, ExprId b, const IdList& rest) {
    return AnglesKey{std::min(a, b), std::max(a, b), sorted(rest)};
  };
  std::vector<std::optional<AnglesKey>> opener(n), partner(n);
  std::vector<PairSplit> split(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::optional<PairSplit> p = split_pair(pool, fn::cos, fn::cos, (*terms)[k]);
    if (p && !has_minus_one(pool, p->rest)) {
      any = true;
      opener[k] = key(p->a, p->b, p->rest);
      split[k] = std::move(*p);
    }
    if (std::optional<PairSplit> q = split_pair(pool, fn::sin, fn::sin, (*terms)[k])) {
      partner[k] = key(q->a, q->b, q->rest);
    }
  }
  if (!any) return std::nullopt;
  return pair_terms(pool, *terms, opener, partner, false, false, [&](std::size_t i) {
    const PairSplit& p = split[i];
    return product_with(pool, p.rest, pool.func(fn::cos, {make_difference(pool, p.a, p.b)}));
  });
}

std::optional<Rewrite> pythagorean_multi_angle(ExprId id, ExprPool& pool) {
  const IdList* terms = sum_terms(pool, id);
  if (!terms || terms->size() < 2) return std::nullopt;
  for (std::size_t e = 0; e < terms->size(); ++e) {
    IdList args;  // distinct sin² arguments of term e, in order of appearance
    for (ExprId f : term_factors(pool, (*terms)[e])) {
      if (auto x = square_argument(pool, fn::sin, f); x && std::find(args.begin(), args.end(), *x) == args.end()) {
        args.push_back(*x);
      }
    }
    for (ExprId x : args) {
      std::optional<IdList> k = coefficient_of_square(pool, fn::sin, x, (*terms)[e]);
      if (!k) continue;
      for (std::size_t j = 0; j < terms->size(); ++j) {
        if (j == e) continue;
        std::optional<IdList> l = coefficient_of_square(pool, fn::cos, x, (*terms)[j]);
        if (!l || !same_factors(*k, *l)) continue;
        const ExprId candidate = replace_and_fold(pool, *terms, e, j, build_product(pool, *k));
        if (candidate == id) return std::nullopt;
        return Rewrite{candidate};
      }
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::rules
