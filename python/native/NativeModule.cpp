// quorbelin._native: the compiled half of the quorbelin package. The package's
// __init__ re-exports what is here; the docstrings are what help() shows.
#include "DispatchHandle.h"
#include "ErrorTranslation.h"
#include "LiveObjects.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

// Names the interpreter and its tools look up on any object (__len__,
// __wrapped__, ...) are never asked of the automation object.
bool isPythonName(const std::string &name)
{
    return name.size() > 4 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 2, 2, "__") == 0;
}

// A member the class offers only as a method, bound to its object; calling
// it calls the method.
struct Method {
    py::object owner; // the Dispatch, kept alive while the method is
    std::string member;
};

DispatchHandle &handleOf(const py::object &dispatch) { return dispatch.cast<DispatchHandle &>(); }

constexpr const char *moduleDoc = R"(The compiled half of the quorbelin package; use the package itself.)";

constexpr const char *dispatchDoc = R"(Dispatch(prog_id)

An automation object of the class registered under prog_id, created through
the same class registry, trust rules and module loading as the bench and
quorbelin-call use, and called late-bound by member name:

    client = quorbelin.Dispatch("Quorbelin.Client")
    client.ReadTimeout = 3000                   # a property put
    client.Connect("127.0.0.1", 49152)          # a method call -> 1 or 0
    client.ReadString()                         # a method call
    client.ReceivedString                       # a property get
    client.ErrorMessage                         # a property get

Reading an attribute reads the property of that name. When the class offers
the name only as a method, the read gives the bound method (a
quorbelin.Method) and calling it calls the method; nothing is called before
the call. Writing an attribute writes the property. Names are matched by the
object, ignoring ASCII case; names of the form __name__ belong to Python.

Values: an int is a signed 32-bit integer (OverflowError outside), a str is
text (any Unicode; a str holding a surrogate code point is refused with
UnicodeEncodeError), None is empty; results come back the same way. Errors of
the automation layer raise quorbelin.AutomationError.

Every call releases the interpreter lock while it runs, so other threads go
on while ReadString waits. The object belongs to the thread that created it:
a call or release() from another thread raises AutomationError with code
WRONG_THREAD, as the layer refuses it.

The object ends at the end of a with block, at quorbelin.release(obj), when
the last reference goes (del), or at the interpreter's exit; after that its
members raise ValueError.)";

constexpr const char *methodDoc = R"(A member that the object's class offers only as a method, bound to the
object: calling it calls the method with the arguments given and returns
its result (int, str or None). It keeps its object alive.)";

constexpr const char *releaseDoc = R"(release(obj)

Ends the automation object now, on the thread that created it (from any other
thread: AutomationError with code WRONG_THREAD). Later calls on it raise
ValueError; releasing it again does nothing. A with block does the same at
its end.)";

} // namespace

PYBIND11_MODULE(_native, module)
{
    module.doc() = moduleDoc;
    errortranslation::install();
    LiveObjects::rememberMainThread(
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
    py::module_::import("atexit").attr("register")(py::cpp_function(&LiveObjects::releaseAll));

    py::class_<Method>(module, "Method", methodDoc)
        .def(
            "__call__",
            [](const Method &method, const py::args &args) {
                return handleOf(method.owner).call(method.member, args);
            },
            "Calls the method with the arguments given.")
        .def("__repr__", [](const Method &method) {
            return "<quorbelin.Method " + method.member + " of " + py::repr(method.owner).cast<std::string>() + ">";
        });

    py::class_<DispatchHandle>(module, "Dispatch", dispatchDoc)
        .def(py::init<std::string>(), py::arg("prog_id"),
             "Creates the object of the class registered under prog_id. Raises AutomationError: "
             "CLASS_NOT_REGISTERED, MODULE_NOT_FOUND, REFUSED (a registry or module that fails the "
             "trust rules), CREATION_FAILED, ...")
        .def(
            "__getattr__",
            [](const py::object &self, const std::string &name) -> py::object {
                if (isPythonName(name))
                    throw py::attribute_error(name);
                if (auto value = handleOf(self).get(name))
                    return std::move(*value);
                return py::cast(Method{self, name});
            },
            py::arg("name"), "Reads the property name, or gives the bound method when the class offers only that.")
        .def(
            "__setattr__",
            [](const py::object &self, const py::str &name, const py::object &value) {
                const auto text = name.cast<std::string>();
                if (isPythonName(text)) {
                    if (PyObject_GenericSetAttr(self.ptr(), name.ptr(), value.ptr()) != 0)
                        throw py::error_already_set();
                    return;
                }
                handleOf(self).put(text, value);
            },
            py::arg("name"), py::arg("value"), "Writes the property name.")
        .def("__enter__", [](const py::object &self) { return self; })
        .def(
            "__exit__", [](DispatchHandle &handle, const py::args &) { handle.release(); return false; },
            "Releases the object.")
        .def("__repr__", [](const DispatchHandle &handle) {
            return "<quorbelin.Dispatch '" + handle.progId() + "'" + (handle.isReleased() ? " released>" : ">");
        });

    module.def("release", [](DispatchHandle &handle) { handle.release(); }, py::arg("obj"), releaseDoc);
    module.def("error_codes", &errortranslation::codes, "The automation layer's error codes, name -> value.");
}
