#pragma once
// The weather functions of the compiled module (weather.cpp).

#include <pybind11/pybind11.h>

namespace valdenta::python {

/// Adds read_jma, sd_from_sunshine and et0 to `m`.
void bindWeather(pybind11::module_& m);

}  // namespace valdenta::python
