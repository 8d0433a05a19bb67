// Certified primary decomposition and the radical entry.
#include <utility>

#include "core/ideal/ideal.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/poly/groebner/univariate.hpp"

namespace vantorel::primary {

namespace {

// Decomposes an ideal by recursion and derives radicals from the result. Both entries check their
// arguments, clear the old refusal report and compute a Gröbner basis, which the normal-form tests
// further down rely on. decompose first tries the classes it can settle directly, then a
// saturation split, then a split on univariate factors, and at last the shape-position tests; the
// splits call decompose again one level deeper. primary_decomposition prunes the collected
// components, while radical intersects their associated primes. Budget stops travel up as Stopped
// errors, apart from refusals, which also leave a report for the thread.
constexpr const char* kMonomialCeiling =
    "the irreducible decomposition of this monomial ideal exceeded the component ceiling; refusing rather than "
    "returning a truncated intersection that is not equal to the input ideal";
constexpr const char* kPrincipalFailed =
    "multivariate factorization failed: FLINT could not factor the generator of a principal ideal over ℤ";
constexpr const char* kNotCertified =
    "cannot certify a primary decomposition of this ideal: it splits no further and is not one of the classes "
    "whose primarity can be established (monomial, principal, or a shape-position zero-dimensional basis). "
    "Refusing rather than reporting the ideal itself as a primary component with an unjustified associated prime";
constexpr const char* kRadicalNotCertified =
    "cannot certify √I for this ideal: it is neither monomial nor principal nor zero-dimensional, and no primary "
    "decomposition of it could be certified either. The general radical needs Gianni–Trager–Zacharias or a "
    "characteristic-set method, which is not implemented — refusing rather than returning I unchanged as though "
    "it were already radical";

using Components = std::vector<PrimaryComponent>;

IdealError stopped(const BudgetExceeded& e) { return IdealError::stopped(e); }

// A certified refusal of the decomposition: the report, then the error.
IdealError refuse(const char* text) {
  // The report and the error carry the same text; flag true marks it as a decomposition's refusal,
  // which radical later overwrites with its own.
  set_refusal_detail(text, true);
  return IdealError::refused(text);
}

// A basis computation fails only through the budget, so its error is always passed on as a stop.
IdealResult<Ideal> basis(std::vector<GbPoly> gens, MonomialOrder order) {
  auto g = buchberger::groebner_basis(std::move(gens), order);
  if (!g) return std::unexpected(stopped(g.error()));
  return Ideal{std::move(*g), order};
}

IdealResult<PrimaryComponent> component(std::vector<GbPoly> primary, std::vector<GbPoly> prime,
                                        MonomialOrder order) {
  // Nothing here checks that the first list generates a primary ideal or that the second generates
  // its radical; the caller must have established both.
  auto q = basis(std::move(primary), order);
  if (!q) return std::unexpected(q.error());
  auto p = basis(std::move(prime), order);
  if (!p) return std::unexpected(p.error());
  return PrimaryComponent{std::move(*q), std::move(*p)};
}

// The argument errors both entries report before any computation.
std::optional<IdealError> argument_error(const std::vector<GbPoly>& generators) {
  if (generators.empty()) return IdealError::Empty;
  // Variable counts are compared with the first generator's, which is why the empty list has to be
  // ruled out before.
  for (const GbPoly& g : generators)
    if (g.n_vars != generators.front().n_vars) return IdealError::InconsistentNVars;
  return std::nullopt;
}

IdealResult<Components> monomial_components(const std::vector<Exponents>& exps, std::size_t n,
                                            MonomialOrder order) {
  std::vector<std::vector<Exponents>> irreducible;
  auto done = monomial_split(exps, n, irreducible);
  if (!done) return std::unexpected(stopped(done.error()));
  // When the ceiling is hit, the list holds only some of the irreducible components and their
  // intersection may be larger than the ideal, so nothing of it is returned.
  if (!*done) return std::unexpected(refuse(kMonomialCeiling));
  Components out;
  for (const auto& c : irreducible) {
    std::vector<GbPoly> q, p;
    // Each irreducible component consists of pure powers, and its radical is generated by the
    // variables themselves: (x², y³) is paired with the prime (x, y).
    for (const Exponents& e : c) {
      q.push_back(monomial_from_exponents(e));
      p.push_back(monomial_from_exponents(support_monomial(e)));
    }
    auto comp = component(std::move(q), std::move(p), order);
    if (!comp) return std::unexpected(comp.error());
    out.push_back(std::move(*comp));
  }
  return out;
}

IdealResult<Components> principal_components(const GbPoly& g, MonomialOrder order) {
  auto factors = factor_principal_generator(g, order);
  if (!factors) return std::unexpected(factors.error());
  if (!*factors || (*factors)->empty()) return std::unexpected(refuse(kPrincipalFailed));
  Components out;
  // For an irreducible f, (f^e) is primary with radical (f), and powers of distinct irreducibles
  // intersect in their product. So x²y + x² = x²·(y + 1) gives (x²) with prime (x), and (y + 1)
  // with itself.
  for (const auto& [f, e] : **factors) {
    auto comp = component({power(f, e)}, {f}, order);
    if (!comp) return std::unexpected(comp.error());
    out.push_back(std::move(*comp));
  }
  return out;
}

// Appends the decomposition of the basis of `gens` to `out`.
IdealResult<bool> decompose_into(std::vector<GbPoly> gens, MonomialOrder order, unsigned depth, Components& out) {
  // The added generator spoils the basis property, so a new basis is computed before decompose
  // sees the ideal.
  auto b = basis(std::move(gens), order);
  if (!b) return std::unexpected(b.error());
  auto c = decompose(std::move(*b), order, depth);
  if (!c) return std::unexpected(c.error());
  for (PrimaryComponent& p : *c) out.push_back(std::move(p));
  return true;
}

// B = J ∩ K for J = B : x_i^∞ and K = B + (x_i), both proper and different
// from B: then the components of J and of K together decompose B.
IdealResult<std::optional<Components>> saturation_split(const Ideal& B, std::size_t n, MonomialOrder order,
                                                        unsigned depth) {
  // For B = (x·y, y² − y) and x_i = x, J is (y) and K is (x, y² − y); they meet in B again, so the
  // split is taken. The first variable that passes all tests decides, and the others are not
  // tried.
  for (std::size_t i = 0; i < n; ++i) {
    auto J = saturate(B, i, order);
    if (!J) return std::unexpected(stopped(J.error()));
    std::vector<GbPoly> k = B.gens;
    k.push_back(variable(n, i));
    auto K = basis(std::move(k), order);
    if (!K) return std::unexpected(K.error());
    // A unit ideal on either side means the split would yield nothing new: the other side would
    // have to equal B.
    if (is_unit_ideal(J->gens) || is_unit_ideal(K->gens)) continue;
    bool taken = true;
    for (const Ideal* X : {&*J, &*K}) {
      // An ideal equal to B would send the recursion back to the same problem one level deeper,
      // until the depth limit refused it.
      auto same = same_ideal(*X, B);
      if (!same) return std::unexpected(stopped(same.error()));
      taken = taken && !*same;
    }
    if (!taken) continue;
    auto meet = intersect(*J, *K, order);
    if (!meet) return std::unexpected(stopped(meet.error()));
    // K adds x_i itself rather than a high power of it, so J ∩ K can be larger than B. For (x²·y)
    // the parts are (y) and (x), which meet in (x·y); such a variable is skipped.
    auto equal = same_ideal(*meet, B);
    if (!equal) return std::unexpected(stopped(equal.error()));
    if (!*equal) continue;
    if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
    Components out;
    for (Ideal* X : {&*J, &*K}) {
      // J and K are moved from here, which is fine only because the comparison and the
      // intersection above are finished with them.
      auto c = decompose(std::move(*X), order, depth + 1);
      if (!c) return std::unexpected(c.error());
      for (PrimaryComponent& p : *c) out.push_back(std::move(p));
    }
    return std::optional<Components>{std::move(out)};
  }
  return std::optional<Components>{};
}

// The CRT split on the factors of a univariate generator.
IdealResult<std::optional<Components>> univariate_split(const Ideal& B, std::size_t n, MonomialOrder order,
                                                        unsigned depth) {
  for (std::size_t i = 0; i < n; ++i) {
    const GbPoly* u = nullptr;
    // Only the first generator that is univariate in slot i is factored.
    for (const GbPoly& g : B.gens)
      if (!g.is_zero() && groebner::only_in_slot(g, i)) {
        u = &g;
        break;
      }
    if (!u) continue;
    auto factors = split_univariate(*u, i, n);
    if (!factors) return std::unexpected(factors.error());
    // One irreducible factor, even with a high exponent, gives no split; the next variable is
    // tried.
    if (factors->size() < 2) continue;
    if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
    Components out;
    for (const auto& [p, e] : *factors) {
      std::vector<GbPoly> gens = B.gens;
      // The generator is a unit times the product of the p^e, and these are pairwise coprime, so B
      // is the intersection of the ideals B + (p^e). For x³ − x² the pieces add x² and x − 1. The
      // full power is needed: adding only x would lose the multiplicity.
      gens.push_back(power(p, e));
      auto r = decompose_into(std::move(gens), order, depth + 1, out);
      if (!r) return std::unexpected(r.error());
    }
    return std::optional<Components>{std::move(out)};
  }
  return std::optional<Components>{};
}

// Q_l ⊆ Q_k: every generator of l reduces to zero modulo k.
IdealResult<bool> contained_in(const Ideal& l, const Ideal& k) {
  for (const GbPoly& g : l.gens) {
    auto r = reduce::normal_form(g, k.gens, k.order);
    if (!r) return std::unexpected(stopped(r.error()));
    if (!r->is_zero()) return false;
  }
  return true;
}

// Duplicates first, then every component that contains another one.
IdealResult<Components> prune(Components comps) {
  // The earlier of two equal components stays. After an erase, j is not advanced because the next
  // component has moved into its place.
  for (std::size_t j = 1; j < comps.size();) {
    bool duplicate = false;
    for (std::size_t k = 0; k < j && !duplicate; ++k) {
      auto same = same_ideal(comps[j].primary, comps[k].primary);
      if (!same) return std::unexpected(stopped(same.error()));
      duplicate = *same;
    }
    if (duplicate) comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(j));
    else ++j;
  }
  // A component that contains another adds nothing to the intersection. From (y), (x, y − 1) and
  // (x, y) the last is dropped, since y already lies in it.
  for (std::size_t k = 0; k < comps.size();) {
    bool redundant = false;
    for (std::size_t l = 0; l < comps.size() && !redundant; ++l) {
      if (l == k) continue;
      auto in = contained_in(comps[l].primary, comps[k].primary);
      if (!in) return std::unexpected(in.error());
      redundant = *in;
    }
    if (redundant) comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(k));
    else ++k;
  }
  return comps;
}

}  // namespace

