#pragma once
// Reduced grevlex bases over Q by computation modulo word-size primes,
// Chinese remaindering and rational reconstruction, with the result proved
// over Q before it is returned.
//
// The proof. Let I be the ideal of the generators F and H the ideal of
// their homogenisations F^h (a new last variable t, grevlex with t
// smallest). The candidate G^H lifted from the homogeneous runs is checked
// to be a Gröbner basis (every S-pair reduces to zero over Q) containing
// F^h (each reduces to zero), so H ⊆ ⟨G^H⟩. Its leading monomials are those
// of the reduced basis of ⟨F^h mod p⟩ for a prime p of the run; in every
// degree the Macaulay matrix of F^h has a rank over F_p no larger than over
// Q, so the Hilbert function of H is at most that of the ideal mod p, which
// is that of ⟨G^H⟩: the inclusion is an equality. Setting t = 1 turns G^H
// into a Gröbner basis D of I (grevlex with t last keeps leading monomials).
// The affine candidate G, lifted from the reduced affine bases modulo the
// primes, is then the reduced basis of I when it is reduced, every element
// reduces to zero modulo D, and every leading monomial of D is a multiple
// of one of G. It is returned in the production order of the rational
// Buchberger run, which one run modulo a prime that mirrors that run gives
// (it takes the same decisions for all but finitely many primes). For
// homogeneous F, G^H = G and D is not needed. When the reduced basis of
// ⟨F^h mod p⟩ has no leading monomial with t in it (the usual case), the
// homogenisation of G is taken as G^H and one homogeneous run mod p is
// enough; then D = G.
//
// A prime whose runs give other leading monomials than the majority is
// unlucky and is left out; the route gives up (no result) when no candidate
// has been proved after a fixed number of primes, and the caller then runs
// the exact algorithm.
#include <expected>
#include <optional>
#include <vector>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner::modular {

// The first prime of every run (the ones after it are the next primes).
ulong first_prime();

// The reduced basis of the nonzero primitive generators under grevlex, as
// primitive polynomials in the production order groebner::buchberger gives;
// nothing when the route could not prove a result. `halted`, where the
// rational run on these generators gave up, lets the run that fixes the
// order start from there.
std::expected<std::optional<std::vector<WorkPoly>>, BudgetExceeded> grevlex_basis(
    const Ring& ring, const std::vector<WorkPoly>& gens, const Halted* halted = nullptr);

}  // namespace vantorel::groebner::modular
