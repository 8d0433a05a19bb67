// Buchberger's loop and the inter-reduction over a prime field.
#include "core/poly/groebner/modp.hpp"

#include <algorithm>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/pairs.hpp"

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
class Reducer {
 public:
  Reducer(const Ring& ring, const Field& f)
      : ring_(ring),
        f_(f),
        grevlex_(ring.order() == MonomialOrder::GrevLex && ring.block() == 0),
        q_(ring.width()),
        shifted_(ring.width()) {}

  std::expected<ModPoly, BudgetExceeded> normal_form(ModPoly p, const std::vector<const ModPoly*>& divisors) {
    const std::size_t w = ring_.width();
    ModPoly r;
    std::size_t head = 0;
    while (head < p.size()) {
      const std::uint32_t* lm = p.term(head, w);
      const ModPoly* g = nullptr;
      for (const ModPoly* d : divisors)
        if (!d->empty() && ring_.divides(d->term(0, w), lm)) {
          g = d;
          break;
        }
      if (!g) {
        r.mono.insert(r.mono.end(), lm, lm + w);
        r.coeff.push_back(p.coeff[head]);
        ++head;
        continue;
      }
      if (++steps_ % kCheckPeriod == 0)
        if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      ring_.quotient(lm, g->term(0, w), q_.data());
      subtract(p, head, p.coeff[head], *g);
      std::swap(p, next_);
      head = 0;
    }
    return r;
  }

 private:
  // next_ = p[head+1…] − c·x^q·g[1…], written through raw pointers into
  // storage sized for the worst case: the merge is the inner loop of the run.
  // Exponents are added without the overflow check of Ring::mul: exponents
  // near 2^32 are refused where inputs enter, and a wrapped one could only
  // make the proof over Q fail (its arithmetic checks them).
  void subtract(const ModPoly& p, std::size_t head, ulong c, const ModPoly& g) {
    const std::size_t w = ring_.width(), np = p.size(), ng = g.size();
    const std::size_t cap = (np - head - 1) + (ng - 1);
    next_.mono.resize(cap * w);
    next_.coeff.resize(cap);
    std::uint32_t* om = next_.mono.data();
    ulong* oc = next_.coeff.data();
    const ulong pr = f_.p, cpre = n_mulmod_precomp_shoup(c, pr);
    std::uint32_t* const sh = shifted_.data();
    const std::uint32_t* const q = q_.data();
    auto shift = [&](std::size_t t) {
      const std::uint32_t* m = g.term(t, w);
      for (std::size_t k = 0; k < w; ++k) sh[k] = q[k] + m[k];
    };
    std::size_t i = head + 1, j = 1, n = 0;
    if (j < ng) shift(j);
    while (i < np || j < ng) {
      const int cmp = i >= np ? -1 : j >= ng ? 1 : grevlex_ ? grevlex_cmp(p.term(i, w), sh, w) : ring_.cmp(p.term(i, w), sh);
      if (cmp > 0) {
        std::copy(p.term(i, w), p.term(i, w) + w, om + n * w);
        oc[n++] = p.coeff[i++];
        continue;
      }
      const ulong m = n_mulmod_shoup(c, g.coeff[j], cpre, pr);
      const ulong v = cmp < 0 ? (m == 0 ? 0 : pr - m) : n_submod(p.coeff[i], m, pr);
      if (v != 0) {
        std::copy(sh, sh + w, om + n * w);
        oc[n++] = v;
      }
      if (cmp == 0) ++i;
      if (++j < ng) shift(j);
    }
    next_.mono.resize(n * w);
    next_.coeff.resize(n);
  }

  // Ring::cmp for grevlex records, inlined into the merge.
  static int grevlex_cmp(const std::uint32_t* a, const std::uint32_t* b, std::size_t w) {
    if (a[0] != b[0]) return a[0] > b[0] ? 1 : -1;
    for (std::size_t k = 1; k < w; ++k)
      if (a[k] != b[k]) return a[k] < b[k] ? 1 : -1;
    return 0;
  }

  const Ring& ring_;
  const Field& f_;
  const bool grevlex_;
  std::vector<std::uint32_t> q_, shifted_;
  ModPoly next_;
  std::uint64_t steps_ = 0;
};

// The S-polynomial of two monic polynomials.
ModPoly s_polynomial(const Ring& ring, const Field& f, const ModPoly& a, const ModPoly& b) {
  const std::size_t w = ring.width();
  std::vector<std::uint32_t> l(w), u(w), v(w), m(w);
  ring.lcm(a.term(0, w), b.term(0, w), l.data());
  ring.quotient(l.data(), a.term(0, w), u.data());
  ring.quotient(l.data(), b.term(0, w), v.data());
  ModPoly out;
  std::size_t i = 1, j = 1;
  std::vector<std::uint32_t> ma(w), mb(w);
  if (i < a.size()) ring.mul(u.data(), a.term(i, w), ma.data());
  if (j < b.size()) ring.mul(v.data(), b.term(j, w), mb.data());
  while (i < a.size() || j < b.size()) {
    const int c = i >= a.size() ? -1 : j >= b.size() ? 1 : ring.cmp(ma.data(), mb.data());
    ulong val;
    if (c > 0) {
      val = a.coeff[i];
      out.mono.insert(out.mono.end(), ma.begin(), ma.end());
    } else if (c < 0) {
      val = f.sub(0, b.coeff[j]);
      out.mono.insert(out.mono.end(), mb.begin(), mb.end());
    } else {
      val = f.sub(a.coeff[i], b.coeff[j]);
      if (val != 0) out.mono.insert(out.mono.end(), ma.begin(), ma.end());
    }
    if (val != 0) out.coeff.push_back(val);
    if (c >= 0 && ++i < a.size()) ring.mul(u.data(), a.term(i, w), ma.data());
    if (c <= 0 && ++j < b.size()) ring.mul(v.data(), b.term(j, w), mb.data());
  }
  return out;
}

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
    auto r = reducer.normal_form(s_polynomial(ring, f, basis[pair->i], basis[pair->j]), reducers.list(basis));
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
