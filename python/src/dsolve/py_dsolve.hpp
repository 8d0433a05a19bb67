#pragma once
// dsolve: one scalar ODE in closed form, as a list of solution dicts;
// dsolve_system: a linear first-order system, as one dict.
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "frame/binder.hpp"
#include "frame/error.hpp"

namespace vantorel::py {

PyArgsFn py_dsolve, py_dsolve_system;
// series_solve: power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0, as one dict.
PyArgsFn py_series_solve;

// A str, and a list of str, from engine texts.
PyResult text_to_pystr(std::string_view text);
PyResult texts_to_pylist(const std::vector<std::string>& texts);

}  // namespace vantorel::py
