// The modular route to reduced grevlex bases and its proof over Q.
#include "core/poly/groebner/modular.hpp"

#include <algorithm>
#include <numeric>
#include <type_traits>

#include "core/poly/groebner/background.hpp"
#include "core/poly/groebner/modp.hpp"
#include "core/poly/groebner/modp_matrix.hpp"
#include "core/poly/groebner/modular_proof.hpp"

namespace vantorel::groebner::modular {

namespace {

// Primes tried before the route gives up: 62 bits each, enough for
// coefficients of several thousand digits.
constexpr std::size_t kMaxPrimes = 160;
// Mirrored runs at further primes tried for the order of a proved basis
// when the first prime's run disagrees with it.
constexpr std::size_t kOrderTries = 4;

bool is_homogeneous(const Ring& ring, const std::vector<WorkPoly>& gens) {
  const std::size_t w = ring.width();
  for (const WorkPoly& g : gens)
    for (std::size_t t = 1; t < g.size(); ++t)
      if (g.term(t, w)[0] != g.term(0, w)[0]) return false;
  return true;
}

void set_coeff(flint::Fmpz& dst, const flint::Fmpz& src) { fmpz_set(dst.get(), src.get()); }
void set_coeff(ulong& dst, ulong src) { dst = src; }

// The polynomial of the given terms, sorted greatest first.
template <class Poly, class Coeff>
Poly sorted(const Ring& ring, std::vector<std::uint32_t> mono, std::vector<Coeff> coeff) {
  const std::size_t w = ring.width();
  std::vector<std::size_t> idx(coeff.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::sort(idx.begin(), idx.end(),
            [&](std::size_t a, std::size_t b) { return ring.cmp(mono.data() + a * w, mono.data() + b * w) > 0; });
  Poly out;
  for (std::size_t i : idx) {
    out.mono.insert(out.mono.end(), mono.begin() + i * w, mono.begin() + (i + 1) * w);
    out.coeff.push_back(std::move(coeff[i]));
  }
  return out;
}

// p with the new last variable t making every term of degree deg p.
WorkPoly homogenize(const Ring& ring, const Ring& hring, const WorkPoly& p) {
  const std::uint32_t d = p.max_degree(ring);
  std::vector<std::uint32_t> mono(p.size() * hring.width());
  std::vector<flint::Fmpz> coeff(p.size());
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t* m = p.term(t, ring.width());
    Exponents e = ring.decode(m);
    e.push_back(d - m[0]);
    hring.encode(e, mono.data() + t * hring.width());
    fmpz_set(coeff[t].get(), p.coeff[t].get());
  }
  return sorted<WorkPoly>(hring, std::move(mono), std::move(coeff));
}

// p at t = 1 (a homogeneous p has no two terms that meet).
template <class Poly>
Poly dehomogenize(const Ring& hring, const Ring& ring, const Poly& p) {
  std::vector<std::uint32_t> mono(p.size() * ring.width());
  std::vector<std::remove_cvref_t<decltype(p.coeff[0])>> coeff(p.size());
  for (std::size_t t = 0; t < p.size(); ++t) {
    Exponents e = hring.decode(p.term(t, hring.width()));
    e.pop_back();
    ring.encode(e, mono.data() + t * ring.width());
    set_coeff(coeff[t], p.coeff[t]);
  }
  return sorted<Poly>(ring, std::move(mono), std::move(coeff));
}

// One element's coefficients modulo the product of a group's primes, on
// the union of the supports seen.
struct Lifted {
  std::vector<std::uint32_t> mono;
  std::vector<flint::Fmpz> value;
};

void fold(const Ring& ring, Lifted& acc, const modp::ModPoly& e, const fmpz_t modulus, ulong p) {
  const std::size_t w = ring.width();
  Lifted out;
  flint::Fmpz zero, v;
  std::size_t i = 0, j = 0;
  while (i < acc.value.size() || j < e.size()) {
    const int c = i >= acc.value.size() ? -1 : j >= e.size() ? 1 : ring.cmp(acc.mono.data() + i * w, e.term(j, w));
    const std::uint32_t* m = c >= 0 ? acc.mono.data() + i * w : e.term(j, w);
    fmpz_CRT_ui(v.get(), c >= 0 ? acc.value[i].get() : zero.get(), modulus, c <= 0 ? e.coeff[j] : 0, p, 0);
    out.mono.insert(out.mono.end(), m, m + w);
    out.value.push_back(v);
    if (c >= 0) ++i;
    if (c <= 0) ++j;
  }
  acc = std::move(out);
}

// The primitive integer polynomial of the rational reconstruction, or
// nothing when a coefficient has none.
std::optional<WorkPoly> reconstruct(const Lifted& l, const fmpz_t modulus) {
  WorkPoly out;
  std::vector<flint::Fmpz> num(l.value.size()), den(l.value.size());
  flint::Fmpz lcm(1), f;
  for (std::size_t t = 0; t < l.value.size(); ++t) {
    if (fmpz_is_zero(l.value[t].get())) continue;
    if (!_fmpq_reconstruct_fmpz(num[t].get(), den[t].get(), l.value[t].get(), modulus)) return std::nullopt;
    fmpz_lcm(lcm.get(), lcm.get(), den[t].get());
  }
  const std::size_t w = l.value.empty() ? 0 : l.mono.size() / l.value.size();
  for (std::size_t t = 0; t < l.value.size(); ++t) {
    if (fmpz_is_zero(l.value[t].get())) continue;
    out.mono.insert(out.mono.end(), l.mono.begin() + t * w, l.mono.begin() + (t + 1) * w);
    fmpz_divexact(f.get(), lcm.get(), den[t].get());
    out.coeff.emplace_back();
    fmpz_mul(out.coeff.back().get(), num[t].get(), f.get());
  }
  make_primitive(out);
  return out;
}

bool same(const std::vector<WorkPoly>& a, const std::vector<WorkPoly>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].mono != b[k].mono || a[k].size() != b[k].size()) return false;
    for (std::size_t t = 0; t < a[k].size(); ++t)
      if (fmpz_cmp(a[k].coeff[t].get(), b[k].coeff[t].get()) != 0) return false;
  }
  return true;
}

