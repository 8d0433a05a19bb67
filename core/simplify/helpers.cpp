/*
 * Answers questions about the shape and value of pool nodes and builds the small numeric pieces
 * that rewrites are made of. The tests on realness, sign and finiteness are one-sided: false only
 * means that nothing was shown, not that the opposite holds. known_real and known_nonneg call each
 * other with the depth lowered by one, so their recursion ends. split_coefficient and scale_term
 * are counterparts, the first taking a number out of a term and the second putting one back.
 */
#include "core/simplify/helpers.hpp"

#include <string_view>


namespace vantorel::rules {

bool is_integer_value(const ExprPool& pool, ExprId id, long v) {
  const auto* i = pool.node(id).get_if<node::Integer>();
  return i && mpz_cmp_si(i->value.get(), v) == 0;
}

bool is_exact_number(const ExprPool& pool, ExprId id) {
  const ExprKind k = pool.kind(id);
  return k == ExprKind::Integer || k == ExprKind::Rational;
}

std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const auto* f = pool.node(id).get_if<node::Func>();
  if (!f || f->name != name || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

ExprId number_node(const ExactCoefficient& value, ExprPool& pool) {
  return pool.from_big_rational(value);
}

// With rationals admitted, 6·x·(1/2) gives 3 and x; without them it gives 6 and the product of x
// and 1/2. A plain 6 gives 6 and 1. A term with no usable number gives no coefficient and its own
// id, which is distinct from a coefficient of 1.
SplitTerm split_coefficient(ExprId id, ExprPool& pool, bool admit_rationals) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) {
    return {BigRat::raw(i->value, BigInt(1)), pool.integer(1)};
  }
  if (const auto* r = n.get_if<node::Rational>()) {
    if (!admit_rationals) return {std::nullopt, id};
    return {r->value, pool.integer(1)};
  }
  const auto* m = n.get_if<node::Mul>();
  if (!m) return {std::nullopt, id};
  std::optional<ExactCoefficient> coeff;
  IdList rest;
  for (ExprId f : m->factors) {
    const ExprData& fn = pool.node(f);
    const BigRat* value = nullptr;
    BigRat int_value;
    if (const auto* i = fn.get_if<node::Integer>()) {
      int_value = BigRat::raw(i->value, BigInt(1));
      value = &int_value;
    } else if (const auto* r = fn.get_if<node::Rational>(); r && admit_rationals) {
      value = &r->value;
    }
    if (!value) {
      // Floats land here too, as they are not exact.
      rest.push_back(f);
      continue;
    }
    if (!coeff) {
      coeff = *value;
    } else {
      mpq_mul(coeff->get(), coeff->get(), value->get());
    }
  }
  if (!coeff) return {std::nullopt, id};
  ExprId r = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
  return {std::move(coeff), r};
}

// A rest of 1 gives the bare number and a coefficient of 1 disappears, so no needless factor 1 is
// built into a product.
ExprId scale_term(const ExactCoefficient& c, ExprId rest, ExprPool& pool) {
  if (is_int_one(pool, rest)) return number_node(c, pool);
  if (mpq_cmp_si(c.get(), 1, 1) == 0) return rest;
  return pool.mul({number_node(c, pool), rest});
}

// Bounds the bits of c^n from above without computing the power: for 3/8 and n = 10 the larger
// part has 4 bits, so 40 is compared with kMaxPowerBits, while 8^10 itself has 31.
bool power_size_ok(const ExactCoefficient& c, std::uint32_t n) {
  auto bits = [](mpz_srcptr z) -> std::uint64_t {
    return mpz_sgn(z) == 0 ? 0 : mpz_sizeinbase(z, 2);
  };
  const std::uint64_t b = std::max(bits(mpq_numref(c.get())), bits(mpq_denref(c.get())));
  return std::uint64_t{n} * b <= kMaxPowerBits;
}

// The exponent is returned as stored, not reduced: i^7 gives 7, and the bare unit gives 1.
std::optional<BigInt> imaginary_power(ExprId id, const ExprPool& pool) {
  if (pool.is_imaginary_unit(id)) return BigInt(1);
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || !pool.is_imaginary_unit(p->base)) return std::nullopt;
  if (const auto* k = pool.node(p->exp).get_if<node::Integer>()) return k->value;
  return std::nullopt;
}

bool is_negative_i(ExprId id, const ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return false;
  const ExprId a = m->factors[0], b = m->factors[1];
  return (is_int_minus_one(pool, a) && pool.is_imaginary_unit(b)) ||
         (is_int_minus_one(pool, b) && pool.is_imaginary_unit(a));
}

