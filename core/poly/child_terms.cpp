// Polynomials as text across a process boundary.
#include "core/poly/child_terms.hpp"

#include "core/poly/terms.hpp"

namespace vantorel::poly::child {

// "count (coefficient-in-hex exponent-count exponent…)…"
void write_terms(std::string& out, const MultiPoly& p) {
  // Appends to `out` and ends each field with a space, so several polynomials can share one
  // string: 16·x²·y over (x, y) adds "1 10 2 2 1 ", the coefficient being in hex.
  out += std::to_string(p.terms.size()) + ' ';
  for (const auto& [exps, c] : p.terms) {
    out += c.to_string(16) + ' ' + std::to_string(exps.size()) + ' ';
    for (std::uint32_t e : exps) out += std::to_string(e) + ' ';
  }
}

std::optional<MultiPoly> read_terms(std::istringstream& in, const IdList& vars) {
  std::size_t count = 0;
  if (!(in >> count)) return std::nullopt;
  TermMap terms;
  for (std::size_t k = 0; k < count; ++k) {
    std::string coefficient;
    std::size_t n = 0;
    if (!(in >> coefficient >> n)) return std::nullopt;
    auto c = BigInt::parse(coefficient, 16);
    if (!c) return std::nullopt;
    Exponents exps(n);
    for (std::uint32_t& e : exps)
      if (!(in >> e)) return std::nullopt;
    terms.emplace(std::move(exps), std::move(*c));
  }
  // The text carries no variables: exponents are positional, so `vars` must be the list the
  // written polynomial was over, in the same order.
  return MultiPoly{vars, TermStore(std::move(terms))};
}

}  // namespace vantorel::poly::child
