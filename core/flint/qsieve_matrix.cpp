// The sieve's last step: dependencies among the relations modulo 2, and from
// each a congruence of squares X² ≡ Y² (mod n) whose gcd may split n.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/flint/qsieve.hpp"

namespace vantorel::flint::qs {
namespace {

// The odd-exponent rows of each relation.
std::vector<std::vector<std::uint32_t>> odd_rows(const std::vector<Relation>& rels) {
  std::vector<std::vector<std::uint32_t>> out(rels.size());
  for (std::size_t i = 0; i < rels.size(); ++i) {
    std::vector<std::uint32_t> r = rels[i].rows;
    std::sort(r.begin(), r.end());
    for (std::size_t j = 0; j < r.size();) {
      std::size_t e = j;
      while (e < r.size() && r[e] == r[j]) ++e;
      if ((e - j) % 2 == 1) out[i].push_back(r[j]);
      j = e;
    }
  }
  return out;
}

// Drops relations holding a row no other relation has (they are in no
// dependency), repeatedly; returns the indices kept.
std::vector<std::uint32_t> drop_singletons(const std::vector<std::vector<std::uint32_t>>& cols, std::size_t nrows) {
  std::vector<std::uint32_t> weight(nrows, 0);
  for (const auto& c : cols)
    for (std::uint32_t r : c) ++weight[r];
  std::vector<bool> alive(cols.size(), true);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (!alive[i]) continue;
      if (std::none_of(cols[i].begin(), cols[i].end(), [&](std::uint32_t r) { return weight[r] == 1; })) continue;
      alive[i] = false;
      changed = true;
      for (std::uint32_t r : cols[i]) --weight[r];
    }
  }
  std::vector<std::uint32_t> kept;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (alive[i]) kept.push_back(static_cast<std::uint32_t>(i));
  return kept;
}

// Calls `use` with dependencies of the columns, each as the list of its
// column indices, until it returns true or 64 were tried (true then); the
// matrix goes to reduced row echelon form over GF(2), packed 64 columns a
// word. Each dependency is built only when asked for: the first usually
// splits n.
template <class Use>
bool for_dependencies(const std::vector<std::vector<std::uint32_t>>& cols, std::size_t nrows, Use&& use) {
  const std::size_t ncols = cols.size();
  const std::size_t words = (ncols + 63) / 64;
  std::vector<std::uint64_t> m(nrows * words, 0);
  for (std::size_t c = 0; c < ncols; ++c)
    for (std::uint32_t r : cols[c]) m[r * words + c / 64] ^= std::uint64_t{1} << (c % 64);
  std::vector<std::int64_t> pivot_row(ncols, -1);
  std::size_t next = 0;
  for (std::size_t c = 0; c < ncols && next < nrows; ++c) {
    const std::size_t w = c / 64;
    const std::uint64_t bit = std::uint64_t{1} << (c % 64);
    std::size_t r = next;
    while (r < nrows && !(m[r * words + w] & bit)) ++r;
    if (r == nrows) continue;
    if (r != next) std::swap_ranges(m.begin() + r * words + w, m.begin() + (r + 1) * words, m.begin() + next * words + w);
    const std::uint64_t* piv = &m[next * words];
    for (std::size_t o = 0; o < nrows; ++o) {
      if (o == next || !(m[o * words + w] & bit)) continue;
      std::uint64_t* row = &m[o * words];
      for (std::size_t k = w; k < words; ++k) row[k] ^= piv[k];
    }
    pivot_row[c] = static_cast<std::int64_t>(next++);
  }
  // Rows below `next` have no bit before their pivot, so each free column f
  // gives the dependency e_f + sum of the pivot columns whose row holds f.
  std::vector<std::uint32_t> dep;
  int tried = 0;
  for (std::size_t f = 0; f < ncols && tried < 64; ++f) {
    if (pivot_row[f] >= 0) continue;
    dep.assign(1, static_cast<std::uint32_t>(f));
    for (std::size_t c = 0; c < f; ++c)
      if (pivot_row[c] >= 0 && (m[static_cast<std::size_t>(pivot_row[c]) * words + f / 64] >> (f % 64) & 1))
        dep.push_back(static_cast<std::uint32_t>(c));
    ++tried;
    if (use(dep)) return true;
  }
  return false;
}

}  // namespace

bool combine(fmpz_t f, const fmpz_t n, const FactorBase& fb, const std::vector<Relation>& rels) {
  const std::size_t nrows = fb.p.size() + 1;
  const auto all_cols = odd_rows(rels);
  const std::vector<std::uint32_t> kept = drop_singletons(all_cols, nrows);
  // Only rows still in use are kept, renumbered densely.
  std::vector<std::int64_t> renum(nrows, -1);
  std::vector<std::vector<std::uint32_t>> cols;
  std::size_t used = 0;
  for (std::uint32_t i : kept) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t r : all_cols[i]) {
      if (renum[r] < 0) renum[r] = static_cast<std::int64_t>(used++);
      c.push_back(static_cast<std::uint32_t>(renum[r]));
    }
    cols.push_back(std::move(c));
  }
  if (cols.size() <= used) return false;

  Fmpz x, y, t;
  std::vector<std::uint64_t> exps(nrows);
  return for_dependencies(cols, used, [&](const std::vector<std::uint32_t>& dep) {
    fmpz_one(x.get());
    fmpz_one(y.get());
    std::fill(exps.begin(), exps.end(), 0);
    for (std::uint32_t c : dep) {
      const Relation& rel = rels[kept[c]];
      fmpz_mul(x.get(), x.get(), rel.y.get());
      fmpz_mod(x.get(), x.get(), n);
      fmpz_mul(y.get(), y.get(), rel.large.get());
      fmpz_mod(y.get(), y.get(), n);
      for (std::uint32_t r : rel.rows) ++exps[r];
    }
    for (std::size_t r = 0; r < nrows; ++r)
      if (exps[r] % 2 != 0) return false;  // cannot happen for a true dependency; never trust it
    for (std::size_t r = 1; r < nrows; ++r) {
      if (exps[r] == 0) continue;
      fmpz_set_ui(t.get(), fb.p[r - 1]);
      fmpz_powm_ui(t.get(), t.get(), exps[r] / 2, n);
      fmpz_mul(y.get(), y.get(), t.get());
      fmpz_mod(y.get(), y.get(), n);
    }
    fmpz_sub(t.get(), x.get(), y.get());
    fmpz_gcd(t.get(), t.get(), n);
    if (fmpz_is_one(t.get()) || fmpz_equal(t.get(), n)) return false;
    fmpz_set(f, t.get());
    return true;
  });
}

}  // namespace vantorel::flint::qs