// The primes whose runs agree on all leading monomials.
struct Group {
  std::vector<std::uint32_t> key;
  std::size_t primes = 0;
  flint::Fmpz modulus{1};
  std::vector<Lifted> affine, homogeneous;
  std::vector<WorkPoly> last_affine, last_homogeneous;  // the last reconstruction
  bool proof_failed = false;
};

template <class Poly>
std::vector<std::vector<std::uint32_t>> sorted_leads(const Ring& ring, const std::vector<Poly>& polys) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const Poly& q : polys) out.emplace_back(q.term(0, ring.width()), q.term(0, ring.width()) + ring.width());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint32_t> key_of(const Ring& ring, const Ring& hring, const std::vector<modp::ModPoly>& a,
                                  const std::vector<modp::ModPoly>& h) {
  std::vector<std::uint32_t> key;
  for (const auto& p : a) key.insert(key.end(), p.term(0, ring.width()), p.term(0, ring.width()) + ring.width());
  key.push_back(~0u);
  for (const auto& m : sorted_leads(hring, h)) key.insert(key.end(), m.begin(), m.end());
  return key;
}

// The polynomials largest leading monomial first.
template <class Poly>
void sort_by_lead(const Ring& ring, std::vector<Poly>& polys) {
  const std::size_t w = ring.width();
  std::sort(polys.begin(), polys.end(),
            [&](const Poly& a, const Poly& b) { return ring.cmp(a.term(0, w), b.term(0, w)) > 0; });
}

