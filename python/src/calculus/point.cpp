/*
 * Refuses a point in which the variable occurs free, with the exception class of the caller's
 * family and the error row the caller picks: for the variable x, the point x + 1 fails and y + 1
 * passes.
 */
#include <fmt/format.h>

#include "calculus/calculus.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"

namespace vantorel::py {

PyExpected<void> check_point_free_of_var(const ExprPool& pool, ExprId point, ExprId var,
                                         errors::Family family, std::size_t row) {
  if (!occurs_free(pool, point, var)) return {};
  const std::string message =
      fmt::format("the point {} contains the variable {}", message_text(pool, point), message_text(pool, var));
  return fail(PyErrValue::from_instance(
      entry_error(exception_class(errors::family(family).exception), errors::row(family, row), message)));
}

}  // namespace vantorel::py
