#pragma once
// What the polynomial-system solver hands back: a finite list of solution
// tuples, the lex Gröbner basis when no finite list could be formed, or the
// news that the system is inconsistent.
#include <variant>
#include <vector>

#include "core/kernel/expr.hpp"

namespace vantorel::solver {

struct SolveOutcome {
  // One tuple per solution: one value id per unknown, in the unknowns' order
  // (a double root is one tuple). Values are not simplified.
  struct Solutions {
    std::vector<IdList> tuples;
  };
  // The lex Gröbner basis of the system. Its polynomial type comes with the
  // Gröbner engine; until then the variant carries nothing, and the Python
  // boundary refuses it as not implemented.
  struct Basis {};
  // The basis is {1}.
  struct NoSolutions {};

  std::variant<Solutions, Basis, NoSolutions> value;
};

}  // namespace vantorel::solver
