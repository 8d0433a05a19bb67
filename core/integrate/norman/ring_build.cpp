// Construction of the ring of one integrand: the generator scan, the reduced
// lattice of exponential arguments, the derivation over one denominator and
// the independence checks.
#include <fmt/format.h>

#include "core/integrate/norman/ring.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::norman {

namespace {

// log_nodes[i] is the logarithm whose argument is log_args[i], so the two lists must grow
// together. Exponentials keep their arguments alone, because their generators are rebuilt from the
// lattice and need not be the nodes found in the integrand.
struct GeneratorScan {
  IdList exp_args, log_nodes, log_args;
};

Result<bool> outside(std::string t) {
  return std::unexpected(NormanError::outside(fmt::format("{} is outside the exp/log ring", t)));
}

// Records exponentials and logarithms depth first: an argument is scanned before its own call is
// recorded, so for log(log(x)) the inner logarithm comes first. Duplicates are dropped by
// comparing ids.
Result<bool> collect_generators(ExprId e, ExprId x, ExprPool& pool, GeneratorScan& scan, int depth) {
  if (depth > kMaxDepth) return std::unexpected(NormanError::cap("expression nesting depth"));
  const ExprData& n = pool.node(e);
  // The test for x has to precede the Symbol case, which would reject the integration variable as
  // a free symbol.
  if (n.is<node::Integer>() || n.is<node::Rational>() || e == x) return true;
  if (const auto* s = n.get_if<node::Symbol>()) return outside(fmt::format("free symbol `{}`", s->name));
  if (n.is<node::Float>()) return outside("floating-point literal");
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e))
      if (auto r = collect_generators(c, x, pool, scan, depth + 1); !r) return r;
    return true;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (!pool.node(pw.exp).is<node::Integer>())
      return std::unexpected(NormanError::outside("non-integer exponent (radical or symbolic power)"));
    return collect_generators(pw.base, x, pool, scan, depth + 1);
  }
  if (const auto* f = n.get_if<node::Func>()) {
    const std::string name = f->name;
    if ((name == fn::exp || name == fn::log) && f->args.size() == 1) {
      const ExprId a = f->args[0];
      if (auto r = collect_generators(a, x, pool, scan, depth + 1); !r) return r;
      if (name == fn::exp) {
        if (std::find(scan.exp_args.begin(), scan.exp_args.end(), a) == scan.exp_args.end()) scan.exp_args.push_back(a);
      } else if (std::find(scan.log_nodes.begin(), scan.log_nodes.end(), e) == scan.log_nodes.end()) {
        scan.log_nodes.push_back(e);
        scan.log_args.push_back(a);
      }
      return true;
    }
    return outside(fmt::format("`{}`", name));
  }
  return outside("non-algebraic node");
}

// Integer echelon form by repeated truncated division (rows of equal length).
void echelon(std::vector<std::vector<BigInt>> m, NormanRing& ring) {
  const std::size_t cols = m.empty() ? 0 : m.front().size();
  std::size_t s = 0;
  for (std::size_t c = 0; c < cols && s < m.size(); ++c) {
    // Euclid's algorithm on column c, over the rows from s down: the entry of least absolute value
    // reduces the others until at most one is nonzero. Entries 4 and 6 become 4 and 2, then 0 and
    // 2, leaving the gcd. Integer row operations of this kind keep the lattice spanned by the rows
    // unchanged.
    for (;;) {
      std::vector<std::size_t> z;
      for (std::size_t i = s; i < m.size(); ++i)
        if (!m[i][c].is_zero()) z.push_back(i);
      if (z.size() < 2) break;
      std::size_t p = z.front();
      for (std::size_t i : z)
        if (mpz_cmpabs(m[i][c].get(), m[p][c].get()) < 0) p = i;
      const std::vector<BigInt> P = m[p];
      for (std::size_t i : z) {
        if (i == p) continue;
        BigInt q;
        mpz_tdiv_q(q.get(), m[i][c].get(), P[c].get());
        if (q.is_zero()) continue;
        // Starting at c is enough, since the rows from s down are already zero in the columns to
        // the left.
        for (std::size_t j = c; j < cols; ++j) mpz_submul(m[i][j].get(), q.get(), P[j].get());
      }
    }
    std::size_t k = s;
    while (k < m.size() && m[k][c].is_zero()) ++k;
    // A column without a pivot does not use up a row; s is tried again on the next column.
    if (k == m.size()) continue;
    std::swap(m[s], m[k]);
    if (m[s][c].sign() < 0)
      for (BigInt& v : m[s]) mpz_neg(v.get(), v.get());
    // basis and pivots stay parallel, with positive pivot entries in strictly increasing columns.
    // Rows that were reduced to zero are not stored, so dependent exponential arguments add no
    // generator.
    ring.basis.push_back(m[s]);
    ring.pivots.push_back(c);
    ++s;
  }
}

