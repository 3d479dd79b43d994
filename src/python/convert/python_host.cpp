#include "python/convert/python_host.h"

#include "python/capi/handles.h"
#include "python/capi/text.h"

namespace brevink::py {

Result<Ref> call_fullmatch(PyObject* pattern, PyObject* value) {
  BRV_TRY_ASSIGN(PyObject * fullmatch, re_fullmatch());
  PyObject* args[] = {pattern, value};
  return checked(PyObject_Vectorcall(fullmatch, args, 2, nullptr));
}

Result<bool> PythonRegex::fullmatch(std::string_view pattern, std::string_view value) {
  BRV_TRY_ASSIGN(Ref pattern_str, new_str(pattern));
  BRV_TRY_ASSIGN(Ref value_str, new_str(value));
  BRV_TRY_ASSIGN(Ref match, call_fullmatch(pattern_str.get(), value_str.get()));
  return match.get() != Py_None;
}

}  // namespace brevink::py
