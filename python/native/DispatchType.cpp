/*
 * Defines quorbelin.Dispatch and quorbelin.Method from type specs. A Dispatch owns one
 * DispatchHandle, made in dispatchNew and deleted in dispatchDealloc. Attribute reads of
 * non-dunder names go to the handle's get, and when get gives nothing they fall back to a Method
 * that binds the Dispatch and the name. Calling a Method goes through vectorcall to the handle's
 * call. Each C++ exception is turned into a Python error by guarded. addTo must run first, because
 * newMethod and handleOf use the type pointers it stores.
 */
#include "DispatchType.h"

#include "DispatchHandle.h"
#include "ErrorTranslation.h"
#include "NativeDocs.h"

#include <pybind11/pybind11.h>
#include <structmember.h>

#include <cstddef>
#include <new>
#include <string>

namespace py = pybind11;

namespace {

// handle is set only after both the handle and the Python object exist, and the Dispatch owns it.
struct PyDispatch {
    PyObject_HEAD
    DispatchHandle *handle;
};

// The interpreter finds the vectorcall field through __vectorcalloffset__. The strong reference in
// owner keeps the Dispatch, and with it the handle, alive as long as the Method.
struct MethodObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject *owner; // the Dispatch
    PyObject *name;  // str
};

// These stay null until addTo succeeds.
PyTypeObject *dispatchType = nullptr;
PyTypeObject *methodType = nullptr;

// There is no type check, so this is used only on a Dispatch's own self or on a Method's owner.
DispatchHandle &handle(PyObject *self) { return *reinterpret_cast<PyDispatch *>(self)->handle; }

// Names of the form __name__ belong to Python (its protocols and its tools
// look them up on any object); they are never asked of the automation object.
// Looked at in the str itself, which needs no conversion.
bool isPythonName(PyObject *name)
{
    // At length 4 or less the name is refused, so "__x__" is the shortest name that counts;
    // "__init__" counts, and "_Count" and "____" do not.
    const Py_ssize_t length = PyUnicode_GET_LENGTH(name);
    if (length <= 4 || PyUnicode_READ_CHAR(name, 0) != '_')
        return false;
    return PyUnicode_READ_CHAR(name, 1) == '_' && PyUnicode_READ_CHAR(name, length - 2) == '_' &&
           PyUnicode_READ_CHAR(name, length - 1) == '_';
}

