// z_transform, inverse_z_transform, fourier_transform and
// inverse_fourier_transform: bind (expression, from, to), run the engine
// without the interpreter lock, hand the engine's side conditions over
// (every function here but z_transform), and raise TransformError with the
// family's code on failure.
#include "transform/z_fourier.hpp"

#include "core/transform/fourier.hpp"
#include "core/transform/ztransform.hpp"
#include "errors/translate.hpp"
#include "transform/py_transform.hpp"

namespace vantorel::py {
namespace {

PyErrValue z_error(const ztransform::ZTransformError& err) {
  // A budget stop or a cancellation during the differentiation property.
  if (err.kind() == ztransform::ZTransformError::Kind::Stopped)
    if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  return PyErrValue::from_instance(to_pyerr(err));
}

PyErrValue fourier_error(const fourier::FourierError& err) {
  if (PyObject* stop = budget_exceeded_to_pyerr()) return PyErrValue::from_instance(stop);
  return PyErrValue::from_instance(fourier_error_to_pyerr(err.same_variables(), err.text(), err.message()));
}

}  // namespace

PyResult py_z_transform(PyObject*, const Args& args) {
  return transform_function(args, false, ztransform::z_transform, z_error);
}

PyResult py_inverse_z_transform(PyObject*, const Args& args) {
  return transform_function(args, true, ztransform::inverse_z_transform, z_error);
}

PyResult py_fourier_transform(PyObject*, const Args& args) {
  return transform_function(args, true, fourier::fourier_transform, fourier_error);
}

PyResult py_inverse_fourier_transform(PyObject*, const Args& args) {
  return transform_function(args, true, fourier::inverse_fourier_transform, fourier_error);
}

}  // namespace vantorel::py
