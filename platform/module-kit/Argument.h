#pragma once

#include "AutomationAbi.h"
#include "Variant.h"

#include <cstdint>
#include <string_view>

namespace automation {

// One argument of a call as the module side sees it: a view of the caller's
// value, valid only while the call runs. Text is not copied, so a member can
// take a large text without doubling it; toVariant() makes an owned copy for
// anything kept or returned.
class Argument {
public:
    explicit Argument(const qb_variant &raw) : m_raw(raw) {}

    bool isEmpty() const { return !isInt() && !isString(); }
    bool isInt() const { return m_raw.type == QB_VT_I4; }
    bool isString() const { return m_raw.type == QB_VT_STRING; }

    int32_t toInt() const { return isInt() ? m_raw.i4 : 0; }
    // The text of a string argument (empty for the other kinds and for a
    // string with no characters).
    std::u16string_view text() const;
    Variant toVariant() const { return Variant::copyOf(m_raw); }

private:
    qb_variant m_raw;
};

} // namespace automation
