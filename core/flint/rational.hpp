#pragma once
// FLINT rationals (fmpq), for engines that do exact arithmetic on them
// directly.
#include <flint/fmpq.h>

#include "core/flint/integer.hpp"
