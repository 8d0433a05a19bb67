#pragma once
// TermStore: the terms of a MultiPoly, held either as the ordered term map or
// as the FLINT polynomial that an operation produced.
//
// Products, powers, gcds and quotients come out of FLINT; turning every such
// result into an ordered map of exponent vectors costs more than the FLINT
// call itself. A store made from a FLINT result keeps it and builds the map
// only when something reads the terms, once (the map is cached); the next
// FLINT operation takes the polynomial as it is. Both forms hold the same
// canonical polynomial, so nothing a caller reads depends on which is held.
//
// Reading through a const store is safe from several threads at once (the
// map is built at most once and published atomically). Any access through a
// non-const store that could change the terms builds the map and drops the
// FLINT form, which is never written to.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

#include "core/flint/mpoly.hpp"

namespace vantorel {

class TermStore {
 public:
  using key_type = Exponents;
  using mapped_type = BigInt;
  using value_type = TermMap::value_type;
  using size_type = TermMap::size_type;
  using iterator = TermMap::iterator;
  using const_iterator = TermMap::const_iterator;
  using reverse_iterator = TermMap::reverse_iterator;
  using const_reverse_iterator = TermMap::const_reverse_iterator;

  TermStore() = default;
  TermStore(TermMap m) : map_(new TermMap(std::move(m))) {}  // NOLINT: a map is a store
  TermStore(std::initializer_list<value_type> terms) : TermStore(TermMap(terms)) {}
  // The terms of `p`, which must not change afterwards (it may be shared by
  // copies of the store).
  explicit TermStore(std::shared_ptr<const FmpzMPoly> p) : flint_(std::move(p)) {}
  TermStore(const TermStore& o);
  TermStore(TermStore&& o) noexcept;
  TermStore& operator=(const TermStore& o);
  TermStore& operator=(TermStore&& o) noexcept;
  TermStore& operator=(TermMap m);
  ~TermStore() { delete map_.load(std::memory_order_relaxed); }

  // ---- the two forms -------------------------------------------------------
  const TermMap& map() const;
  // The map, made the only form: the caller may change it.
  TermMap& map();
  operator const TermMap&() const { return map(); }  // NOLINT
  operator TermMap&() { return map(); }              // NOLINT
  // The FLINT form when the store holds one, else null.
  const FmpzMPoly* flint() const noexcept { return flint_.get(); }
  const std::shared_ptr<const FmpzMPoly>& flint_ref() const noexcept { return flint_; }
  // The map moved out (built first when only the FLINT form is held).
  TermMap take() &&;
  // The polynomial in `ctx`, whose variable count every key must fit: the
  // held FLINT form when its context has that many variables, else one built
  // from the map into `scratch`.
  const FmpzMPoly& in_context(const FmpzMPolyCtxRef& ctx, std::optional<FmpzMPoly>& scratch) const;
  // The largest exponent of each slot (as many slots as the longest key, or
  // as the FLINT context's variables); empty for the zero polynomial.
  std::vector<std::uint64_t> slot_maxima() const;

  // ---- reading -------------------------------------------------------------
  // Each term in ascending order, handed to `visit` (the map's entries, or the
  // FLINT form's read one by one when no map is built: a caller that may stop
  // half way never pays for the whole map); false when visit said stop.
  bool visit(const std::function<bool(const Exponents&, const BigInt&)>& visit) const;
  bool empty() const noexcept;
  size_type size() const noexcept;
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  const_iterator cbegin() const { return map().begin(); }
  const_iterator cend() const { return map().end(); }
  const_reverse_iterator rbegin() const { return map().rbegin(); }
  const_reverse_iterator rend() const { return map().rend(); }
  const_iterator find(const Exponents& k) const { return map().find(k); }
  size_type count(const Exponents& k) const { return map().count(k); }
  bool contains(const Exponents& k) const { return map().contains(k); }
  const BigInt& at(const Exponents& k) const { return map().at(k); }
  const_iterator lower_bound(const Exponents& k) const { return map().lower_bound(k); }
  const_iterator upper_bound(const Exponents& k) const { return map().upper_bound(k); }

  // ---- changing (through the map) -------------------------------------------
  iterator begin() { return map().begin(); }
  iterator end() { return map().end(); }
  reverse_iterator rbegin() { return map().rbegin(); }
  reverse_iterator rend() { return map().rend(); }
  iterator find(const Exponents& k) { return map().find(k); }
  BigInt& at(const Exponents& k) { return map().at(k); }
  iterator lower_bound(const Exponents& k) { return map().lower_bound(k); }
  iterator upper_bound(const Exponents& k) { return map().upper_bound(k); }
  BigInt& operator[](const Exponents& k) { return map()[k]; }
  template <class... A> auto emplace(A&&... a) { return map().emplace(std::forward<A>(a)...); }
  template <class... A> auto try_emplace(A&&... a) { return map().try_emplace(std::forward<A>(a)...); }
  template <class... A> auto emplace_hint(A&&... a) { return map().emplace_hint(std::forward<A>(a)...); }
  template <class... A> auto insert(A&&... a) { return map().insert(std::forward<A>(a)...); }
  template <class... A> auto insert_or_assign(A&&... a) { return map().insert_or_assign(std::forward<A>(a)...); }
  template <class A> auto erase(A&& a) { return map().erase(std::forward<A>(a)); }
  iterator erase(const_iterator first, const_iterator last) { return map().erase(first, last); }
  void clear() { *this = TermStore(); }

  friend bool operator==(const TermStore& a, const TermStore& b);
  friend bool operator==(const TermStore& a, const TermMap& b) { return a.map() == b; }

 private:
  std::shared_ptr<const FmpzMPoly> flint_;
  // Owned; built on first read when only the FLINT form is held.
  mutable std::atomic<TermMap*> map_{nullptr};
};

}  // namespace vantorel
