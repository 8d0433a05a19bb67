// Reductions over a prime field on run-wide monomial numbers.
#include "core/poly/groebner/modp_reduce.hpp"

#include <algorithm>

#include "core/poly/groebner/term_heap.hpp"

namespace vantorel::groebner::modp {

namespace {

// Reduction steps between two budget checks.
constexpr unsigned kCheckPeriod = 64;
// Numbers kept in rows before the cache starts afresh (128 MiB).
constexpr std::size_t kMaxKept = std::size_t{1} << 25;
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
constexpr std::uint64_t kTag = ~std::uint64_t{0xffffffff};

}  // namespace

Reducer::Reducer(const Ring& ring, const Field& f)
    : ring_(ring),
      f_(f),
      w_(ring.width()),
      grevlex_(ring.order() == MonomialOrder::GrevLex && ring.block() == 0),
      table_(1024, kEmpty),
      q_(ring.width()),
      m_(ring.width()),
      lm_(ring.width()) {}

std::uint32_t Reducer::number(const std::uint32_t* m) {
  const std::uint64_t h = monomial_hash(m, w_);
  std::size_t mask = table_.size() - 1, s = h & mask;
  for (; table_[s] != kEmpty; s = (s + 1) & mask) {
    if ((table_[s] & kTag) != (h & kTag)) continue;
    const std::uint32_t id = static_cast<std::uint32_t>(table_[s]);
    if (std::equal(m, m + w_, mono(id))) return id;
  }
  const std::uint32_t id = static_cast<std::uint32_t>(acc_.size());
  monos_.insert(monos_.end(), m, m + w_);
  acc_.push_back(0);
  queued_.push_back(0);
  table_[s] = (h & kTag) | id;
  if (2 * acc_.size() > table_.size()) {
    std::vector<std::uint64_t> bigger(2 * table_.size(), kEmpty);
    mask = bigger.size() - 1;
    for (std::uint32_t k = 0; k < acc_.size(); ++k) {
      const std::uint64_t hk = monomial_hash(mono(k), w_);
      std::size_t t = hk & mask;
      while (bigger[t] != kEmpty) t = (t + 1) & mask;
      bigger[t] = (hk & kTag) | k;
    }
    table_ = std::move(bigger);
  }
  return id;
}

// Exponents are added without the overflow check of Ring::mul: exponents
// near 2^32 are refused where inputs enter, and a wrapped one could only
// make the proof over Q fail (its arithmetic checks them).
const std::vector<std::uint32_t>& Reducer::row(const ModPoly& g, const std::uint32_t* shift) {
  auto fill = [&](std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::size_t t = 1; t < g.size(); ++t) {
      const std::uint32_t* m = g.term(t, w_);
      for (std::size_t k = 0; k < w_; ++k) m_[k] = shift[k] + m[k];
      out.push_back(number(m_.data()));
    }
  };
  if (g.serial == 0) {
    fill(scratch_);
    return scratch_;
  }
  const std::uint64_t key = (g.serial << 32) ^ number(shift);
  auto it = rows_.find(key);
  if (it != rows_.end()) return it->second;
  if (kept_ > kMaxKept) {
    rows_.clear();
    kept_ = 0;
  }
  std::vector<std::uint32_t>& out = rows_[key];
  fill(out);
  kept_ += out.size();
  return out;
}

bool Reducer::later(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t *x = mono(a), *y = mono(b);
  if (!grevlex_) return ring_.cmp(x, y) < 0;
  if (x[0] != y[0]) return x[0] < y[0];
  for (std::size_t k = 1; k < w_; ++k)
    if (x[k] != y[k]) return x[k] > y[k];
  return false;
}

void Reducer::touch(std::uint32_t id) {
  if (queued_[id]) return;
  queued_[id] = 1;
  heap_.push_back(id);
  std::push_heap(heap_.begin(), heap_.end(), [this](std::uint32_t a, std::uint32_t b) { return later(a, b); });
}

void Reducer::add(const ModPoly& g, const std::uint32_t* shift, ulong c) {
  const std::vector<std::uint32_t>& ids = row(g, shift);
  const ulong pr = f_.p, cpre = n_mulmod_precomp_shoup(c, pr);
  for (std::size_t t = 0; t < ids.size(); ++t) {
    const std::uint32_t id = ids[t];
    const ulong v = c == 1 ? g.coeff[t + 1] : n_mulmod_shoup(c, g.coeff[t + 1], cpre, pr);
    acc_[id] = n_addmod(acc_[id], v, pr);
    touch(id);
  }
}

std::expected<ModPoly, BudgetExceeded> Reducer::normal_form(const ModPoly& p,
                                                            const std::vector<const ModPoly*>& divisors) {
  if (p.empty()) return ModPoly{};
  for (std::size_t t = 0; t < p.size(); ++t) {
    const std::uint32_t id = number(p.term(t, w_));
    acc_[id] = n_addmod(acc_[id], p.coeff[t], f_.p);
    touch(id);
  }
  return reduce(divisors);
}

std::expected<ModPoly, BudgetExceeded> Reducer::s_normal_form(const ModPoly& a, const ModPoly& b,
                                                              const std::vector<const ModPoly*>& divisors) {
  std::vector<std::uint32_t> l(w_), u(w_), v(w_);
  ring_.lcm(a.term(0, w_), b.term(0, w_), l.data());
  ring_.quotient(l.data(), a.term(0, w_), u.data());
  ring_.quotient(l.data(), b.term(0, w_), v.data());
  add(a, u.data(), 1);
  add(b, v.data(), f_.p - 1);
  return reduce(divisors);
}

std::expected<ModPoly, BudgetExceeded> Reducer::reduce(const std::vector<const ModPoly*>& divisors) {
  masks_.clear();
  for (const ModPoly* d : divisors) masks_.push_back(d->empty() ? ~std::uint64_t{0} : divisor_mask(d->term(0, w_), w_, 1));
  ModPoly r;
  auto cmp = [this](std::uint32_t a, std::uint32_t b) { return later(a, b); };
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), cmp);
    const std::uint32_t id = heap_.back();
    heap_.pop_back();
    queued_[id] = 0;
    const ulong c = acc_[id];
    acc_[id] = 0;
    if (c == 0) continue;
    // The table may grow below, so the monomial is copied out first.
    std::copy(mono(id), mono(id) + w_, lm_.data());
    const std::uint64_t mask = divisor_mask(lm_.data(), w_, 1);
    const ModPoly* g = nullptr;
    for (std::size_t k = 0; k < divisors.size(); ++k)
      if ((masks_[k] & ~mask) == 0 && !divisors[k]->empty() && ring_.divides(divisors[k]->term(0, w_), lm_.data())) {
        g = divisors[k];
        break;
      }
    if (!g) {
      r.mono.insert(r.mono.end(), lm_.begin(), lm_.end());
      r.coeff.push_back(c);
      continue;
    }
    if (++steps_ % kCheckPeriod == 0)
      if (auto ok = budget::check(); !ok) {
        for (std::uint32_t k : heap_) acc_[k] = queued_[k] = 0;
        heap_.clear();
        return std::unexpected(ok.error());
      }
    ring_.quotient(lm_.data(), g->term(0, w_), q_.data());
    add(*g, q_.data(), f_.p - c);
  }
  return r;
}

}  // namespace vantorel::groebner::modp
