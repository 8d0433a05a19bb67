// The canonicalising constructors of ExprPool.
#include <algorithm>

#include "core/kernel/pool.hpp"

namespace vantorel {

namespace {

BigRat canonical_rational(BigInt num, BigInt den) {
  if (den.is_zero()) panic(panic_text::kDivisionByZero);
  return BigRat(std::move(num), std::move(den));
}

// Stable ascending sort by id. Short lists: insertion sort. Longer ones are
// often a few ascending runs already (terms built in order, by one thread or
// by each of several), so the runs are found and merged pairwise: linear for
// sorted input, n·log(runs) in general, and std::stable_sort only when the
// runs are many and short.
void sort_ids(IdList& ids) {
  if (ids.size() < 2) return;
  if (ids.size() <= 20) {
    for (std::size_t i = 1; i < ids.size(); ++i) {
      ExprId v = ids[i];
      std::size_t j = i;
      for (; j > 0 && v < ids[j - 1]; --j) ids[j] = ids[j - 1];
      ids[j] = v;
    }
    return;
  }
  constexpr std::size_t kMaxRuns = 64;
  std::vector<std::size_t> bounds{0};  // run i is [bounds[i], bounds[i+1])
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] < ids[i - 1]) {
      if (bounds.size() == kMaxRuns) {
        std::stable_sort(ids.begin(), ids.end());
        return;
      }
      bounds.push_back(i);
    }
  }
  bounds.push_back(ids.size());
  while (bounds.size() > 2) {  // merge neighbouring runs: stable, as the order of equal ids is kept
    std::vector<std::size_t> next{0};
    for (std::size_t r = 0; r + 2 < bounds.size(); r += 2) {
      std::inplace_merge(ids.begin() + bounds[r], ids.begin() + bounds[r + 1], ids.begin() + bounds[r + 2]);
      next.push_back(bounds[r + 2]);
    }
    if (next.back() != ids.size()) next.push_back(ids.size());
    bounds = std::move(next);
  }
}

}  // namespace

ExprId ExprPool::symbol(std::string_view name, Domain domain) {
  return intern(node::Symbol{std::string(name), domain, true});
}

ExprId ExprPool::integer(std::int32_t v) {
  if (v < -kSmallInt || v > kSmallInt) return integer_word(v);
  // The id is the one interning gives (equal nodes share one id), so the
  // cache changes no id, only skips the hashing and the probe.
  std::atomic<std::uint32_t>& known = small_ints_[v];
  // Acquire and release: a thread that reads an id another thread cached
  // must also see the node's bucket and cell that thread saw written, or
  // looking the id up could find no node there.
  if (const std::uint32_t k = known.load(std::memory_order_acquire); k != 0) return ExprId(k - 1);
  const ExprId id = integer_word(v);
  known.store(id.raw + 1, std::memory_order_release);  // id 2^32 − 1 stays uncached (0)
  return id;
}
ExprId ExprPool::integer_i64(std::int64_t v) {
  if (v >= -kSmallInt && v <= kSmallInt) return integer(static_cast<std::int32_t>(v));
  return integer_word(v);
}
ExprId ExprPool::integer_big(BigInt v) {
  if (mpz_cmp_si(v.get(), -kSmallInt) >= 0 && mpz_cmp_si(v.get(), kSmallInt) <= 0) {
    return integer(static_cast<std::int32_t>(mpz_get_si(v.get())));
  }
  return intern(node::Integer{std::move(v)});
}

ExprId ExprPool::rational(std::int32_t num, std::int32_t den) {
  return intern(node::Rational{canonical_rational(BigInt(long{num}), BigInt(long{den}))});
}
ExprId ExprPool::rational_i64_i32(std::int64_t num, std::int32_t den) {
  return intern(node::Rational{canonical_rational(BigInt::from_i64(num), BigInt(long{den}))});
}
ExprId ExprPool::rational_i64(std::int64_t num, std::int64_t den) {
  return intern(node::Rational{canonical_rational(BigInt::from_i64(num), BigInt::from_i64(den))});
}
ExprId ExprPool::rational_big(BigInt num, BigInt den) {
  return intern(node::Rational{canonical_rational(std::move(num), std::move(den))});
}
ExprId ExprPool::rational_neg_big(const BigInt& num, BigInt den) {
  BigInt neg = num;
  mpz_neg(neg.get(), neg.get());
  return intern(node::Rational{canonical_rational(std::move(neg), std::move(den))});
}

