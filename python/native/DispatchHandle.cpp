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
    // never unwinds (see withoutInterpreterLock).
    end(LiveObjects::isMainThread() && !_Py_IsFinalizing());
}

std::optional<py::object> DispatchHandle::get(const std::string &member)
{
    if (m_methods.count(member))
        return std::nullopt;
    try {
        return pythonvalue::toPython(invoke(member, CallKind::PropertyGet, {}));
    } catch (const AutomationError &e) {
        if (e.code() != AutomationError::Code::WrongKind)
            throw;
    }
    m_methods.insert(member);
    return std::nullopt;
}

void DispatchHandle::put(const std::string &member, py::handle value)
{
    invoke(member, CallKind::PropertyPut, {pythonvalue::toVariant(value)});
}

py::object DispatchHandle::call(const std::string &member, PyObject *const *args, Py_ssize_t count)
{
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        values.push_back(pythonvalue::toVariant(args[i]));
    return pythonvalue::toPython(invoke(member, CallKind::Method, values));
}

Variant DispatchHandle::invoke(const std::string &member, CallKind kind, const std::vector<Variant> &args)
{
    if (!m_object)
        throw py::value_error("the " + m_progId + " object was released; " + member + " cannot be called");
    automation::DispatchObject &object = *m_object;
    // Another thread is refused while this one holds the interpreter lock:
    // once the lock is let go, the object's own thread may release it.
    object.requireOwnerThread(member);
    ++m_callsRunning;
    struct Running {
        int &count;
        ~Running() { --count; }
    } running{m_callsRunning};
    return withoutInterpreterLock([&] { return object.invoke(member, kind, args); });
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
