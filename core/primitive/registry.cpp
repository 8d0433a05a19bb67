/*
 * Fills a map from names to primitives and answers evaluation, differentiation, simplification and
 * capability queries from it. Each public query first turns its key into an entry through find,
 * then hands that entry to a static overload here, which treats a null entry as no answer.
 * Registration keeps two views in step: map_ owns the entries, by_id_ points into its nodes. Added
 * rows and installed interval kernels live outside any registry, in process-wide atomically
 * published storage, so they reach registries that are already built and const.
 */
#include "core/primitive/registry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "core/ball/arb_ball.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/bounds.hpp"
#include "core/primitive/host_math.hpp"

namespace vantorel {
// Registration leaves the stored bits at 0, so the probing pass runs once the table is complete
// and overwrites them in place. It changes no keys, and the pointers in by_id_ stay good.
PrimitiveRegistry::PrimitiveRegistry(bool probe) {
  for (auto& p : builtin_primitives()) register_primitive(std::move(p));
  if (probe)
    for (auto& [name, entry] : map_) entry.stored = probe_capabilities(*entry.primitive);
}

const PrimitiveRegistry& PrimitiveRegistry::lookup() {
  static const PrimitiveRegistry registry(false);
  return registry;
}

const PrimitiveRegistry& PrimitiveRegistry::probed() {
  static const PrimitiveRegistry registry(true);
  return registry;
}

void PrimitiveRegistry::register_primitive(std::unique_ptr<const Primitive> primitive) {
  // The view is taken before the pointer is moved from. The move hands over ownership without
  // relocating the primitive, so the name can still serve as the key.
  const std::string_view name = primitive->name();
  const FnId id = function_id(name);
  // The key views the name of the primitive it maps to, so a replaced entry
  // is erased first rather than assigned over.
  map_.erase(name);
  auto [it, inserted] = map_.emplace(name, PrimitiveEntry{std::move(primitive), 0});
  // When an entry is replaced, the erase above has freed the node this slot pointed to. Storing
  // the new address restores the match between by_id_ and map_. A name without an id has no slot
  // and is found by name alone.
  if (id != FnId::none) by_id_[static_cast<std::size_t>(id)] = &it->second;
}

namespace {

// Rows added for the process: slots filled in order under the mutex, the
// count published last, so a reader sees only finished slots.
struct Extensions {
  // A fixed array never reallocates, so the entry pointers handed out by find_extension stay good
  // while later rows are added.
  std::array<PrimitiveEntry, PrimitiveRegistry::kMaxExtensions> rows;
  std::atomic<std::size_t> count{0};
  std::mutex writing;
};
Extensions& extensions() {
  static Extensions e;
  return e;
}

// Held type-erased: the kernel's signature names the incomplete interval
// type, which std::atomic cannot take; the pointer converts back unchanged.
using ErasedKernel = void (*)();
// Indexed by function id. Every slot starts null, which interval_kernel passes on as having no
// kernel.
std::array<std::atomic<ErasedKernel>, kFunctionCount>& installed_interval_kernels() {
  static std::array<std::atomic<ErasedKernel>, kFunctionCount> kernels{};
  return kernels;
}

const PrimitiveEntry* find_extension(std::string_view name) {
  Extensions& ext = extensions();
  // The acquire pairs with the release store in extend: a reader that sees count n also sees the
  // finished contents of rows 0 to n - 1.
  const std::size_t n = ext.count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    if (ext.rows[i].primitive->name() == name) return &ext.rows[i];
  return nullptr;
}

}  // namespace

// The registry's own entry wins over an added row of the same name.
const PrimitiveEntry* PrimitiveRegistry::find(std::string_view name) const {
  auto it = map_.find(name);
  return it == map_.end() ? find_extension(name) : &it->second;
}

void PrimitiveRegistry::extend(std::unique_ptr<const Primitive> primitive) {
  const std::string_view name = primitive->name();
  // Lookup by id reads only by_id_ and never reaches the added rows, so a row under a known name
  // would be found by name and missed by id.
  if (function_id(name) != FnId::none) panic("primitive registry: extend with a known function's name");
  Extensions& ext = extensions();
  std::lock_guard lock(ext.writing);
  // Checked with the mutex held, so two threads adding the same name cannot both pass.
  if (find_extension(name)) panic("primitive registry: a row added twice");
  // Relaxed is enough here because only writers change the count, and the mutex already orders
  // them.
  const std::size_t n = ext.count.load(std::memory_order_relaxed);
  if (n == kMaxExtensions) panic("primitive registry: too many added rows");
  ext.rows[n] = PrimitiveEntry{std::move(primitive), 0};
  // Published only after the slot is filled. The sixteenth row goes into slot 15 and makes the
  // count 16; the next call panics before touching the array.
  ext.count.store(n + 1, std::memory_order_release);
}

void PrimitiveRegistry::install_interval_kernel(FnId id, IntervalKernel kernel) {
  if (id == FnId::none) panic("primitive registry: an interval kernel for no function");
  installed_interval_kernels()[static_cast<std::size_t>(id)].store(reinterpret_cast<ErasedKernel>(kernel),
                                                                  std::memory_order_release);
}

IntervalKernel PrimitiveRegistry::interval_kernel(const PrimitiveEntry* e, FnId id) {
  if (!e) return nullptr;
  // The primitive's own kernel takes precedence over an installed one. For an added row it is the
  // only source, since such a name has no id to index by.
  if (IntervalKernel own = e->primitive->numeric_interval()) return own;
  if (id == FnId::none) return nullptr;
  return reinterpret_cast<IntervalKernel>(
      installed_interval_kernels()[static_cast<std::size_t>(id)].load(std::memory_order_acquire));
}

std::optional<std::complex<double>> PrimitiveRegistry::numeric_c64(const PrimitiveEntry* e,
                                                                   std::span<const std::complex<double>> values) {
  if (!e) return std::nullopt;
  if (auto z = e->primitive->numeric_c64(values)) return z;
  if (!e->primitive->principal_on_real_axis()) return std::nullopt;
  std::vector<double> reals;
  reals.reserve(values.size());
  for (const std::complex<double>& z : values) {
    // A NaN imaginary part compares unequal to 0 and is refused too, while -0.0 passes as real.
    // One argument off the axis refuses the whole call.
    if (z.imag() != 0) return std::nullopt;
    reals.push_back(z.real());
  }
  auto x = e->primitive->numeric_f64(reals);
  if (!x) return std::nullopt;
  return std::complex<double>(*x, 0.0);
}

std::optional<double> PrimitiveRegistry::numeric_f64(const PrimitiveEntry* e,
                                                     std::span<const double> values) {
  if (!e) return std::nullopt;
  return e->primitive->numeric_f64(values);
}

std::optional<ExprId> PrimitiveRegistry::diff_forward(const PrimitiveEntry* e,
                                                      std::span<const ExprId> args,
                                                      std::span<const ExprId> arg_derivs,
                                                      ExprPool& pool) {
  // Derivatives pair with arguments by position, so a length mismatch is refused before the
  // primitive sees either list.
  if (!e || arg_derivs.size() != args.size()) return std::nullopt;
  return e->primitive->diff_forward(args, arg_derivs, pool);
}

std::optional<IdList> PrimitiveRegistry::diff_reverse(const PrimitiveEntry* e,
                                                      std::span<const ExprId> args,
                                                      ExprId adjoint, ExprPool& pool) {
  if (!e) return std::nullopt;
  auto out = e->primitive->diff_reverse(args, adjoint, pool);
  // One contribution per argument, or the answer is unusable.
  if (out && out->size() != args.size()) return std::nullopt;
  return out;
}

std::optional<ArbBall> PrimitiveRegistry::numeric_ball(const PrimitiveEntry* e,
                                                       std::span<const ArbBall> balls) {
  if (!e) return std::nullopt;
  return e->primitive->numeric_ball(balls);
}

std::optional<ExprId> PrimitiveRegistry::simplify(const PrimitiveEntry* e,
                                                  std::span<const ExprId> args, ExprPool& pool) {
  if (!e) return std::nullopt;
  return e->primitive->simplify(args, pool);
}

std::uint32_t PrimitiveRegistry::capabilities(std::string_view name) const {
  const PrimitiveEntry* e = find(name);
  if (!e) return 0;
  return dynamic_capabilities(name, e->stored, *e->primitive);
}

std::vector<CapabilityRow> PrimitiveRegistry::entries() const {
  // Only map_ is walked, so rows added through extend are not listed, although capabilities
  // answers for them by name.
  std::vector<CapabilityRow> rows;
  rows.reserve(map_.size());
  for (const auto& [name, entry] : map_)
    rows.emplace_back(std::string(name), dynamic_capabilities(name, entry.stored, *entry.primitive));
  // std::string compares its chars as unsigned bytes.
  std::sort(rows.begin(), rows.end(),
            [](const CapabilityRow& a, const CapabilityRow& b) { return a.first < b.first; });
  return rows;
}

std::string PrimitiveRegistry::coverage_report_markdown(std::span<const CapabilityRow> rows) {
  std::string out = "| Primitive |";
  std::string rule = "|---|";
  for (const CapabilityInfo& c : kCapabilities) {
    out += ' ';
    out += c.column;
    out += " |";
    rule += "---|";
  }
  out += '\n';
  out += rule;
  out += '\n';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The line feed goes before each row except the first, so none follows the last. With no rows
    // the text ends with the line feed after the separator.
    if (i) out += '\n';
    out += "| ";
    out += rows[i].first;
    out += " |";
    for (const CapabilityInfo& c : kCapabilities) {
      out += (rows[i].second & c.bit) ? " \u2713 |" : " \u2717 |";
    }
  }
  return out;
}

