/*
 * Serves a qb_object: two vtables route the boundary's entries into the ServedObject, one with an
 * interrupt entry and one without. Subclasses register members into a map ordered ignoring ASCII
 * case, and the first listing freezes that map into m_listed. Each invoke clears the error and the
 * interruption, looks the member up, runs the method, getter or setter the kind selects, and hands
 * back a view of m_result. Exceptions become status codes, and their text stays in m_error until
 * the next call.
 */
#include "ServedObject.h"

#include <charconv>
#include <new>
#include <stdexcept>

namespace automation {

namespace {

constexpr std::u16string_view outOfMemory = u"Недостаточно памяти";
constexpr std::u16string_view internalError = u"Внутренняя ошибка объекта";

ServedObject *self(qb_object *object) { return static_cast<ServedObject *>(object); }

bool isMemberName(const std::string &name)
{
    if (name.empty() || name.size() > 255)
        return false;
    // Rejects space, control characters and DEL. A byte of 0x80 or above fails too: by the first
    // test if char is signed (it is then negative), or by the second if char is unsigned.
    for (char c : name)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// One line of well-formed UTF-8: no control character, no overlong form,
// no surrogate, nothing past U+10FFFF.
bool isOneLineOfUtf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                return false;
            ++p;
            continue;
        }
        // The number of continuation bytes after the lead byte; C0, C1 (overlong two-byte forms),
        // F5 to FF and stray continuation bytes give -1. The sequence needs more + 1 bytes, so a
        // lone C3 at the end leaves end - p at 1 and is rejected.
        const int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (more < 0 || end - p <= more)
            return false;
        // Only the second byte's range depends on the lead byte: E0 80 (overlong), ED A0 (the
        // surrogate U+D800), F0 80 (overlong) and F4 90 (past U+10FFFF) all fall outside the
        // narrowed ranges.
        unsigned lowest = 0x80, highest = 0xBF; // of the second byte
        if (c == 0xE0)
            lowest = 0xA0;
        else if (c == 0xED)
            highest = 0x9F;
        else if (c == 0xF0)
            lowest = 0x90;
        else if (c == 0xF4)
            highest = 0x8F;
        if (p[1] < lowest || p[1] > highest)
            return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

} // namespace

// The error entry hands out the text m_error views, which stays valid until the next call resets
// it; release deletes through the virtual destructor.
#define QB_SERVED_OBJECT_ENTRIES                                                                                   \
    QB_ABI_VERSION,                                                                                                \
        [](qb_object *o, const char *member, int32_t kind, const qb_variant *args, uint32_t argc,                  \
           qb_variant *result) { return self(o)->invoke(member, kind, args, argc, result); },                      \
        [](qb_object *o, uint32_t *len) -> const uint16_t * {                                                      \
            const auto e = self(o)->m_error;                                                                       \
            *len = static_cast<uint32_t>(e.size());                                                                \
            return reinterpret_cast<const uint16_t *>(e.data());                                                   \
        },                                                                                                         \
        [](qb_object *o) { delete self(o); },                                                                      \
        [](qb_object *o, const qb_member_info **members, uint32_t *count) {                                        \
            return self(o)->listMembers(members, count);                                                           \
        }

const qb_object_vtable ServedObject::s_vtable = {QB_SERVED_OBJECT_ENTRIES, nullptr};

// Differs from s_vtable only in the interrupt entry, which calls request() on the object's
// Interruption.
const qb_object_vtable ServedObject::s_interruptibleVtable = {
    QB_SERVED_OBJECT_ENTRIES, [](qb_object *o) { self(o)->m_interruption.request(); }};

#undef QB_SERVED_OBJECT_ENTRIES

ServedObject::ServedObject() { vtable = &s_vtable; }

ServedObject::~ServedObject() = default;

ServedObject::Member &ServedObject::newMember(const std::string &name, const std::string &description)
{
    // m_listed points at the map's names and descriptions, so the map must not change once it has
    // been listed.
    if (m_isListed)
        throw std::logic_error("ServedObject: member " + name + " registered after the members were listed");
    if (!isMemberName(name))
        throw std::invalid_argument("ServedObject: a member name must be 1 to 255 printable ASCII characters");
    if (!isOneLineOfUtf8(description))
        throw std::invalid_argument("ServedObject: the description of " + name + " is not one line of UTF-8");
    // All checks come before this, so a rejected registration adds no entry. Under the
    // case-ignoring comparison, foo registered after Foo reaches Foo's entry and keeps that
    // spelling.
    auto &member = m_members[name];
    if (!description.empty())
        member.description = description;
    return member;
}

void ServedObject::addMethod(const std::string &name, const std::string &description, Method method)
{
    auto &member = newMember(name, description);
    member.method = std::move(method);
    // Drops any count an earlier registration of this name set.
    member.argumentCount.reset();
}

void ServedObject::addMethod(const std::string &name, size_t argumentCount, const std::string &description,
                             Method method)
{
    if (argumentCount > maxArguments)
        throw std::invalid_argument("ServedObject: " + name + " takes more arguments than a list can say");
    auto &member = newMember(name, description);
    member.method = std::move(method);
    member.argumentCount = argumentCount;
}

void ServedObject::addProperty(const std::string &name, const std::string &description, Getter getter, Setter setter)
{
    auto &member = newMember(name, description);
    member.getter = std::move(getter);
    member.setter = std::move(setter);
}

bool ServedObject::offerInterrupt()
{
    // On failure the vtable keeps its NULL interrupt entry.
    if (!m_interruption.open())
        return false;
    vtable = &s_interruptibleVtable;
    return true;
}

int32_t ServedObject::listMembers(const qb_member_info **members, uint32_t *count) noexcept
{
    if (!members || !count)
        return QB_E_FAILED;
    if (!m_isListed) {
        try {
            // This is the only allocation. With the capacity reserved, push_back below cannot
            // reallocate, and the c_str pointers into map nodes, which never move, stay valid.
            m_listed.reserve(m_members.size());
        } catch (...) {
            return QB_E_FAILED;
        }
        for (const auto &[name, member] : m_members) {
            int32_t kinds = 0;
            if (member.method)
                kinds |= QB_CALL_METHOD;
            if (member.getter)
                kinds |= QB_CALL_PROPERTY_GET;
            if (member.setter)
                kinds |= QB_CALL_PROPERTY_PUT;
            // A property alone lists 0, and a method lists its fixed count or -1. A member with
            // both a two-argument method and a getter lists METHOD | PROPERTY_GET and 2.
            const int32_t arguments = !member.method ? 0
                                      : member.argumentCount ? static_cast<int32_t>(*member.argumentCount)
                                                             : -1;
            m_listed.push_back({name.c_str(), kinds, arguments, member.description.c_str()});
        }
        m_isListed = true;
    }
    *members = m_listed.data();
    *count = static_cast<uint32_t>(m_listed.size());
    return QB_OK;
}

int32_t ServedObject::invoke(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                             qb_variant *result) noexcept
{
    // A request made before this point is forgotten, and no error text from the previous call
    // remains.
    m_error = u"";
    m_interruption.clear();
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
    // This ends the view the previous call handed out. A call refused before any member runs
    // returns with *result untouched.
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
        // Copying may throw; m_error points at the copy only once the copy exists.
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
        // A put takes exactly one argument, the value; none or two arguments fail.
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
    // Text counts only as ASCII digits: a character above 0x7F fails instead of being narrowed.
    std::string ascii;
    for (char16_t c : arg.text()) {
        if (c > 0x7F)
            throw BadArguments();
        ascii.push_back(static_cast<char>(c));
    }
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars takes an optional minus but no plus or spaces, and the check requires every
    // character to be used. So -12 gives -12, while +5, 5x, an empty text and 3000000000 all throw
    // BadArguments.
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
    // An integer becomes its digits, -42 as u"-42" in storage, so the view lasts only as long as
    // storage.
    const auto digits = std::to_string(arg.toInt());
    storage.assign(digits.begin(), digits.end());
    return storage;
}

} // namespace automation