IdealResult<std::optional<PrimaryComponent>> shape_position_component(const Ideal& B, std::size_t n,
                                                                       MonomialOrder order) {
  using Found = std::optional<PrimaryComponent>;
  // Shape position needs exactly n generators: one in the last variable alone, and one for each
  // other variable that is linear in it.
  if (n < 1 || B.gens.size() != n) return Found{};
  const std::size_t last = n - 1;
  const GbPoly* eliminant = nullptr;
  std::vector<GbPoly> linear;
  std::vector<bool> seen(last, false);
  for (const GbPoly& g : B.gens) {
    if (groebner::only_in_slot(g, last)) {
      // A second generator in the last variable alone breaks the shape.
      if (eliminant) return Found{};
      eliminant = &g;
      continue;
    }
    // Exactly one term outside x_last, and it is c·x_W.
    std::optional<std::size_t> w;
    // Terms in x_last alone are free, so x − z² + 1 passes with x as its variable when z is last.
    // A term such as x·z or x² ends the test, as does a second term outside x_last.
    for (const auto& [e, c] : g.terms) {
      bool outside = false;
      for (std::size_t k = 0; k < last && k < e.size(); ++k) outside = outside || e[k] != 0;
      if (!outside) continue;
      if (w) return Found{};
      std::size_t slot = e.size();
      for (std::size_t k = 0; k < e.size(); ++k)
        if (e[k] != 0) {
          if (slot != e.size() || e[k] != 1 || k >= last) return Found{};
          slot = k;
        }
      w = slot;
    }
    // Each variable before the last may lead only one generator; together with the count below,
    // this proves that none is missing.
    if (!w || seen[*w]) return Found{};
    seen[*w] = true;
    linear.push_back(g);
  }
  if (!eliminant || linear.size() != last) return Found{};
  auto factors = split_univariate(*eliminant, last, n);
  if (!factors) return std::unexpected(factors.error());
  // With one irreducible factor p, the linear generators and p give the quotient ℚ[x_last]/(p), a
  // field. The radical is then maximal, and an ideal with a maximal radical is primary. Two or
  // more factors mean several primes, so no single component is returned.
  if (factors->size() != 1) return Found{};
  linear.push_back(factors->front().first);
  auto comp = component(B.gens, std::move(linear), order);
  if (!comp) return std::unexpected(comp.error());
  return Found{std::move(*comp)};
}

