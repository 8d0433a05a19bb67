// The double evaluator of one expression, and the number texts of the
// integrators' messages.
#include <charconv>
#include <cmath>

#include "core/ode/numeric/numeric.hpp"
#include "core/ode/numeric/program.hpp"

namespace vantorel::numeric {

std::optional<double> eval_f64(ExprId expr, const Bindings& bindings, const ExprPool& pool) {
  std::unordered_map<ExprId, std::uint32_t> slots;
  std::vector<double> inputs;
  for (const auto& [id, value] : bindings) {
    slots.emplace(id, static_cast<std::uint32_t>(inputs.size()));
    inputs.push_back(value);
  }
  const ExprId roots[] = {expr};
  Program program(roots, slots, pool);
  if (!program.has_value(0)) return std::nullopt;
  std::vector<double> regs(program.registers());
  program.run(inputs.data(), regs.data());
  return program.root(0, regs.data());
}

std::string positional(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Fixed notation without a precision is the shortest text that reads
  // back to x; the largest double needs 309 digits, the smallest 1074.
  char buf[1100];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, end);
}

double max_modulus(std::span<const std::pair<double, double>> first, std::span<const std::pair<double, double>> second,
                   double start) {
  double m = start;
  for (auto list : {first, second})
    for (auto [re, im] : list) m = std::fmax(m, std::hypot(re, im));
  return m;
}

}  // namespace vantorel::numeric