// The elements of g in the order of the run's elements of the same leading
// monomials, or nothing when the run has other leading monomials.
std::optional<std::vector<WorkPoly>> in_order_of(const Ring& ring, const std::vector<modp::ModPoly>& run,
                                                 const std::vector<WorkPoly>& g) {
  const std::size_t w = ring.width();
  if (run.size() != g.size()) return std::nullopt;
  std::vector<WorkPoly> out;
  for (const modp::ModPoly& q : run) {
    auto it = std::find_if(g.begin(), g.end(), [&](const WorkPoly& e) { return std::equal(e.term(0, w), e.term(0, w) + w, q.term(0, w)); });
    if (it == g.end()) return std::nullopt;
    out.push_back(*it);
  }
  return out;
}

}  // namespace

ulong first_prime() {
  static const ulong p = flint::next_prime(ulong{1} << 62);
  return p;
}

namespace {

using ModRun = Background<std::vector<modp::ModPoly>>;

// The reduced bases of one prime, largest leading monomial first: the
// homogeneous one (where G^H is lifted on its own) and the affine one.
struct PrimeBases {
  std::vector<modp::ModPoly> h, a;
};
using PrimeRun = Background<PrimeBases>;

bool usable(const std::vector<WorkPoly>& gens, const modp::Field& f) {
  // A prime dividing a leading coefficient changes a leading monomial.
  return std::none_of(gens.begin(), gens.end(), [&](const WorkPoly& g) { return f.of(g.coeff[0].get()) == 0; });
}

std::vector<modp::ModPoly> images(const Ring& ring, const std::vector<WorkPoly>& polys, const modp::Field& f) {
  std::vector<modp::ModPoly> out;
  for (const WorkPoly& g : polys) out.push_back(modp::image(g, ring, f));
  return out;
}

// The run modulo f that mirrors the rational one, taking over where that
// one halted when it can.
ModRun::Result mirrored(const Ring& ring, const std::vector<WorkPoly>& gens, const Halted* halted,
                        const modp::Field& f, const std::atomic<bool>* abandon) {
  if (halted && modp::takes_over(*halted, f)) return modp::basis_from(ring, f, *halted, abandon);
  return modp::basis(ring, f, images(ring, gens, f), abandon);
}

// The proved reduced basis g in the production order of the rational run:
// that of the mirrored run, or when that run's prime gave other leading
// monomials (it was unlucky), of a run at one of the next primes; nothing
// when none of them agrees.
std::expected<std::optional<std::vector<WorkPoly>>, BudgetExceeded> in_production_order(
    const Ring& ring, const std::vector<WorkPoly>& gens, const Halted* halted, ModRun& run, ulong prime,
    const std::vector<WorkPoly>& g) {
  auto first = run.take();
  if (!first) return std::unexpected(first.error());
  if (auto r = in_order_of(ring, *first, g)) return r;
  ulong p = prime;
  for (std::size_t tries = 0; tries < kOrderTries; ++tries) {
    p = flint::next_prime(p);
    const modp::Field f(p);
    if (!usable(gens, f)) continue;
    auto m = mirrored(ring, gens, halted, f, nullptr);
    if (!m) return std::unexpected(m.error());
    if (auto r = in_order_of(ring, *m, g)) return r;
  }
  return std::optional<std::vector<WorkPoly>>{};
}

}  // namespace

