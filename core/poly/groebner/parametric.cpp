// Parametric polynomials and Buchberger's algorithm over Q(params).
#include "core/poly/groebner/parametric.hpp"

#include <set>
#include <utility>

#include "core/poly/groebner/pairs.hpp"

namespace vantorel::parametric {

namespace {

std::uint32_t total_degree(const Exponents& e) {
  std::uint32_t d = 0;
  for (auto x : e) d += x;
  return d;
}

// Vectors of different lengths are refused, not padded with zeros. {1,0} divides {2,1} but not
// {0,3}.
bool divides(const Exponents& a, const Exponents& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] > b[i]) return false;
  return true;
}

// Charges one step; a stop is parked for the caller to find. `held`: bytes
// of this call's own polynomials that the memory limit must see besides the
// exact-arithmetic ones (their terms live in maps, not in GMP).
bool out_of_budget(std::uint64_t held = 0) {
  // A stop that is already parked wins, so later calls return at once and the first error is kept.
  // Room for the held bytes is asked only after the plain check has passed.
  if (budget::trip_slot()) return true;
  auto s = budget::check();
  if (s && held != 0 && budget::memory_limited()) s = budget::check_room(held);
  if (s) return false;
  budget::store_trip(s.error());
  return true;
}

// About what the terms of a polynomial hold in memory: a map node with its
// exponent vector per term, and the same for each term of the numerator and
// denominator of its coefficient (the limbs of big coefficients are GMP's,
// counted there).
std::uint64_t held_bytes(const IntPoly& p) {
  constexpr std::uint64_t kNode = 64 + sizeof(BigInt);
  // Stored keys may be shorter than n because trailing zeros are dropped, so the exponent part is
  // an upper estimate.
  return p.terms().size() * (kNode + p.n() * sizeof(std::uint32_t));
}
std::uint64_t held_bytes(const ParametricGbPoly& p) {
  constexpr std::uint64_t kNode = 64 + sizeof(ParamCoeff);
  std::uint64_t total = 0;
  for (const auto& [e, c] : p.terms) total += kNode + e.size() * sizeof(std::uint32_t) + held_bytes(c.numer) + held_bytes(c.denom);
  return total;
}

// Zero coefficients are neither inserted nor left behind after a sum. leading_term depends on
// this: it looks only at the keys, so a stored zero could become the head.
void add_term(std::map<Exponents, ParamCoeff>& terms, const Exponents& e, const ParamCoeff& c) {
  auto it = terms.find(e);
  if (it == terms.end()) {
    if (!c.is_zero()) terms.emplace(e, c);
    return;
  }
  it->second = ParamCoeff::add(it->second, c);
  if (it->second.is_zero()) terms.erase(it);
}

// q added into p term by term, as ParametricGbPoly::add does, without copying p.
void add_into(ParametricGbPoly& p, const ParametricGbPoly& q) {
  for (const auto& [e, c] : q.terms) add_term(p.terms, e, c);
}

// add_into for the reductions, which a parked stop (a gcd of large
// coefficients ended in its child process) leaves partial: their callers
// drop the result for the stop, and the unreduced coefficients that would
// follow grow quickly.
void add_into_until_stop(ParametricGbPoly& p, const ParametricGbPoly& q) {
  for (const auto& [e, c] : q.terms) {
    if (budget::trip_slot()) return;
    add_term(p.terms, e, c);
  }
}

// A vanishing numerator would make the divisor zero, and a vanishing denominator would make it a
// pole. For (a-1)/b both a-1 and b are recorded; constants vanish nowhere and are left out.
void record_condition(std::vector<IntPoly>& list, const ParamCoeff& c) {
  if (!c.numer.is_constant()) list.push_back(c.numer);
  if (!c.denom.is_constant()) list.push_back(c.denom);
}

ParametricGbPoly make_monic(const ParametricGbPoly& p, MonomialOrder order, std::vector<IntPoly>& list) {
  auto lc = leading_coeff(p, order);
  if (!lc || lc->is_one()) return p;
  record_condition(list, *lc);
  // The inverse exists because stored coefficients are nonzero. Dividing assumes the lead does not
  // vanish, hence the condition above: 2a·x + 1 becomes x + 1/(2a) and records 2a.
  return ParametricGbPoly::scale(p, *ParamCoeff::inv(*lc));
}

