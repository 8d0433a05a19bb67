// Buchberger's loop and the inter-reduction over a prime field.
#include "core/poly/groebner/modp.hpp"

#include <algorithm>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/term_heap.hpp"

namespace vantorel::groebner::modp {

namespace {

// Reduction steps between two budget checks.
constexpr unsigned kCheckPeriod = 64;

std::uint32_t max_degree(const ModPoly& p, std::size_t w) {
  std::uint32_t d = 0;
  for (std::size_t t = 0; t < p.size(); ++t) d = std::max(d, p.term(t, w)[0]);
  return d;
}

void make_monic(ModPoly& p, const Field& f) {
  if (p.empty() || p.coeff[0] == 1) return;
  const ulong inv = f.inv(p.coeff[0]);
  for (ulong& c : p.coeff) c = f.mul(c, inv);
}

// The full remainder modulo monic divisors, first divisor in list order.
// The polynomial being reduced lives in a term heap, so a step costs the
// length of the divisor.
class Reducer {
 public:
  Reducer(const Ring& ring, const Field& f) : ring_(ring), f_(f), terms_(ring), q_(ring.width()), m_(ring.width()) {}

  std::expected<ModPoly, BudgetExceeded> normal_form(const ModPoly& p, const std::vector<const ModPoly*>& divisors) {
    terms_.clear();
    add(p, 0, nullptr, 1);
    return reduce(divisors);
  }

  // The normal form of the S-polynomial of two monic polynomials.
  std::expected<ModPoly, BudgetExceeded> s_normal_form(const ModPoly& a, const ModPoly& b,
                                                       const std::vector<const ModPoly*>& divisors) {
    const std::size_t w = ring_.width();
    std::vector<std::uint32_t> l(w), u(w), v(w);
    ring_.lcm(a.term(0, w), b.term(0, w), l.data());
    ring_.quotient(l.data(), a.term(0, w), u.data());
    ring_.quotient(l.data(), b.term(0, w), v.data());
    terms_.clear();
    add(a, 1, u.data(), 1);
    add(b, 1, v.data(), f_.p - 1);
    return reduce(divisors);
  }

 private:
  // Adds c·x^shift·p[from…] to the heap (shift null: 1). Exponents are added
  // without the overflow check of Ring::mul: exponents near 2^32 are refused
  // where inputs enter, and a wrapped one could only make the proof over Q
  // fail (its arithmetic checks them).
  void add(const ModPoly& p, std::size_t from, const std::uint32_t* shift, ulong c) {
    const std::size_t w = ring_.width();
    const ulong pr = f_.p, cpre = n_mulmod_precomp_shoup(c, pr);
    for (std::size_t t = from; t < p.size(); ++t) {
      const std::uint32_t* m = p.term(t, w);
      if (shift) {
        for (std::size_t k = 0; k < w; ++k) m_[k] = shift[k] + m[k];
        m = m_.data();
      }
      ulong& slot = terms_.at(m);
      slot = n_addmod(slot, c == 1 ? p.coeff[t] : n_mulmod_shoup(c, p.coeff[t], cpre, pr), pr);
    }
  }

  std::expected<ModPoly, BudgetExceeded> reduce(const std::vector<const ModPoly*>& divisors) {
    const std::size_t w = ring_.width();
    masks_.clear();
    for (const ModPoly* d : divisors) masks_.push_back(d->empty() ? ~std::uint64_t{0} : divisor_mask(d->term(0, w), w, 1));
    ModPoly r;
    std::uint32_t id;
    while (terms_.pop(id)) {
      const ulong c = terms_.coeff(id);
      if (c == 0) continue;
      const std::uint32_t* lm = terms_.mono(id);
      const std::uint64_t mask = divisor_mask(lm, w, 1);
      const ModPoly* g = nullptr;
      for (std::size_t k = 0; k < divisors.size(); ++k)
        if ((masks_[k] & ~mask) == 0 && !divisors[k]->empty() && ring_.divides(divisors[k]->term(0, w), lm)) {
          g = divisors[k];
          break;
        }
      if (!g) {
        r.mono.insert(r.mono.end(), lm, lm + w);
        r.coeff.push_back(c);
        continue;
      }
      if (++steps_ % kCheckPeriod == 0)
        if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      ring_.quotient(lm, g->term(0, w), q_.data());
      add(*g, 1, q_.data(), f_.p - c);
    }
    return r;
  }

  const Ring& ring_;
  const Field& f_;
  TermHeap<ulong> terms_;
  std::vector<std::uint32_t> q_, m_;
  std::vector<std::uint64_t> masks_;
  std::uint64_t steps_ = 0;
};

}  // namespace

ModPoly image(const WorkPoly& w, const Ring& ring, const Field& f) {
  const std::size_t width = ring.width();
  ModPoly out;
  for (std::size_t t = 0; t < w.size(); ++t) {
    const ulong c = f.of(w.coeff[t].get());
    if (c == 0) continue;
    out.mono.insert(out.mono.end(), w.term(t, width), w.term(t, width) + width);
    out.coeff.push_back(c);
  }
  return out;
}

std::expected<std::vector<ModPoly>, BudgetExceeded> basis(const Ring& ring, const Field& f,
                                                          std::vector<ModPoly> gens) {
  std::vector<ModPoly> basis;
  if (gens.empty()) return basis;
  const std::size_t w = ring.width();
  std::vector<pairs::Exponents> leading;
  std::vector<std::uint32_t> sugars;
  std::vector<pairs::CriticalPair> queue;
  Reducers<ModPoly> reducers(ring);
  Reducer reducer(ring, f);
  const pairs::PairOrder tie{[&ring](const pairs::Exponents& a, const pairs::Exponents& b) {
                               return ring.cmp_exponents(a, b);
                             },
                             ring.block() != 0 || ring.order() == MonomialOrder::Lex};
  auto append = [&](ModPoly p) {
    make_monic(p, f);
    leading.push_back(ring.decode(p.term(0, w)));
    sugars.push_back(max_degree(p, w));
    basis.push_back(std::move(p));
    pairs::update_pairs(leading, sugars, queue, basis.size() - 1);
    reducers.add(basis, basis.size() - 1);
  };
  for (ModPoly& g : gens) {
    if (g.empty()) continue;
    append(std::move(g));
  }
  pairs::heapify(queue, tie);
  while (auto pair = pairs::pop_pair(queue, tie)) {
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    auto r = reducer.s_normal_form(basis[pair->i], basis[pair->j], reducers.list(basis));
    if (!r) return std::unexpected(r.error());
    if (r->empty()) continue;
    append(std::move(*r));
    pairs::heapify(queue, tie);
  }
  // The inter-reduction: an element goes when another leading monomial
  // divides its own (of equal ones the last stays), the others are reduced.
  std::vector<const ModPoly*> others;
  std::size_t i = 0;
  while (i < basis.size()) {
    others.clear();
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != i) others.push_back(&basis[j]);
    auto r = reducer.normal_form(basis[i], others);
    if (!r) return std::unexpected(r.error());
    if (r->empty()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    make_monic(*r, f);
    basis[i] = std::move(*r);
    ++i;
  }
  return basis;
}

}  // namespace vantorel::groebner::modp
