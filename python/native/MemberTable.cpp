#include "MemberTable.h"

#include "platform/module-kit/AutomationAbi.h"

#include <new>

bool MemberTable::Member::mayBeRead() const
{
    return kinds == unknownKinds || (kinds & QB_CALL_PROPERTY_GET) != 0;
}

void MemberTable::Member::learnNotReadable() { kinds = QB_CALL_METHOD; }

MemberTable::~MemberTable()
{
    for (Recent &recent : m_recent)
        Py_XDECREF(recent.name);
    Py_XDECREF(m_index);
}

MemberTable::Member *MemberTable::find(PyObject *name, Member &spare)
{
    Recent &recent = recentSlot(name);
    if (recent.name == name)
        return recent.member;
    Member *found = findByValue(name, spare);
    if (found && found != &spare) {
        // The str let go of may be the last reference to it; ending a str
        // runs no Python code.
        Py_INCREF(name);
        Py_XDECREF(recent.name);
        recent = {name, found};
    }
    return found;
}

MemberTable::Recent &MemberTable::recentSlot(PyObject *name)
{
    // Objects are at least 16 bytes apart.
    const auto address = reinterpret_cast<uintptr_t>(name) >> 4;
    return m_recent[(address ^ (address >> 6)) % m_recent.size()];
}

MemberTable::Member *MemberTable::findByValue(PyObject *name, Member &spare)
{
    // Only an exact str is a key: a subclass could run Python code to hash
    // or compare itself.
    const bool keep = PyUnicode_CheckExact(name);
    if (keep && m_index) {
        if (PyObject *position = PyDict_GetItemWithError(m_index, name))
            return &m_members[PyLong_AsSize_t(position)];
        if (PyErr_Occurred())
            return nullptr;
    }
    Py_ssize_t size = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    if (!utf8)
        return nullptr;
    if (keep && m_members.size() < maxMembers)
        return add(name, utf8, size);
    try {
        spare.name.assign(utf8, static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return nullptr;
    }
    spare.kinds = Member::unknownKinds;
    return &spare;
}

MemberTable::Member *MemberTable::add(PyObject *name, const char *utf8, Py_ssize_t size)
{
    if (!m_index && !(m_index = PyDict_New()))
        return nullptr;
    // The entry goes in first and its position is taken from it: making
    // the position's int may run the collector, whose finalizers may read
    // other names of this object and add entries of their own.
    size_t at = 0;
    try {
        m_members.push_back(Member{std::string(utf8, static_cast<size_t>(size))});
        at = m_members.size() - 1;
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return nullptr;
    }
    PyObject *position = PyLong_FromSize_t(at);
    if (!position)
        return nullptr; // the entry stays, unreachable: harmless
    const int stored = PyDict_SetItem(m_index, name, position);
    Py_DECREF(position);
    return stored == 0 ? &m_members[at] : nullptr;
}
