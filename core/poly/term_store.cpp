// The lazily built term map of a FLINT-held polynomial.
#include "core/poly/term_store.hpp"

#include "core/common/panic.hpp"

namespace vantorel {

namespace {

// Lets the const map() return a reference for a store that holds neither form, without allocating.
const TermMap& empty_map() {
  static const TermMap empty;
  return empty;
}

// The caller owns the returned map and must store it in map_ or delete it.
TermMap* map_of(const FmpzMPoly& p) {
  std::optional<TermMap> t = p.to_terms();
  // Every FLINT form a store holds was checked to keep 32-bit exponents.
  if (!t) panic("TermStore: a FLINT result has an exponent beyond 32 bits");
  return new TermMap(std::move(*t));
}

}  // namespace

TermStore::TermStore(const TermStore& o) : flint_(o.flint_) {
  // A FLINT form is shared as it is; the map is built again if needed.
  if (!flint_) {
    if (const TermMap* m = o.map_.load(std::memory_order_acquire)) map_.store(new TermMap(*m), std::memory_order_relaxed);
  }
}

TermStore::TermStore(TermStore&& o) noexcept
    : flint_(std::move(o.flint_)), map_(o.map_.exchange(nullptr, std::memory_order_acq_rel)) {}

TermStore& TermStore::operator=(const TermStore& o) {
  // The copy is complete before anything here changes, so an allocation that throws leaves the old
  // value in place.
  if (this != &o) *this = TermStore(o);
  return *this;
}

TermStore& TermStore::operator=(TermStore&& o) noexcept {
  if (this == &o) return *this;
  flint_ = std::move(o.flint_);
  // The inner exchange takes the map from o, leaving it null so that only one store deletes it;
  // the outer one yields this store's old map.
  delete map_.exchange(o.map_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_acq_rel);
  return *this;
}

TermStore& TermStore::operator=(TermMap m) {
  // The old FLINT form must go: in_context() consults flint_ first and would return the previous
  // value.
  flint_.reset();
  delete map_.exchange(new TermMap(std::move(m)), std::memory_order_acq_rel);
  return *this;
}

// Concurrent const readers may each build a map, but only one is published. flint_ stays, so both
// forms can then exist side by side with the same value.
const TermMap& TermStore::map() const {
  if (const TermMap* m = map_.load(std::memory_order_acquire)) return *m;
  if (!flint_) return empty_map();
  TermMap* fresh = map_of(*flint_);
  TermMap* expected = nullptr;
  // The strong form matters: a spurious failure would leave expected null, and it is dereferenced
  // below.
  if (map_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another reader built it first
  return *expected;
}

// Relaxed accesses order nothing between threads, so the caller needs exclusive use of the store.
TermMap& TermStore::map() {
  TermMap* m = map_.load(std::memory_order_relaxed);
  if (!m) {
    m = flint_ ? map_of(*flint_) : new TermMap();
    map_.store(m, std::memory_order_relaxed);
  }
  // The caller may now edit the map, which would leave the FLINT form stale; it is dropped only
  // after map_of has read it.
  flint_.reset();
  return *m;
}

TermMap TermStore::take() && {
  TermMap out = std::move(map());
  return out;
}

bool TermStore::visit(const std::function<bool(const Exponents&, const BigInt&)>& visit) const {
  const TermMap* m = map_.load(std::memory_order_acquire);
  if (m || !flint_) {
    for (const auto& [key, coeff] : m ? *m : empty_map())
      if (!visit(key, coeff)) return false;
    return true;
  }
  // With no map built yet, the terms are streamed from FLINT and none is cached.
  bool overflow = false;
  const bool done = flint_->visit_terms([&](Exponents&& key, BigInt&& coeff) { return visit(key, coeff); }, overflow);
  if (overflow) panic("TermStore: a FLINT result has an exponent beyond 32 bits");
  return done;
}

bool TermStore::empty() const noexcept {
  if (const TermMap* m = map_.load(std::memory_order_acquire)) return m->empty();
  return !flint_ || flint_->is_zero();
}

TermStore::size_type TermStore::size() const noexcept {
  if (const TermMap* m = map_.load(std::memory_order_acquire)) return m->size();
  return flint_ ? static_cast<size_type>(flint_->length()) : 0;
}

// The result refers either to this store's own form or into scratch, so both must outlive its use.
// Contexts are matched by variable count alone.
const FmpzMPoly& TermStore::in_context(const FmpzMPolyCtxRef& ctx, std::optional<FmpzMPoly>& scratch) const {
  if (flint_ && flint_->ctx_ref()->nvars() == ctx->nvars()) return *flint_;
  scratch.emplace(FmpzMPoly::from_terms(map(), ctx));
  return *scratch;
}

std::vector<std::uint64_t> TermStore::slot_maxima() const {
  std::vector<std::uint64_t> top;
  const TermMap* m = map_.load(std::memory_order_acquire);
  if (!m && flint_) {
    // FLINT gives degree −1 for the zero polynomial, which would turn into a huge unsigned value;
    // zero yields an empty vector instead.
    if (flint_->is_zero()) return top;
    std::vector<slong> degs(flint_->ctx_ref()->nvars());
    fmpz_mpoly_degrees_si(degs.data(), flint_->get(), flint_->ctx());
    top.assign(degs.begin(), degs.end());
    return top;
  }
  if (!m) return top;
  for (const auto& [key, c] : *m) {
    // Slots are taken one by one: keys (2,0) and (1,3) give (2,3), which need not be a term.
    if (top.size() < key.size()) top.resize(key.size(), 0);
    for (std::size_t i = 0; i < key.size(); ++i) top[i] = std::max<std::uint64_t>(top[i], key[i]);
  }
  return top;
}

bool operator==(const TermStore& a, const TermStore& b) {
  const FmpzMPoly* fa = a.flint();
  const FmpzMPoly* fb = b.flint();
  if (fa && fb && fa->ctx_ref()->nvars() == fb->ctx_ref()->nvars())
    return fmpz_mpoly_equal(fa->get(), fb->get(), fa->ctx()) != 0;
  // Comparing through map() may build and cache the map of either operand.
  return a.map() == b.map();
}

}  // namespace vantorel
