#pragma once
// CadError: the one error of the decomposition code (projection, lifting,
// decision) and of the Routh–Hurwitz analysis. Four alternatives carry the
// error of the engine below that failed, whose text, code and remediation
// pass through unchanged; Logic carries a formula that is outside the
// logic fragment, Cad a refusal of the decision procedure itself.
//
// A budget stop met by these engines is parked in the budget trip slot
// (budget::store_trip) and reported as a Cad refusal whose text begins with
// kStoppedPrefix; the Python boundary raises the parked stop instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/common/error_family.hpp"
#include "core/diff/diff.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/resultant.hpp"

namespace vantorel::cad {

namespace cad_error {
using PolyConversion = errors::Wraps<PolyConversionError>;
using Diff = errors::Wraps<DiffError>;
using Resultant = errors::Wraps<ResultantError>;
struct RealRoots {
  RealRootError inner;
  auto fields() const { return std::tuple(inner.message()); }
  bool operator==(const RealRoots& o) const { return inner.kind() == o.inner.kind() && inner.message() == o.inner.message(); }
};
}  // namespace cad_error

#define VANTOREL_ERROR_TYPE CadError
#define VANTOREL_ERROR_ROWS "core/common/errors_cad.def"
#define VANTOREL_ERROR_NS cad_error
#define VANTOREL_ERROR_FAMILY Cad
#include "core/common/error_family_type.inc"
  CadError(PolyConversionError e) : CadError(PolyConversion{std::move(e)}) {}  // NOLINT(implicit)
  CadError(DiffError e) : CadError(Diff{std::move(e)}) {}                       // NOLINT(implicit)
  CadError(ResultantError e) : CadError(Resultant{std::move(e)}) {}             // NOLINT(implicit)
  CadError(RealRootError e) : CadError(RealRoots{std::move(e)}) {}              // NOLINT(implicit)

  static CadError refusal(std::string text) { return CadError(Cad{std::move(text)}); }
  static CadError logic(std::string_view text) { return CadError(Logic{std::string(text)}); }

  // The variant position of the wrapped error, for the catalogue row it
  // takes; none for Logic and Cad.
  std::optional<std::size_t> wrapped_position() const;
  // A refusal that stands for a budget stop parked in the trip slot.
  bool is_stop() const;
};

inline constexpr std::string_view kStoppedPrefix = "stopped: ";

// One unit of CAD work charged to the thread's budget (budget::check): a
// stop is parked in the trip slot and comes back as a Cad refusal.
std::expected<void, CadError> charge();

}  // namespace vantorel::cad
