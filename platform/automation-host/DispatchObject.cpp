/*
 * Wraps one object created by a loaded module and calls it through its function table.
 * createObject checks the thread's apartment, finds the class's module with ClassRegistry::find,
 * opens it through ModuleCache, creates the object and checks its table version before handing
 * both to DispatchObject, which holds the module for as long as the object lives. Every call
 * except interrupt checks that it runs on the creating thread. invokeRaw lends the arguments as
 * raw variants, calls the table's invoke and turns a non-OK status into an AutomationError.
 * invokeLending shows a string result only to a callback and refuses calls on the object while
 * that callback runs.
 */
#include "DispatchObject.h"

#include "Apartment.h"
#include "AutomationError.h"
#include "ClassRegistry.h"
#include "MemberList.h"
#include "ModuleCache.h"
#include "ModuleLibrary.h"
#include "platform/text/Encodings.h"
#include "platform/text/OneLine.h"

namespace automation {

namespace {

// The three known statuses map to their own codes; any other status, unknown ones included,
// becomes CallFailed.
AutomationError::Code codeFor(int32_t status)
{
    switch (status) {
    case QB_E_UNKNOWN_MEMBER:
        return AutomationError::Code::UnknownMember;
    case QB_E_WRONG_KIND:
        return AutomationError::Code::WrongKind;
    case QB_E_BAD_ARGUMENTS:
        return AutomationError::Code::BadArguments;
    default:
        return AutomationError::Code::CallFailed;
    }
}

} // namespace

// The creating thread becomes the owner that requireOwnerThread checks against.
DispatchObject::DispatchObject(std::shared_ptr<ModuleLibrary> module, qb_object *object)
    : m_module(std::move(module)), m_object(object), m_owner(std::this_thread::get_id())
{
    // A table of version 1 ends at release: nothing past it is read.
    if (object->vtable->abi_version >= QB_ABI_VERSION_MEMBERS) {
        // With an older table these entries stay null, so members() returns null and interrupt()
        // does nothing.
        m_membersEntry = object->vtable->members;
        m_interruptEntry = object->vtable->interrupt;
    }
}

const std::vector<MemberInfo> *DispatchObject::members() const
{
    requireOwnerThread("список членов");
    // The object is asked only once per wrapper; a failed or missing entry is remembered too, and
    // later calls return the same pointer, null in that case.
    if (!m_membersAsked) {
        m_membersAsked = true;
        const qb_member_info *list = nullptr;
        uint32_t count = 0;
        if (m_membersEntry && m_membersEntry(m_object, &list, &count) == QB_OK)
            m_members = checkedMemberList(list, count, maxMembers, maxArguments);
    }
    return m_members.get();
}

// Unlike the other calls it makes no owner-thread check and cannot throw.
void DispatchObject::interrupt() noexcept
{
    if (m_interruptEntry)
        m_interruptEntry(m_object);
}

DispatchObject::~DispatchObject()
{
    // Release runs first, while m_module still holds the module, so the module's code stays loaded
    // for the release itself.
    m_object->vtable->release(m_object);
    ModuleCache::letGoOfIdle(); // the module goes with m_module when nothing else holds it
}

Variant DispatchObject::invoke(const std::string &member, CallKind kind, const std::vector<Variant> &args)
{
    return Variant::copyOf(invokeRaw(member, kind, args));
}

void DispatchObject::invokeLending(const std::string &member, CallKind kind,
                                   const std::function<void(std::u16string_view)> &use)
{
    // Called with no arguments; a result that is not a string, or whose str is null, reaches use
    // as empty text.
    const qb_variant result = invokeRaw(member, kind, {});
    const std::u16string_view text = result.type == QB_VT_STRING && result.str
                                         ? std::u16string_view(reinterpret_cast<const char16_t *>(result.str), result.len)
                                         : std::u16string_view();
    // Loan sets m_lending for the callback's whole run and clears it whether use returns or
    // throws, so invokeRaw refuses any call made from inside use.
    struct Loan {
        bool &lending;
        explicit Loan(bool &flag) : lending(flag) { lending = true; }
        ~Loan() { lending = false; }
    } loan(m_lending);
    use(text);
}

void DispatchObject::requireOwnerThread(const std::string &what) const
{
    if (std::this_thread::get_id() != m_owner)
        throw AutomationError(AutomationError::Code::WrongThread,
                              "Объект вызван не из того потока, в котором он создан (" + what + ")");
}

qb_variant DispatchObject::invokeRaw(const std::string &member, CallKind kind, const std::vector<Variant> &args)
{
    requireOwnerThread(member);
    // The boundary passes the name NUL-terminated: a name holding a NUL
    // would reach the object cut short, as the name of another member.
    if (member.find('\0') != std::string::npos)
        throw AutomationError(AutomationError::Code::UnknownMember,
                              describeFailure(text::oneLine(member), QB_E_UNKNOWN_MEMBER));
    // Any call made while invokeLending's callback still reads the last result is refused.
    if (m_lending)
        throw AutomationError(AutomationError::Code::CallFailed,
                              "Объект вызван, пока читается результат его прошлого вызова (" + member + ")");
    std::vector<qb_variant> raw;
    raw.reserve(args.size());
    // raw holds each argument's borrow() only for this one invoke call.
    for (const auto &arg : args)
        raw.push_back(arg.borrow());
    // Starts empty, so an object that returns OK without setting a result gives an empty variant.
    qb_variant result{QB_VT_EMPTY, 0, nullptr, 0};
    const int32_t status = m_object->vtable->invoke(m_object, member.c_str(), static_cast<int32_t>(kind),
                                                    raw.data(), static_cast<uint32_t>(raw.size()), &result);
    // On a failing status the result is never read; the message comes from describeFailure.
    if (status != QB_OK)
        throw AutomationError(codeFor(status), describeFailure(member, status));
    return result;
}

std::string DispatchObject::describeFailure(const std::string &member, int32_t status)
{
    // The three known statuses get fixed messages; any other asks the object for its own text and
    // falls back to a generic message when the object gives none or an empty one.
    switch (status) {
    case QB_E_UNKNOWN_MEMBER:
        return "Неизвестное имя: " + member;
    case QB_E_WRONG_KIND:
        return "Член " + member + " не поддерживает такой вызов";
    case QB_E_BAD_ARGUMENTS:
        return "Неверные параметры вызова " + member;
    default:
        break;
    }
    uint32_t len = 0;
    const uint16_t *text = m_object->vtable->error_description(m_object, &len);
    // The object's description is len UTF-16 units, converted to UTF-8 for the message.
    const auto description = text ? text::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), len))
                                  : std::string();
    return description.empty() ? "Ошибка при вызове " + member : description;
}

