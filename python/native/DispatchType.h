#pragma once

#include <Python.h>

class DispatchHandle;

// The Python types quorbelin.Dispatch and quorbelin.Method, written against
// the interpreter's own type slots rather than a generic binding: attribute
// reads and calls are the path every round trip takes, and a generic call
// path cost about a microsecond each.
//
// Dispatch(prog_id): attribute reads of names other than __name__ forms go to
// the object (a property's value, or a Method for a member the class offers
// only as a method), writes are property puts; with-blocks release.
// Method: callable, calls its member on its Dispatch, which it keeps alive.
namespace dispatchtype {

// Creates both types and adds them to the module; false with a Python error
// set on failure.
bool addTo(PyObject *module);
// The handle behind a Dispatch, or nullptr with TypeError set.
DispatchHandle *handleOf(PyObject *object);

} // namespace dispatchtype
