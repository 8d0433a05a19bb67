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
// Every numeric domain reads its function facts here, by id: the double,
// complex double and ball values are operations of the primitive; interval
// enclosures, whose type lives above this module, are installed per id by
// the validated layer (install_interval_kernel) or brought by the primitive
// itself. A row without an evaluator for a domain is an honest "cannot
// evaluate" there.
//
// Two capability bits are never stored: numeric_ball comes from a
// process-wide memo of ball probes and taylor_model from the Taylor-model
// layer's memo (bounds.hpp); both are added on every query.
#include <array>
#include <complex>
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
  // A Func node's entry: by its id when the name is known, else by name.
  const PrimitiveEntry* find(const node::Func& f) const {
    return f.id == FnId::none ? find(std::string_view(f.name)) : find(f.id);
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool contains(FnId id) const { return find(id) != nullptr; }
  bool contains(const node::Func& f) const { return find(f) != nullptr; }
  std::size_t size() const { return map_.size(); }

  // ---- dispatch: nothing for an unregistered function ---------------------------
  // Each operation takes the function's name or, faster, its id (a Func
  // node's `id`); a name with no id finds only a primitive registered under
  // it by register_primitive.
  template <class Key>
  std::optional<double> numeric_f64(const Key& key, std::span<const double> values) const {
    return numeric_f64(find(key), values);
  }
  // `arg_derivs` holds the derivative of each argument (see Primitive).
  template <class Key>
  std::optional<ExprId> diff_forward(const Key& key, std::span<const ExprId> args,
                                     std::span<const ExprId> arg_derivs, ExprPool& pool) const {
    return diff_forward(find(key), args, arg_derivs, pool);
  }
  template <class Key>
  std::optional<IdList> diff_reverse(const Key& key, std::span<const ExprId> args, ExprId adjoint,
                                     ExprPool& pool) const {
    return diff_reverse(find(key), args, adjoint, pool);
  }
  template <class Key>
  std::optional<ArbBall> numeric_ball(const Key& key, std::span<const ArbBall> balls) const {
    return numeric_ball(find(key), balls);
  }
  template <class Key>
  std::optional<ExprId> simplify(const Key& key, std::span<const ExprId> args, ExprPool& pool) const {
    return simplify(find(key), args, pool);
  }
  // The complex value: the primitive's own, or, at real arguments of a
  // primitive whose real values are its principal ones, its double value.
  template <class Key>
  std::optional<std::complex<double>> numeric_c64(const Key& key, std::span<const std::complex<double>> values) const {
    return numeric_c64(find(key), values);
  }
  // Whether the row's real values are its complex ones on the real axis.
  template <class Key>
  bool principal_on_real_axis(const Key& key) const {
    const PrimitiveEntry* e = find(key);
    return e && e->primitive->principal_on_real_axis();
  }
  // The interval enclosure function of the row: the primitive's own, else
  // the one installed for its id; null when it has none.
  template <class Key>
  IntervalKernel interval_kernel(const Key& key) const {
    return interval_kernel(find(key), id_of(key));
  }

  // ---- evaluators installed from above, and rows added for the process ------------
  // Installs the interval enclosure of a known function for every registry
  // (the validated layer does this at start-up); nullptr removes it.
  static void install_interval_kernel(FnId id, IntervalKernel kernel);
  // Adds a primitive whose name is no known function to every registry's
  // lookup by name (after the registry's own entries), for the life of the
  // process: an embedder's or a test's function reaches every evaluator that
  // looks Func nodes up. Thread-safe; readers take no lock. Panics for a
  // known name, a name already added, or past kMaxExtensions rows.
  static void extend(std::unique_ptr<const Primitive> primitive);
  static constexpr std::size_t kMaxExtensions = 16;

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
  static std::optional<std::complex<double>> numeric_c64(const PrimitiveEntry* e,
                                                         std::span<const std::complex<double>> values);
  static IntervalKernel interval_kernel(const PrimitiveEntry* e, FnId id);
  static FnId id_of(FnId id) { return id; }
  static FnId id_of(const node::Func& f) { return f.id; }
  static FnId id_of(std::string_view name) { return function_id(name); }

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
