#pragma once

#include "platform/automation-host/DispatchObject.h"

#include <functional>
#include <memory>
#include <string>

// The bench's one handle on the client component: not yet created, holding
// the object, or not-loaded (creation or configuration failed). Calls are
// late-bound by member name; any failure, including a call in a state
// without an object, raises automation::AutomationError.
class Client {
public: // API
    enum class State { NotCreated, Holding, NotLoaded };

    State state() const { return m_state; }
    bool isNotLoaded() const { return m_state == State::NotLoaded; }

    // Creates the object registered under progId (throws on failure).
    void create(const std::string &progId);
    // Releases any object and marks the handle not-loaded.
    void markNotLoaded();
    // Releases the object; the handle goes back to not created.
    void release();

    automation::Variant call(const std::string &member, const std::vector<automation::Variant> &args = {});
    automation::Variant callOrGet(const std::string &member);
    void put(const std::string &member, const automation::Variant &value);
    // Gets the member's text and lends it to `use` where the object holds
    // it, without a copy (DispatchObject::invokeLending).
    void lendText(const std::string &member, const std::function<void(std::u16string_view)> &use);

private:
    automation::DispatchObject &object(const std::string &member);

    State m_state = State::NotCreated;
    std::unique_ptr<automation::DispatchObject> m_object;
};