std::vector<IntPoly> factor_conditions(const std::vector<IntPoly>& list) {
  // The set removes duplicates and fixes the order by IntPoly's operator<. The conditions 2a and
  // a^2 - a give the factors a, a and a - 1, returned as a - 1, a.
  std::set<IntPoly> out;
  for (const IntPoly& c : list)
    for (IntPoly& f : IntPoly::factor(c)) out.insert(std::move(f));
  return {out.begin(), out.end()};
}

// The sugar is taken afresh from the terms of the polynomial, not inherited from the pair it came
// from. x^2 + y^3 has sugar 3 even under lex, where its lead has degree 2; the pair update sees an
// excess of 1.
std::uint32_t sugar_of(const ParametricGbPoly& p) {
  std::uint32_t s = 0;
  for (const auto& [e, c] : p.terms) s = std::max(s, total_degree(e));
  return s;
}

}  // namespace

// ---- polynomials ------------------------------------------------------------------

ParametricGbPoly ParametricGbPoly::constant(const ParamCoeff& c, std::size_t n_vars, std::size_t n_params) {
  ParametricGbPoly out{{}, n_vars, n_params};
  // The key has n_vars explicit zeros, unlike the empty key of a constant IntPoly, because divides
  // and normal_form require equal lengths.
  if (!c.is_zero()) out.terms.emplace(Exponents(n_vars, 0), c);
  return out;
}

ParametricGbPoly ParametricGbPoly::add(ParametricGbPoly p, const ParametricGbPoly& q) {
  add_into(p, q);
  return p;
}

ParametricGbPoly ParametricGbPoly::mul(const ParametricGbPoly& p, const ParametricGbPoly& q) {
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  for (const auto& [ep, cp] : p.terms)
    for (const auto& [eq, cq] : q.terms) {
      Exponents e = ep;
      for (std::size_t i = 0; i < e.size() && i < eq.size(); ++i) e[i] += eq[i];
      // Products landing on one monomial are merged, and cancelled ones disappear: in (x + 1)(x -
      // 1) the terms -x and x meet and leave x^2 - 1.
      add_term(out.terms, e, ParamCoeff::mul(cp, cq));
    }
  return out;
}

ParametricGbPoly ParametricGbPoly::mul_monomial(const ParametricGbPoly& p, const Exponents& m, const ParamCoeff& c) {
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  if (c.is_zero()) return out;
  for (const auto& [ep, cp] : p.terms) {
    Exponents e = ep;
    for (std::size_t i = 0; i < e.size() && i < m.size(); ++i) e[i] += m[i];
    // Plain emplace is enough: one shift keeps distinct keys distinct while the exponents fit in
    // 32 bits, and the product of two nonzero coefficients is nonzero.
    out.terms.emplace(std::move(e), ParamCoeff::mul(cp, c));
  }
  return out;
}

ParametricGbPoly ParametricGbPoly::neg(const ParametricGbPoly& p) {
  ParametricGbPoly out = p;
  for (auto& [e, c] : out.terms) c = ParamCoeff::neg(c);
  return out;
}

ParametricGbPoly ParametricGbPoly::scale(const ParametricGbPoly& p, const ParamCoeff& c) {
  ParametricGbPoly out{{}, p.n_vars, p.n_params};
  if (c.is_zero()) return out;
  for (const auto& [e, x] : p.terms) out.terms.emplace(e, ParamCoeff::mul(x, c));
  return out;
}

std::optional<ParamCoeff> ParametricGbPoly::as_constant(const ParametricGbPoly& p) {
  if (p.is_zero()) return ParamCoeff::zero(p.n_params);
  // A single term counts only if its exponents are all zero, so a/b qualifies and (a/b)·x does
  // not.
  if (p.terms.size() != 1 || total_degree(p.terms.begin()->first) != 0) return std::nullopt;
  return p.terms.begin()->second;
}

std::optional<GbPoly> ParametricGbPoly::specialize(const ParametricGbPoly& p, const std::vector<BigRat>& point) {
  GbPoly out{{}, p.n_vars};
  for (const auto& [e, c] : p.terms) {
    auto v = ParamCoeff::eval_at(c, point);
    if (!v) return std::nullopt;
    // Coefficients that vanish at the point are dropped, so the leading monomial can change:
    // (a-1)·x + 1 at a = 1 becomes 1. A pole in one coefficient gives up the whole polynomial.
    if (v->sign() != 0) out.terms.emplace(e, std::move(*v));
  }
  return out;
}

