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
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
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
  // By function id: an array read, no name compared (the hot paths use it).
  const PrimitiveEntry* find(FnId id) const {
    return id == FnId::none ? nullptr : by_id_[static_cast<std::size_t>(id)];
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool contains(FnId id) const { return find(id) != nullptr; }
  std::size_t size() const { return map_.size(); }

  // ---- dispatch: nothing for an unregistered function ---------------------------
  // Each operation takes the function's name or, faster, its id (a Func
  // node's `id`); a name with no id finds only a primitive registered under
  // it by register_primitive.
  template <class Key>
  std::optional<double> numeric_f64(Key key, std::span<const double> values) const {
    return numeric_f64(find(key), values);
  }
  // `arg_derivs` holds the derivative of each argument (see Primitive).
  template <class Key>
  std::optional<ExprId> diff_forward(Key key, std::span<const ExprId> args,
                                     std::span<const ExprId> arg_derivs, ExprPool& pool) const {
    return diff_forward(find(key), args, arg_derivs, pool);
  }
  template <class Key>
  std::optional<IdList> diff_reverse(Key key, std::span<const ExprId> args, ExprId adjoint,
                                     ExprPool& pool) const {
    return diff_reverse(find(key), args, adjoint, pool);
  }
  template <class Key>
  std::optional<ArbBall> numeric_ball(Key key, std::span<const ArbBall> balls) const {
    return numeric_ball(find(key), balls);
  }
  template <class Key>
  std::optional<ExprId> simplify(Key key, std::span<const ExprId> args, ExprPool& pool) const {
    return simplify(find(key), args, pool);
  }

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
  static std::optional<double> numeric_f64(const PrimitiveEntry* e, std::span<const double> values);
  static std::optional<ExprId> diff_forward(const PrimitiveEntry* e, std::span<const ExprId> args,
                                            std::span<const ExprId> arg_derivs, ExprPool& pool);
  static std::optional<IdList> diff_reverse(const PrimitiveEntry* e, std::span<const ExprId> args,
                                            ExprId adjoint, ExprPool& pool);
  static std::optional<ArbBall> numeric_ball(const PrimitiveEntry* e, std::span<const ArbBall> balls);
  static std::optional<ExprId> simplify(const PrimitiveEntry* e, std::span<const ExprId> args,
                                        ExprPool& pool);

  std::unordered_map<std::string_view, PrimitiveEntry> map_;  // keys view the primitives' names
  // The entry of each known function, null where none is registered; the
  // entries are the map's nodes, which stay where they are on rehash and move.
  std::array<const PrimitiveEntry*, kFunctionCount> by_id_{};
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
