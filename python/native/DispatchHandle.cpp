#include "DispatchHandle.h"

#include "InterpreterLock.h"
#include "LiveObjects.h"
#include "PythonValue.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"

namespace py = pybind11;

using automation::AutomationError;
using automation::CallKind;
using automation::Variant;

DispatchHandle::DispatchHandle(std::string progId) : m_progId(std::move(progId))
{
    m_object = withoutInterpreterLock([this] {
        // The apartment is the thread's permission to create objects; the
        // object keeps to this thread after it.
        automation::ApartmentScope apartment;
        return automation::createObject(m_progId);
    });
    LiveObjects::add(this);
}

DispatchHandle::~DispatchHandle()
{
    // No call can be running: each holds a reference to the handle. The
    // lock is let go only on the main thread, which the interpreter's exit
    // never unwinds (see withoutInterpreterLock), and not once the exit has
    // begun, when no other thread is meant to run any more.
    end(LiveObjects::isMainThread() && !LiveObjects::isExiting());
}

std::optional<py::object> DispatchHandle::get(PyObject *name)
{
    MemberTable::Member spare;
    MemberTable::Member &entry = member(name, spare);
    if (!entry.mayBeRead())
        return std::nullopt;
    try {
        return pythonvalue::toPython(invoke(entry, CallKind::PropertyGet, {}));
    } catch (const AutomationError &e) {
        if (e.code() != AutomationError::Code::WrongKind)
            throw;
    }
    entry.learnNotReadable();
    return std::nullopt;
}

void DispatchHandle::put(PyObject *name, py::handle value)
{
    MemberTable::Member spare;
    const MemberTable::Member &entry = member(name, spare);
    invoke(entry, CallKind::PropertyPut, {pythonvalue::toVariant(value)});
}

py::object DispatchHandle::call(PyObject *name, PyObject *const *args, Py_ssize_t count)
{
    MemberTable::Member spare;
    const MemberTable::Member &entry = member(name, spare);
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        values.push_back(pythonvalue::toVariant(args[i]));
    return pythonvalue::toPython(invoke(entry, CallKind::Method, values));
}

MemberTable::Member &DispatchHandle::member(PyObject *name, MemberTable::Member &spare)
{
    if (!m_object) {
        PyErr_Format(PyExc_ValueError, "the %s object was released; %U cannot be called", m_progId.c_str(), name);
        throw py::error_already_set();
    }
    MemberTable::Member *found = m_members.find(name, spare);
    if (!found)
        throw py::error_already_set();
    // Another thread is refused while this one holds the interpreter lock:
    // once the lock is let go, the object's own thread may release it.
    m_object->requireOwnerThread(found->name);
    return *found;
}

Variant DispatchHandle::invoke(const MemberTable::Member &member, CallKind kind, const std::vector<Variant> &args)
{
    automation::DispatchObject &object = *m_object;
    ++m_callsRunning;
    struct Running {
        int &count;
        ~Running() { --count; }
    } running{m_callsRunning};
    return withoutInterpreterLock([&] { return object.invoke(member.name, kind, args); });
}

void DispatchHandle::release()
{
    if (!m_object)
        return;
    m_object->requireOwnerThread("release");
    end(true);
}

void DispatchHandle::releaseUnlessBusy()
{
    if (!isBusy())
        end(true);
}

void DispatchHandle::end(bool letOthersRun)
{
    LiveObjects::remove(this);
    std::unique_ptr<automation::DispatchObject> object = std::move(m_object);
    if (object && letOthersRun)
        withoutInterpreterLock([&] { object.reset(); });
}
