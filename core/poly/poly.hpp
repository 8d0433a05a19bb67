#pragma once
// Polynomial algebra over Z: what the module offers.
//
// - errors.hpp: PolyConversionError and FactorError (messages, codes, remediations).
// - unipoly.hpp: UniPoly (dense, FLINT) with conversion from expressions,
//   arithmetic, gcd/lcm, pseudo-division, powers, square-free part and
//   factorisation over Z (UniPolyFactorization).
// - modp.hpp: factorisation of a dense polynomial modulo a prime.
// - multipoly.hpp: MultiPoly (sparse) with conversion, ring arithmetic,
//   content, text forms, and gcd / exact division / factorisation via FLINT.
// - side_conditions.hpp: non-zero conditions per irreducible factor.
#include "core/poly/errors.hpp"
#include "core/poly/modp.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/poly/unipoly.hpp"
