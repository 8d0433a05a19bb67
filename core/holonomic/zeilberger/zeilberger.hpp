#pragma once
// The hypergeometric summation engine's front: proper hypergeometric terms
// read from expressions (HyperTerm, zeilberger::parse_term), the conversions
// between expressions and Q(n)(k), the HolonomicError family, the shift
// quotients and Zeilberger's algorithm with its verified certificate.
#include "core/holonomic/zeilberger/errors.hpp"
#include "core/holonomic/zeilberger/hyper_term.hpp"
#include "core/holonomic/zeilberger/search.hpp"
#include "core/holonomic/zeilberger/shift.hpp"
