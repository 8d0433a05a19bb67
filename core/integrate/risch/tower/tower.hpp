#pragma once
// Transcendental generators of an integrand, read off on demand (a tower is
// never stored), and the decompositions of an expression over one generator
// level: Laurent terms in an exponential, polynomial in a logarithm.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// One generator: exp(arg) (kind 0) or log(arg) (kind 1) with arg depending
// on x. Two records are the same generator exactly when their nodes are.
struct TowerGen {
  enum Kind : std::uint32_t { Exp = 0, Log = 1 };
  std::uint32_t kind = Exp;
  ExprId arg;
  ExprId node;
  bool operator==(const TowerGen&) const = default;
};

namespace tower {

// Appends the generators of f in pre-order (a generator before the ones in
// its argument), each node once. Two-argument calls and non-arithmetic nodes
// hide what is below them.
void collect_generators(ExprId f, ExprId x, const ExprPool& pool, std::vector<TowerGen>& list);
std::vector<TowerGen> generators(ExprId f, ExprId x, const ExprPool& pool);
// f depends on x and has at least one generator.
bool has_generator(ExprId x, ExprId f, const ExprPool& pool);

// (coefficient, k) with t = coefficient · θ^k for an exponential generator
// node θ; none when t is not of that shape or k·m overflows.
std::optional<std::pair<ExprId, std::int64_t>> exp_laurent_coeffs_rec(ExprId t, ExprId theta, ExprPool& pool);
// f as rest + Σ c_k·θ^k: every term of f (f itself when it is not a sum)
// that splits as c·θ^k (exp_laurent_coeffs_rec) is filed under k, equal k
// summed in the order met; the others form the rest (the Integer 0 when
// there is none). Components come in ascending k; one may have k = 0 (θ^0
// written as a power), and a coefficient may still contain θ.
struct ExpLaurentSplit {
  ExprId rest;
  std::vector<std::pair<ExprId, std::int64_t>> components;
};
ExpLaurentSplit exp_laurent_coeffs(ExprId f, ExprId theta, ExprPool& pool);
// b^n with n an integer constant and b a product: the factors of b each
// raised to n (pow_i64); none otherwise.
std::optional<std::vector<ExprId>> distribute_int_power(ExprId e, ExprPool& pool);
// f = Σ c_j·L^j for a logarithmic generator node L: [c_0, …, c_m]; none when
// f is not such a polynomial. Empties trip_slot() first; a budget refusal
// while growing the list is left there.
std::optional<std::vector<ExprId>> log_poly_coeffs(ExprId f, ExprId L, ExprPool& pool);
// Adds c·f, decomposed as a polynomial in the generator node θ, into the
// coefficient list (index = degree). False when f is not such a polynomial,
// the allowance d of nested sums runs out, or growth was refused (the
// refusal's budget stop is then in trip_slot()).
bool poly_in_generator(ExprId f, ExprId theta, ExprPool& pool, std::vector<ExprId>& coeffs, ExprId c,
                       std::uint32_t d);
// Makes index n exist, charging the budget; a refusal is stored in the trip
// slot. More than the frame's step limit (or 2^26) new entries is refused:
// a step per entry, charged to the frame, which reports its own count (the
// default allowance its first step past 2^26).
bool resize_coeffs_budgeted(std::vector<ExprId>& coeffs, std::uint64_t n, ExprPool& pool);
// A split of a term as coefficient · θ^k.
using TermSplit = std::optional<std::pair<ExprId, std::int64_t>> (*)(ExprId t, ExprId theta, ExprPool& pool);
// The split of a power t = b^m, m an integer constant: (1, m) for b = θ;
// (c^m, k·m) when b, a product or a power, splits by `split` as (c, k);
// none otherwise or when k·m overflows.
std::optional<std::pair<ExprId, std::int64_t>> split_power(ExprId t, ExprId theta, ExprPool& pool, TermSplit split);
// e^k, folding a power of a power with an integer exponent.
ExprId pow_i64(ExprId e, std::int64_t k, ExprPool& pool);

// v does not occur in e below Add, Mul, Func and Pow (a plain recursion;
// every other kind counts as free).
bool is_free_of_var(ExprId e, ExprId v, const ExprPool& pool);
// e is the Integer 1.
bool is_one(ExprId e, const ExprPool& pool);

// The budget stop that made a coefficient list refuse to grow on this thread.
std::optional<BudgetExceeded>& trip_slot();

// The largest number of entries a coefficient list grows by without a frame
// step limit.
inline constexpr std::uint64_t kMaxNewCoefficients = std::uint64_t{1} << 26;

}  // namespace tower

namespace radical_ext {
// target occurs in e (through Add, Mul, Func and Pow).
bool contains_subexpr(ExprId e, ExprId target, const ExprPool& pool);
}  // namespace radical_ext

}  // namespace vantorel