// Computes D of each generator in generator order: 1 for x, η'·t for t = exp(η), u'/u for log(u).
// With generators x, exp(x), log(x) this gives 1, t1, 1/x; the common denominator is x and the
// numerators are x, x·t1, 1.
Result<bool> derivatives(NormanRing& ring, const IdList& etas, const IdList& log_args, ExprId x, ExprPool& pool) {
  std::vector<Element> d{ring.one()};
  for (std::size_t l = 0; l < etas.size(); ++l) {
    if (auto stop = budget_stop()) return std::unexpected(*stop);
    auto de = ring.derivative_element(etas[l], x, pool);
    if (!de) return std::unexpected(de.error());
    // Slot 0 belongs to x, so exponential l sits in slot l + 1.
    Exponents k(l + 2, 0);
    k[l + 1] = 1;
    auto t = lift(RationalFunction::mul(std::move(*de), ring.from_poly(ring.monomial(std::move(k)))));
    if (!t) return std::unexpected(t.error());
    d.push_back(std::move(*t));
  }
  for (ExprId u : log_args) {
    if (auto stop = budget_stop()) return std::unexpected(*stop);
    auto du = ring.derivative_element(u, x, pool);
    if (!du) return std::unexpected(du.error());
    auto U = ring.to_element(u, pool, 0);
    if (!U) return std::unexpected(U.error());
    // An argument that reduces to zero in the ring would make the division below a division by
    // zero.
    if (U->is_zero()) return std::unexpected(NormanError::arithmetic());
    auto q = lift(RationalFunction::div(std::move(*du), std::move(*U)));
    if (!q) return std::unexpected(q.error());
    d.push_back(std::move(*q));
  }
  MultiPoly den = MultiPoly::constant_like(ring.generators, 1);
  for (const Element& e : d) {
    auto l = poly_lcm(den, e.denom);
    if (!l) return std::unexpected(NormanError::arithmetic());
    den = std::move(*l);
  }
  for (const Element& e : d) {
    auto q = MultiPoly::exact_div(den, e.denom);
    if (!q) return std::unexpected(NormanError::arithmetic());
    ring.deriv_numerators.push_back(MultiPoly::mul(e.numer, std::move(*q)));
  }
  ring.den = std::move(den);
  return true;
}

