#pragma once

#include "Argument.h"
#include "AsciiCase.h"
#include "AutomationAbi.h"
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
// methods and properties through qb_object. Members are registered by
// subclasses; names are matched ignoring ASCII case. No exception leaves
// invoke(): each becomes a status code, and nothing in it allocates outside
// the guard that turns std::bad_alloc into QB_E_FAILED.
class ServedObject : public qb_object {
public:
    // Arguments are views of the caller's values, valid during the call.
    using Args = std::vector<Argument>;
    using Method = std::function<Variant(const Args &)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Argument &)>;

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
    // A method that looks at its arguments itself.
    void addMethod(const std::string &name, Method method);
    // A method of exactly argumentCount arguments: a call with any other
    // number fails with QB_E_BAD_ARGUMENTS before the method runs.
    void addMethod(const std::string &name, size_t argumentCount, Method method);
    // A property: its get takes no argument and its put one, the value.
    void addProperty(const std::string &name, Getter getter, Setter setter = nullptr);

private:
    struct Member {
        Method method;
        std::optional<size_t> argumentCount; // of the method; none: any
        Getter getter;
        Setter setter;
    };

    int32_t invoke(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                   qb_variant *result) noexcept;
    int32_t lookUpAndRun(const char *member, int32_t kind, const qb_variant *args, uint32_t argc,
                         qb_variant *result);
    int32_t run(const Member &member, int32_t kind, const Args &args);
    int32_t runMethod(const Member &member, const Args &args);
    int32_t runGetter(const Member &member, const Args &args);
    int32_t fail(const std::u16string &description) noexcept;

    static const qb_object_vtable s_vtable;
    std::map<std::string, Member, AsciiCaseLess> m_members;
    Variant m_result;
    std::u16string m_errorText;
    // What error_description hands out: m_errorText or a fixed text, so that
    // reporting a lack of memory needs none.
    std::u16string_view m_error = u"";
};

} // namespace automation