std::optional<Exponents> leading_term(const ParametricGbPoly& p, MonomialOrder order) {
  // The map's own key order need not be the monomial order, so all terms are scanned. The result
  // is a copy, which lets a caller change p while holding it.
  const Exponents* best = nullptr;
  for (const auto& [e, c] : p.terms)
    if (!best || MonomialOrder::cmp(order, *best, e) != std::strong_ordering::greater) best = &e;
  if (!best) return std::nullopt;
  return *best;
}

std::optional<ParamCoeff> leading_coeff(const ParametricGbPoly& p, MonomialOrder order) {
  auto e = leading_term(p, order);
  if (!e) return std::nullopt;
  return p.terms.at(*e);
}

// ---- reduction and Buchberger ---------------------------------------------------------

ParametricGbPoly normal_form(const ParametricGbPoly& f, const std::vector<ParametricGbPoly>& reducers,
                             MonomialOrder order, std::vector<IntPoly>& conditions) {
  // Each pass takes the head of p and either cancels it with the first reducer whose lead divides
  // it or moves it to r. Cancelling brings in only smaller monomials, so the loop ends and no term
  // of r is divisible by a reducer's lead. Reducing x^2 by x - a turns p into a·x, then a^2, which
  // moves to r.
  ParametricGbPoly p = f;
  ParametricGbPoly r{{}, f.n_vars, f.n_params};
  // Leads are computed once, as the reducers do not change. A zero reducer has none and is skipped
  // below.
  std::vector<std::optional<Exponents>> leads;
  for (const auto& g : reducers) leads.push_back(leading_term(g, order));
  const bool graded = order != MonomialOrder::Lex;
  for (std::uint64_t step = 0; !p.is_zero(); ++step) {
    // The remainder grows as it is reduced: its size is asked for now and then.
    const bool measure = (step & 63u) == 0 && budget::memory_limited();
    // The sizes are measured at steps 0, 64, 128 and so on, because measuring walks all terms. On
    // a stop the remainder is partial but looks like a finished one, so a caller must look at the
    // trip slot before using it.
    if (out_of_budget(measure ? held_bytes(p) + held_bytes(r) : 0)) return r;
    // A copy is needed: the erase and the extract below remove the key it was read from.
    const Exponents m = *leading_term(p, order);
    const ParamCoeff& c = p.terms.at(m);  // read before p changes
    bool reduced = false;
    for (std::size_t k = 0; k < reducers.size() && !reduced; ++k) {
      if (!leads[k] || leads[k]->size() != m.size()) continue;
      // Only a shortcut: a monomial of higher degree cannot divide one of lower degree, so divides
      // would refuse it too.
      if (graded && total_degree(*leads[k]) > total_degree(m)) continue;
      if (!divides(*leads[k], m)) continue;
      const ParamCoeff& cg = reducers[k].terms.at(*leads[k]);
      if (!cg.is_one()) record_condition(conditions, cg);
      auto q = ParamCoeff::div(c, cg);
      if (!q) continue;
      // The divisibility test keeps these differences from wrapping: m = {3,1} and lead {1,1} give
      // the shift {2,0}.
      Exponents shift = m;
      for (std::size_t i = 0; i < shift.size(); ++i) shift[i] -= (*leads[k])[i];
      // (−q)·g term by term is −(q·g) exactly: the normal form's gcds and
      // sign rule do not see the numerator's sign.
      add_into_until_stop(p, ParametricGbPoly::mul_monomial(reducers[k], shift, ParamCoeff::neg(*q)));
      // Exact arithmetic cancels the head; guard against an unreduced
      // coefficient that compares unequal.
      p.terms.erase(m);
      reduced = true;
    }
    // The map node itself is moved, so the coefficient is not copied. Heads come out in decreasing
    // order, so r does not hold this key yet.
    if (!reduced) r.terms.insert(p.terms.extract(m));
  }
  return r;
}

