// Reductions over a prime field on run-wide monomial numbers.
#include "core/poly/groebner/modp_reduce.hpp"

#include <algorithm>

namespace vantorel::groebner::modp {

namespace {

// Reduction steps between two budget checks.
constexpr unsigned kCheckPeriod = 64;

}  // namespace

// The leading term is skipped because both callers have it cancel, which holds only for a monic g.
// So ids[t] belongs to the shifted term t + 1, and c must already be reduced below p.
void Reducer::add(const ModPoly& g, const std::uint32_t* shift, ulong c) {
  const std::span<const std::uint32_t> ids = terms_.row(g.serial, g, shift, false);
  const ulong pr = f_.p, cpre = n_mulmod_precomp_shoup(c, pr);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    const ulong v = c == 1 ? g.coeff[t + 1] : n_mulmod_shoup(c, g.coeff[t + 1], cpre, pr);
    terms_.coeff(ids[t]) = n_addmod(terms_.coeff(ids[t]), v, pr);
    terms_.touch(ids[t]);
  }
}

std::expected<ModPoly, BudgetExceeded> Reducer::normal_form(const ModPoly& p,
                                                            const std::vector<const ModPoly*>& divisors) {
  const std::size_t w = ring_.width();
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t id = terms_.number(p.term(t, w));
    // Adding instead of assigning lets repeated monomials in p merge into one entry.
    terms_.coeff(id) = n_addmod(terms_.coeff(id), p.coeff[t], f_.p);
    terms_.touch(id);
  }
  return reduce(divisors);
}

std::expected<ModPoly, BudgetExceeded> Reducer::s_normal_form(const ModPoly& a, const ModPoly& b,
                                                              const std::vector<const ModPoly*>& divisors) {
  const std::size_t w = ring_.width();
  std::vector<std::uint32_t> l(w), u(w), v(w);
  ring_.lcm(a.term(0, w), b.term(0, w), l.data());
  ring_.quotient(l.data(), a.term(0, w), u.data());
  ring_.quotient(l.data(), b.term(0, w), v.data());
  // The multiplied leading terms meet at the lcm with coefficients 1 and p − 1, so they cancel and
  // are never added. For leads x²y and xy³ the lcm is x²y³, u is y² and v is x.
  add(a, u.data(), 1);
  add(b, v.data(), f_.p - 1);
  return reduce(divisors);
}

std::expected<ModPoly, BudgetExceeded> Reducer::reduce(const std::vector<const ModPoly*>& divisors) {
  const std::size_t w = ring_.width();
  divisor_masks(divisors, w, masks_);
  // Serials name the divisors (0 for one without: then nothing is kept).
  serials_.clear();
  // A divisor without a serial gets a fresh number on each call, so it cannot be mistaken for one
  // in an earlier list.
  for (const ModPoly* d : divisors) serials_.push_back(d->serial ? d->serial : ++serial_);
  terms_.use_divisors(serials_.data(), serials_.size());
  std::vector<std::uint32_t> lm(w), q(w);
  ModPoly r;
  std::uint32_t id;
  while (terms_.pop(id)) {
    const ulong c = terms_.coeff(id);
    // Zeroing each popped entry leaves the table clear for the next reduction, which adds onto
    // what is there. A zero c means the term cancelled while it waited.
    terms_.coeff(id) = 0;
    if (c == 0) continue;
    std::copy(terms_.mono(id), terms_.mono(id) + w, lm.data());  // the table may grow below
    std::size_t found = divisors.size();
    if (!terms_.hint(id, found)) {
      const std::uint64_t mask = divisor_mask(lm.data(), w);
      // The mask test skips exact division cheaply: divisor mask 101 against term mask 001 leaves
      // bit 100, so that divisor cannot divide.
      for (std::size_t k = 0; k < divisors.size(); ++k)
        if ((masks_[k] & ~mask) == 0 && !divisors[k]->empty() && ring_.divides(divisors[k]->term(0, w), lm.data())) {
          found = k;
          break;
        }
      // A failed search is kept too, as divisors.size(), so an irreducible monomial is not
      // searched for again.
      terms_.set_hint(id, found);
    }
    const ModPoly* g = found < divisors.size() ? divisors[found] : nullptr;
    if (!g) {
      // Terms are popped largest first, so r comes out sorted. It is not made monic here, which it
      // must be before it can serve as a divisor.
      r.mono.insert(r.mono.end(), lm.begin(), lm.end());
      r.coeff.push_back(c);
      continue;
    }
    if (++steps_ % kCheckPeriod == 0)
      if (auto ok = budget::check(); !ok) {
        // Terms are still queued with live coefficients at this point, so the table is told before
        // the error leaves.
        terms_.abandon();
        return std::unexpected(ok.error());
      }
    ring_.quotient(lm.data(), g->term(0, w), q.data());
    // With p = 7 and c = 3 this adds 4·q·g, whose unadded lead 4 cancels the 3 cleared above.
    add(*g, q.data(), f_.p - c);
  }
  return r;
}

}  // namespace vantorel::groebner::modp
