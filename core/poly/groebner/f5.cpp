// The signature-based basis loop on working polynomials.
#include "core/poly/groebner/f5.hpp"

#include <algorithm>
#include <atomic>

#include "core/poly/groebner/basis.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::f5 {

namespace {

using groebner::Ring;
using groebner::WorkPoly;

// Process-wide and never reset in this file, so a measurement has to compare two readings of it.
std::atomic<std::size_t> g_fallbacks{0};

// `i` and `j` are positions in the run's list, with i < j. Positions stay valid as the list grows,
// where references to its elements would not.
struct Pair {
  Signature signature;
  std::uint32_t degree = 0;
  std::size_t i = 0, j = 0;
};

std::uint32_t total_degree(const Exponents& e) {
  std::uint64_t d = 0;
  for (std::uint32_t x : e) d += x;
  return static_cast<std::uint32_t>(d);
}

// The queue key: degree, then the signature (smallest first). True when a
// comes out after b, which makes the standard heap a min-heap.
bool later(const Pair& a, const Pair& b) {
  // A signature with exponents (2, 0) is taken before one with (0, 3), since degree 2 < 3,
  // although it is the larger one under `compare`. Equal keys return false, as the heap functions
  // require.
  if (a.degree != b.degree) return a.degree > b.degree;
  return compare(a.signature, b.signature) > 0;
}

// s·x^(l − m) over the common length.
Signature shifted(const Signature& s, const Exponents& l, const Exponents& m) {
  // The exponents are unsigned, so `l` must be at least `m` in every place. Callers pass a common
  // multiple of `m` or a monomial that `m` was found to divide.
  Signature out{s.monomial, s.index};
  const std::size_t n = std::min({out.monomial.size(), l.size(), m.size()});
  for (std::size_t k = 0; k < n; ++k) out.monomial[k] += l[k] - m[k];
  return out;
}

// With leading exponents (2, 0) and (1, 1) the lcm is (2, 1), so the multipliers are (0, 1) and
// (1, 0). Starting signatures (0, 0) with indices 0 and 1 become (0, 1) and (1, 0), and the second
// is returned, with index 1.
Signature larger_shift(const Signature& sa, const Exponents& la, const Signature& sb, const Exponents& lb) {
  const std::size_t n = std::min(la.size(), lb.size());
  Exponents l(n);
  for (std::size_t k = 0; k < n; ++k) l[k] = std::max(la[k], lb[k]);
  Signature a = shifted(sa, l, la), b = shifted(sb, l, lb);
  return compare(a, b) >= 0 ? a : b;
}

bool coprime(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k)
    if (a[k] != 0 && b[k] != 0) return false;
  return true;
}

// The run's list L on working polynomials, with the decoded leading
// monomials the signature arithmetic needs.
class Run {
 public:
  Run(const Ring& ring, Stats& stats, std::size_t max_added) : ring_(ring), stats_(stats), max_added_(max_added) {}

  // `p` must be nonzero, because its term 0 is read as the leading term, and that has to happen
  // before `p` is moved. The new element is paired with each earlier one here, so a pair of
  // positions enters the queue at most once.
  void add(Signature s, WorkPoly p) {
    sigs_.push_back(std::move(s));
    lead_.push_back(ring_.decode(p.term(0, ring_.width())));
    polys_.push_back(std::move(p));
    const std::size_t k = polys_.size() - 1;
    for (std::size_t t = 0; t < k; ++t) {
      if (coprime(lead_[t], lead_[k])) continue;
      Signature sig = larger_shift(sigs_[t], lead_[t], sigs_[k], lead_[k]);
      const std::uint32_t degree = total_degree(sig.monomial);
      queue_.push_back(Pair{std::move(sig), degree, t, k});
      std::push_heap(queue_.begin(), queue_.end(), later);
    }
  }

