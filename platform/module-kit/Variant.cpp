/*
 * Reads, compares and converts Variant values. borrow() and copyOf() cross the qb_variant boundary
 * in opposite directions: one lends a view of the shared text, the other copies the text in.
 */
#include "Variant.h"

namespace automation {

const std::u16string &Variant::toString() const
{
    static const std::u16string empty;
    return isString() && std::get<Text>(m_value) ? *std::get<Text>(m_value) : empty;
}

bool Variant::operator==(const Variant &other) const
{
    // Texts compare by content, not by shared pointer: two texts made separately from u"a" are
    // equal, and a text never equals an integer or an empty value.
    if (isString() || other.isString())
        return isString() && other.isString() && toString() == other.toString();
    return m_value == other.m_value;
}

qb_variant Variant::borrow() const
{
    qb_variant v{QB_VT_EMPTY, 0, nullptr, 0};
    if (isInt()) {
        v.type = QB_VT_I4;
        v.i4 = toInt();
    } else if (isString()) {
        const auto &text = toString();
        v.type = QB_VT_STRING;
        v.str = reinterpret_cast<const uint16_t *>(text.data());
        v.len = static_cast<uint32_t>(text.size());
    }
    return v;
}

Variant Variant::copyOf(const qb_variant &value)
{
    switch (value.type) {
    case QB_VT_I4:
        return Variant(value.i4);
    case QB_VT_STRING:
        if (value.str == nullptr)
            return Variant(std::u16string());
        return Variant(std::u16string(reinterpret_cast<const char16_t *>(value.str), value.len));
    default:
        return Variant();
    }
}

} // namespace automation
