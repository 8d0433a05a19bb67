#pragma once
// PrimitiveRegistry: the table from function names to primitives, with the
// capabilities of each.
//
// A registry is filled by its constructor with the built-in primitives
// (builtins.cpp holds their table) and is read-only afterwards, so any
// thread may query it. Building one with probing calls every primitive's
// operations on sample arguments to find its stored capabilities, which is
// costly; the hot consumers therefore share the two process-wide registries
// below, built once on first use.
//
// Two capability bits are never stored: numeric_ball comes from a
// process-wide memo of ball probes and taylor_model from the Taylor-model
// layer's memo (bounds.hpp); both are added on every query.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/primitive/primitive.hpp"

namespace vantorel {

struct PrimitiveEntry {
  std::unique_ptr<const Primitive> primitive;
  std::uint32_t stored = 0;  // bits 1, 2, 4, 8 and 64 only
};

// (name, capabilities) as listed and reported.
using CapabilityRow = std::pair<std::string, std::uint32_t>;

class PrimitiveRegistry {
 public:
  // The built-ins with stored capabilities 0; when `probe`, each entry's
  // stored capabilities are then found with probe_capabilities.
  explicit PrimitiveRegistry(bool probe);
  // A new registry built with probing (every call probes afresh).
  static PrimitiveRegistry default_registry() { return PrimitiveRegistry(true); }

  PrimitiveRegistry(PrimitiveRegistry&&) noexcept = default;
  PrimitiveRegistry& operator=(PrimitiveRegistry&&) noexcept = default;

  // ---- the process-wide registries ----------------------------------------
  // Built without probing: differentiation, the ball evaluator, the
  // integration gate and the simplifier's primitive rule use it. Probing
  // differentiates and so simplifies; the simplifier's registry must not
  // probe, or its first use would re-enter its own construction.
  static const PrimitiveRegistry& lookup();
  // Built with probing: the floating-point interpreter uses it.
  static const PrimitiveRegistry& probed();

  // ---- content --------------------------------------------------------------
  // Inserts under the primitive's name with stored capabilities 0, replacing
  // (and dropping) an entry already under that name.
  void register_primitive(std::unique_ptr<const Primitive> primitive);
  const PrimitiveEntry* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::size_t size() const { return map_.size(); }

  // ---- dispatch: nothing for an unregistered name -------------------------------
  std::optional<double> numeric_f64(std::string_view name, std::span<const double> values) const;
  // `arg_derivs` holds the derivative of each argument (see Primitive).
  std::optional<ExprId> diff_forward(std::string_view name, std::span<const ExprId> args,
                                     std::span<const ExprId> arg_derivs, ExprPool& pool) const;
  std::optional<IdList> diff_reverse(std::string_view name, std::span<const ExprId> args,
                                     ExprId adjoint, ExprPool& pool) const;
  std::optional<ArbBall> numeric_ball(std::string_view name, std::span<const ArbBall> balls) const;
  std::optional<ExprId> simplify(std::string_view name, std::span<const ExprId> args,
                                 ExprPool& pool) const;

  // ---- capabilities and reports -------------------------------------------------
  // 0 for an unregistered name; else the stored bits with the dynamic ones.
  std::uint32_t capabilities(std::string_view name) const;
  // One row per entry with its full capabilities, sorted by name byte by
  // byte (so every capitalised name precedes every lower-case one).
  std::vector<CapabilityRow> entries() const;

  // The header line, the separator line, then one row per entry in the order
  // given, joined by line feeds, with no line feed after the last row.
  static std::string coverage_report_markdown(std::span<const CapabilityRow> rows);
  // The stored bits found by calling p's operations on sample arguments.
  static std::uint32_t probe_capabilities(const Primitive& p);
  // `stored` with the taylor_model and numeric_ball bits added when their
  // (memoised) probes succeed.
  static std::uint32_t dynamic_capabilities(std::string_view name, std::uint32_t stored,
                                            const Primitive& p);

 private:
  std::unordered_map<std::string_view, PrimitiveEntry> map_;  // keys view the primitives' names
};

// ---- the built-ins ------------------------------------------------------------------
// The built-in primitives, fresh instances in registration order.
std::vector<std::unique_ptr<const Primitive>> builtin_primitives();

namespace ball_probe {
// The sample value lists of the double and the ball probes, in the order tried.
std::span<const std::vector<double>> sample_values();
// The ball probe of one primitive: numeric_ball of balls at 128 bits made
// from the sample value lists, stopping at the first that yields a ball.
bool run(const Primitive& p);
// Its memoised outcome by name: looked up under a shared lock, probed with
// no lock held, recorded under an exclusive lock. Entries are never removed.
bool memoised(std::string_view name, const Primitive& p);
// How many probes `memoised` has run in this process (for tests).
std::uint64_t probes_run();
}  // namespace ball_probe

}  // namespace vantorel