  // The loop; false when it reached the ceiling of added elements or of
  // reduction work.
  std::expected<bool, BudgetExceeded> loop() {
    // The labelled generators are already in the list and do not count towards `max_added_`.
    const std::size_t initial = polys_.size();
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end(), later);
      Pair pair = std::move(queue_.back());
      queue_.pop_back();
      ++stats_.pairs;
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      WorkPoly w = groebner::s_polynomial(ring_, polys_[pair.i], polys_[pair.j]);
      auto r = top_reduce(std::move(w), pair.signature);
      if (!r) return std::unexpected(r.error());
      // The outer error is a budget stop, the empty optional is the work ceiling. Only the latter
      // becomes false, which sends the caller to the fallback.
      if (!*r) return false;
      if ((*r)->empty()) continue;
      groebner::make_primitive(**r);
      // Tested only when there is a nonzero remainder to add: a run that has added exactly
      // `max_added_` elements still succeeds if its remaining pairs all reduce to zero.
      if (polys_.size() - initial >= max_added_) return false;
      add(std::move(pair.signature), std::move(**r));
      ++stats_.added;
    }
    return true;
  }

  std::vector<WorkPoly>& polys() { return polys_; }

 private:
  // Regular top reduction: only leading terms, only by elements whose
  // multiplied signature is smaller than `sigma`; the first such element
  // in list order is used. None once the run's reduction work passes its
  // ceiling.
  std::expected<std::optional<WorkPoly>, BudgetExceeded> top_reduce(WorkPoly w, const Signature& sigma) {
    const std::size_t width = ring_.width();
    std::vector<std::uint32_t> q(width);
    flint::Fmpz d, fa, fb;
    WorkPoly next;
    // Each step cancels the leading term of `w`, so its leading monomial strictly decreases until
    // `w` is zero or no element qualifies.
    while (!w.empty()) {
      const std::uint32_t* lm = w.term(0, width);
      const Exponents m = ring_.decode(lm);
      std::size_t found = polys_.size();
      for (std::size_t t = 0; t < polys_.size(); ++t) {
        // This test has to precede the signature test, whose subtraction in `shifted` needs
        // `lead_[t]` to divide `m`.
        if (!ring_.divides(polys_[t].term(0, width), lm)) continue;
        // The comparison is strict: an element whose multiplied signature equals `sigma` is passed
        // over. The result can therefore still have a leading monomial that some element of the
        // list divides.
        if (compare(shifted(sigs_[t], m, lead_[t]), sigma) < 0) {
          found = t;
          break;
        }
      }
      if (found == polys_.size()) break;
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      const WorkPoly& g = polys_[found];
      const std::uint64_t limbs = std::max(fmpz_size(w.coeff[0].get()), fmpz_size(g.coeff[0].get()));
      // For 5 and 3 terms with one-limb leading coefficients this adds 8 · 2 = 16. The sum runs
      // over all pairs of the run, not over one reduction.
      stats_.work += (w.size() + g.size()) * (limbs + 1);
      if (stats_.work > kMaxReductionWork) return std::nullopt;
      ring_.quotient(lm, g.term(0, width), q.data());
      // Dividing by the gcd keeps the multipliers small: for leading coefficients 6 in `w` and 4
      // in `g`, d = 2, fa = 2 and fb = 3, and both products are 12.
      fmpz_gcd(d.get(), w.coeff[0].get(), g.coeff[0].get());
      fmpz_divexact(fa.get(), g.coeff[0].get(), d.get());
      fmpz_divexact(fb.get(), w.coeff[0].get(), d.get());
      const bool trivial = fmpz_is_one(fa.get());
      groebner::combine(ring_, {w, 1, nullptr, trivial ? nullptr : fa.get(), &w}, {g, 1, q.data(), fb.get()},
                        next);
      // The swap hands the old storage of `w` to the next step as its output buffer. `lm` must not
      // be used after this point; the loop reads it afresh.
      std::swap(w, next);
      // Taking out the content slows the growth of the coefficients. The constant factor lost does
      // not matter, since the list is made monic at the end.
      groebner::make_primitive(w);
    }
    return w;
  }

  const Ring& ring_;
  // Also steers the run: `work` is compared with its ceiling, so it has to be zero when the run
  // starts.
  Stats& stats_;
  std::size_t max_added_;
  // `sigs_`, `lead_` and `polys_` are parallel: position k describes the same element in all
  // three, and `add` is where they grow together.
  std::vector<Signature> sigs_;
  std::vector<Exponents> lead_;
  std::vector<WorkPoly> polys_;
  // A heap under `later`, so it may be changed only through the push and pop heap calls.
  std::vector<Pair> queue_;
};

}  // namespace

