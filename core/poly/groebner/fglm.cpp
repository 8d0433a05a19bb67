// FGLM from grevlex to lex: the walk over lex monomials and its echelon.
#include "core/poly/groebner/fglm.hpp"


#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/engine.hpp"

namespace vantorel::fglm {

namespace {

using groebner::Ring;
using groebner::WorkPoly;

BigRat kOne() { return BigRat(BigInt(1), BigInt(1)); }

bool divides(const Exponents& a, const Exponents& b) {
  if (a.size() > b.size()) return false;
  for (std::size_t s = 0; s < a.size(); ++s)
    if (a[s] > b[s]) return false;
  return true;
}

bool divisible_by_any(const std::vector<Exponents>& leading, const Exponents& m) {
  return std::any_of(leading.begin(), leading.end(), [&](const Exponents& l) { return divides(l, m); });
}

std::vector<Exponents> grevlex_leading(const std::vector<GbPoly>& g) {
  std::vector<Exponents> out;
  for (const GbPoly& p : g)
    if (auto lm = GbPoly::leading_monomial(p, MonomialOrder::GrevLex)) out.push_back(std::move(*lm));
  return out;
}

// Incremental row echelon of the normal-form coordinates: each row has
// pivot entry 1 and zeros at the pivots of the earlier rows, and is kept as
// a combination of the accepted input vectors.
class Echelon {
 public:
  // Nothing when v was independent (it is then accepted), else the
  // coefficients c with v = Σ c_s·input_s.
  std::optional<std::vector<BigRat>> find_linear_dependence(std::vector<BigRat> v) {
    std::vector<BigRat> lambda(rows_.size());
    BigRat t;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const BigRat& f = v[pivots_[r]];
      if (f.sign() == 0) continue;
      lambda[r] = f;
      for (std::size_t c = 0; c < v.size(); ++c) {
        if (rows_[r][c].sign() == 0) continue;
        mpq_mul(t.get(), lambda[r].get(), rows_[r][c].get());
        mpq_sub(v[c].get(), v[c].get(), t.get());
      }
    }
    std::vector<BigRat> comb(n_inputs_ + 1);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (lambda[r].sign() == 0) continue;
      for (std::size_t s = 0; s < combinations_[r].size(); ++s) {
        mpq_mul(t.get(), lambda[r].get(), combinations_[r][s].get());
        mpq_add(comb[s].get(), comb[s].get(), t.get());
      }
    }
    const auto pivot = std::find_if(v.begin(), v.end(), [](const BigRat& x) { return x.sign() != 0; });
    if (pivot == v.end()) {
      comb.pop_back();
      return comb;
    }
    BigRat inv;
    mpq_inv(inv.get(), pivot->get());
    for (BigRat& x : v) mpq_mul(x.get(), x.get(), inv.get());
    for (std::size_t s = 0; s < n_inputs_; ++s) {
      mpq_mul(comb[s].get(), comb[s].get(), inv.get());
      mpq_neg(comb[s].get(), comb[s].get());
    }
    comb[n_inputs_] = inv;
    pivots_.push_back(static_cast<std::size_t>(pivot - v.begin()));
    rows_.push_back(std::move(v));
    combinations_.push_back(std::move(comb));
    ++n_inputs_;
    return std::nullopt;
  }

 private:
  std::vector<std::vector<BigRat>> rows_;
  std::vector<std::size_t> pivots_;
  std::vector<std::vector<BigRat>> combinations_;
  std::size_t n_inputs_ = 0;
};

// A normal form modulo the grevlex basis: the integer polynomial and the
// rational factor that makes it exact.
struct Normal {
  WorkPoly poly;
  BigRat factor;
};

struct LexOrder {
  bool operator()(const Exponents& a, const Exponents& b) const { return a > b; }  // min-heap
};

}  // namespace

bool is_zero_dimensional(const std::vector<GbPoly>& g, std::size_t n) {
  if (n == 0) return true;
  std::vector<bool> pure(n, false);
  for (const Exponents& lm : grevlex_leading(g)) {
    std::size_t nonzero = 0, at = 0;
    for (std::size_t s = 0; s < lm.size(); ++s)
      if (lm[s] != 0) {
        ++nonzero;
        at = s;
      }
    if (nonzero == 1 && at < n) pure[at] = true;
  }
  return std::all_of(pure.begin(), pure.end(), [](bool b) { return b; });
}

std::vector<Exponents> monomials_of_degree(std::size_t n, std::uint32_t d) {
  if (n == 0) return d == 0 ? std::vector<Exponents>{Exponents{}} : std::vector<Exponents>{};
  if (n == 1) return {Exponents{d}};
  std::vector<Exponents> out;
  for (std::uint32_t first = 0; first <= d; ++first)
    for (Exponents& rest : monomials_of_degree(n - 1, d - first)) {
      rest.insert(rest.begin(), first);
      out.push_back(std::move(rest));
    }
  return out;
}

std::optional<std::vector<Exponents>> normal_set(const std::vector<GbPoly>& g, std::size_t n) {
  const std::vector<Exponents> leading = grevlex_leading(g);
  // Standard monomials are closed under division, so each degree's are the
  // standard multiples of the previous degree's by one variable.
  std::vector<Exponents> all, level;
  if (!divisible_by_any(leading, Exponents(n, 0))) level.push_back(Exponents(n, 0));
  for (std::uint32_t d = 0; !level.empty(); ++d) {
    if (d == kMaxNormalSetDegree) return std::nullopt;
    all.insert(all.end(), level.begin(), level.end());
    std::set<Exponents> next;
    for (const Exponents& m : level)
      for (std::size_t k = 0; k < n; ++k) {
        Exponents s = m;
        ++s[k];
        if (!divisible_by_any(leading, s)) next.insert(std::move(s));
      }
    level.assign(next.begin(), next.end());
  }
  std::sort(all.begin(), all.end(), [](const Exponents& a, const Exponents& b) {
    return MonomialOrder::cmp(MonomialOrder::GrevLex, a, b) < 0;
  });
  return all;
}