std::expected<std::optional<std::vector<WorkPoly>>, BudgetExceeded> grevlex_basis(
    const Ring& ring, const std::vector<WorkPoly>& gens, const Halted* halted) {
  using Out = std::optional<std::vector<WorkPoly>>;
  if (gens.empty() || ring.order() != MonomialOrder::GrevLex || ring.block() != 0) return Out{};
  const bool homogeneous = is_homogeneous(ring, gens);
  const Ring hring(ring.n_vars() + 1, MonomialOrder::GrevLex);
  std::vector<WorkPoly> hgens;
  if (!homogeneous)
    for (const WorkPoly& g : gens) hgens.push_back(homogenize(ring, hring, g));
  std::vector<Group> groups;
  // When the first homogeneous run has no leading monomial with t in it,
  // the ideal of F^h is saturated modulo that prime, its reduced basis is
  // that of F homogenised, and the homogenisation of the affine candidate
  // serves as G^H: one homogeneous run is enough. Otherwise every prime
  // runs both and G^H is lifted on its own.
  std::optional<std::vector<std::vector<std::uint32_t>>> saturated_leads;
  bool saturated = false;
  // The mirrored run that orders the result, at the first prime used, and
  // the run of the next prime, both started early on helpers.
  std::optional<ModRun> order;
  std::optional<PrimeRun> ahead;
  ulong order_prime = 0, ahead_prime = 0;
  bool ahead_homogeneous = false;
  // The reduced bases modulo q. From a homogeneous run, the affine one is
  // its basis at t = 1, minimalised and reduced (the reduced basis is
  // unique); otherwise the matrix route gives it.
  auto prime_run = [&](ulong q, bool homogeneous_run) -> PrimeRun::Work {
    return [&, q, homogeneous_run](const std::atomic<bool>* abandon) -> PrimeRun::Result {
      const modp::Field f(q);
      PrimeBases out;
      if (!homogeneous_run) {
        auto r = modp::matrix_basis(ring, f, images(ring, gens, f), abandon);
        if (!r) return std::unexpected(r.error());
        out.a = std::move(*r);
        return out;
      }
      auto hb = modp::matrix_basis(hring, f, images(hring, hgens, f), abandon);
      if (!hb) return std::unexpected(hb.error());
      out.h = std::move(*hb);
      if (abandon && abandon->load(std::memory_order_relaxed)) return out;
      std::vector<modp::ModPoly> d;
      for (const modp::ModPoly& e : out.h) d.push_back(dehomogenize(hring, ring, e));
      auto r = modp::inter_reduce(ring, f, std::move(d));
      if (!r) return std::unexpected(r.error());
      out.a = std::move(*r);
      sort_by_lead(ring, out.a);
      return out;
    };
  };
  // The bases of prime p, from the helper when it has them (a homogeneous
  // run serves where only the affine basis is wanted), and the next
  // prime's run started.
  auto run_at = [&](ulong p, bool homogeneous_run) {
    std::optional<PrimeRun::Result> got;
    if (ahead && ahead_prime == p && (ahead_homogeneous || !homogeneous_run)) got = ahead->take();
    ahead.reset();
    ahead_prime = flint::next_prime(p);
    for (std::size_t t = 0; t < kMaxPrimes && !usable(gens, modp::Field(ahead_prime)); ++t)
      ahead_prime = flint::next_prime(ahead_prime);
    ahead_homogeneous = homogeneous_run;
    ahead.emplace(prime_run(ahead_prime, homogeneous_run));
    if (!got) got = prime_run(p, homogeneous_run)(nullptr);
    return std::move(*got);
  };
  ulong p = first_prime();
  for (std::size_t k = 0; k < kMaxPrimes; ++k, p = flint::next_prime(p)) {
    const modp::Field f(p);
    if (!usable(gens, f)) continue;
    if (!order) {
      order.emplace([&ring, &gens, halted, f](const std::atomic<bool>* abandon) {
        return mirrored(ring, gens, halted, f, abandon);
      });
      order_prime = p;
    }
    const bool lift_homogeneous = !homogeneous && !saturated;
    auto bases = run_at(p, lift_homogeneous);
    if (!bases) return std::unexpected(bases.error());
    std::vector<modp::ModPoly> h = lift_homogeneous ? std::move(bases->h) : std::vector<modp::ModPoly>{};
    std::vector<modp::ModPoly> a = std::move(bases->a);
    if (lift_homogeneous && !saturated_leads) {
      saturated_leads = sorted_leads(hring, h);
      saturated = std::none_of(h.begin(), h.end(), [](const modp::ModPoly& q) { return q.mono[1] != 0; });
      if (saturated) {
        h.clear();
        groups.clear();
      }
    }
    std::vector<std::uint32_t> key = key_of(ring, hring, a, h);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == key; });
    if (it == groups.end()) {
      groups.push_back(Group{std::move(key)});
      it = groups.end() - 1;
      it->affine.resize(a.size());
      it->homogeneous.resize(h.size());
    }
    Group& g = *it;
    for (std::size_t e = 0; e < a.size(); ++e) fold(ring, g.affine[e], a[e], g.modulus.get(), p);
    for (std::size_t e = 0; e < h.size(); ++e) fold(hring, g.homogeneous[e], h[e], g.modulus.get(), p);
    fmpz_mul_ui(g.modulus.get(), g.modulus.get(), p);
    ++g.primes;
    if (std::any_of(groups.begin(), groups.end(), [&](const Group& o) { return o.primes > g.primes; })) continue;

    std::vector<WorkPoly> ga, gh;
    bool ok = true;
    for (const Lifted& l : g.affine) {
      auto r = reconstruct(l, g.modulus.get());
      if (!(ok = r.has_value())) break;
      ga.push_back(std::move(*r));
    }
    for (std::size_t e = 0; ok && e < g.homogeneous.size(); ++e) {
      auto r = reconstruct(g.homogeneous[e], g.modulus.get());
      if (!(ok = r.has_value())) break;
      gh.push_back(std::move(*r));
    }
    if (!ok) continue;
    // The first reconstruction is worth a proof (small coefficients are
    // often right at once, and the proof costs less than another prime);
    // after a failed one, only a reconstruction that one more prime left
    // unchanged is.
    const bool stable = same(ga, g.last_affine) && same(gh, g.last_homogeneous);
    g.last_affine = ga;
    g.last_homogeneous = gh;
    if ((g.proof_failed && !stable) || !is_reduced(ring, ga)) continue;
    g.proof_failed = true;  // until the proof below succeeds
    if (saturated) {
      gh.clear();
      for (const WorkPoly& q : ga) gh.push_back(homogenize(ring, hring, q));
      if (sorted_leads(hring, gh) != *saturated_leads) {
        // The prime of the first homogeneous run may have been unlucky:
        // the current one, which agrees with the majority, decides.
        auto hb = modp::matrix_basis(hring, f, images(hring, hgens, f));
        if (!hb) return std::unexpected(hb.error());
        saturated_leads = sorted_leads(hring, *hb);
        if (std::any_of(hb->begin(), hb->end(), [](const modp::ModPoly& q) { return q.mono[1] != 0; })) {
          // Not saturated after all: lift G^H on its own from here on.
          saturated = false;
          groups.clear();
          continue;
        }
        if (sorted_leads(hring, gh) != *saturated_leads) continue;
      }
    }
    const std::vector<WorkPoly>& full = homogeneous ? ga : gh;
    const Ring& fring = homogeneous ? ring : hring;
    auto grob = is_groebner(fring, full);
    if (!grob) return std::unexpected(grob.error());
    if (!*grob) continue;
    auto contains = all_reduce(fring, homogeneous ? gens : hgens, full);
    if (!contains) return std::unexpected(contains.error());
    if (!*contains) continue;
    if (!homogeneous && !saturated) {
      std::vector<WorkPoly> d;
      for (const WorkPoly& q : gh) d.push_back(dehomogenize(hring, ring, q));
      if (!leads_covered(ring, d, ga)) continue;
      auto inside = all_reduce(ring, ga, d);
      if (!inside) return std::unexpected(inside.error());
      if (!*inside) continue;
    }
    return in_production_order(ring, gens, halted, *order, order_prime, ga);
  }
  return Out{};
}

}  // namespace vantorel::groebner::modular
