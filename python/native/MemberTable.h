#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// What one Dispatch knows of the members its Python code names: an entry per
// attribute name, holding the name as the automation layer takes it, so that
// a read, write or call converts its name once per object instead of at
// every call, and what is known of the member's kinds. The names in a
// program's code are the same few str objects every time: an entry is found
// by the str's address first, and by its value (a dict) when that str has
// not been seen.
//
// Today the kinds are learned: a member whose property get the object refused
// as WRONG_KIND is taken as a method from then on, so that reading it again
// gives the bound method without asking. An object that lists its members
// can fill each entry in from its list when the name is first seen (kinds
// from the list, names matched ignoring ASCII case as the object matches
// them); the callers then read the kinds the same way.
//
// Used with the interpreter lock held.
class MemberTable {
public:
    struct Member {
        // Nothing is known yet: a read asks for the property.
        static constexpr int32_t unknownKinds = -1;

        std::string name; // UTF-8, as the layer takes it
        // The call kinds the object answers for the member (a bit-or of
        // QB_CALL_METHOD, QB_CALL_PROPERTY_GET, QB_CALL_PROPERTY_PUT), or
        // unknownKinds.
        int32_t kinds = unknownKinds;

        // False only when the object is known to refuse a property get.
        bool mayBeRead() const;
        // The object refused a property get of it: it is taken as a method.
        void learnNotReadable();
    };

    // The most names kept; past it, each new name is converted at each use.
    static constexpr size_t maxMembers = 1024;

    MemberTable() = default;
    ~MemberTable();
    MemberTable(const MemberTable &) = delete;
    MemberTable &operator=(const MemberTable &) = delete;

    // The entry of the attribute name (a str). It stays where it is for the
    // table's life, whatever is added later (another thread may add names
    // while this one calls with the interpreter lock released). A name not
    // kept (a str subclass, or past maxMembers) is converted into spare,
    // which is returned. nullptr with a Python error set when the name has
    // no UTF-8 form (a lone surrogate) or memory runs out.
    Member *find(PyObject *name, Member &spare);

private:
    // A str seen lately and its entry; the table holds a reference to the
    // str, so that no other str can take its address while it is here.
    struct Recent {
        PyObject *name = nullptr;
        Member *member = nullptr;
    };

    Member *findByValue(PyObject *name, Member &spare);
    Member *add(PyObject *name, const char *utf8, Py_ssize_t size);
    Recent &recentSlot(PyObject *name);

    std::array<Recent, 64> m_recent{};
    PyObject *m_index = nullptr; // dict: name -> position in m_members
    std::deque<Member> m_members;
};
