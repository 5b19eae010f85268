#include "ErrorTranslation.h"

#include <cstring>

namespace py = pybind11;

using Code = automation::AutomationError::Code;

namespace errortranslation {

namespace {

// The package's two exception classes, taken from quorbelin._errors at the
// first error and kept for the process, as the module that defines them is.
// (_errors imports this module, so they cannot be taken at its import.)
struct ErrorClasses {
    PyObject *automationError = nullptr;
    PyObject *unknownMemberError = nullptr;
};

// The classes, or nullptr with a Python error set when they cannot be had
// (the package's module is gone while the interpreter ends).
const ErrorClasses *errorClasses()
{
    static ErrorClasses classes;
    if (classes.automationError)
        return &classes;
    PyObject *errors = PyImport_ImportModule("quorbelin._errors");
    if (!errors)
        return nullptr;
    PyObject *automationError = PyObject_GetAttrString(errors, "AutomationError");
    PyObject *unknownMemberError = automationError ? PyObject_GetAttrString(errors, "UnknownMemberError") : nullptr;
    Py_DECREF(errors);
    if (!unknownMemberError) {
        Py_XDECREF(automationError);
        return nullptr;
    }
    // The import may have let another thread in, which may have got here first.
    if (classes.automationError) {
        Py_DECREF(automationError);
        Py_DECREF(unknownMemberError);
        return &classes;
    }
    classes.automationError = automationError;
    classes.unknownMemberError = unknownMemberError;
    return &classes;
}

// The exception that stands for the error, or nullptr with a Python error
// set.
PyObject *exceptionOf(const automation::AutomationError &error, PyObject *&type)
{
    const ErrorClasses *classes = errorClasses();
    if (!classes)
        return nullptr;
    type = error.code() == Code::UnknownMember ? classes->unknownMemberError : classes->automationError;
    // The message is UTF-8 from the layer, but it may quote a registry's or
    // a module's bytes: whatever is not UTF-8 shows as U+FFFD.
    const char *message = error.what();
    PyObject *text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
    if (!text)
        return nullptr;
    return PyObject_CallFunction(type, "iN", static_cast<int>(error.code()), text);
}

} // namespace

void raise(const automation::AutomationError &error)
{
    PyObject *type = nullptr;
    PyObject *exception = exceptionOf(error, type);
    if (!exception) {
        // The message still gets through.
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return;
    }
    PyErr_SetObject(type, exception);
    Py_DECREF(exception);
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
