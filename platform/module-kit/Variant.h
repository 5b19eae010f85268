#pragma once

#include "AutomationAbi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace automation {

// A value passed to or returned from a late-bound call: empty, a 32-bit
// integer or UTF-16 text. Owns its text, unlike qb_variant; copies of a
// Variant share one immutable text.
class Variant {
public:
    Variant() = default;
    Variant(int32_t value) : m_value(value) {}
    Variant(std::u16string text) : m_value(std::make_shared<const std::u16string>(std::move(text))) {}
    Variant(std::shared_ptr<const std::u16string> text) : m_value(std::move(text)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isInt() const { return std::holds_alternative<int32_t>(m_value); }
    bool isString() const { return std::holds_alternative<Text>(m_value); }

    int32_t toInt() const { return isInt() ? std::get<int32_t>(m_value) : 0; }
    const std::u16string &toString() const;

    // True when the value is the integer 1: the success mark of a component call.
    bool isOne() const { return isInt() && toInt() == 1; }

    // A view for passing across the boundary; valid while this Variant lives.
    qb_variant borrow() const;
    // A deep copy of a value handed out by an object.
    static Variant copyOf(const qb_variant &value);

    bool operator==(const Variant &other) const;

private:
    using Text = std::shared_ptr<const std::u16string>;
    std::variant<std::monostate, int32_t, Text> m_value;
};

} // namespace automation
