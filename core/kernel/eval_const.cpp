/*
 * Decides predicates over literal numbers and converts exact numbers to double. decide hands a
 * Predicate node to decide_predicate, which sends relations to decide_relation and connectives to
 * decide_connective; the latter calls decide again for its arguments, so nested predicates
 * recurse. The conversions stand apart from this and share one idea: up to 53 bits GMP's own
 * conversion is exact, beyond that the number class does the rounding.
 */
#include "core/kernel/eval_const.hpp"

#include <cmath>
#include <variant>

namespace vantorel {

namespace {

using eval_const::Decision;

// A literal read for comparison: exact numbers as rationals, Floats as they are.
using Literal = std::variant<std::monostate, const BigRat*, BigRat, const BigFloat*>;

// An Integer is copied into a rational with denominator 1, while a Rational or Float is only
// pointed to, so the result must not outlive the node.
Literal read_literal(const ExprData& n) {
  if (const auto* i = n.get_if<node::Integer>()) {
    BigRat q;
    mpq_set_z(q.get(), i->value.get());
    return q;
  }
  if (const auto* r = n.get_if<node::Rational>()) return &r->value;
  if (const auto* f = n.get_if<node::Float>()) return &f->value;
  return std::monostate{};
}

// The pointer may lead into `l` itself, so `l` must stay alive while it is used. Null for a Float
// or a non-literal.
mpq_srcptr exact_of(const Literal& l) {
  if (const auto* p = std::get_if<const BigRat*>(&l)) return (*p)->get();
  if (const auto* q = std::get_if<BigRat>(&l)) return q->get();
  return nullptr;
}

// Sign of a − b, or none when a NaN makes them unordered.
std::optional<int> compare(const Literal& a, const Literal& b) {
  mpq_srcptr qa = exact_of(a), qb = exact_of(b);
  const BigFloat* fa = std::holds_alternative<const BigFloat*>(a) ? std::get<const BigFloat*>(a) : nullptr;
  const BigFloat* fb = std::holds_alternative<const BigFloat*>(b) ? std::get<const BigFloat*>(b) : nullptr;
  // Must come before the comparisons: MPFR returns 0 for a NaN, which would read as equal.
  if ((fa && fa->is_nan()) || (fb && fb->is_nan())) return std::nullopt;
  if (qa && qb) return mpq_cmp(qa, qb);
  if (fa && qb) return mpfr_cmp_q(fa->get(), qb);
  // The operands are swapped, hence the minus: for 1/2 against Float 0.75 the call is positive and
  // the result negative, so a < b.
  if (qa && fb) return -mpfr_cmp_q(fb->get(), qa);
  return mpfr_cmp(fa->get(), fb->get());
}

Decision of_bool(bool b) { return b ? Decision::True : Decision::False; }

Decision decide_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  if (args.size() < 2) panic("predicate: a relation needs two arguments");
  Literal a = read_literal(pool.node(args[0]));
  Literal b = read_literal(pool.node(args[1]));
  // compare needs two literals; its last line would dereference null otherwise. Identical symbols
  // stay undecided too: x = x is Unknown.
  if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b))
    return Decision::Unknown;
  std::optional<int> c = compare(a, b);
  // With a NaN every relation is false except Ne (IEEE semantics).
  if (!c) return of_bool(kind == PredicateKind::Ne);
  switch (kind) {
    case PredicateKind::Lt: return of_bool(*c < 0);
    case PredicateKind::Le: return of_bool(*c <= 0);
    case PredicateKind::Gt: return of_bool(*c > 0);
    case PredicateKind::Ge: return of_bool(*c >= 0);
    case PredicateKind::Eq: return of_bool(*c == 0);
    default: return of_bool(*c != 0);  // Ne
  }
}

}  // namespace

namespace eval_const {

Decision decide_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  if (is_relation(kind)) return decide_relation(kind, args, pool);
  // decide_connective alone would answer Unknown for an empty Not; here it is refused first.
  if (kind == PredicateKind::Not && args.empty()) panic("predicate: Not needs an argument");
  return decide_connective(kind, args, [&](ExprId a) { return decide(a, pool); });
}

Decision decide(ExprId id, const ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Predicate>();
  if (!p) return Decision::Unknown;
  return decide_predicate(p->kind, p->args, pool);
}

}  // namespace eval_const

double integer_to_f64(const BigInt& z) {
  // mpz_get_d truncates toward zero, so it serves only where nothing is lost: 2^54 + 3 would give
  // 2^54, though 2^54 + 4 is nearer.
  if (mpz_sizeinbase(z.get(), 2) <= 53) return mpz_get_d(z.get());  // exact
  return z.to_double();
}

double rational_to_f64(const BigRat& q) {
  mpz_srcptr n = mpq_numref(q.get());
  mpz_srcptr d = mpq_denref(q.get());
  // Both operands convert exactly, so the division is the only rounding.
  if (mpz_sizeinbase(n, 2) <= 53 && mpz_sizeinbase(d, 2) <= 53) return mpz_get_d(n) / mpz_get_d(d);
  return q.to_double();
}

bool fits_f64_exactly(const BigInt& z) {
  if (mpz_sizeinbase(z.get(), 2) <= 53) return true;
  double d = integer_to_f64(z);
  // mpz_set_d cannot take an infinity, so this test has to come first.
  if (std::isinf(d)) return false;
  // Every double this large is an integer, so mpz_set_d is exact.
  BigInt back;
  mpz_set_d(back.get(), d);
  // For 2^53 + 1 the double is 2^53, so the answer is false; 2^60 survives the round trip.
  return back == z;
}

std::optional<double> literal_to_f64(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return integer_to_f64(i->value);
  if (const auto* r = n.get_if<node::Rational>()) return rational_to_f64(r->value);
  if (const auto* f = n.get_if<node::Float>()) return f->value.to_double();
  return std::nullopt;
}

namespace jit {

double pow_f64_exact_exponent(const ExprData* exp_node, double b, double e) {
  mpz_srcptr n = nullptr;
  if (exp_node) {
    if (const auto* i = exp_node->get_if<node::Integer>()) {
      n = i->value.get();
    } else if (const auto* r = exp_node->get_if<node::Rational>(); r && r->value.den_is_one()) {
      n = mpq_numref(r->value.get());
    }
  }
  if (!n) return std::pow(b, e);
  BigInt nz;
  mpz_set(nz.get(), n);
  double ep = integer_to_f64(nz);
  if (std::isinf(b) || std::isnan(b) || !std::signbit(b)) return std::pow(b, ep);
  // For b = -1 and exponent 2^53 + 1, ep rounds to the even 2^53 and pow gives 1; the odd exact
  // integer then makes the result -1.
  double r = std::pow(-b, ep);
  return mpz_odd_p(n) ? -r : r;
}

}  // namespace jit

}  // namespace vantorel
