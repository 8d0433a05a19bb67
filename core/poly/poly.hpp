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
// - sparse_poly.hpp: SparsePoly<F>, the sparse multivariate polynomial over
//   any field of field_poly.hpp (arithmetic, exact division, evaluation,
//   substitution); sparse_poly_convert.hpp reads and writes it over ℚ.
// - side_conditions.hpp: non-zero conditions per irreducible factor.
// - rational_function.hpp: RationalFunction, a reduced quotient of MultiPoly.
// - cancel.hpp: cancel, together, numer_denom over opaque generators.
// - resultant.hpp: resultants (FLINT) and subresultant sequences.
// - qpoly.hpp: QPoly, the dense polynomial over Q of the integrators, with
//   RatFn::from_expr, eval_const_i64 and the free-of-variable test.
// - gbpoly.hpp: GbPoly and MonomialOrder of the Gröbner layer.
// - partial_fractions.hpp, apart_param.hpp: apart over Q and over Q(params),
//   with the per-thread hypotheses of the parameter route.
// - real_roots.hpp: real-root isolation, RootInterval, refinement to a ball.
// - gauss.hpp: Gaussian rationals and residues at poles in Q(i).
// - puiseux.hpp: Newton–Puiseux branches of plane curves, rational roots,
//   irreducible factors over Q, residues::trial_factor.
#include "core/poly/cancel.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/apart_param.hpp"
#include "core/poly/gauss.hpp"
#include "core/poly/gbpoly.hpp"
#include "core/poly/modp.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/partial_fractions.hpp"
#include "core/poly/puiseux.hpp"
#include "core/poly/qpoly.hpp"
#include "core/poly/rational_function.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/resultant.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/poly/sparse_poly_convert.hpp"
#include "core/poly/unipoly.hpp"
