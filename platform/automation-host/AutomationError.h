#pragma once

#include <stdexcept>
#include <string>

namespace automation {

// An error raised by the automation layer. The message is UTF-8 text meant
// for the operator; code tells the kind of failure apart for callers and tests.
class AutomationError : public std::runtime_error {
public:
    enum class Code {
        NotInitialized,
        WrongThread,
        ClassNotRegistered,
        ModuleNotFound,
        ModuleLoadFailed,
        EntryPointMissing,
        CreationFailed,
        UnknownMember,
        WrongKind,
        BadArguments,
        CallFailed,
        RegistryIo,
        Refused, // a registry, module or entry that breaks the rules of trust
    };

    AutomationError(Code code, const std::string &message)
        : std::runtime_error(message), m_code(code) {}

    Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace automation
