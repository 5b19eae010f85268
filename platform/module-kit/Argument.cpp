/*
 * Views a string argument's UTF-16 units in the caller's buffer, without copying them.
 */
#include "Argument.h"

namespace automation {

std::u16string_view Argument::text() const
{
    if (!isString() || m_raw.str == nullptr)
        return {};
    return {reinterpret_cast<const char16_t *>(m_raw.str), m_raw.len};
}

} // namespace automation
