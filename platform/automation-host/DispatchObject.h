#pragma once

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
// the thread that created it. Failures raise AutomationError.
class DispatchObject {
public:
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
};

// Creates the object registered under progId in the current user's class
// registry. Throws AutomationError for every way this can fail.
std::unique_ptr<DispatchObject> createObject(const std::string &progId);

} // namespace automation
