// Normal forms over Z on the numbered terms of a run.
#include "core/poly/groebner/exact_reduce.hpp"

namespace vantorel::groebner {

namespace {

// Reduction steps with a non-trivial scaling between two content removals.
constexpr unsigned kContentPeriod = 8;

// Divides every queued coefficient and the remainder by their joint content.
void remove_content(RunTerms<flint::Fmpz>& terms, WorkPoly& r, fmpq* scale) {
  flint::Fmpz content;
  terms.for_each_queued([&](std::uint32_t t) {
    if (!fmpz_is_one(content.get())) flint::gcd(content.get(), content.get(), terms.coeff(t).get());
  });
  for (std::size_t t = 0; t < r.size() && !fmpz_is_one(content.get()); ++t)
    flint::gcd(content.get(), content.get(), r.coeff[t].get());
  if (fmpz_is_zero(content.get()) || fmpz_is_one(content.get())) return;
  terms.for_each_queued([&](std::uint32_t t) { flint::divexact(terms.coeff(t).get(), terms.coeff(t).get(), content.get()); });
  for (auto& c : r.coeff) flint::divexact(c.get(), c.get(), content.get());
  if (scale) fmpq_mul_fmpz(scale, scale, content.get());
}

}  // namespace

std::expected<WorkPoly, BudgetExceeded> reduce_terms(RunTerms<flint::Fmpz>& terms, const Ring& ring,
                                                     const std::vector<const WorkPoly*>& divisors,
                                                     const std::uint64_t* keys, fmpq* scale, Scan scan,
                                                     bool keep_lead) {
  const std::size_t w = ring.width(), k = divisors.size();
  WorkPoly r;
  std::size_t start = 0;
  unsigned scaled_steps = 0;
  // Scratch kept with the terms: a run makes hundreds of these calls.
  auto& [q, masks, leads, degrees, masks_of_divisors] = terms.scratch();
  q.resize(w);
  // The leading records at hand, and whether their degrees (word 0, the
  // total degree under every order) never fall along the list: then the
  // first-divisor scan ends at the first one of a larger degree than the
  // term, as no later one can divide it either. The degrees sit in a flat
  // array read before the masks, so the scan stops there whatever the
  // masks say (an empty divisor takes the degree before it).
  leads.clear();
  degrees.clear();
  bool graded = scan == Scan::First;
  std::uint32_t last = 0;
  for (const WorkPoly* g : divisors) {
    leads.push_back(g->empty() ? nullptr : g->term(0, w));
    degrees.push_back(g->empty() ? last : leads.back()[0]);
    if (!g->empty()) {
      graded = graded && leads.back()[0] >= last;
      last = leads.back()[0];
    }
  }
  // With keys the list is known, and the first divisor of a monomial can
  // be remembered across calls.
  const bool hints = keys && scan == Scan::First;
  // The masks depend on the leading monomials alone: with the list of the
  // last call (a run reduces many pairs by one list) they are still at hand.
  const bool same_list = hints && terms.use_divisors(keys, k);
  if (!(same_list && masks_of_divisors)) divisor_masks(divisors, w, masks);
  masks_of_divisors = hints;
  flint::Fmpz d, fa, fb;
  std::uint32_t id;
  while (terms.pop(id)) {
    fmpz* c = terms.coeff(id).get();
    if (fmpz_is_zero(c)) continue;
    const std::uint32_t* at = terms.mono(id);
    // `at` stays valid up to the call of row() below, the first that may
    // grow the table, and is not read after it.
    std::size_t found = k;
    bool hinted = false;
    if (keep_lead) {
      keep_lead = false;
    } else if (hints && terms.hint(id, found)) {
      hinted = true;
    } else {
      const std::uint64_t mask = terms.mask(id);
      for (std::size_t i = 0, idx = scan == Scan::Cyclic ? start : 0; i < k; ++i, idx = idx + 1 == k ? 0 : idx + 1) {
        if (graded && degrees[idx] > at[0]) break;
        if ((masks[idx] & ~mask) != 0 || !leads[idx]) continue;
        if (ring.divides(leads[idx], at)) {
          found = idx;
          break;
        }
      }
      if (hints) terms.set_hint(id, found);
    }
    if (found == k) {
      if (r.empty()) {
        // Room for a typical remainder at once instead of a run of doublings.
        r.mono.reserve(32 * w);
        r.coeff.reserve(32);
      }
      r.mono.insert(r.mono.end(), at, at + w);
      r.coeff.emplace_back();
      fmpz_swap(r.coeff.back().get(), c);
      continue;
    }
    // Each reduction step is charged, so a step budget bounds a basis
    // computation as a wall clock does.
    auto ok = budget::check_step();
    if (ok) ok = budget::check();
    if (!ok) {
      fmpz_zero(c);
      terms.abandon();
      return std::unexpected(ok.error());
    }
    const WorkPoly& g = *divisors[found];
    if (fmpz_is_one(g.coeff[0].get())) {
      // A monic divisor (the common case): no gcd and no divisions.
      fmpz_one(fa.get());
      fmpz_swap(fb.get(), c);
    } else {
      flint::gcd(d.get(), c, g.coeff[0].get());
      flint::divexact(fa.get(), g.coeff[0].get(), d.get());
      flint::divexact(fb.get(), c, d.get());
    }
    fmpz_zero(c);
    const bool trivial = fmpz_is_one(fa.get());
    if (!trivial)
      terms.for_each_queued([&](std::uint32_t t) { flint::mul_in_place(terms.coeff(t).get(), fa.get()); });
    std::span<const std::uint32_t> row;
    if (!hinted || !terms.hint_row(id, row)) {
      ring.quotient(at, g.term(0, w), q.data());
      row = terms.row(keys ? keys[found] : 0, g, q.data(), true);
      if (hints) terms.set_hint_row(id);
    }
    const flint::Fmpz* const gc = g.coeff.data() + 1;
    const fmpz* const by = fb.get();
    terms.update_row(row, [&](flint::Fmpz& x, std::size_t t) { flint::submul(x.get(), gc[t].get(), by); });
    start = found;
    if (trivial) continue;
    for (auto& x : r.coeff) flint::mul_in_place(x.get(), fa.get());
    if (scale) fmpq_div_fmpz(scale, scale, fa.get());
    if (++scaled_steps % kContentPeriod == 0) remove_content(terms, r, scale);
  }
  return r;
}

std::expected<WorkPoly, BudgetExceeded> normal_form(const Ring& ring, WorkPoly p,
                                                    const std::vector<const WorkPoly*>& divisors,
                                                    fmpq* scale, Scan scan) {
  TermsLease<flint::Fmpz> lease(ring);
  RunTerms<flint::Fmpz>& terms = *lease;
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t id = terms.number(p.term(t, ring.width()));
    fmpz_swap(terms.coeff(id).get(), p.coeff[t].get());
    terms.touch(id);
  }
  return reduce_terms(terms, ring, divisors, nullptr, scale, scan);
}

