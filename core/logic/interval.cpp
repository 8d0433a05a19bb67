// Interval boxes: solving the fragment, choosing witness values, and the
// exact evaluation that checks a witness before it is returned.
#include "core/logic/interval.hpp"

#include <gmp.h>

#include "core/logic/sign.hpp"

namespace vantorel::logic {

namespace {

using Answer = FragmentAnswer;

Answer unsupported() { return Answer{Answer::Kind::Unsupported, {}}; }
Answer unsatisfiable() { return Answer{Answer::Kind::Unsatisfiable, {}}; }
Answer box_of(IntervalBox b) { return Answer{Answer::Kind::Box, std::move(b)}; }

// The larger of two lower ends (`lower`) or the smaller of two upper ends;
// an absent end loses, equal values are open when either is.
std::optional<RatBound> tighter(const std::optional<RatBound>& a, const std::optional<RatBound>& b, bool lower) {
  if (!a) return b;
  if (!b) return a;
  if (a->value == b->value) return RatBound{a->value, a->open || b->open};
  return (a->value > b->value) == lower ? a : b;
}

bool compare(PredicateKind k, const BigRat& a, const BigRat& b) {
  switch (k) {
    case PredicateKind::Lt: return a < b;
    case PredicateKind::Le: return a <= b;
    case PredicateKind::Gt: return a > b;
    case PredicateKind::Ge: return a >= b;
    case PredicateKind::Eq: return a == b;
    case PredicateKind::Ne: return a != b;
    default: return false;
  }
}

Answer solve_atom(const Formula& f, const ExprPool& pool) {
  ExprId sym = f.args()[0];
  std::optional<BigRat> c = rational_value(f.args()[1], pool);
  PredicateKind rel = f.relation();
  if (!pool.node(sym).is<node::Symbol>() || !c) {
    // The constant on the left reads mirrored; "c = x" is not taken.
    sym = f.args()[1];
    c = rational_value(f.args()[0], pool);
    if (!pool.node(sym).is<node::Symbol>() || !c || rel == PredicateKind::Eq) return unsupported();
    rel = mirrored(rel);
  }
  // A complex symbol has no order to compare by.
  if (pool.node(sym).as<node::Symbol>().domain == Domain::Complex) return unsupported();
  RatInterval i;
  switch (rel) {
    case PredicateKind::Lt: i.upper = RatBound{*c, true}; break;
    case PredicateKind::Le: i.upper = RatBound{*c, false}; break;
    case PredicateKind::Gt: i.lower = RatBound{*c, true}; break;
    case PredicateKind::Ge: i.lower = RatBound{*c, false}; break;
    case PredicateKind::Eq: i.lower = i.upper = RatBound{*c, false}; break;
    default: return unsupported();
  }
  IntervalBox b;
  b.intervals.emplace(sym, std::move(i));
  return box_of(std::move(b));
}

// Both boxes at once. An empty intersection proves the conjunction
// unsatisfiable only when each box is its operand's whole solution set and
// no quantified name was merged with a free one; otherwise nothing is known.
Answer intersect_boxes(IntervalBox a, IntervalBox b) {
  a.complete = a.complete && b.complete;
  a.quantified = a.quantified || b.quantified;
  for (auto& [sym, i2] : b.intervals) {
    auto it = a.intervals.find(sym);
    if (it == a.intervals.end()) {
      a.intervals.emplace(sym, std::move(i2));
      continue;
    }
    RatInterval both = intersect(it->second, i2);
    if (interval_is_empty(both)) return a.complete && !a.quantified ? unsatisfiable() : unsupported();
    it->second = std::move(both);
  }
  return box_of(std::move(a));
}

BigRat half(const BigRat& v) { return v / BigRat(BigInt(2), BigInt(1)); }

BigRat integer_rat(const BigInt& n) { return BigRat(n, BigInt(1)); }

// The least integer in the lower end, the greatest in the upper end.
BigInt ceil_lower(const RatBound& b) {
  BigInt q;
  mpz_cdiv_q(q.get(), mpq_numref(b.value.get()), mpq_denref(b.value.get()));
  if (b.open && b.value.den_is_one()) mpz_add_ui(q.get(), q.get(), 1);
  return q;
}
BigInt floor_upper(const RatBound& b) {
  BigInt q;
  mpz_fdiv_q(q.get(), mpq_numref(b.value.get()), mpq_denref(b.value.get()));
  if (b.open && b.value.den_is_one()) mpz_sub_ui(q.get(), q.get(), 1);
  return q;
}

// The value of step 9 of the witness rule, domain aside.
std::optional<BigRat> standard_value(const RatInterval& i) {
  const BigRat step(BigInt(1), BigInt(10000));
  if (!i.lower && !i.upper) return BigRat();
  if (!i.lower) return i.upper->open ? i.upper->value - step : i.upper->value;
  if (!i.upper) return i.lower->open ? i.lower->value + step : i.lower->value;
  if (i.lower->value < i.upper->value) return half(i.lower->value + i.upper->value);
  if (i.lower->value == i.upper->value && !i.lower->open && !i.upper->open) return i.lower->value;
  return std::nullopt;
}

bool in_domain(const BigRat& v, Domain d) {
  switch (d) {
    case Domain::Real: return true;
    case Domain::Integer: return v.den_is_one();
    case Domain::Positive: return v.sign() > 0;
    case Domain::NonNegative: return v.sign() >= 0;
    case Domain::NonZero: return v.sign() != 0;
    case Domain::Complex: return false;
  }
  return false;
}

std::optional<BigRat> alternative_value(const RatInterval& i, Domain d) {
  switch (d) {
    case Domain::Positive:
    case Domain::NonNegative: {
      const RatInterval sign_part{RatBound{BigRat(), d == Domain::Positive}, std::nullopt};
      const RatInterval j = intersect(i, sign_part);
      if (interval_is_empty(j)) return std::nullopt;
      return standard_value(j);
    }
    case Domain::Integer: {
      std::optional<BigInt> lo, hi;
      if (i.lower) lo = ceil_lower(*i.lower);
      if (i.upper) hi = floor_upper(*i.upper);
      if (lo && hi && *lo > *hi) return std::nullopt;
      if (lo) return integer_rat(*lo);
      if (hi) return integer_rat(*hi);
      return BigRat();
    }
    case Domain::NonZero: {
      // The standard value was 0, so the interval holds 0: step towards an
      // end that is not 0 itself.
      if (!i.upper) return integer_rat(BigInt(1));
      if (i.upper->value.sign() > 0) return half(i.upper->value);
      if (!i.lower) return integer_rat(BigInt(-1));
      if (i.lower->value.sign() < 0) return half(i.lower->value);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<bool> all_of(const Formula& f, bool conj, const std::map<ExprId, BigRat>& values,
                           const ExprPool& pool) {
  // And: false decides, unknown spoils a true; Or dually. The left spine is
  // walked with a loop.
  std::vector<const Formula*> operands;
  const Formula* g = &f;
  while (g->kind() == f.kind()) {
    operands.push_back(&g->child(1));
    g = &g->child(0);
  }
  operands.push_back(g);
  bool unknown = false;
  for (const Formula* o : operands) {
    const std::optional<bool> v = evaluate_at(*o, values, pool);
    if (!v) unknown = true;
    else if (*v != conj) return !conj;
  }
  if (unknown) return std::nullopt;
  return conj;
}

std::optional<BigRat> term_value(ExprId e, const std::map<ExprId, BigRat>& values, const ExprPool& pool) {
  if (auto it = values.find(e); it != values.end()) return it->second;
  return rational_value(e, pool);
}

}  // namespace

bool interval_is_empty(const RatInterval& i) {
  if (!i.lower || !i.upper) return false;
  if (i.lower->value > i.upper->value) return true;
  return i.lower->value == i.upper->value && (i.lower->open || i.upper->open);
}

bool interval_contains(const RatInterval& i, const BigRat& v) {
  if (i.lower && (v < i.lower->value || (i.lower->open && v == i.lower->value))) return false;
  if (i.upper && (v > i.upper->value || (i.upper->open && v == i.upper->value))) return false;
  return true;
}

RatInterval intersect(const RatInterval& a, const RatInterval& b) {
  return RatInterval{tighter(a.lower, b.lower, true), tighter(a.upper, b.upper, false)};
}

FragmentAnswer solve_interval_fragment(const Formula& f, const ExprPool& pool) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::True: return box_of({});
    case K::False: return unsatisfiable();
    case K::Not:
    case K::Forall: return unsupported();
    case K::Exists: {
      // The bound variable is solved for as if free: a point of the box
      // satisfies the body, so the quantified formula holds there too.
      Answer a = solve_interval_fragment(f.child(0), pool);
      a.box.quantified = true;
      return a;
    }
    case K::Atom: return solve_atom(f, pool);
    case K::And: {
      // The left spine in order, bottom operand first.
      std::vector<const Formula*> operands;
      const Formula* g = &f;
      while (g->kind() == K::And) {
        operands.push_back(&g->child(1));
        g = &g->child(0);
      }
      operands.push_back(g);
      Answer acc = solve_interval_fragment(*operands.back(), pool);
      for (std::size_t k = operands.size() - 1; k-- > 0 && acc.kind == Answer::Kind::Box;) {
        Answer next = solve_interval_fragment(*operands[k], pool);
        if (next.kind != Answer::Kind::Box) return next;
        acc = intersect_boxes(std::move(acc.box), std::move(next.box));
      }
      return acc;
    }
    case K::Or: {
      // The box of one disjunct satisfies the disjunction but is not its
      // whole solution set; a refuted disjunct leaves the other one.
      Answer a = solve_interval_fragment(f.child(0), pool);
      if (a.kind == Answer::Kind::Box) {
        a.box.complete = false;
        return a;
      }
      Answer b = solve_interval_fragment(f.child(1), pool);
      if (a.kind == Answer::Kind::Unsatisfiable) return b;
      if (b.kind != Answer::Kind::Box) return unsupported();
      b.box.complete = false;
      return b;
    }
  }
  return unsupported();
}

std::optional<BigRat> witness_value(const RatInterval& i, Domain domain) {
  if (interval_is_empty(i)) return std::nullopt;
  std::optional<BigRat> v = standard_value(i);
  if (v && !in_domain(*v, domain)) v = alternative_value(i, domain);
  if (!v || !in_domain(*v, domain) || !interval_contains(i, *v)) return std::nullopt;
  return v;
}

std::optional<bool> evaluate_at(const Formula& f, const std::map<ExprId, BigRat>& values, const ExprPool& pool) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::True: return true;
    case K::False: return false;
    case K::Atom: {
      auto a = term_value(f.args()[0], values, pool);
      auto b = term_value(f.args()[1], values, pool);
      if (!a || !b) return std::nullopt;
      return compare(f.relation(), *a, *b);
    }
    case K::Not: {
      auto v = evaluate_at(f.child(0), values, pool);
      if (!v) return std::nullopt;
      return !*v;
    }
    case K::And: return all_of(f, true, values, pool);
    case K::Or: return all_of(f, false, values, pool);
    case K::Exists: {
      // True at the given value of the variable shows the formula true;
      // anything else shows nothing.
      auto v = evaluate_at(f.child(0), values, pool);
      if (v && *v) return true;
      return std::nullopt;
    }
    case K::Forall: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vantorel::logic
