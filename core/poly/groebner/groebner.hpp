#pragma once
// Gröbner bases over Q: what this module offers.
//
// - basis.hpp: GroebnerBasis with its computations (Buchberger in a given
//   order, lex through grevlex and FGLM), reduce, contains and eliminate.
// - buchberger.hpp: reduced bases by Buchberger's algorithm (sugar strategy,
//   Gebauer–Möller) and the inter-reduction alone.
// - reduce.hpp: S-polynomials and normal forms of GbPoly values.
// - pairs.hpp: the critical-pair update and queue.
// - fglm.hpp: FGLM from grevlex to lex and the zero-dimensionality test.
// - f5.hpp: reduced bases by the signature-based loop.
// - univariate.hpp: integer models and factors of univariate members.
//
// Every computation charges the budget of the calling thread and honours
// cancellation: a stop ends it with the budget error, never a partial basis.
// Results keep production order; nothing is sorted.
#include "core/poly/groebner/basis.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/f5.hpp"
#include "core/poly/groebner/fglm.hpp"
#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/poly/groebner/univariate.hpp"