void ExactReducer::load(const WorkPoly& p) {
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t id = terms_.number(p.term(t, ring_.width()));
    fmpz_add(terms_.coeff(id).get(), terms_.coeff(id).get(), p.coeff[t].get());
    terms_.touch(id);
  }
}

std::expected<WorkPoly, BudgetExceeded> ExactReducer::normal_form(const WorkPoly& p,
                                                                  const std::vector<const WorkPoly*>& divisors,
                                                                  const std::vector<std::uint64_t>& keys) {
  load(p);
  return reduce_terms(terms_, ring_, divisors, keys.data(), nullptr, Scan::First);
}

std::expected<WorkPoly, BudgetExceeded> ExactReducer::tail_normal_form(const WorkPoly& p,
                                                                       const std::vector<const WorkPoly*>& divisors,
                                                                       const std::vector<std::uint64_t>& keys) {
  load(p);
  return reduce_terms(terms_, ring_, divisors, keys.data(), nullptr, Scan::First, true);
}

void ExactReducer::add(const WorkPoly& g, std::uint64_t key, const std::uint32_t* shift, const fmpz* factor) {
  const std::span<const std::uint32_t> row = terms_.row(key, g, shift, true);
  const flint::Fmpz* const gc = g.coeff.data() + 1;
  terms_.update_row(row, [&](flint::Fmpz& x, std::size_t t) { flint::addmul(x.get(), gc[t].get(), factor); });
}

std::expected<WorkPoly, BudgetExceeded> ExactReducer::s_normal_form(const WorkPoly& f, std::uint64_t kf,
                                                                    const WorkPoly& g, std::uint64_t kg,
                                                                    const std::vector<const WorkPoly*>& divisors,
                                                                    const std::vector<std::uint64_t>& keys) {
  SPairFactors& s = factors_;
  s_pair_factors(ring_, f, g, s);
  fmpz_neg(s.b.get(), s.b.get());
  add(f, kf, s.u.data(), s.a.get());
  add(g, kg, s.v.data(), s.b.get());
  return reduce_terms(terms_, ring_, divisors, keys.data(), nullptr, Scan::First);
}

}  // namespace vantorel::groebner
