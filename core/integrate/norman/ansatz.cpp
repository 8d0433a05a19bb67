/*
 * Looks for an antiderivative as a sum of unknown rational multiples of monomials over the
 * integrand's denominator D and of logarithms of candidate polynomials. solve_ansatz runs the
 * stages in order: choose the monomials and logarithms, differentiate each into a column, bring
 * columns and integrand over one denominator, match coefficients into a linear system, then
 * rebuild an expression from the solution. Column order links the stages: the unknown at index i
 * belongs to column i throughout. Size caps and failed arithmetic end the run with an error.
 */
#include "core/integrate/norman/ansatz.hpp"

#include <set>

#include "core/simplify/rules.hpp"

namespace vantorel::norman {

namespace {

// Keys may be shorter than the slot, since trailing zero exponents are trimmed; a missing entry
// counts as exponent 0.
std::uint32_t degree(const MultiPoly& p, std::size_t slot) {
  std::uint32_t d = 0;
  for (const auto& [key, c] : p.terms)
    if (slot < key.size()) d = std::max(d, key[slot]);
  return d;
}

}  // namespace

// Constants are dropped because their logarithm has derivative zero. p and -p have the same
// logarithmic derivative, so keeping both would give two equal columns.
void add_log_candidate(std::vector<MultiPoly>& list, MultiPoly p) {
  if (p.total_degree() == 0) return;
  for (const MultiPoly& q : list)
    if (same_up_to_sign(q, p)) return;
  list.push_back(std::move(p));
}

Result<AnsatzBox> ansatz_box(const NormanRing& ring, const MultiPoly& A, const MultiPoly& D) {
  const std::size_t k = ring.generators.size();
  std::vector<std::uint32_t> bound(k);
  std::size_t product = 1;
  for (std::size_t i = 0; i < k; ++i) {
    // With numerator 1 and D = x the bound is 0 + 1 + 1 = 2, so exponents 0 to 2 are tried.
    bound[i] = degree(A, i) + degree(D, i) + 1;
    product *= bound[i] + 1;
    // Checked after each factor, so an oversized box is refused before any monomial is enumerated.
    if (product > kMaxUnknowns) return std::unexpected(NormanError::cap("ansatz monomial box"));
  }
  std::set<Exponents> box;
  Exponents e(k, 0);
  // Counts like an odometer with slot 0 fastest: bounds (1, 2) give (0,0), (1,0), (0,1), (1,1),
  // (0,2), (1,2). It ends when every slot is at its bound.
  for (;;) {
    Exponents t = e;
    while (!t.empty() && t.back() == 0) t.pop_back();
    box.insert(std::move(t));
    std::size_t i = 0;
    while (i < k && e[i] == bound[i]) e[i++] = 0;
    if (i == k) break;
    ++e[i];
  }
  AnsatzBox out;
  out.monomials.assign(box.begin(), box.end());
  if (auto stop = budget_stop()) return std::unexpected(*stop);
  auto fl = D.factor_over_z();
  if (!fl) return std::unexpected(NormanError::arithmetic());
  for (const auto& [g, m] : fl->factors) {
    // A single-term factor built only from generators of kind 0 gets no logarithm. Slot 0 has no
    // entry in kinds, hence the index i - 1, and a factor containing it is kept.
    if (g.terms.size() == 1) {
      const Exponents& key = g.terms.begin()->first;
      bool only_exp = true;
      for (std::size_t i = 0; i < key.size(); ++i)
        if (key[i] != 0 && (i == 0 || ring.kinds[i - 1] != 0)) only_exp = false;
      if (only_exp) continue;
    }
    add_log_candidate(out.log_candidates, g);
  }
  // The generator in slot 0 and those of kind 1 are offered even when D lacks them; one already
  // found as a factor is not added twice.
  add_log_candidate(out.log_candidates, ring.monomial({1}));
  for (std::size_t i = 1; i < k; ++i) {
    if (ring.kinds[i - 1] != 1) continue;
    Exponents key(i + 1, 0);
    key[i] = 1;
    add_log_candidate(out.log_candidates, ring.monomial(std::move(key)));
  }
  if (out.monomials.size() + out.log_candidates.size() > kMaxUnknowns)
    return std::unexpected(NormanError::cap("ansatz size"));
  return out;
}

// The derivative of m/D is (m'·D - m·D')/D². Generator derivatives have denominator ring.den, so
// these columns share ring.den·D². For D = x, m = x² and x' = 1 the numerator is -x² + 2x·x = x²,
// which over x² gives 1.
AnsatzColumns ansatz_columns(const NormanRing& ring, const MultiPoly& D, const AnsatzBox& box) {
  AnsatzColumns out{{}, MultiPoly::mul(MultiPoly::mul(ring.den, D), D)};
  const MultiPoly dD = ring.derivation_numerator(D);
  std::vector<MultiPoly> scaled;
  for (const MultiPoly& n : ring.deriv_numerators) scaled.push_back(MultiPoly::mul(n, D));
  const BigInt one = BigInt::from_i64(1), minus_one = BigInt::from_i64(-1);
  for (const Exponents& m : box.monomials) {
    MultiPoly num = mul_monomial(dD, m, minus_one);
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (m[i] == 0) continue;
      Exponents lower = m;
      lower[i] -= 1;
      num = MultiPoly::add(std::move(num), mul_monomial(scaled[i], lower, BigInt::from_u64(m[i])));
    }
    out.columns.push_back({m, std::move(num), std::nullopt});
  }
  // A logarithm's derivative is p'/p, so its column carries its own denominator ring.den·p.
  for (const MultiPoly& p : box.log_candidates)
    out.columns.push_back({p, ring.derivation_numerator(p), MultiPoly::mul(ring.den, p)});
  return out;
}

