#pragma once
// The hypergeometric summation engine's front: proper hypergeometric terms
// read from expressions (HyperTerm, zeilberger::parse_term), the conversions
// between expressions and Q(n)(k), and the HolonomicError family.
#include "core/holonomic/zeilberger/errors.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"
