// Gröbner core benchmark: buchberger::groebner_basis in grevlex on cyclic-n
// and katsura-n, called from C++ (no expression conversion), best of a
// number of runs. Usage: bench_groebner_core [reps] [name…], names such as
// cyclic-5 or katsura-6 (default: cyclic-5, cyclic-6, katsura-5, katsura-6),
// or random-<seed> for a small seeded system. With GB_PRINT set in the
// environment each basis is printed in full, in its order (under lex and
// grlex too for the small systems), so that two builds can be compared.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/poly/groebner/buchberger.hpp"

#include "timing.hpp"

using namespace vantorel;

namespace {

using Exponents = GbPoly::Exponents;

void add_term(GbPoly& p, Exponents e, long c) {
  if (c == 0) return;  // no stored coefficient is zero
  BigRat q;
  mpq_set_si(q.get(), c, 1);
  auto [it, fresh] = p.terms.emplace(std::move(e), q);
  if (!fresh) {
    mpq_add(it->second.get(), it->second.get(), q.get());
    if (mpq_sgn(it->second.get()) == 0) p.terms.erase(it);
  }
}

std::vector<GbPoly> cyclic(std::size_t n) {
  std::vector<GbPoly> out;
  for (std::size_t d = 1; d < n; ++d) {
    GbPoly p{{}, n};
    for (std::size_t i = 0; i < n; ++i) {
      Exponents e(n, 0);
      for (std::size_t k = 0; k < d; ++k) e[(i + k) % n] += 1;
      add_term(p, e, 1);
    }
    out.push_back(std::move(p));
  }
  GbPoly last{{}, n};
  add_term(last, Exponents(n, 1), 1);
  add_term(last, Exponents(n, 0), -1);
  out.push_back(std::move(last));
  return out;
}

std::vector<GbPoly> katsura(std::size_t n) {
  const std::size_t slots = n + 1;
  auto var = [&](long i) -> long { return i < 0 ? -i : i; };
  std::vector<GbPoly> out;
  for (long m = 0; m < static_cast<long>(n); ++m) {
    GbPoly p{{}, slots};
    for (long l = -static_cast<long>(n); l <= static_cast<long>(n); ++l) {
      const long a = var(l), b = var(m - l);
      if (a > static_cast<long>(n) || b > static_cast<long>(n)) continue;
      Exponents e(slots, 0);
      e[a] += 1;
      e[b] += 1;
      add_term(p, e, 1);
    }
    Exponents e(slots, 0);
    e[m] = 1;
    add_term(p, e, -1);
    out.push_back(std::move(p));
  }
  GbPoly lin{{}, slots};
  for (std::size_t i = 0; i < slots; ++i) {
    Exponents e(slots, 0);
    e[i] = 1;
    add_term(lin, e, i == 0 ? 1 : 2);
  }
  add_term(lin, Exponents(slots, 0), -1);
  out.push_back(std::move(lin));
  return out;
}

// Three polynomials of total degree at most 2 in three variables (odd
// seeds) or of degree at most 3 in four (even seeds, grevlex only when
// printed: their lex bases are large), coefficients in [-3, 3], each term
// present with probability 1/2 or 1/3.
std::vector<GbPoly> random_system(unsigned seed) {
  std::mt19937 gen(seed);
  const bool small = seed % 2 == 1;
  const std::uint32_t n = small ? 3 : 4, deg = small ? 2 : 3;
  std::vector<GbPoly> out;
  for (int k = 0; k < 3; ++k) {
    GbPoly p{{}, n};
    for (std::uint32_t a = 0; a <= deg; ++a)
      for (std::uint32_t b = 0; a + b <= deg; ++b)
        for (std::uint32_t c = 0; a + b + c <= deg; ++c)
          for (std::uint32_t d = 0; a + b + c + d <= deg && (d == 0 || n == 4); ++d)
            if (gen() % (small ? 2 : 3) == 0) {
              Exponents e{a, b, c};
              if (n == 4) e.push_back(d);
              add_term(p, e, static_cast<long>(gen() % 7) - 3);
            }
    out.push_back(std::move(p));
  }
  return out;
}

void print_basis(const std::vector<GbPoly>& basis) {
  for (const GbPoly& p : basis) {
    for (const auto& [e, c] : p.terms) {
      std::printf(" [");
      for (std::uint32_t x : e) std::printf(" %u", x);
      std::printf(" ] %s", c.to_string().c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 50;
  std::vector<std::string> names;
  for (int i = 2; i < argc; ++i) names.emplace_back(argv[i]);
  if (names.empty()) names = {"cyclic-5", "cyclic-6", "katsura-5", "katsura-6"};
  for (const std::string& name : names) {
    const auto dash = name.find('-');
    const std::size_t n = std::strtoul(name.c_str() + dash + 1, nullptr, 10);
    const std::vector<GbPoly> gens = name.starts_with("cyclic")   ? cyclic(n)
                                     : name.starts_with("random") ? random_system(static_cast<unsigned>(n))
                                                                  : katsura(n);
    if (std::getenv("GB_PRINT")) {
      const bool small = name.starts_with("random") ? n % 2 == 1 : n <= 4;
      for (MonomialOrder order : {MonomialOrder::Lex, MonomialOrder::GrLex, MonomialOrder::GrevLex}) {
        if (order != MonomialOrder::GrevLex && !small) continue;
        auto g = buchberger::groebner_basis(gens, order);
        std::printf("%s %s %zu\n", name.c_str(), std::string(order.name()).c_str(), g ? g->size() : 0);
        if (g) print_basis(*g);
      }
      continue;
    }
    std::size_t size = 0;
    const double t = bench::best_of(reps, [&] {
      auto g = buchberger::groebner_basis(gens, MonomialOrder::GrevLex);
      size = g ? g->size() : 0;
    });
    std::printf("%-10s %10.4f ms (%zu elements)\n", name.c_str(), 1e3 * t, size);
  }
}
