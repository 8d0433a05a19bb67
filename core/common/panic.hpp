#pragma once
// Invariant violations ("panics").
//
// A panic stops the current call. It is a C++ exception of its own type that
// deliberately does not derive from std::exception, so that engine code which
// catches std::exception never swallows it; only the Python call boundary
// catches it and turns it into the module's panic exception. Every lock in the
// core is RAII, so unwinding a panic leaves no lock held.
#include <string>
#include <utility>

namespace vantorel {

class Panic {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Throws Panic with the given text. Marked cold: panics are never on a hot path.
[[noreturn]] [[gnu::cold]] void panic(std::string message);

namespace panic_text {
inline constexpr const char* kIdOutOfRange = "ExprPool: ExprId out of range";
inline constexpr const char* kDivisionByZero = "division by zero";
inline constexpr const char* kPrecisionOutOfRange = "precision out of range";
inline constexpr const char* kPoolFull = "ExprPool: pool is full (2^32 nodes); ids are 32-bit";
}  // namespace panic_text

}  // namespace vantorel
