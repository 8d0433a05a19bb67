// Expressions into the ring: the linear form of an exponential argument, the
// conversion of an expression, and exponentials through the reduced lattice.
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/norman/ring.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::norman {

namespace {

Result<Element> not_generator(std::string t) {
  return std::unexpected(NormanError::outside(fmt::format("{} is not a generator of the ring", t)));
}

void rat_mul(BigRat& c, const BigRat& k) { mpq_mul(c.get(), c.get(), k.get()); }

}  // namespace

// Splits a sum into terms and each term into a rational coefficient and the product of its other
// factors. x/2 + 3 + 2·x·log(x) gives (x, 1/2), (1, 3), (x·log(x), 2): a nonlinear product counts
// as one atom.
std::optional<LinearForm> linear_form(ExprId e, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  const IdList terms = pool.node(e).is<node::Add>() ? pool.node(e).as<node::Add>().terms : IdList{e};
  LinearForm out;
  for (ExprId term : terms) {
    const IdList factors = pool.node(term).is<node::Mul>() ? pool.factors_of(term) : IdList{term};
    BigRat c(BigInt::from_i64(1), BigInt::from_i64(1));
    IdList rest;
    for (ExprId f : factors) {
      const ExprData& n = pool.node(f);
      if (const auto* i = n.get_if<node::Integer>()) rat_mul(c, BigRat(i->value, BigInt::from_i64(1)));
      else if (const auto* r = n.get_if<node::Rational>()) rat_mul(c, r->value);
      else if (n.is<node::Float>()) return std::nullopt;
      else rest.push_back(f);
    }
    const ExprId atom = rest.empty() ? one : rest.size() == 1 ? rest.front() : pool.mul(rest);
    // Terms with the same atom are merged, so each atom occurs once in the result; build_ring
    // depends on this when it assigns matrix entries instead of adding them.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == atom; });
    if (it == out.end()) out.emplace_back(atom, std::move(c));
    else mpq_add(it->second.get(), it->second.get(), c.get());
  }
  // Removes coefficients that are zero or have cancelled. An argument of 0 therefore yields an
  // empty form, which exp_element turns into 1.
  std::erase_if(out, [](const auto& p) { return p.second.sign() == 0; });
  return out;
}

// Converts bottom-up, combining the children with exact rational function arithmetic. The first
// failure is passed up unchanged.
Result<Element> NormanRing::to_element(ExprId e, ExprPool& pool, int depth) const {
  if (depth > kMaxDepth) return std::unexpected(NormanError::cap("expression nesting depth"));
  // Generators are matched before the node's structure is looked at. This is the one way in for x
  // and for logarithms: a logarithm that is not a generator ends in the decline for functions
  // below.
  for (std::size_t j = 0; j < generators.size(); ++j) {
    if (generators[j] != e) continue;
    Exponents k(j + 1, 0);
    k[j] = 1;
    return from_poly(monomial(std::move(k)));
  }
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return from_poly(MultiPoly::constant_from_bigint(generators, i->value));
  if (const auto* r = n.get_if<node::Rational>())
    return lift(RationalFunction::make(MultiPoly::constant_from_bigint(generators, r->value.num()),
                                       MultiPoly::constant_from_bigint(generators, r->value.den())));
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    const IdList kids = add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
    // Starts from the neutral element, 0 for a sum and 1 for a product.
    Element acc = add ? RationalFunction::from_integer(0, generators) : one();
    for (ExprId k : kids) {
      auto c = to_element(k, pool, depth + 1);
      if (!c) return c;
      auto next = lift(add ? RationalFunction::add(std::move(acc), std::move(*c))
                           : RationalFunction::mul(std::move(acc), std::move(*c)));
      if (!next) return next;
      acc = std::move(*next);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    const auto k = pool.as_integer(pw.exp);
    if (!k || !k->fits_i64()) return std::unexpected(NormanError::outside("non-integer exponent"));
    const std::int64_t m = k->to_i64();
    auto b = to_element(pw.base, pool, depth + 1);
    if (!b) return b;
    return this->pow(*b, m);
  }
  if (const auto* f = n.get_if<node::Func>()) {
    // An exponential that is not itself a generator can still be a product of powers of
    // generators.
    if (f->name == fn::exp && f->args.size() == 1) return exp_element(f->args[0], pool);
    return not_generator(fmt::format("`{}`", f->name));
  }
  if (const auto* s = n.get_if<node::Symbol>()) return not_generator(fmt::format("symbol `{}`", s->name));
  if (n.is<node::Float>()) return not_generator("floating-point literal");
  return not_generator("non-algebraic node");
}

// Writes exp(a) as a product of integer powers of the basis exponentials by solving for a's
// coordinates in the lattice. With scale 6 and basis (1) over the atom x, exp(x/2) has w = 3 and
// becomes t³, while exp(x/4) would need 3/2 and is declined.
Result<Element> NormanRing::exp_element(ExprId a, ExprPool& pool) const {
  auto form = linear_form(a, pool);
  if (!form) return std::unexpected(NormanError::outside("exponential argument is not a ℚ-combination of atoms"));
  std::vector<BigRat> v(atoms.size());
  for (const auto& [atom, c] : *form) {
    auto it = std::find(atoms.begin(), atoms.end(), atom);
    if (it == atoms.end())
      return std::unexpected(NormanError::dependent("exponential argument uses an atom outside the reduced basis"));
    BigRat& slot = v[static_cast<std::size_t>(it - atoms.begin())];
    mpq_add(slot.get(), slot.get(), c.get());
  }
  std::vector<BigInt> w(atoms.size());
  for (std::size_t j = 0; j < v.size(); ++j) {
    mpq_mul(v[j].get(), v[j].get(), BigRat(scale, BigInt::from_i64(1)).get());
    if (!v[j].den_is_one())
      return std::unexpected(NormanError::dependent("exponential argument falls outside the reduced lattice"));
    w[j] = v[j].num();
  }
  const auto outside = [] {
    return std::unexpected(NormanError::dependent("exponential argument falls outside the lattice"));
  };
  std::vector<BigInt> y(basis.size());
  // Forward substitution, which works because each basis row is zero before its pivot and the
  // pivots increase: subtracting row l leaves the columns already cleared at zero. For basis (1,
  // 1), (0, 2) and w = (1, 3), y0 = 1 leaves (0, 2) and y1 = 1 leaves (0, 0).
  for (std::size_t l = 0; l < basis.size(); ++l) {
    const std::size_t p = pivots[l];
    if (w[p].is_zero()) continue;
    if (!mpz_divisible_p(w[p].get(), basis[l][p].get())) return outside();
    mpz_divexact(y[l].get(), w[p].get(), basis[l][p].get());
    for (std::size_t j = 0; j < w.size(); ++j) mpz_submul(w[j].get(), y[l].get(), basis[l][j].get());
  }
  // Columns without a pivot were not tested above, so a remainder there also means that the
  // argument is not in the lattice.
  for (const BigInt& r : w)
    if (!r.is_zero()) return outside();
  Element acc = one();
  for (std::size_t l = 0; l < basis.size(); ++l) {
    if (y[l].is_zero()) continue;
    // pow takes a 64-bit exponent. A coordinate may be negative: exp(−x) over the generator exp(x)
    // asks for the power −1.
    if (!y[l].fits_i64()) return std::unexpected(NormanError::cap("exponential power"));
    Exponents k(l + 2, 0);
    k[l + 1] = 1;
    auto t = this->pow(from_poly(monomial(std::move(k))), y[l].to_i64());
    if (!t) return t;
    auto next = lift(RationalFunction::mul(std::move(acc), std::move(*t)));
    if (!next) return next;
    acc = std::move(*next);
  }
  return acc;
}

// Differentiates the expression itself and converts the result, without reading den or
// deriv_numerators, so build_ring can use it while those are still being computed. The derivative
// has to lie in the ring: x·log(x) gives log(x) + 1, which does when log(x) is a generator.
Result<Element> NormanRing::derivative_element(ExprId e, ExprId x, ExprPool& pool) const {
  auto d = diff::diff(e, x, pool);
  if (!d) return std::unexpected(NormanError::arithmetic());
  return to_element(rules::simplify(d->value, pool).value, pool, 0);
}

}  // namespace vantorel::norman
