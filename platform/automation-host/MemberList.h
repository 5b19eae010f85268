#pragma once

#include "MemberInfo.h"
#include "platform/module-kit/AutomationAbi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace automation {

// The member list an object gave (its members entry), checked and copied:
// nullptr when it fails a check, so that a caller never lists half of a
// broken list. The checks (MemberInfo.h says what passes):
// - count at most maxCount; members not NULL unless count is 0;
// - each name not NULL, 1 to maxNameBytes printable ASCII characters
//   other than space (at most maxNameBytes + 1 bytes are looked at), and no
//   two names equal ignoring ASCII case;
// - kinds a non-zero bit-or of the three call kinds; argumentCount from -1
//   to maxArguments;
// - each description NULL (taken as empty) or UTF-8 up to its first line
//   break (LF, CR, NEL, U+2028, U+2029) or its NUL, whichever comes first,
//   looking at no more than maxDescriptionBytes bytes (a longer one is cut
//   there, at a character's start); other control characters in it become
//   spaces. A description that is not UTF-8 there fails the list.
std::unique_ptr<const std::vector<MemberInfo>> checkedMemberList(const qb_member_info *members, uint32_t count,
                                                                 uint32_t maxCount, int32_t maxArguments);

constexpr size_t maxNameBytes = 255;
constexpr size_t maxDescriptionBytes = 1024;

} // namespace automation
