/*
 * Keeps the throw out of line, moving the message into the exception.
 */
#include "core/common/panic.hpp"

namespace vantorel {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace vantorel