IdealResult<std::vector<PrimaryComponent>> decompose(Ideal B, MonomialOrder order, unsigned depth) {
  // Depth 48 is still worked on; 49 ends the call.
  if (depth > kMaxDepth) return std::unexpected(IdealError::RecursionDepth);
  if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
  if (is_unit_ideal(B.gens)) return Components{};
  // An empty list also counts as all zero, which protects the front() call further down. The zero
  // ideal is prime in a polynomial ring over ℚ, so it serves as its own associated prime.
  bool all_zero = true;
  for (const GbPoly& g : B.gens) all_zero = all_zero && g.is_zero();
  if (all_zero) return Components{PrimaryComponent{B, B}};
  const std::size_t n = B.gens.front().n_vars;
  // Monomial ideals go first because their split needs no factoriser; a single generator that is
  // not a monomial goes to the principal case.
  if (auto exps = monomial_exponents(B.gens)) return monomial_components(*exps, n, order);
  if (B.gens.size() == 1) return principal_components(B.gens.front(), order);

  auto sat = saturation_split(B, n, order, depth);
  if (!sat) return std::unexpected(sat.error());
  if (*sat) return std::move(**sat);
  auto crt = univariate_split(B, n, order, depth);
  if (!crt) return std::unexpected(crt.error());
  if (*crt) return std::move(**crt);

  auto shape = shape_position_component(B, n, order);
  if (!shape) return std::unexpected(shape.error());
  if (*shape) return Components{std::move(**shape)};

  // A radical that is a prime in shape position is maximal, so B is primary.
  auto R = radical_basis(B, order);
  if (!R) return std::unexpected(R.error());
  if (*R) {
    Ideal radical{std::move(**R), order};
    auto prime = shape_position_component(radical, n, order);
    if (!prime) return std::unexpected(prime.error());
    if (*prime) {
      // The component found for the radical has to equal its own prime, that is, its eliminant
      // must be irreducible to the first power. Only then is the radical itself the maximal ideal
      // that makes B primary.
      auto same = same_ideal((*prime)->primary, (*prime)->associated_prime);
      if (!same) return std::unexpected(stopped(same.error()));
      if (*same) return Components{PrimaryComponent{std::move(B), std::move(radical)}};
    }
  }
  return std::unexpected(refuse(kNotCertified));
}