std::size_t fallbacks_taken() { return g_fallbacks.load(std::memory_order_relaxed); }

std::strong_ordering compare(const Signature& a, const Signature& b) {
  // The first differing exponent decides: (0, 5) is smaller than (1, 0). The index matters only
  // for equal monomials.
  if (auto c = a.monomial <=> b.monomial; c != 0) return c;
  return a.index <=> b.index;
}

std::optional<Signature> pair_signature(const LabelledPoly& a, const LabelledPoly& b, MonomialOrder order) {
  auto la = GbPoly::leading_monomial(a.poly, order), lb = GbPoly::leading_monomial(b.poly, order);
  if (!la || !lb) return std::nullopt;
  return larger_shift(a.signature, *la, b.signature, *lb);
}

bool lm_coprime(const GbPoly& p, const GbPoly& q, MonomialOrder order) {
  auto lp = GbPoly::leading_monomial(p, order), lq = GbPoly::leading_monomial(q, order);
  // The zero tests come first because a zero polynomial has no leading monomial to dereference.
  return !lp || !lq || coprime(*lp, *lq);
}

std::vector<LabelledPoly> initial_labels(const std::vector<GbPoly>& generators, MonomialOrder order) {
  std::vector<LabelledPoly> out;
  for (std::size_t r = 0; r < generators.size(); ++r) {
    const GbPoly& g = generators[r];
    if (g.is_zero()) continue;
    // `r` counts skipped zeros too: for the input {0, f, g} the labels carry the indices 1 and 2.
    out.push_back(LabelledPoly{Signature{Exponents(g.n_vars, 0), r}, GbPoly::make_monic(g, order)});
  }
  return out;
}

std::expected<std::vector<GbPoly>, BudgetExceeded> groebner_basis_f5(std::vector<GbPoly> generators,
                                                                     MonomialOrder order, Stats* stats,
                                                                     std::size_t max_added) {
  // The reduced basis is unique and Buchberger's run is the faster one on
  // every system measured, so a caller that asks for no measurement of the
  // loop gets that run's basis.
  if (!stats && max_added == kMaxAddedElements) {
    // On this route neither `Stats` nor the fallback counter is touched.
    auto g = order == MonomialOrder::Lex ? GroebnerBasis::compute_lex(std::move(generators))
                                         : GroebnerBasis::compute_with_order(std::move(generators), order);
    if (!g) return std::unexpected(g.error());
    return std::move(g->polys);
  }
  Stats local;
  Stats& st = stats ? *stats : local;
  // Clears what a caller's reused `Stats` still holds; old `work` would otherwise count against
  // this run's ceiling.
  st = Stats{};
  // The labels are built from copies, so `generators` stays intact for the fallback below.
  std::vector<LabelledPoly> labels = initial_labels(generators, order);
  // Must come before the ring is set up, which reads the first label for the number of variables.
  if (labels.empty()) return std::vector<GbPoly>{};
  const Ring ring(labels.front().poly.n_vars, order);
  Run run(ring, st, max_added);
  for (LabelledPoly& l : labels) {
    WorkPoly w = groebner::to_work(l.poly, ring).poly;
    groebner::make_primitive(w);
    run.add(std::move(l.signature), std::move(w));
  }
  auto done = run.loop();
  if (!done) return std::unexpected(done.error());
  if (!*done) {
    st.fell_back = true;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    // The lex basis through grevlex and FGLM where that route applies.
    auto g = order == MonomialOrder::Lex ? GroebnerBasis::compute_lex(std::move(generators))
                                         : GroebnerBasis::compute_with_order(std::move(generators), order);
    if (!g) return std::unexpected(g.error());
    return std::move(g->polys);
  }
  // The loop reduced leading terms only and kept every element, so tails and redundant elements
  // are dealt with here.
  return buchberger::reduce_basis(groebner::to_monic_list(run.polys(), ring), order);
}

}  // namespace vantorel::f5