ExprId ExprPool::from_big_rational(BigRat value) {
  // Decided on the denominator as given, before canonicalisation.
  if (mpz_sgn(mpq_denref(value.get())) == 0) panic(panic_text::kDivisionByZero);
  if (value.den_is_one()) return integer_big(value.num());
  value.canonicalize();
  return intern(node::Rational{std::move(value)});
}

ExprId ExprPool::float_(double value, std::uint32_t prec) {
  if (prec < MPFR_PREC_MIN || prec > MPFR_PREC_MAX) panic(panic_text::kPrecisionOutOfRange);
  return intern(node::Float{BigFloat::from_double(value, prec)});
}

ExprId ExprPool::float_big(BigFloat value) {
  if (value.prec() < MPFR_PREC_MIN) panic(panic_text::kPrecisionOutOfRange);
  return intern(node::Float{std::move(value)});
}

IdList ExprPool::flatten_args(IdList ids, ExprKind kind) const {
  // Iterative, so the nodes are read from their slots without the stack
  // check of node(): every sum and product built passes here.
  auto nested = [&](ExprId id) { return slot(id).node.kind() == kind; };
  if (ids.empty() || std::none_of(ids.begin(), ids.end(), nested)) return ids;

  // Depth-first with an explicit stack; pushing children in reverse keeps
  // the left-to-right order of the leaves.
  IdList stack(ids.rbegin(), ids.rend());
  IdList out;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = slot(id).node;
    if (n.kind() != kind) {
      out.push_back(id);
      continue;
    }
    const IdList& children =
        kind == ExprKind::Add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
    if (stack.size() + out.size() + children.size() > kFlattenCap) return ids;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

ExprId ExprPool::add(IdList terms) {
  IdList flat = flatten_args(std::move(terms), ExprKind::Add);
  sort_ids(flat);
  return intern(node::Add{std::move(flat)});
}

ExprId ExprPool::mul(IdList factors) {
  // Two factors, neither a product (c·h^k, the commonest product built):
  // nothing to flatten, and sorting is one comparison.
  if (factors.size() == 2) {
    const NodeSlot &a = slot(factors[0]), &b = slot(factors[1]);
    if (a.node.kind() != ExprKind::Mul && b.node.kind() != ExprKind::Mul) {
      if (a.commutative && b.commutative && factors[1] < factors[0]) std::swap(factors[0], factors[1]);
      return intern(node::Mul{std::move(factors)});
    }
  }
  IdList flat = flatten_args(std::move(factors), ExprKind::Mul);
  if (std::all_of(flat.begin(), flat.end(), [&](ExprId f) { return is_commutative(f); })) {
    sort_ids(flat);
  }
  return intern(node::Mul{std::move(flat)});
}

ExprId ExprPool::pow(ExprId base, ExprId exp) { return intern(node::Pow{base, exp}); }

ExprId ExprPool::func(std::string_view name, IdList args) {
  return intern(node::Func{std::string(name), std::move(args)});
}

ExprId ExprPool::piecewise(std::vector<std::pair<ExprId, ExprId>> branches, ExprId default_value) {
  return intern(node::Piecewise{std::move(branches), default_value});
}

ExprId ExprPool::predicate(PredicateKind kind, IdList args) {
  return intern(node::Predicate{kind, std::move(args)});
}

ExprId ExprPool::forall(ExprId var, ExprId body) { return intern(node::Forall{var, body}); }
ExprId ExprPool::exists(ExprId var, ExprId body) { return intern(node::Exists{var, body}); }
ExprId ExprPool::big_o(ExprId order_term) { return intern(node::BigO{order_term}); }

bool ExprPool::is_pi(ExprId id) const {
  const auto* s = node(id).get_if<node::Symbol>();
  return s && s->name == "pi";
}

bool ExprPool::is_imaginary_unit(ExprId id) const {
  const auto* s = node(id).get_if<node::Symbol>();
  return s && s->name == "I" && s->domain == Domain::Complex;
}

}  // namespace vantorel
