#pragma once
// The fifty built-in primitives: their names in registration order and a
// factory by name. The registry's constructor registers these.
#include <memory>
#include <span>
#include <string_view>

#include "core/primitive/primitive.hpp"

namespace vantorel::primitive {

// sin, cos, exp, ..., dilog, trigamma: the order in which registries register them.
std::span<const std::string_view> builtin_names();
// A fresh instance of the built-in primitive of that name; null for any other name.
std::unique_ptr<const Primitive> make_builtin(std::string_view name);

// The built-ins that are not rows of the one-argument tables.
std::unique_ptr<const Primitive> make_atan2();
std::unique_ptr<const Primitive> make_min();
std::unique_ptr<const Primitive> make_max();
std::unique_ptr<const Primitive> make_elliptic_e();
std::unique_ptr<const Primitive> make_elliptic_f();
std::unique_ptr<const Primitive> make_elliptic_pi();

}  // namespace vantorel::primitive
