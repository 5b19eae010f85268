#pragma once

#include "MemberTable.h"
#include "platform/automation-host/DispatchObject.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The object behind quorbelin.Dispatch: one automation object, created from
// its programmatic identifier on the calling thread and called late-bound by
// member name through the automation layer, which refuses calls from any
// other thread.
//
// Every member function is entered holding the interpreter lock and lets go
// of it around the layer's work (creation, calls, the release), so a call
// that blocks lets other Python threads run. The object ends at release()
// (on its own thread only, as a call may be running there), when the handle
// is destroyed, or at the interpreter's exit (LiveObjects).
//
// Members are named by their Python attribute names (str); each name is
// converted once per object and kept with what is known of the member in
// the object's MemberTable.
class DispatchHandle {
public:
    explicit DispatchHandle(std::string progId);
    ~DispatchHandle();
    DispatchHandle(const DispatchHandle &) = delete;
    DispatchHandle &operator=(const DispatchHandle &) = delete;

    // The property's value; nothing when the class offers the member only as
    // a method (then the caller hands out the bound method).
    std::optional<pybind11::object> get(PyObject *name);
    void put(PyObject *name, pybind11::handle value);
    pybind11::object call(PyObject *name, PyObject *const *args, Py_ssize_t count);

    // Ends the object now; later calls raise ValueError. Harmless twice.
    void release();
    // Ends the object whatever the thread, unless a call on it is running:
    // for the interpreter's exit, when no thread will call it again.
    void releaseUnlessBusy();

    bool isReleased() const { return !m_object; }
    bool isBusy() const { return m_callsRunning > 0; }
    const std::string &progId() const { return m_progId; }

private:
    // The member's entry, once the object is known to be there and this to
    // be its thread: ValueError after release, AutomationError(WRONG_THREAD)
    // from another thread, as the layer words it.
    MemberTable::Member &member(PyObject *name, MemberTable::Member &spare);
    automation::Variant invoke(const MemberTable::Member &member, automation::CallKind kind,
                               const std::vector<automation::Variant> &args);
    // Takes the object out of the handle, so no call can reach it any more,
    // and ends it.
    void end(bool letOthersRun);

    std::string m_progId;
    std::unique_ptr<automation::DispatchObject> m_object;
    MemberTable m_members;
    int m_callsRunning = 0;
};
