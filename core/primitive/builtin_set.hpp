#pragma once
// The built-in primitives: a factory by function id. The registry's
// constructor registers one for every row of core/common/functions.def that
// is a primitive, in row order.
#include <memory>
#include <span>
#include <string_view>

#include "core/primitive/primitive.hpp"

namespace vantorel::primitive {

// A fresh instance of the built-in primitive of that function; null for a
// function with no primitive.
std::unique_ptr<const Primitive> make_builtin(FnId id);

// The built-ins that are not rows of the one-argument tables.
std::unique_ptr<const Primitive> make_atan2();
std::unique_ptr<const Primitive> make_min();
std::unique_ptr<const Primitive> make_max();
std::unique_ptr<const Primitive> make_elliptic_e();
std::unique_ptr<const Primitive> make_elliptic_f();
std::unique_ptr<const Primitive> make_elliptic_pi();

}  // namespace vantorel::primitive