Result<ScaledAnsatz> common_denominator(const AnsatzColumns& columns, const Element& integrand) {
  // The order matters below: shared denominator first, then the logarithm columns' in column
  // order, the integrand's last.
  std::vector<const MultiPoly*> list{&columns.shared};
  for (const AnsatzColumn& c : columns.columns)
    if (c.denominator) list.push_back(&*c.denominator);
  list.push_back(&integrand.denom);
  MultiPoly L = columns.shared;
  std::vector<MultiPoly> quotients;
  std::size_t replacements = 0;
  for (;;) {
    quotients.clear();
    const MultiPoly* missing = nullptr;
    for (const MultiPoly* d : list) {
      auto q = MultiPoly::exact_div(L, *d);
      if (!q) { missing = d; break; }
      quotients.push_back(std::move(*q));
    }
    if (!missing) break;
    // Each replacement makes L divisible by at least one more entry and keeps earlier divisors, so
    // more rounds than entries means the arithmetic failed.
    if (++replacements > list.size()) return std::unexpected(NormanError::arithmetic());
    auto l = poly_lcm(L, *missing);
    if (!l) return std::unexpected(NormanError::arithmetic());
    if (l->terms.size() > kMaxDenominatorTerms) return std::unexpected(NormanError::cap("common denominator"));
    L = std::move(*l);
  }
  const auto scale = [](const MultiPoly& n, const MultiPoly& q) {
    const bool unit = q.terms.size() == 1 && q.terms.begin()->first.empty() &&
                      mpz_cmp_ui(q.terms.begin()->second.get(), 1) == 0;
    return unit ? n : MultiPoly::mul(n, q);
  };
  ScaledAnsatz out{{}, MultiPoly::mul(integrand.numer, quotients.back())};
  std::size_t qi = 1;
  for (const AnsatzColumn& c : columns.columns)
    out.numerators.push_back(scale(c.numerator, c.denominator ? quotients[qi++] : quotients[0]));
  return out;
}

Result<LinearSystem> build_linear_system(const std::vector<MultiPoly>& numerators, const MultiPoly& rhs) {
  std::set<Exponents> keys;
  for (const MultiPoly& p : numerators)
    for (const auto& [k, c] : p.terms) keys.insert(k);
  // A monomial found only in the right side still needs its row: it reads 0 = c and shows that the
  // ansatz cannot match.
  for (const auto& [k, c] : rhs.terms) keys.insert(k);
  if (keys.size() > kMaxEquations) return std::unexpected(NormanError::cap("linear system"));
  std::map<Exponents, std::size_t> index;
  for (const Exponents& k : keys) index.emplace(k, index.size());
  std::vector<std::vector<std::pair<std::size_t, BigInt>>> rows(keys.size());
  for (std::size_t col = 0; col < numerators.size(); ++col)
    for (const auto& [k, c] : numerators[col].terms) rows[index.at(k)].emplace_back(col, c);
  LinearSystem sys;
  sys.column_count = numerators.size();
  for (const auto& [k, i] : index) {
    auto it = rhs.terms.find(k);
    push_equation(sys.equations, rows[i], it == rhs.terms.end() ? BigInt::from_i64(0) : it->second);
  }
  return sys;
}

