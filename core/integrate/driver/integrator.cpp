/*
 * Holds an integrator as an immutable value: each with_ method, without and nested returns a new
 * one and leaves the source unchanged. The tier table and the services sit behind shared pointers
 * to const data, so nesting a call copies two pointers and the nesting, not the table. Changing a
 * tier copies the table first, edits the copy and wraps it through replaced, which carries over
 * services, nesting and answer check.
 */
#include "core/integrate/driver/integrator.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/common/panic.hpp"

namespace vantorel {

bool Nesting::in_base_integration(const std::array<std::uint32_t, 3>& key) const {
  for (const BaseIntegration* b = base_integrations.get(); b; b = b->outer.get())
    if (b->key == key) return true;
  return false;
}

Nesting Nesting::entering(const std::array<std::uint32_t, 3>& key) const {
  Nesting n = *this;
  // The old chain becomes the outer link, so nestings already handed out stay valid and share the
  // tail: entering K2 inside K1 gives K2, then K1, then null.
  n.base_integrations = std::make_shared<const BaseIntegration>(BaseIntegration{key, base_integrations});
  return n;
}

// Starts with the default nesting, empty services and the answer check off.
Integrator::Integrator(std::vector<Tier> tiers)
    : tiers_(std::make_shared<const std::vector<Tier>>(std::move(tiers))),
      services_(std::make_shared<const Services>()) {}

Integrator Integrator::nested(const Nesting& nesting) const {
  return Integrator(tiers_, services_, nesting, checked_);
}

Integrator Integrator::with_answer_check(bool on) const { return Integrator(tiers_, services_, nesting_, on); }

Integrator Integrator::with_services(const Services& services) const {
  return Integrator(tiers_, std::make_shared<const Services>(services), nesting_, checked_);
}

std::size_t Integrator::index(std::string_view name) const {
  // With duplicate names the first tier in table order is the one found.
  auto it = std::find_if(tiers_->begin(), tiers_->end(), [&](const Tier& t) { return t.name == name; });
  if (it == tiers_->end()) panic(fmt::format("the integrator has no tier named \"{}\"", name));
  return static_cast<std::size_t>(it - tiers_->begin());
}

Integrator Integrator::replaced(std::vector<Tier> tiers) const {
  return Integrator(std::make_shared<const std::vector<Tier>>(std::move(tiers)), services_, nesting_, checked_);
}

Integrator Integrator::with_run(std::string_view name, Tier::Run run) const {
  std::vector<Tier> copy = *tiers_;
  copy[index(name)].run = run;
  return replaced(std::move(copy));
}

Integrator Integrator::with_applies(std::string_view name, Tier::Applies applies) const {
  std::vector<Tier> copy = *tiers_;
  copy[index(name)].applies = applies;
  return replaced(std::move(copy));
}

Integrator Integrator::without(std::string_view name) const {
  std::vector<Tier> copy = *tiers_;
  // The position is looked up in the original table and holds for the copy, which has the same
  // order.
  copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index(name)));
  return replaced(std::move(copy));
}

}  // namespace vantorel