// Runs body, turning what it throws into the Python error it stands for.
// Not noexcept: a daemon thread that takes the interpreter lock back while
// the interpreter exits is ended by an unwinding that must pass through.
template <typename Body> PyObject *guarded(Body &&body)
{
    // Each catch sets a Python error and falls through to return nullptr. The order matters:
    // bad_alloc and pybind11's builtin_exception both derive from std::exception. Throws outside
    // std::exception pass through untouched.
    try {
        return body();
    } catch (py::error_already_set &error) {
        error.restore();
    } catch (const automation::AutomationError &error) {
        errortranslation::raise(error);
    } catch (const py::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

// Turns guarded's result into a setattr status: nullptr becomes -1, and the placeholder reference
// is dropped for 0.
int asStatus(PyObject *result)
{
    if (!result)
        return -1;
    Py_DECREF(result);
    return 0;
}

// --- Method

PyObject *methodCall(PyObject *self, PyObject *const *args, size_t argsAndFlag, PyObject *keywordNames)
{
    auto *method = reinterpret_cast<MethodObject *>(self);
    // A keyword tuple may be present but empty, and only a non-empty one is refused.
    if (keywordNames && PyTuple_GET_SIZE(keywordNames) > 0) {
        PyErr_Format(PyExc_TypeError, "%U() takes no keyword arguments: automation arguments are positional",
                     method->name);
        return nullptr;
    }
    // Strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag, leaving only the count.
    const Py_ssize_t count = PyVectorcall_NARGS(argsAndFlag);
    return guarded([&] { return handle(method->owner).call(method->name, args, count).release().ptr(); });
}

PyObject *newMethod(PyObject *owner, PyObject *name)
{
    // The instance holds a reference to its heap type, which methodDealloc gives back after
    // freeing.
    auto *method = PyObject_New(MethodObject, methodType);
    if (!method)
        return nullptr;
    method->vectorcall = methodCall;
    method->owner = Py_NewRef(owner);
    method->name = Py_NewRef(name);
    return reinterpret_cast<PyObject *>(method);
}

void methodDealloc(PyObject *self)
{
    auto *method = reinterpret_cast<MethodObject *>(self);
    // The type is read before the memory is freed, because Py_TYPE reads it from self.
    PyTypeObject *type = Py_TYPE(self);
    Py_DECREF(method->owner);
    Py_DECREF(method->name);
    PyObject_Free(self);
    Py_DECREF(type);
}

PyObject *methodRepr(PyObject *self)
{
    auto *method = reinterpret_cast<MethodObject *>(self);
    return PyUnicode_FromFormat("<quorbelin.Method %U of %R>", method->name, method->owner);
}

PyMemberDef methodMembers[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(MethodObject, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot methodSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(methodDealloc)},
    {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
    {Py_tp_repr, reinterpret_cast<void *>(methodRepr)},
    {Py_tp_members, methodMembers},
    {Py_tp_doc, const_cast<char *>(nativedocs::method)},
    {0, nullptr},
};

// Methods can come only from attribute reads, never from calling the type.
PyType_Spec methodSpec = {"quorbelin.Method", sizeof(MethodObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                          methodSlots};

// --- Dispatch

PyObject *dispatchNew(PyTypeObject *type, PyObject *args, PyObject *keywords)
{
    static const char *names[] = {"prog_id", nullptr};
    PyObject *name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "U:Dispatch", const_cast<char **>(names), &name))
        return nullptr;
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str; copying it with its size keeps any embedded NULs.
    const char *progId = PyUnicode_AsUTF8AndSize(name, &size);
    if (!progId)
        return nullptr;
    return guarded([&]() -> PyObject * {
        // The handle, and so the automation object, exists first; if tp_alloc fails, unique_ptr
        // deletes it and the object ends again.
        auto created = std::make_unique<DispatchHandle>(std::string(progId, static_cast<size_t>(size)));
        auto *self = reinterpret_cast<PyDispatch *>(type->tp_alloc(type, 0));
        if (!self)
            return nullptr;
        self->handle = created.release();
        return reinterpret_cast<PyObject *>(self);
    });
}

void dispatchDealloc(PyObject *self)
{
    PyTypeObject *type = Py_TYPE(self);
    // Deleting the handle ends the automation object before the Python memory is freed.
    delete reinterpret_cast<PyDispatch *>(self)->handle;
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject *dispatchGetAttr(PyObject *self, PyObject *name)
{
    // Dunder names never reach the automation object; the generic lookup finds __enter__, __exit__
    // and the type's own attributes.
    if (isPythonName(name))
        return PyObject_GenericGetAttr(self, name);
    return guarded([&]() -> PyObject * {
        // Each read of a method-only member gives a fresh Method, so d.Open read twice gives two
        // objects bound to d and "Open".
        if (auto value = handle(self).get(name))
            return value->release().ptr();
        return newMethod(self, name);
    });
}

int dispatchSetAttr(PyObject *self, PyObject *name, PyObject *value)
{
    if (isPythonName(name))
        return PyObject_GenericSetAttr(self, name, value);
    // A null value means del d.Name.
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "%U is a member of the automation object: it cannot be deleted", name);
        return -1;
    }
    return asStatus(guarded([&] {
        handle(self).put(name, value);
        return Py_NewRef(Py_None);
    }));
}

PyObject *dispatchRepr(PyObject *self)
{
    const DispatchHandle &h = handle(self);
    // This still works after release, when it adds " released".
    return PyUnicode_FromFormat("<quorbelin.Dispatch '%s'%s>", h.progId().c_str(), h.isReleased() ? " released" : "");
}

PyObject *dispatchEnter(PyObject *self, PyObject *) { return Py_NewRef(self); }

// Returning False means an exception from the with-body propagates after the release.
PyObject *dispatchExit(PyObject *self, PyObject *const *, Py_ssize_t)
{
    return guarded([&] {
        handle(self).release();
        return Py_NewRef(Py_False);
    });
}

PyMethodDef dispatchMethods[] = {
    {"__enter__", reinterpret_cast<PyCFunction>(dispatchEnter), METH_NOARGS, "Gives the object itself."},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatchExit)), METH_FASTCALL,
     "Releases the object (on the thread that created it)."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot dispatchSlots[] = {
    {Py_tp_new, reinterpret_cast<void *>(dispatchNew)},
    {Py_tp_dealloc, reinterpret_cast<void *>(dispatchDealloc)},
    {Py_tp_getattro, reinterpret_cast<void *>(dispatchGetAttr)},
    {Py_tp_setattro, reinterpret_cast<void *>(dispatchSetAttr)},
    {Py_tp_repr, reinterpret_cast<void *>(dispatchRepr)},
    {Py_tp_methods, dispatchMethods},
    {Py_tp_doc, const_cast<char *>(nativedocs::dispatch)},
    {0, nullptr},
};

PyType_Spec dispatchSpec = {"quorbelin.Dispatch", sizeof(PyDispatch), 0, Py_TPFLAGS_DEFAULT, dispatchSlots};

} // namespace

namespace dispatchtype {

bool addTo(PyObject *module)
{
    methodType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&methodSpec));
    dispatchType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&dispatchSpec));
    // The module holds a reference of its own to each; these stay for the
    // process, as the module does.
    return methodType && dispatchType && PyModule_AddType(module, methodType) == 0 &&
           PyModule_AddType(module, dispatchType) == 0;
}

DispatchHandle *handleOf(PyObject *object)
{
    if (!dispatchType || !PyObject_TypeCheck(object, dispatchType)) {
        PyErr_Format(PyExc_TypeError, "a quorbelin.Dispatch is wanted, not %.200s", Py_TYPE(object)->tp_name);
        return nullptr;
    }
    return reinterpret_cast<PyDispatch *>(object)->handle;
}

} // namespace dispatchtype