ParamResult groebner_basis(std::vector<ParametricGbPoly> F, MonomialOrder order) {
  using E = ParamGroebnerError;
  if (F.empty()) return std::unexpected(E(param_groebner_error::NoGenerators{}));
  const std::size_t nv = F[0].n_vars, np = F[0].n_params;
  for (const auto& g : F)
    if (g.n_vars != nv || g.n_params != np)
      return std::unexpected(E(param_groebner_error::ShapeMismatch{nv, np, g.n_vars, g.n_params}));
  // The generators themselves need their denominators to be nonzero, so these are conditions
  // before any reduction starts.
  std::vector<IntPoly> raw;
  for (const auto& g : F)
    for (const auto& [e, c] : g.terms)
      if (!c.denom.is_constant()) raw.push_back(c.denom);
  ParametricGroebnerBasis out;
  // Copied, not moved, because F is still read to fill the basis. The record keeps the generators
  // as given, zero ones included.
  out.generators = F;
  out.n_vars = nv;
  out.n_params = np;
  out.order = order;

  std::vector<ParametricGbPoly> basis;
  std::vector<Exponents> leads;
  std::vector<std::uint32_t> sugars;
  std::vector<pairs::CriticalPair> queue;
  // Takes the parked error out of the slot, so it may be called only when the trip slot is known
  // to be set.
  auto stop = [] { return std::unexpected(*budget::take_pending_error()); };
  std::uint64_t basis_bytes = 0;
  // h must be nonzero, since its lead is dereferenced. The lead and sugar go in before
  // update_pairs, which reads them at the new position. That call leaves the list unordered, so
  // the heap has to be rebuilt before the next pop; both use the default pair order.
  auto append = [&](ParametricGbPoly h) {
    basis_bytes += held_bytes(h);
    leads.push_back(*leading_term(h, order));
    sugars.push_back(sugar_of(h));
    basis.push_back(std::move(h));
    pairs::update_pairs(leads, sugars, queue, basis.size() - 1);
    pairs::heapify(queue);
  };
  for (auto& g : F) {
    if (g.is_zero()) continue;
    append(make_monic(g, order, raw));
  }
  // When the queue is empty, each pair has been reduced to zero, has given a new element or was
  // ruled out by a criterion, and the basis is complete.
  while (auto pr = pairs::pop_pair(queue)) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    if (budget::memory_limited())
      if (auto s = budget::check_room(basis_bytes + queue.size() * sizeof(pairs::CriticalPair)); !s)
        return std::unexpected(s.error());
    // These references last only until append, which may reallocate the basis, so nothing reads
    // them after it.
    const auto& fi = basis[pr->i];
    const auto& fj = basis[pr->j];
    const ParamCoeff& ci = fi.terms.at(leads[pr->i]);
    const ParamCoeff& cj = fj.terms.at(leads[pr->j]);
    // make_monic normally leaves leads of 1. A coefficient left unreduced after a failed gcd may
    // not compare as 1, and is then recorded and divided out like another lead.
    if (!ci.is_one()) record_condition(raw, ci);
    if (!cj.is_one()) record_condition(raw, cj);
    const ParamCoeff one = ParamCoeff::one(np);
    auto a = ParamCoeff::div(one, ci), b = ParamCoeff::div(one, cj);
    if (!a || !b) continue;
    // The cofactors lift both leads to the lcm. For leads {2,1} and {1,3} the lcm is {2,3}, so ui
    // is {0,2} and uj is {1,0}.
    Exponents ui = pr->lcm, uj = pr->lcm;
    for (std::size_t k = 0; k < ui.size(); ++k) {
      ui[k] -= leads[pr->i][k];
      uj[k] -= leads[pr->j][k];
    }
    ParametricGbPoly S = ParametricGbPoly::mul_monomial(fi, ui, *a);
    add_into_until_stop(S, ParametricGbPoly::mul_monomial(fj, uj, ParamCoeff::neg(*b)));
    S.terms.erase(pr->lcm);  // the heads cancel exactly
    ParametricGbPoly h = normal_form(S, basis, order, raw);
    // Both S and h may be partial after a stop, so the slot is read before h can enter the basis.
    if (budget::trip_slot()) return stop();
    if (!h.is_zero()) append(make_monic(h, order, raw));
  }
  // Each element is reduced by the others. If another lead divides its own, it reduces to zero and
  // is erased, and k stays put because the next element moves into its place. Otherwise its lead
  // survives, so one pass is enough. With x^2 - 1 and x - 1, the first goes and the second
  // remains.
  for (std::size_t k = 0; k < basis.size();) {
    std::vector<ParametricGbPoly> others;
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != k) others.push_back(basis[j]);
    ParametricGbPoly h = normal_form(basis[k], others, order, raw);
    if (budget::trip_slot()) return stop();
    if (h.is_zero()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      basis[k] = make_monic(h, order, raw);
      ++k;
    }
  }
  out.polys = std::move(basis);
  out.conditions = factor_conditions(raw);
  // factor hides a stop by returning the primitive part, so only the slot shows that the
  // conditions were not fully factored.
  if (budget::trip_slot()) return stop();
  return out;
}

