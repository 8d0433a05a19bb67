// Product tables of two non-commutative operator algebras: the Pauli
// matrices sx, sy, sz and two orthonormal Clifford generators.
#include "core/simplify/helpers.hpp"
#include "core/simplify/variant_rules.hpp"

namespace vantorel::rules {

namespace {

// The two factors of a product of exactly two non-commutative symbols.
struct OperatorPair {
  ExprId first, second;
  const std::string* a;
  const std::string* b;
};

std::optional<OperatorPair> operator_pair(const ExprPool& pool, ExprId id) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return std::nullopt;
  const auto* s1 = pool.node(m->factors[0]).get_if<node::Symbol>();
  const auto* s2 = pool.node(m->factors[1]).get_if<node::Symbol>();
  if (!s1 || !s2 || s1->commutative || s2->commutative) return std::nullopt;
  return OperatorPair{m->factors[0], m->factors[1], &s1->name, &s2->name};
}

int pauli_index(const std::string& name) {
  if (name == "sx") return 0;
  if (name == "sy") return 1;
  if (name == "sz") return 2;
  return -1;
}

ExprId pauli_symbol(ExprPool& pool, int k) {
  static constexpr const char* kNames[] = {"sx", "sy", "sz"};
  return pool.intern(node::Symbol{kNames[k], Domain::Complex, false});
}

// A power g^n of a non-commutative symbol g with an Integer n other than 0
// and 1. The default list collects g·g into g^2 before the algebra rules
// see the product, so the tables also read powers: g² = 1 gives g^n = 1
// for even n and g for odd n.
struct OperatorPower {
  ExprId base;
  const std::string* name;
  bool odd;
};

std::optional<OperatorPower> operator_power(const ExprPool& pool, ExprId id) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const auto* s = pool.node(p->base).get_if<node::Symbol>();
  const auto* n = pool.node(p->exp).get_if<node::Integer>();
  if (!s || s->commutative || !n) return std::nullopt;
  if (mpz_cmp_si(n->value.get(), 0) == 0 || mpz_cmp_si(n->value.get(), 1) == 0) return std::nullopt;
  return OperatorPower{p->base, &s->name, mpz_odd_p(n->value.get()) != 0};
}

}  // namespace

std::optional<Rewrite> pauli_algebra(ExprId id, ExprPool& pool) {
  if (const std::optional<OperatorPower> w = operator_power(pool, id)) {
    const int k = pauli_index(*w->name);
    if (k < 0) return std::nullopt;
    return Rewrite{w->odd ? pauli_symbol(pool, k) : pool.integer(1)};
  }
  const std::optional<OperatorPair> p = operator_pair(pool, id);
  if (!p) return std::nullopt;
  const int a = pauli_index(*p->a), b = pauli_index(*p->b);
  if (a < 0 || b < 0) return std::nullopt;
  if (a == b) return Rewrite{pool.integer(1)};
  // σa·σb = i·ε(a,b,c)·σc. The unit is the pool's own I, so the result
  // combines with every other expression that mentions i.
  const int c = 3 - a - b;
  const bool cyclic = (b - a + 3) % 3 == 1;
  const ExprId i = pool.imaginary_unit();
  const ExprId sc = pauli_symbol(pool, c);
  return Rewrite{cyclic ? pool.mul({i, sc}) : pool.mul({pool.integer(-1), i, sc})};
}

std::optional<Rewrite> clifford_orthogonal(ExprId id, ExprPool& pool) {
  if (const std::optional<OperatorPower> w = operator_power(pool, id)) {
    if (*w->name != "cliff_e1" && *w->name != "cliff_e2") return std::nullopt;
    return Rewrite{w->odd ? w->base : pool.integer(1)};
  }
  const std::optional<OperatorPair> p = operator_pair(pool, id);
  if (!p) return std::nullopt;
  const bool e1a = *p->a == "cliff_e1", e2a = *p->a == "cliff_e2";
  const bool e1b = *p->b == "cliff_e1", e2b = *p->b == "cliff_e2";
  if ((e1a && e1b) || (e2a && e2b)) return Rewrite{pool.integer(1)};
  // e1·e2 = −e2·e1; the three-factor result is not rewritten again.
  if (e1a && e2b) return Rewrite{pool.mul({pool.integer(-1), p->second, p->first})};
  return std::nullopt;
}

}  // namespace vantorel::rules
