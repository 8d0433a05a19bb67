#pragma once
// Integer solutions of one polynomial equation in two unknowns: a linear
// equation (a one-parameter family), x² + y² = n (every non-negative point)
// and x² − D·y² = N after common factors (the fundamental unit and, for
// N ≠ 1, a particular solution). Other shapes are refused by name.
//
// Every answer is proved: "no_solution" and DiophantineError::NoSolution
// come from divisibility, a complete factorisation or a search whose range
// covers every solution class; a search cut short by its size limit is
// refused as Unsupported instead.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/bignum.hpp"
#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::solver::diophantine {

namespace diophantine_error {}  // the alternatives come from the rows
#define VANTOREL_ERROR_TYPE DiophantineError
#define VANTOREL_ERROR_ROWS "core/common/errors_diophantine.def"
#define VANTOREL_ERROR_NS diophantine_error
#define VANTOREL_ERROR_FAMILY Diophantine
#include "core/common/error_family_type.inc"
};

using Pair = std::array<ExprId, 2>;

// The answer; numbers are Integer nodes of the caller's pool.
struct DiophantineSolution {
  struct ParametricLinear {
    IdList parametric;  // [x(t), y(t)]
    ExprId parameter;   // the symbol "_t" of domain Integer
  };
  struct Finite {
    std::vector<Pair> points;
  };
  struct PellFundamental {
    ExprId d;
    Pair fundamental;
  };
  struct PellGeneralized {
    ExprId d, n;
    Pair particular, unit;
  };
  struct NoSolution {};
  std::variant<ParametricLinear, Finite, PellFundamental, PellGeneralized, NoSolution> value;

  // "parametric_linear", "finite", "pell_fundamental", "pell_generalized", "no_solution".
  std::string_view kind() const;
};

using DiophantineFailure = std::variant<DiophantineError, BudgetExceeded>;
template <class T>
using DiophantineResult = std::expected<T, DiophantineFailure>;

// `equation` = 0 in exactly two unknowns `vars` (x, then y). Charges the
// budget per continued-fraction step and per search block.
DiophantineResult<DiophantineSolution> diophantine(ExprPool& pool, ExprId equation, const IdList& vars);

// ---- limits ------------------------------------------------------------------
inline constexpr std::size_t kMaxConvergents = 500000;       // per continued-fraction search
inline constexpr std::uint64_t kMaxSearchY = 2000000;        // particular-solution search
inline constexpr std::size_t kMaxFactorBits = 4000;          // sums of two squares
inline constexpr std::uint64_t kMaxRepresentations = 1u << 20;  // Gaussian products enumerated

// ---- the shapes, for tests ---------------------------------------------------
using IntPair = std::pair<BigInt, BigInt>;

// Every pair (a, b) of non-negative integers with a² + b² = n: first the
// pairs of one Gaussian product, then the others by smaller coordinate,
// (a, b) with a ≤ b before (b, a). Unsupported when n has more than
// kMaxFactorBits bits or too many representations to list.
DiophantineResult<std::vector<IntPair>> two_square_representations(const BigInt& n);
// P·u² − Q·v² = M for positive P, Q.
DiophantineResult<DiophantineSolution> solve_pell(ExprPool& pool, const BigInt& p, const BigInt& q, const BigInt& m);
// The first convergent p/q of √D with p² − D·q² = N; nothing when none of
// them meets N (the values repeat with the period) or D is not a positive
// non-square. `capped` tells a search stopped by kMaxConvergents.
struct ConvergentSearch {
  std::optional<IntPair> found;
  bool capped = false;
};
DiophantineResult<ConvergentSearch> convergent_solution(const BigInt& d, const BigInt& n);

// ---- integer operations -------------------------------------------------------
std::pair<BigInt, BigInt> div_rem_euclid(const BigInt& a, const BigInt& b);  // remainder ≥ 0
std::optional<BigInt> exact_div(const BigInt& a, const BigInt& b);
BigInt gcd3(const BigInt& a, const BigInt& b, const BigInt& c);
BigInt integer_sqrt(const BigInt& n);
std::pair<BigInt, BigInt> sqrt_rem(const BigInt& n);
bool is_perfect_square(const BigInt& n);

}  // namespace vantorel::solver::diophantine
