#include "ServedObject.h"

#include <charconv>
#include <new>

namespace automation {

namespace {

constexpr std::u16string_view outOfMemory = u"Недостаточно памяти";
constexpr std::u16string_view internalError = u"Внутренняя ошибка объекта";

ServedObject *self(qb_object *object) { return static_cast<ServedObject *>(object); }

} // namespace

const qb_object_vtable ServedObject::s_vtable = {
    QB_ABI_VERSION,
    [](qb_object *o, const char *member, int32_t kind, const qb_variant *args, uint32_t argc, qb_variant *result) {
        return self(o)->invoke(member, kind, args, argc, result);
    },
    [](qb_object *o, uint32_t *len) -> const uint16_t * {
        const auto e = self(o)->m_error;
        *len = static_cast<uint32_t>(e.size());
        return reinterpret_cast<const uint16_t *>(e.data());
    },
    [](qb_object *o) { delete self(o); },
    nullptr,
    nullptr,
};

ServedObject::ServedObject() { vtable = &s_vtable; }

ServedObject::~ServedObject() = default;

void ServedObject::addMethod(const std::string &name, Method method)
{
    m_members[name].method = std::move(method);
}

void ServedObject::addMethod(const std::string &name, size_t argumentCount, Method method)
{
    auto &member = m_members[name];
    member.method = std::move(method);
    member.argumentCount = argumentCount;
}

void ServedObject::addProperty(const std::string &name, Getter getter, Setter setter)
{
    auto &member = m_members[name];
    member.getter = std::move(getter);
    member.setter = std::move(setter);
}

int32_t ServedObject::invoke(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                             qb_variant *result) noexcept
{
    m_error = u"";
    try {
        return lookUpAndRun(member, kind, args, argc, result);
    } catch (const MemberFailure &failure) {
        return fail(failure.description());
    } catch (const BadArguments &) {
        return QB_E_BAD_ARGUMENTS;
    } catch (const std::bad_alloc &) {
        m_error = outOfMemory;
        return QB_E_FAILED;
    } catch (...) {
        m_error = internalError;
        return QB_E_FAILED;
    }
}

int32_t ServedObject::lookUpAndRun(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                                   qb_variant *result)
{
    m_result = Variant();
    if (!member || !result || (argc > 0 && !args))
        return QB_E_BAD_ARGUMENTS;
    const auto found = m_members.find(std::string_view(member));
    if (found == m_members.end())
        return QB_E_UNKNOWN_MEMBER;
    Args borrowed;
    borrowed.reserve(argc);
    for (uint32_t i = 0; i < argc; ++i)
        borrowed.emplace_back(args[i]);
    const int32_t status = run(found->second, kind, borrowed);
    *result = m_result.borrow();
    return status;
}

int32_t ServedObject::fail(const std::u16string &description) noexcept
{
    try {
        m_errorText = description;
        m_error = m_errorText;
    } catch (...) {
        m_error = outOfMemory;
    }
    return QB_E_FAILED;
}

int32_t ServedObject::run(const Member &member, int32_t kind, const Args &args)
{
    switch (kind) {
    case QB_CALL_METHOD:
        if (!member.method)
            return QB_E_WRONG_KIND;
        return runMethod(member, args);
    case QB_CALL_PROPERTY_GET:
        if (!member.getter)
            return QB_E_WRONG_KIND;
        return runGetter(member, args);
    case QB_CALL_METHOD_OR_GET:
        if (member.method)
            return runMethod(member, args);
        if (!member.getter)
            return QB_E_WRONG_KIND;
        return runGetter(member, args);
    case QB_CALL_PROPERTY_PUT:
        if (!member.setter)
            return QB_E_WRONG_KIND;
        if (args.size() != 1)
            return QB_E_BAD_ARGUMENTS;
        member.setter(args[0]);
        return QB_OK;
    default:
        return QB_E_WRONG_KIND;
    }
}

int32_t ServedObject::runMethod(const Member &member, const Args &args)
{
    if (member.argumentCount && args.size() != *member.argumentCount)
        return QB_E_BAD_ARGUMENTS;
    m_result = member.method(args);
    return QB_OK;
}

int32_t ServedObject::runGetter(const Member &member, const Args &args)
{
    if (!args.empty())
        return QB_E_BAD_ARGUMENTS;
    m_result = member.getter();
    return QB_OK;
}

int32_t ServedObject::intArg(const Args &args, size_t index)
{
    if (index >= args.size())
        throw BadArguments();
    return intValue(args[index]);
}

int32_t ServedObject::intValue(const Argument &arg)
{
    if (arg.isInt())
        return arg.toInt();
    if (!arg.isString())
        throw BadArguments();
    std::string ascii;
    for (char16_t c : arg.text()) {
        if (c > 0x7F)
            throw BadArguments();
        ascii.push_back(static_cast<char>(c));
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || ascii.empty())
        throw BadArguments();
    return value;
}

std::u16string ServedObject::textArg(const Args &args, size_t index)
{
    std::u16string storage;
    return std::u16string(textView(args, index, storage));
}

std::u16string_view ServedObject::textView(const Args &args, size_t index, std::u16string &storage)
{
    if (index >= args.size())
        throw BadArguments();
    const auto &arg = args[index];
    if (arg.isString())
        return arg.text();
    if (!arg.isInt())
        throw BadArguments();
    const auto digits = std::to_string(arg.toInt());
    storage.assign(digits.begin(), digits.end());
    return storage;
}

} // namespace automation