// Rank over Q of the exponent matrix of the logarithm arguments' factors.
Result<bool> check_log_independence(const NormanRing& ring, const IdList& args, std::size_t r, ExprPool& pool) {
  if (args.empty()) return true;
  std::vector<MultiPoly> distinct;
  // One row per logarithm, holding pairs of a factor's index in distinct and its multiplicity,
  // negative when the factor comes from the denominator.
  std::vector<std::vector<std::pair<std::size_t, long>>> rows;
  for (ExprId u : args) {
    auto U = ring.to_element(u, pool, 0);
    if (!U) return std::unexpected(U.error());
    auto& row = rows.emplace_back();
    for (int sign : {1, -1}) {
      if (auto stop = budget_stop()) return std::unexpected(*stop);
      const MultiPoly& p = sign > 0 ? U->numer : U->denom;
      auto fl = p.factor_over_z();
      if (!fl) return std::unexpected(NormanError::arithmetic());
      for (const auto& [g, m] : fl->factors) {
        if (g.total_degree() == 0) continue;
        // Slots 1 to r are the exponentials. A factor that is a single term in these alone is left
        // out, because the logarithm of such a product is a combination of the η, not a new
        // logarithm. An argument made of such factors leaves an empty row and so fails the rank
        // test.
        if (g.terms.size() == 1) {
          const Exponents& e = g.terms.begin()->first;
          bool only_exp = true;
          for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i] != 0 && (i == 0 || i > r)) only_exp = false;
          if (only_exp) continue;
        }
        std::size_t j = 0;
        while (j < distinct.size() && !same_up_to_sign(distinct[j], g)) ++j;
        if (j == distinct.size()) distinct.push_back(g);
        row.emplace_back(j, sign * static_cast<long>(m));
      }
    }
  }
  const std::size_t s = rows.size(), n = distinct.size();
  std::vector<std::vector<BigRat>> a(s, std::vector<BigRat>(n));
  for (std::size_t k = 0; k < s; ++k)
    for (const auto& [j, m] : rows[k]) mpq_add(a[k][j].get(), a[k][j].get(), BigRat(BigInt::from_i64(m), BigInt::from_i64(1)).get());
  std::size_t rho = 0;
  // Gauss–Jordan elimination that counts pivots in rho. Arguments x and x + 1 give rows (1, 0) and
  // (0, 1) and rank 2; arguments x and x² give (1) and (2), rank 1 for two logarithms, and are
  // declined as dependent.
  for (std::size_t j = 0; j < n && rho < s; ++j) {
    std::size_t i = rho;
    while (i < s && a[i][j].sign() == 0) ++i;
    if (i == s) continue;
    std::swap(a[i], a[rho]);
    for (std::size_t i2 = 0; i2 < s; ++i2) {
      if (i2 == rho || a[i2][j].sign() == 0) continue;
      BigRat f;
      mpq_div(f.get(), a[i2][j].get(), a[rho][j].get());
      for (std::size_t c = j; c < n; ++c) {
        BigRat t;
        mpq_mul(t.get(), f.get(), a[rho][c].get());
        mpq_sub(a[i2][c].get(), a[i2][c].get(), t.get());
      }
    }
    ++rho;
  }
  if (rho < s)
    return std::unexpected(
        NormanError::dependent("the tower's logarithm arguments are multiplicatively dependent modulo constants"));
  return true;
}

}  // namespace