IdealResult<std::vector<PrimaryComponent>> primary_decomposition(std::vector<GbPoly> generators,
                                                                 MonomialOrder order) {
  if (auto e = argument_error(generators)) return std::unexpected(*e);
  // Clearing the old report after the argument checks means that a report found after the
  // computation belongs to this call.
  take_refusal_detail();
  auto B = basis(std::move(generators), order);
  if (!B) return std::unexpected(B.error());
  if (is_unit_ideal(B->gens)) return Components{};
  auto comps = decompose(std::move(*B), order, 0);
  if (!comps) return std::unexpected(comps.error());
  return prune(std::move(*comps));
}

IdealResult<std::vector<GbPoly>> radical(std::vector<GbPoly> generators, MonomialOrder order) {
  if (auto e = argument_error(generators)) return std::unexpected(*e);
  take_refusal_detail();
  auto B = basis(std::move(generators), order);
  if (!B) return std::unexpected(B.error());
  auto R = radical_basis(*B, order);
  if (!R) return std::unexpected(R.error());
  if (*R) return std::move(**R);
  // B is copied, not moved, because its generators are still needed if the component list comes
  // back empty.
  auto comps = decompose(*B, order, 0);
  if (!comps) {
    if (comps.error().kind() == IdealError::Stopped) {
      take_refusal_detail();
      return std::unexpected(comps.error());
    }
    // This replaces the report that the decomposition left, so the flag says radical; a depth
    // refusal is turned into the same text.
    set_refusal_detail(kRadicalNotCertified, false);
    return std::unexpected(IdealError::refused(kRadicalNotCertified));
  }
  if (comps->empty()) return std::move(B->gens);
  // The radical of an intersection is the intersection of the radicals. The components are not
  // pruned here, since repeated or redundant primes leave the intersection unchanged.
  Ideal P = comps->front().associated_prime;
  for (std::size_t k = 1; k < comps->size(); ++k) {
    auto meet = intersect(P, (*comps)[k].associated_prime, order);
    if (!meet) return std::unexpected(stopped(meet.error()));
    P = std::move(*meet);
  }
  return std::move(P.gens);
}

}  // namespace vantorel::primary
