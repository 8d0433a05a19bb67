#pragma once
// Risch differential equations over a number field K = Q(α): y′ + f·y = g
// over K(x) with f in K[x] (solve_poly_f_k), the parametric y′ + c·(n+1)·t
// = a with y in K(x) and a constant c in K unknown (solve_parametric_k),
// and p′ + k·a·p = q over K[x] (solve_poly_rde_k).
//
// The rational solvers follow the scheme over Q (rational_rde.hpp): the
// denominator bound S = gcd(E, E′) of the right side's monic denominator E,
// a complete degree bound, a dense ansatz solved exactly, and a check by
// substitution. Only an inconsistent system within those bounds is a proof
// (NoSolution). The NfPoly gcd, division and inverse answer none alike on a
// budget stop, a cancellation and a missing inverse; a none is told apart
// by the budget check made right after it: a stop is BudgetStop (with the
// stop, for the caller to report), anything else Undecided, as are a pivot
// without inverse and a failed check.
#include <cstdint>
#include <optional>

#include "core/budget/budget.hpp"
#include "core/poly/number_field.hpp"

namespace vantorel {

enum class KVerdict : std::uint8_t {
  Solved,
  NoSolution,     // proved: the system within the complete bounds is inconsistent
  NotApplicable,  // the parametric term is absent; nothing is decided
  BudgetStop,     // a budget stop or cancellation during the solve
  Undecided,      // a failed gcd, division, inverse or check
};

template <class T>
struct KOutcome {
  KVerdict verdict = KVerdict::Undecided;
  T value{};
  std::optional<BudgetExceeded> stop;  // with BudgetStop

  static KOutcome solved(T v) { return KOutcome{KVerdict::Solved, std::move(v), std::nullopt}; }
  static KOutcome of(KVerdict v) { return KOutcome{v, T{}, std::nullopt}; }
  const T* solution() const { return verdict == KVerdict::Solved ? &value : nullptr; }
};

namespace rational_rde {

// y′ + f·y = g_num/g_den; the solution (numerator, monic denominator)
// coprime, y = 0 as (0, 1).
KOutcome<NfRatFn> solve_poly_f_k(const NumberField& K, const NfPoly& f, const NfPoly& g_num, const NfPoly& g_den);
// Whether y′ + c·(n+1)·(t_num/t_den) = a_num/a_den has a solution y in K(x),
// c in K: Solved with c, NotApplicable when (n+1)·t is zero or t_den is.
KOutcome<NfElem> solve_parametric_k(const NumberField& K, const NfPoly& a_num, const NfPoly& a_den,
                                    const NfPoly& t_num, const NfPoly& t_den, std::int64_t n);

}  // namespace rational_rde

// p′ + k·a·p = q over K[x]: Solved, NoSolution (no polynomial solution), or
// Undecided when k·lc(a) has no inverse. k = 0 with a, q nonzero is a caller
// bug and stops the call.
KOutcome<NfPoly> solve_poly_rde_k(const NumberField& K, std::int64_t k, const NfPoly& a, const NfPoly& q);

}  // namespace vantorel