std::unique_ptr<DispatchObject> createObject(const std::string &progId)
{
    // Creation requires the calling thread's apartment counter to be above zero.
    if (!Apartment::isInitialized())
        throw AutomationError(AutomationError::Code::NotInitialized,
                              "Подсистема автоматизации не инициализирована в этом потоке");
    const auto found = ClassRegistry::find(progId);
    if (!found)
        throw AutomationError(AutomationError::Code::ClassNotRegistered, "Класс не зарегистрирован: " + progId);
    const auto &path = found->modulePath;
    auto module = ModuleCache::open(path);
    qb_object *object = module->create(progId);
    // A null object is reported as CreationFailed, and no wrapper is built.
    if (!object)
        throw AutomationError(AutomationError::Code::CreationFailed, "Модуль " + path + " не создал объект " + progId);
    if (!object->vtable || object->vtable->abi_version < 1 || object->vtable->abi_version > QB_ABI_VERSION) {
        // The table's layout is that of another version, so not even its
        // release entry can be trusted: the object is left alone, and the
        // module stays loaded for the rest of the process because its code
        // may still be in use by that object.
        module->keepLoaded();
        const auto version = object->vtable ? std::to_string(object->vtable->abi_version) : std::string("нет");
        throw AutomationError(AutomationError::Code::CreationFailed,
                              "Объект " + progId + " из модуля " + path + " несовместимой версии (" + version +
                                  ", нужна от 1 до " + std::to_string(QB_ABI_VERSION) + ")");
    }
    // The wrapper receives the module as well, so the module outlives the object's release in the
    // destructor.
    return std::make_unique<DispatchObject>(std::move(module), object);
}

} // namespace automation
