#pragma once

#include "Argument.h"
#include "AsciiCase.h"
#include "AutomationAbi.h"
#include "Interruption.h"
#include "Variant.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

// Raised by a member of a ServedObject to fail the call with a description
// (QB_E_FAILED at the boundary).
class MemberFailure : public std::runtime_error {
public:
    explicit MemberFailure(std::u16string description)
        : std::runtime_error("member failure"), m_description(std::move(description)) {}
    const std::u16string &description() const { return m_description; }

private:
    std::u16string m_description;
};

// Raised by a member when its arguments do not fit (QB_E_BAD_ARGUMENTS).
class BadArguments : public std::runtime_error {
public:
    BadArguments() : std::runtime_error("bad arguments") {}
};

// The module side of the object boundary: a C++ object that serves named
// methods and properties through qb_object (AutomationAbi.h, version 2).
// Members are registered by the subclass's constructor, each with a
// one-line description; names are matched ignoring ASCII case. No exception
// leaves invoke(): each becomes a status code, and nothing in it allocates
// outside the guard that turns std::bad_alloc into QB_E_FAILED.
//
// The object lists its members (the members entry): each under the name
// it was first registered with, its kinds (QB_CALL_METHOD for a method,
// QB_CALL_PROPERTY_GET and QB_CALL_PROPERTY_PUT for a property's get and
// put), the method's argument count (-1 for a method that looks at its
// arguments itself, 0 for a property alone) and its description, in the
// order of the names ignoring case. The list is made at its first request
// and kept unchanged until release; a member registered after that throws
// std::logic_error.
//
// Interrupting: a subclass whose members wait (on the network, on a
// time-out) calls offerInterrupt() in its constructor and has those waits
// watch interruption(); the object then offers the interrupt entry, and a
// request from another thread shows there until the next call begins. An
// object that does not offer it has a NULL interrupt entry.
class ServedObject : public qb_object {
public:
    // Arguments are views of the caller's values, valid during the call.
    using Args = std::vector<Argument>;
    using Method = std::function<Variant(const Args &)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Argument &)>;

    static constexpr size_t maxArguments = 65535; // what a member list can say

    ServedObject();
    virtual ~ServedObject();
    ServedObject(const ServedObject &) = delete;
    ServedObject &operator=(const ServedObject &) = delete;

    // Helpers for members: the argument as an integer or text, or BadArguments.
    // A text may be given as an integer and an integer as decimal digits.
    static int32_t intArg(const Args &args, size_t index);
    static int32_t intValue(const Argument &arg);
    static std::u16string textArg(const Args &args, size_t index);
    // The text without a copy where the caller passed one; an integer's
    // digits are written into storage, which the view then points at.
    static std::u16string_view textView(const Args &args, size_t index, std::u16string &storage);

protected:
    // Registration takes a name of 1 to 255 printable ASCII characters (no
    // space) and a description of one line of UTF-8 (no control character);
    // anything else throws std::invalid_argument. Registering a method or a
    // property again under a name replaces that part of the member (and its
    // description, when the new one is not empty).
    // A method of exactly argumentCount arguments (at most maxArguments): a
    // call with any other number fails with QB_E_BAD_ARGUMENTS before the
    // method runs.
    void addMethod(const std::string &name, size_t argumentCount, const std::string &description, Method method);
    // A method that looks at its arguments itself (listed with -1).
    void addMethod(const std::string &name, const std::string &description, Method method);
    // A property: its get takes no argument and its put one, the value; no
    // setter: read-only.
    void addProperty(const std::string &name, const std::string &description, Getter getter, Setter setter = nullptr);

    // The same without a description (listed with an empty one).
    void addMethod(const std::string &name, Method method) { addMethod(name, std::string(), std::move(method)); }
    void addMethod(const std::string &name, size_t argumentCount, Method method)
    {
        addMethod(name, argumentCount, std::string(), std::move(method));
    }
    void addProperty(const std::string &name, Getter getter, Setter setter = nullptr)
    {
        addProperty(name, std::string(), std::move(getter), std::move(setter));
    }

    // Makes the object offer the interrupt entry; call it from the
    // constructor. False when the system gave no descriptor for it: the
    // object then offers none (and interruption() is never requested).
    bool offerInterrupt();
    // What the members' waits watch; cleared as each call begins.
    const Interruption &interruption() const { return m_interruption; }

private:
    struct Member {
        Method method;
        std::optional<size_t> argumentCount; // of the method; none: any
        Getter getter;
        Setter setter;
        std::string description;
    };

    Member &newMember(const std::string &name, const std::string &description);
    int32_t invoke(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                   qb_variant *result) noexcept;
    int32_t lookUpAndRun(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                         qb_variant *result);
    int32_t run(const Member &member, int32_t kind, const Args &args);
    int32_t runMethod(const Member &member, const Args &args);
    int32_t runGetter(const Member &member, const Args &args);
    int32_t fail(const std::u16string &description) noexcept;
    int32_t listMembers(const qb_member_info **members, uint32_t *count) noexcept;

    static const qb_object_vtable s_vtable;
    static const qb_object_vtable s_interruptibleVtable;
    std::map<std::string, Member, AsciiCaseLess> m_members;
    std::vector<qb_member_info> m_listed; // made at the first members(); points into m_members
    bool m_isListed = false;
    Interruption m_interruption;
    Variant m_result;
    std::u16string m_errorText;
    // What error_description hands out: m_errorText or a fixed text, so that
    // reporting a lack of memory needs none.
    std::u16string_view m_error = u"";
};

} // namespace automation
