/*
 * Keeps the handle's state beside its object: create holds a new one, markNotLoaded and release
 * both drop it and differ only in the state they leave, and each member call passes through
 * object(), which throws CallFailed naming the member when nothing is held.
 */
#include "Client.h"

#include "platform/automation-host/AutomationError.h"

void Client::create(const std::string &progId)
{
    m_object = automation::createObject(progId);
    // Reached only when createObject returns, so a throwing creation leaves object and state as
    // they were.
    m_state = State::Holding;
}

void Client::markNotLoaded()
{
    m_object.reset();
    m_state = State::NotLoaded;
}

void Client::release()
{
    m_object.reset();
    m_state = State::NotCreated;
}

automation::DispatchObject &Client::object(const std::string &member)
{
    if (!m_object)
        throw automation::AutomationError(automation::AutomationError::Code::CallFailed,
                                          "Недопустимая операция: объект Client не создан (" + member + ")");
    return *m_object;
}

automation::Variant Client::call(const std::string &member, const std::vector<automation::Variant> &args)
{
    return object(member).call(member, args);
}

automation::Variant Client::callOrGet(const std::string &member) { return object(member).callOrGet(member); }

void Client::put(const std::string &member, const automation::Variant &value) { object(member).put(member, value); }

void Client::lendText(const std::string &member, const std::function<void(std::u16string_view)> &use)
{
    object(member).invokeLending(member, automation::CallKind::MethodOrGet, use);
}