ExprId scale_by_rational(const BigRat& c, ExprId e, ExprPool& pool) {
  if (c == BigRat(BigInt::from_i64(1), BigInt::from_i64(1))) return e;
  return pool.mul({pool.from_big_rational(c), e});
}

ExprId assemble_antiderivative(const NormanRing& ring, const AnsatzColumns& columns,
                               const std::vector<BigRat>& values, const MultiPoly& D, ExprPool& pool) {
  // Clears denominators so P has integer coefficients: values 1/2 and 1/3 give lc = 6 and
  // coefficients 3 and 2, and the factor 1/6 is put back at the end.
  BigInt lc = BigInt::from_i64(1);
  for (std::size_t i = 0; i < columns.columns.size(); ++i)
    if (values[i].sign() != 0 && std::holds_alternative<Exponents>(columns.columns[i].key))
      mpz_lcm(lc.get(), lc.get(), values[i].den().get());
  MultiPoly P{ring.generators, {}};
  IdList terms;
  for (std::size_t i = 0; i < columns.columns.size(); ++i) {
    const auto* m = std::get_if<Exponents>(&columns.columns[i].key);
    if (!m || values[i].sign() == 0) continue;
    BigInt c;
    mpz_divexact(c.get(), lc.get(), values[i].den().get());
    mpz_mul(c.get(), c.get(), values[i].num().get());
    P = MultiPoly::add(std::move(P), mul_monomial(ring.monomial({}), *m, c));
  }
  if (!P.is_zero()) {
    // If the quotient cannot be formed, P and D are used as they stand.
    auto q = RationalFunction::make(P, D);
    const MultiPoly& num = q ? q->numer : P;
    const MultiPoly& den = q ? q->denom : D;
    ExprId e = num.to_expr(pool);
    if (!(den.terms.size() == 1 && den.terms.begin()->first.empty() && mpz_cmp_ui(den.terms.begin()->second.get(), 1) == 0))
      e = pool.mul({e, pool.pow(den.to_expr(pool), pool.integer(-1))});
    terms.push_back(scale_by_rational(BigRat(BigInt::from_i64(1), lc), e, pool));
  }
  for (std::size_t i = 0; i < columns.columns.size(); ++i) {
    const auto* p = std::get_if<MultiPoly>(&columns.columns[i].key);
    if (!p || values[i].sign() == 0) continue;
    terms.push_back(scale_by_rational(values[i], pool.func(fn::log, {p->to_expr(pool)}), pool));
  }
  const ExprId F = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms.front() : pool.add(terms);
  return rules::simplify(F, pool).value;
}

Result<ExprId> solve_ansatz(const NormanRing& ring, const Element& integrand, ExprPool& pool) {
  auto box = ansatz_box(ring, integrand.numer, integrand.denom);
  if (!box) return std::unexpected(box.error());
  const AnsatzColumns columns = ansatz_columns(ring, integrand.denom, *box);
  auto scaled = common_denominator(columns, integrand);
  if (!scaled) return std::unexpected(scaled.error());
  auto system = build_linear_system(scaled->numerators, scaled->rhs);
  if (!system) return std::unexpected(system.error());
  auto values = solve_linear_system(*system);
  if (!values) return std::unexpected(values.error());
  // assemble_antiderivative indexes values by column, so any other length must stop here.
  if (values->size() != columns.columns.size())
    return std::unexpected(NormanError{NormanError::Kind::AnsatzDidNotClose, {}});
  return assemble_antiderivative(ring, columns, *values, integrand.denom, pool);
}

}  // namespace vantorel::norman
