#include "ErrorTranslation.h"

#include <cstring>

namespace py = pybind11;

using Code = automation::AutomationError::Code;

namespace errortranslation {

namespace {

// The message is UTF-8 from the layer, but it may quote a registry's or a
// module's bytes: whatever is not UTF-8 shows as U+FFFD.
py::object textOf(const char *utf8)
{
    PyObject *text = PyUnicode_DecodeUTF8(utf8, static_cast<Py_ssize_t>(std::strlen(utf8)), "replace");
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(text);
}

} // namespace

void raise(const automation::AutomationError &error)
{
    try {
        const py::module_ errors = py::module_::import("quorbelin._errors");
        const py::object type =
            errors.attr(error.code() == Code::UnknownMember ? "UnknownMemberError" : "AutomationError");
        const py::object exception = type(static_cast<int>(error.code()), textOf(error.what()));
        PyErr_SetObject(type.ptr(), exception.ptr());
    } catch (const py::error_already_set &) {
        // The package's own module is gone (the interpreter is ending): the
        // message still gets through.
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
}

const char *codeName(Code code)
{
    switch (code) {
    case Code::NotInitialized:
        return "NOT_INITIALIZED";
    case Code::WrongThread:
        return "WRONG_THREAD";
    case Code::ClassNotRegistered:
        return "CLASS_NOT_REGISTERED";
    case Code::ModuleNotFound:
        return "MODULE_NOT_FOUND";
    case Code::ModuleLoadFailed:
        return "MODULE_LOAD_FAILED";
    case Code::EntryPointMissing:
        return "ENTRY_POINT_MISSING";
    case Code::CreationFailed:
        return "CREATION_FAILED";
    case Code::UnknownMember:
        return "UNKNOWN_MEMBER";
    case Code::WrongKind:
        return "WRONG_KIND";
    case Code::BadArguments:
        return "BAD_ARGUMENTS";
    case Code::CallFailed:
        return "CALL_FAILED";
    case Code::RegistryIo:
        return "REGISTRY_IO";
    case Code::Refused:
        return "REFUSED";
    }
    return nullptr;
}

py::dict codes()
{
    py::dict all;
    for (int value = 0; const char *name = codeName(static_cast<Code>(value)); ++value)
        all[name] = value;
    return all;
}

void install()
{
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const automation::AutomationError &error) {
            raise(error);
        }
    });
}

} // namespace errortranslation
