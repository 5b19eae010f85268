#pragma once

#include "MemberInfo.h"
#include "platform/module-kit/AutomationAbi.h"
#include "platform/module-kit/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace automation {

class ModuleLibrary;

enum class CallKind : int32_t {
    Method = QB_CALL_METHOD,
    PropertyGet = QB_CALL_PROPERTY_GET,
    PropertyPut = QB_CALL_PROPERTY_PUT,
    MethodOrGet = QB_CALL_METHOD_OR_GET,
};

// An automation object created from a module, called late-bound: every call
// names its member, which the object looks up at that call. Usable only on
// the thread that created it, but for canInterrupt() and interrupt().
// Failures raise AutomationError.
class DispatchObject {
public:
    // Takes over object, whose table's version must be 1 to QB_ABI_VERSION
    // (createObject() checks it); the entries of version 2 are read only
    // when it is at least 2.
    DispatchObject(std::shared_ptr<ModuleLibrary> module, qb_object *object);
    ~DispatchObject();
    DispatchObject(const DispatchObject &) = delete;
    DispatchObject &operator=(const DispatchObject &) = delete;

    Variant invoke(const std::string &member, CallKind kind, const std::vector<Variant> &args = {});
    // Calls the member and lends its text result (empty for any other kind
    // of result) to `use` where the object holds it, without a copy: a text
    // may be tens of megabytes. The text is valid only while `use` runs; a
    // call on this object from inside `use` would end the loan, so it raises
    // AutomationError instead.
    void invokeLending(const std::string &member, CallKind kind, const std::function<void(std::u16string_view)> &use);

    Variant call(const std::string &member, const std::vector<Variant> &args = {})
    {
        return invoke(member, CallKind::Method, args);
    }
    Variant callOrGet(const std::string &member) { return invoke(member, CallKind::MethodOrGet); }
    Variant get(const std::string &member) { return invoke(member, CallKind::PropertyGet); }
    void put(const std::string &member, const Variant &value) { invoke(member, CallKind::PropertyPut, {value}); }

    // The object's own list of its members, checked (see MemberInfo.h) and
    // kept for the object's lifetime: asked of the object at the first call
    // and never again. nullptr when the object lists none: a table of
    // version 1, a NULL members entry, an entry that failed, or a list that
    // fails the checks (more than maxMembers members; a name that is NULL,
    // not printable ASCII, longer than 255 or given twice ignoring case;
    // kinds outside the three call kinds or none; an argument count below
    // -1 or above maxArguments; a description that is not UTF-8). Called on
    // the object's thread, as any call (AutomationError(WrongThread)
    // otherwise).
    const std::vector<MemberInfo> *members() const;
    static constexpr uint32_t maxMembers = 4096;
    static constexpr int32_t maxArguments = 65535;

    // Whether the object offers the interrupt entry (version 2, not NULL).
    // Any thread.
    bool canInterrupt() const { return m_interruptEntry != nullptr; }
    // Asks the object to end the call it is running on another thread, as
    // soon as it can: the call then fails as its member says (our
    // component: a result of 0 whose ErrorMessage says the call was
    // interrupted). Any thread, while the object lives; never blocks and
    // never throws; nothing when the object offers no interrupt. A request
    // while no call runs is forgotten by the next call: a caller that wants
    // a call ended repeats it until the call returns.
    void interrupt() noexcept;

    // Throws AutomationError(WrongThread) unless this is the thread that
    // created the object; `what` names the member or action in the message.
    // Every call checks it; a caller that ends the object early checks it too.
    void requireOwnerThread(const std::string &what) const;

private:
    qb_variant invokeRaw(const std::string &member, CallKind kind, const std::vector<Variant> &args);
    std::string describeFailure(const std::string &member, int32_t status);

    std::shared_ptr<ModuleLibrary> m_module;
    qb_object *m_object;
    std::thread::id m_owner;
    bool m_lending = false;
    decltype(qb_object_vtable::members) m_membersEntry = nullptr;
    decltype(qb_object_vtable::interrupt) m_interruptEntry = nullptr;
    mutable bool m_membersAsked = false;
    mutable std::unique_ptr<const std::vector<MemberInfo>> m_members;
};

// Creates the object registered under progId in the current user's class
// registry. Throws AutomationError for every way this can fail.
std::unique_ptr<DispatchObject> createObject(const std::string &progId);

} // namespace automation