// ---- operations on a basis ------------------------------------------------------------

namespace {
std::vector<IntPoly> vanishing(const std::vector<IntPoly>& conds, const std::vector<BigRat>& point) {
  std::vector<IntPoly> out;
  for (const auto& c : conds)
    if (IntPoly::eval_at(c, point).sign() == 0) out.push_back(c);
  return out;
}

ParamGroebnerError on_locus(std::vector<IntPoly> v) {
  return ParamGroebnerError(param_groebner_error::OnDegeneracyLocus{std::move(v)});
}

// The coefficient denominators of p that vanish at the point, in term order.
std::vector<IntPoly> vanishing_denominators(const ParametricGbPoly& p, const std::vector<BigRat>& point) {
  std::vector<IntPoly> out;
  for (const auto& [e, c] : p.terms)
    if (IntPoly::eval_at(c.denom, point).sign() == 0) out.push_back(c.denom);
  return out;
}
}  // namespace

std::expected<std::vector<GbPoly>, ParamGroebnerError> ParametricGroebnerBasis::specialize(
    const std::vector<BigRat>& point) const {
  if (point.size() != n_params)
    return std::unexpected(ParamGroebnerError(param_groebner_error::WrongValueCount{n_params, point.size()}));
  // The conditions are tested before any coefficient, because a vanishing lead can spoil the basis
  // even where all its coefficients are finite.
  if (auto v = vanishing(conditions, point); !v.empty()) return std::unexpected(on_locus(std::move(v)));
  std::vector<GbPoly> out;
  for (const auto& p : polys) {
    auto s = ParametricGbPoly::specialize(p, point);
    // A pole not covered by the conditions is reported through the denominators that cause it.
    if (!s) return std::unexpected(on_locus(vanishing_denominators(p, point)));
    out.push_back(std::move(*s));
  }
  return out;
}

// Stops at the first vanishing condition and does not check the length of the point; missing
// coordinates count as 0.
bool ParametricGroebnerBasis::is_regular_at(const std::vector<BigRat>& point) const {
  for (const auto& c : conditions)
    if (IntPoly::eval_at(c, point).sign() == 0) return false;
  return true;
}

std::vector<IntPoly> ParametricGroebnerBasis::vanishing_conditions(const std::vector<BigRat>& point) const {
  return vanishing(conditions, point);
}

ParametricGbPoly ParametricGroebnerBasis::reduce(const ParametricGbPoly& p) const {
  // The conditions met while reducing p are discarded and do not join those of the basis.
  std::vector<IntPoly> scratch;
  return normal_form(p, polys, order, scratch);
}

bool ParametricGroebnerBasis::contains(const ParametricGbPoly& p) const { return reduce(p).is_zero(); }

bool ParametricGroebnerBasis::contains_ideal(const ParametricGroebnerBasis& other) const {
  if (n_vars != other.n_vars || n_params != other.n_params) return false;
  // Testing the basis elements is enough, since an ideal that contains them contains all their
  // combinations.
  for (const auto& g : other.polys)
    if (!contains(g)) return false;
  return true;
}

bool ParametricGroebnerBasis::equals_ideal(const ParametricGroebnerBasis& other) const {
  // Mutual containment compares the ideals, not the lists, so the two bases may use different
  // monomial orders.
  return contains_ideal(other) && other.contains_ideal(*this);
}

ParametricGroebnerBasis ParametricGroebnerBasis::eliminate(const std::vector<std::size_t>& slots) const {
  // Keeps the elements that do not involve the slots. They generate the elimination ideal when the
  // basis order ranks those variables above the rest, as lex does for the leading slots; the order
  // is not checked here. Exponent vectors keep their full length, so n_vars stays the same.
  ParametricGroebnerBasis out;
  for (const auto& p : polys)
    if (free_of_slots(p, slots)) out.polys.push_back(p);
  // All conditions are carried over, even those that came only from dropped elements.
  out.conditions = conditions;
  out.generators = generators;
  out.eliminated = eliminated;
  // Slots from earlier eliminations stay in the list, so repeated calls add up.
  out.eliminated.insert(out.eliminated.end(), slots.begin(), slots.end());
  out.n_vars = n_vars;
  out.n_params = n_params;
  out.order = order;
  return out;
}

}  // namespace vantorel::parametric