std::expected<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm_to_lex(const std::vector<GbPoly>& g,
                                                                              std::size_t n) {
  if (n <= 1) return g;
  auto normal = normal_set(g, n);
  if (!normal) return std::nullopt;
  const std::size_t dim = normal->size();
  if (dim == 0) return std::vector<GbPoly>{GbPoly::constant(kOne(), n)};
  std::map<Exponents, std::size_t> position;
  for (std::size_t i = 0; i < dim; ++i) position.emplace((*normal)[i], i);

  const Ring ring(n, MonomialOrder::GrevLex);
  const std::vector<WorkPoly> basis = groebner::to_work_list(g, ring);
  std::vector<const WorkPoly*> divisors;
  for (const WorkPoly& b : basis) divisors.push_back(&b);
  const std::size_t w = ring.width();

  auto coordinates = [&](const Normal& nf) {
    std::vector<BigRat> v(dim);
    BigRat c;
    for (std::size_t t = 0; t < nf.poly.size(); ++t) {
      auto it = position.find(ring.decode(nf.poly.term(t, w)));
      if (it == position.end()) continue;
      fmpz_get_mpz(mpq_numref(c.get()), nf.poly.coeff[t].get());
      mpz_set_ui(mpq_denref(c.get()), 1);
      mpq_mul(v[it->second].get(), c.get(), nf.factor.get());
    }
    return v;
  };
  // The normal form of x_k·(a normal form already known).
  auto shifted_normal_form = [&](const Normal& parent, std::size_t k) -> std::expected<Normal, BudgetExceeded> {
    WorkPoly p = parent.poly;
    std::vector<std::uint32_t> xk(w, 0);
    xk[0] = 1;
    xk[ring.word_of(k)] = 1;
    for (std::size_t t = 0; t < p.size(); ++t) ring.mul(p.term(t, w), xk.data(), p.mono.data() + t * w);
    fmpq_t scale;
    fmpq_init(scale);
    fmpq_set_mpq(scale, parent.factor.get());
    auto r = groebner::normal_form(ring, std::move(p), divisors, scale);
    Normal out;
    fmpq_get_mpq(out.factor.get(), scale);
    fmpq_clear(scale);
    if (!r) return std::unexpected(r.error());
    out.poly = std::move(*r);
    return out;
  };

  Echelon echelon;
  std::vector<Exponents> standard, lex_leading;
  std::vector<Normal> standard_nf;
  std::vector<GbPoly> found;
  std::set<Exponents> visited;
  // Each pushed monomial remembers the standard monomial and the variable it
  // came from, so its normal form is one short reduction away.
  std::map<Exponents, std::pair<std::size_t, std::size_t>> parent;
  std::priority_queue<Exponents, std::vector<Exponents>, LexOrder> heap;

  const Exponents one(n, 0);
  visited.insert(one);
  {
    Normal nf{groebner::to_work(GbPoly::constant(kOne(), n), ring).poly, kOne()};
    auto r = groebner::normal_form(ring, std::move(nf.poly), divisors);
    if (!r) return std::unexpected(r.error());
    nf.poly = std::move(*r);
    echelon.find_linear_dependence(coordinates(nf));
    standard.push_back(one);
    standard_nf.push_back(std::move(nf));
  }
  auto push_successors = [&](std::size_t from) {
    for (std::size_t k = 0; k < n; ++k) {
      Exponents s = standard[from];
      ++s[k];
      if (divisible_by_any(lex_leading, s) || !visited.insert(s).second) continue;
      parent.emplace(s, std::make_pair(from, k));
      heap.push(std::move(s));
    }
  };
  push_successors(0);

  const std::size_t pop_budget = dim * (n + 2) + 200;
  std::size_t pops = 0;
  while (!heap.empty()) {
    Exponents m = heap.top();
    heap.pop();
    if (++pops > pop_budget) return std::nullopt;
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    const auto [from, k] = parent.at(m);
    auto nf = shifted_normal_form(standard_nf[from], k);
    if (!nf) return std::unexpected(nf.error());
    auto dep = echelon.find_linear_dependence(coordinates(*nf));
    if (!dep) {
      standard.push_back(m);
      standard_nf.push_back(std::move(*nf));
      push_successors(standard.size() - 1);
      continue;
    }
    GbPoly poly = GbPoly::monomial(m, kOne());
    for (std::size_t s = 0; s < dep->size(); ++s) {
      if ((*dep)[s].sign() == 0) continue;
      BigRat c;
      mpq_neg(c.get(), (*dep)[s].get());
      poly.terms.emplace(standard[s], std::move(c));
    }
    lex_leading.push_back(std::move(m));
    found.push_back(std::move(poly));
  }
  if (standard.size() < dim) return std::nullopt;
  auto reduced = buchberger::reduce_basis(std::move(found), MonomialOrder::Lex);
  if (!reduced) return std::unexpected(reduced.error());
  return std::move(*reduced);
}

}  // namespace vantorel::fglm
