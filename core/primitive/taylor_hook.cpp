// The bridge from the Taylor-model probe to the Taylor-model evaluator.
//
// TEMPORARY: the validated-numerics layer and its Taylor-model evaluator do
// not exist yet, so nothing can be enclosed and every probe fails; the
// capability bit 128 therefore reads as absent everywhere. That is the honest
// answer until the evaluator lands and replaces this body with the real
// probe (the names bounds::probe_symbols makes, the box [0.25, 0.5] per
// symbol at 64 bits, Taylor order 1).
#include "core/primitive/bounds.hpp"

namespace vantorel::bounds {

bool taylor_model_encloses(std::string_view, std::size_t) { return false; }

}  // namespace vantorel::bounds