bool is_zero_to_negative_power(ExprId id, const ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || !is_int_zero(pool, p->base)) return false;
  // Only an exact exponent has its sign read; a symbolic or Float one gives false.
  const ExprData& e = pool.node(p->exp);
  if (const auto* i = e.get_if<node::Integer>()) return i->value.sign() < 0;
  if (const auto* r = e.get_if<node::Rational>()) return r->value.sign() < 0;
  return false;
}

// Looks only through products and the bases of powers: ∞·x and ∞^2 are found, while x^∞ and sums
// or function calls holding ∞ are not.
bool touches_non_finite(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* f = n.get_if<node::Float>()) return mpfr_number_p(f->value.get()) == 0;
  if (const auto* s = n.get_if<node::Symbol>()) return s->name == "∞";
  if (const auto* p = n.get_if<node::Pow>()) return touches_non_finite(p->base, pool);
  if (const auto* m = n.get_if<node::Mul>()) {
    for (ExprId f : m->factors) {
      if (touches_non_finite(f, pool)) return true;
    }
  }
  return false;
}

// Integer Newton iteration from above that stops when the estimate no longer falls: for 10 it goes
// 10, 5, 3 and returns 3. Writing a - a / 2 rounds the half up without the overflow that a + 1
// could have. For 0 the loop is skipped, so nothing is divided by zero.
std::uint64_t isqrt_u64(std::uint64_t a) {
  std::uint64_t r = a;
  std::uint64_t s = a - a / 2;
  while (s < r) {
    r = s;
    s = (s + a / s) / 2;
  }
  return r;
}

namespace {

bool one_arg_func(const node::Func& f, std::initializer_list<std::string_view> names) {
  if (f.args.size() != 1) return false;
  for (std::string_view n : names) {
    if (f.name == n) return true;
  }
  return false;
}

// An empty list passes.
template <class Children>
bool all_of_children(const Children& ids, auto&& test) {
  for (ExprId c : ids) {
    if (!test(c)) return false;
  }
  return true;
}

}  // namespace

bool known_real(ExprId id, const ExprPool& pool, unsigned depth) {
  if (depth == 0) return false;
  const unsigned d = depth - 1;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float: return true;
    case ExprKind::Symbol: return real_domain(n.as<node::Symbol>().domain);
    case ExprKind::Add:
      return all_of_children(n.as<node::Add>().terms, [&](ExprId c) { return known_real(c, pool, d); });
    case ExprKind::Mul:
      return all_of_children(n.as<node::Mul>().factors,
                             [&](ExprId c) { return known_real(c, pool, d); });
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      if (!known_real(p.base, pool, d)) return false;
      const ExprKind ek = pool.kind(p.exp);
      if (ek == ExprKind::Integer) return true;
      // A fractional power of a negative base can leave the reals, as (-4)^(1/2) = 2i does, so the
      // base must also be known to be nonnegative.
      if (ek == ExprKind::Rational) return known_nonneg(p.base, pool, d);
      return false;
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      if (f.args.size() == 1 && real_on_reals(f.id)) return known_real(f.args[0], pool, d);
      return false;
    }
    default: return false;
  }
}

// Sums and products are judged child by child, so an unfolded (-2)·(-3) is not recognised; neither
// is a Float of any value.
bool known_nonneg(ExprId id, const ExprPool& pool, unsigned depth) {
  if (depth == 0) return false;
  const unsigned d = depth - 1;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const Domain dom = n.as<node::Symbol>().domain;
      return dom == Domain::Positive || dom == Domain::NonNegative;
    }
    case ExprKind::Integer: return n.as<node::Integer>().value.sign() >= 0;
    case ExprKind::Rational: return n.as<node::Rational>().value.sign() >= 0;
    case ExprKind::Add:
      return all_of_children(n.as<node::Add>().terms,
                             [&](ExprId c) { return known_nonneg(c, pool, d); });
    case ExprKind::Mul:
      return all_of_children(n.as<node::Mul>().factors,
                             [&](ExprId c) { return known_nonneg(c, pool, d); });
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      if (known_nonneg(p.base, pool, d) && known_real(p.exp, pool, d)) return true;
      if (const auto* e = pool.node(p.exp).get_if<node::Integer>()) {
        // An even power needs a base known to be real, since i^2 is -1.
        if (mpz_even_p(e->value.get())) return known_real(p.base, pool, d);
      }
      return false;
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      if (one_arg_func(f, {fn::abs})) return true;
      // The argument must be real here: exp(iπ) is -1. For abs above, no such condition is needed.
      if (one_arg_func(f, {fn::exp, fn::cosh})) return known_real(f.args[0], pool, d);
      if (one_arg_func(f, {fn::sqrt})) return known_nonneg(f.args[0], pool, d);
      return false;
    }
    default: return false;
  }
}

std::vector<RewriteStep> single_step(const char* rule, ExprId before, ExprId after) {
  return {RewriteStep{rule, before, after, {}}};
}

}  // namespace vantorel::rules
