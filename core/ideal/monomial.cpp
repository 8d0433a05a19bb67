// Monomial ideals: recognition and the irreducible decomposition.
#include <algorithm>

#include "core/common/panic.hpp"
#include "core/ideal/ideal.hpp"

namespace vantorel::primary {

namespace {

// a divides b: a ≤ b slot by slot over the shorter length.
bool divides(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k)
    if (a[k] > b[k]) return false;
  return true;
}

std::size_t nonzero_slots(const Exponents& e) {
  return static_cast<std::size_t>(std::count_if(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; }));
}

// Sorted, without repeats, only the vectors no other one divides.
void minimalise(std::vector<Exponents>& g) {
  std::sort(g.begin(), g.end());
  g.erase(std::unique(g.begin(), g.end()), g.end());
  std::vector<Exponents> kept;
  for (std::size_t a = 0; a < g.size(); ++a) {
    bool redundant = false;
    for (std::size_t b = 0; b < g.size() && !redundant; ++b) redundant = b != a && divides(g[b], g[a]);
    if (!redundant) kept.push_back(g[a]);
  }
  g = std::move(kept);
}

}  // namespace

std::optional<std::vector<Exponents>> monomial_exponents(const std::vector<GbPoly>& generators) {
  std::vector<Exponents> out;
  for (const GbPoly& g : generators) {
    if (g.is_zero()) continue;
    if (g.terms.size() != 1) return std::nullopt;
    out.push_back(g.terms.begin()->first);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// (I, x_i^a·m′) = (I, x_i^a) ∩ (I, m′) for the first generator with two
// variables or more: the components of the first part come first.
std::expected<bool, BudgetExceeded> monomial_split(std::vector<Exponents> g, std::size_t n,
                                                   std::vector<std::vector<Exponents>>& components) {
  if (components.size() >= kMaxMonomialComponents) return false;
  if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
  minimalise(g);
  const auto mixed = std::find_if(g.begin(), g.end(), [](const Exponents& e) { return nonzero_slots(e) >= 2; });
  if (mixed == g.end()) {
    components.push_back(std::move(g));
    return true;
  }
  const std::size_t pos = static_cast<std::size_t>(mixed - g.begin());
  const Exponents& m = g[pos];
  const auto first = std::find_if(m.begin(), m.end(), [](std::uint32_t x) { return x != 0; });
  if (first == m.end()) panic("a generator with ≥2 variables has support");
  const std::size_t i = static_cast<std::size_t>(first - m.begin());
  std::vector<Exponents> g1 = g;
  g1[pos] = Exponents(n, 0);
  g1[pos][i] = m[i];
  g[pos][i] = 0;
  auto left = monomial_split(std::move(g1), n, components);
  if (!left || !*left) return left;
  return monomial_split(std::move(g), n, components);
}

GbPoly monomial_from_exponents(const Exponents& e) { return GbPoly::monomial(e, BigRat(BigInt(1), BigInt(1))); }

Exponents support_monomial(const Exponents& e) {
  Exponents out(e.size());
  for (std::size_t k = 0; k < e.size(); ++k) out[k] = e[k] != 0 ? 1 : 0;
  return out;
}

}  // namespace vantorel::primary
