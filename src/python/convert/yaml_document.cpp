#include "python/convert/yaml_document.h"

#include "yaml/load.h"
#include "python/capi/handles.h"
#include "python/capi/text.h"

namespace brevink::py {
namespace {

// The re-run's argument: the text itself, or an io.StringIO carrying `name`
// so PyYAML's marks name the file. Any failure falls back to the plain str.
Ref rerun_argument(Ref text, PyObject* name) {
  if (!name) return text;
  Ref io = Ref::steal(PyImport_ImportModule("io"));
  Ref stream = io ? Ref::steal(PyObject_CallMethod(io.get(), "StringIO", "O", text.get())) : Ref();
  if (stream && PyObject_SetAttrString(stream.get(), "name", name) == 0) return stream;
  PyErr_Clear();
  return text;
}

// The reader's own refusal as the caller sees it: settled over the whole text,
// and naming the file when there is one.
EngineError own_refusal(std::string_view text, PyObject* name, EngineError refusal) {
  EngineError settled = settled_refusal(text, std::move(refusal));
  const std::string label = file_label(name);
  if (label.empty()) return settled;
  return std::move(settled).with_note("while loading " + label);
}

// PyYAML decides every text the reader refuses: its exception wins; when it
// accepts the text (or cannot be had), the reader's own error stands.
EngineError rerun_with_pyyaml(std::string_view text, PyObject* name, EngineError refusal) {
  Result<Ref> safe_load = import_attr("yaml", "safe_load");
  if (!safe_load) return own_refusal(text, name, std::move(refusal));
  Result<Ref> text_str = new_str(text);
  if (!text_str) return own_refusal(text, name, std::move(refusal));
  Ref argument = rerun_argument(std::move(text_str).value(), name);
  Ref loaded = Ref::steal(PyObject_CallOneArg(safe_load.value().get(), argument.get()));
  if (!loaded) return fetch_error();
  return own_refusal(text, name, std::move(refusal));
}

}  // namespace

// The name is the caller's object, passed on for PyYAML's re-run: only a str
// is written, and read as it is stored, so no method of the caller's (a
// __str__, or a str subclass's own) runs for a note. A str with no UTF-8 form
// (a file name decoded with surrogate escapes) is written with backslash
// escapes rather than dropped.
std::string file_label(PyObject* name) {
  if (!name || !PyUnicode_Check(name)) return {};
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(name, "utf-8", "backslashreplace"));
  if (!bytes) {
    PyErr_Clear();
    return {};
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

Result<YamlDocument> load_yaml_document(std::string_view text, PyObject* name) {
  Result<YamlDocument> document = load_document(text);
  if (document) return document;
  return rerun_with_pyyaml(text, name, std::move(document).error());
}

}  // namespace brevink::py