std::uint32_t PrimitiveRegistry::probe_capabilities(const Primitive& p) {
  std::uint32_t bits = 0;

  for (const auto& values : ball_probe::sample_values()) {
    // Tests whether a value came back, not what it is: a result of 0 counts as support.
    if (p.numeric_f64(values)) {
      bits |= kCapNumericF64;
      break;
    }
  }

  // A scratch pool keeps the probes' nodes out of every pool that outlives
  // the probe. The arguments are symbols, so their derivatives are 1 for the
  // variable and 0 for the others.
  ExprPool scratch;
  const ExprId x = scratch.intern(node::Symbol{"_probe", Domain::Real, true});
  const ExprId y = scratch.intern(node::Symbol{"_probe_y", Domain::Real, true});
  const ExprId z = scratch.intern(node::Symbol{"_probe_z", Domain::Real, true});
  const IdList one{x}, two{x, y}, three{x, y, z};
  const std::array<std::pair<const IdList*, ExprId>, 6> calls = {{
      {&one, x}, {&two, x}, {&two, y}, {&three, x}, {&three, y}, {&three, z},
  }};

  for (const auto& [args, var] : calls) {
    IdList derivs;
    // For arguments x, y, z and variable y the derivatives are 0, 1, 0.
    for (ExprId a : *args) derivs.push_back(scratch.integer(a == var ? 1 : 0));
    if (p.diff_forward(*args, derivs, scratch)) {
      bits |= kCapDiffForward;
      break;
    }
  }
  for (const auto& [args, var] : calls) {
    if (p.diff_reverse(*args, var, scratch)) {
      bits |= kCapDiffReverse;
      break;
    }
  }
  // The arguments are bare symbols, so a rule that fires only on particular values, such as
  // s_gamma on small positive integers, finds nothing to fold here.
  for (const IdList* args : {&one, &two, &three}) {
    if (p.simplify(*args, scratch)) {
      bits |= kCapSimplify;
      break;
    }
  }
  if (p.lean_theorem()) bits |= kCapLeanTheorem;
  return bits;
}

std::uint32_t PrimitiveRegistry::dynamic_capabilities(std::string_view name, std::uint32_t stored,
                                                      const Primitive& p) {
  std::uint32_t bits = stored;
  // One arity that succeeds is enough to set the bit, and the larger ones are then not tried.
  for (std::size_t arity = 1; arity <= 3; ++arity) {
    if (bounds::taylor_probe(name, arity)) {
      bits |= kCapTaylorModel;
      break;
    }
  }
  if (ball_probe::memoised(name, p)) bits |= kCapNumericBall;
  // The native code generator lowers these one-argument functions itself.
  if (host_math_for_func(name)) bits |= kCapLowerLlvm;
  return bits;
}

}  // namespace vantorel
