// quorbelin._native: the compiled half of the quorbelin package. The package's
// __init__ re-exports what is here.
#include "DispatchHandle.h"
#include "DispatchType.h"
#include "ErrorTranslation.h"
#include "LiveObjects.h"
#include "NativeDocs.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_native, module)
{
    module.doc() = nativedocs::module;
    // Installed before anything is bound, so every function defined below already raises the
    // layer's errors as quorbelin exceptions.
    errortranslation::install();
    if (!dispatchtype::addTo(module.ptr()))
        throw py::error_already_set();
    // threading.main_thread().ident is the same number PyThread_get_thread_ident() gives on that
    // thread, which is what isMainThread() compares against.
    LiveObjects::rememberMainThread(
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
    // atexit handlers run before finalization, while the objects can still be released.
    py::module_::import("atexit").attr("register")(py::cpp_function(&LiveObjects::releaseAll));

    module.def(
        "release",
        [](const py::handle &object) {
            DispatchHandle *handle = dispatchtype::handleOf(object.ptr());
            // handleOf() returned null with a Python error already set.
            if (!handle)
                throw py::error_already_set();
            handle->release();
        },
        py::arg("obj"), nativedocs::release);
    module.def("error_codes", &errortranslation::codes, "The automation layer's error codes, name -> value.");
}