Result<NormanRing> build_ring(ExprId f, ExprId x, ExprPool& pool) {
  GeneratorScan scan;
  if (auto r = collect_generators(f, x, pool, scan, 0); !r) return std::unexpected(r.error());
  const ExprId one = pool.integer(1);
  std::vector<LinearForm> forms;
  IdList plain, logs;
  bool constant = false;
  for (ExprId a : scan.exp_args) {
    auto form = linear_form(a, pool);
    if (!form) return std::unexpected(NormanError::outside("exponential argument is not a ℚ-combination of atoms"));
    for (const auto& [atom, c] : *form) {
      // Atoms that are themselves logarithms of the integrand are kept apart from the plain ones;
      // the constant atom is only flagged here and appended last.
      IdList& list = std::find(scan.log_nodes.begin(), scan.log_nodes.end(), atom) != scan.log_nodes.end() ? logs : plain;
      if (atom == one) constant = true;
      else if (std::find(list.begin(), list.end(), atom) == list.end()) list.push_back(atom);
    }
    forms.push_back(std::move(*form));
  }
  NormanRing ring;
  // The column order matters: with plain atoms first, elimination clears them first, and what
  // remains in the later rows shows the combinations that have no plain part.
  ring.atoms = plain;
  ring.atoms.insert(ring.atoms.end(), logs.begin(), logs.end());
  if (constant) ring.atoms.push_back(one);
  if (ring.atoms.size() > kMaxAtoms) return std::unexpected(NormanError::cap("exponential atom count"));
  // Clears denominators so that the lattice is integral. Arguments x/2 and x/3 give L = 6 and rows
  // (3) and (2), which reduce to (1): the one generator is exp(x/6), and the two exponentials are
  // its cube and its square.
  BigInt L = BigInt::from_i64(1);
  for (const LinearForm& form : forms)
    for (const auto& [atom, c] : form) mpz_lcm(L.get(), L.get(), c.den().get());
  std::vector<std::vector<BigInt>> m;
  for (const LinearForm& form : forms) {
    auto& row = m.emplace_back(ring.atoms.size());
    for (const auto& [atom, c] : form) {
      const auto j = static_cast<std::size_t>(std::find(ring.atoms.begin(), ring.atoms.end(), atom) - ring.atoms.begin());
      mpz_divexact(row[j].get(), L.get(), c.den().get());
      mpz_mul(row[j].get(), row[j].get(), c.num().get());
    }
  }
  echelon(std::move(m), ring);
  for (const auto& row : ring.basis) {
    bool in_log = false, in_plain = false;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j].is_zero()) continue;
      if (j < plain.size()) in_plain = true;
      else if (j < plain.size() + logs.size()) in_log = true;
    }
    // Catches combinations hidden in the input. Arguments x + log(x) and x give rows (1, 1) and
    // (1, 0), which reduce to (1, 1) and (0, 1); the second is log(x) alone, whose exponential is
    // x and no new generator. A row with just the constant atom passes.
    if (in_log && !in_plain)
      return std::unexpected(
          NormanError::dependent("an exponential argument is a ℚ-combination of the tower's logarithms"));
  }
  // Generators are laid out as x, exponentials in basis order, then logarithms in scan order. The
  // slot arithmetic in derivatives, check_log_independence and exp_element relies on this.
  ring.generators = {x};
  IdList etas;
  for (const auto& row : ring.basis) {
    IdList terms;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j].is_zero()) continue;
      // Divides the scaling by L back out, so η is the true argument of the basis exponential.
      const BigRat q(row[j], L);
      const ExprId qn = pool.from_big_rational(q);
      if (ring.atoms[j] == one) terms.push_back(qn);
      else if (q == BigRat(BigInt::from_i64(1), BigInt::from_i64(1))) terms.push_back(ring.atoms[j]);
      else terms.push_back(pool.mul({qn, ring.atoms[j]}));
    }
    const ExprId eta = rules::simplify(terms.size() == 1 ? terms.front() : pool.add(terms), pool).value;
    etas.push_back(eta);
    ring.generators.push_back(pool.func(fn::exp, {eta}));
    ring.kinds.push_back(0);
  }
  for (ExprId l : scan.log_nodes) {
    ring.generators.push_back(l);
    ring.kinds.push_back(1);
  }
  if (ring.generators.size() > kMaxGenerators) return std::unexpected(NormanError::cap("generator count"));
  for (std::size_t i = 0; i < ring.generators.size(); ++i)
    for (std::size_t j = i + 1; j < ring.generators.size(); ++j)
      if (ring.generators[i] == ring.generators[j])
        return std::unexpected(NormanError::dependent("two tower generators are the same expression"));
  // scale, atoms, basis, pivots and generators must be filled in before derivatives runs, because
  // converting a derivative may go through exp_element, which reads them.
  ring.scale = L;
  if (auto r = derivatives(ring, etas, scan.log_args, x, pool); !r) return std::unexpected(r.error());
  if (auto r = check_log_independence(ring, scan.log_args, etas.size(), pool); !r) return std::unexpected(r.error());
  return ring;
}

}  // namespace vantorel::norman
