// The ball probe and its process-wide memo.
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::ball_probe {
namespace {

constexpr std::uint32_t kProbePrecision = 128;

// The lock guards outcomes only; runs is atomic and is bumped without holding it.
struct Memo {
  std::shared_mutex lock;
  std::unordered_map<std::string, bool> outcomes;
  std::atomic<std::uint64_t> runs{0};
};

Memo& memo() {
  static Memo m;
  return m;
}

}  // namespace

std::span<const std::vector<double>> sample_values() {
  static const std::vector<double> lists[] = {
      {1.0}, {1.0, 2.0}, {1.0, 2.0, 3.0}, {0.5}, {0.5, 0.3}, {0.2, 0.3, 0.4},
  };
  return lists;
}

// Tries the sample lists in order and stops at the first one numeric_ball answers with a value. A
// primitive that refuses one argument count can therefore still pass on a list of another length;
// false means that no list got an answer.
bool run(const Primitive& p) {
  for (const auto& values : sample_values()) {
    std::vector<ArbBall> balls;
    balls.reserve(values.size());
    for (double v : values) balls.push_back(ArbBall::from_f64(v, kProbePrecision));
    if (p.numeric_ball(balls)) return true;
  }
  return false;
}

// Outcomes are keyed by name alone: once a name is recorded, p is no longer consulted, so a name
// has to keep standing for the same primitive.
bool memoised(std::string_view name, const Primitive& p) {
  Memo& m = memo();
  {
    std::shared_lock read(m.lock);
    if (auto it = m.outcomes.find(std::string(name)); it != m.outcomes.end()) return it->second;
  }
  // Probed with no lock held: two threads may probe one name at once and
  // both record the same outcome.
  m.runs.fetch_add(1, std::memory_order_relaxed);
  const bool outcome = run(p);
  std::unique_lock write(m.lock);
  m.outcomes.insert_or_assign(std::string(name), outcome);
  return outcome;
}

std::uint64_t probes_run() { return memo().runs.load(std::memory_order_relaxed); }

}  // namespace vantorel::ball_probe
