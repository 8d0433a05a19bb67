#include "core/validated/bounds/probe.hpp"

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/bounds.hpp"
#include "core/validated/bounds/bounds.hpp"

namespace vantorel::bounds {

bool has_taylor_rule(std::string_view name, std::size_t arity) {
  constexpr std::uint32_t kProbePrecision = 64;
  if (arity == 0) return false;
  ExprPool pool;
  const IdList symbols = probe_symbols(pool, 0, static_cast<std::uint32_t>(arity));
  const ExprId call = pool.func(name, symbols);
  WorkingBox box;
  for (ExprId s : symbols)
    box.push_back({s, ball::float_from_d(0.25, kProbePrecision), ball::float_from_d(0.5, kProbePrecision)});
  auto r = enclose_on_box(call, pool, box, 1, kProbePrecision);
  return r || r.error().kind() != ValidatedError::Kind::NoRule;
}

}  // namespace vantorel::bounds
