#pragma once

#include <cstdint>
#include <string>

namespace automation {

// One member of an object, as DispatchObject::members() lists it: the
// object's own list (qb_member_info of AutomationAbi.h), checked and copied.
// - name: 1 to 255 printable ASCII characters, no space; unique ignoring
//   ASCII case within the list; spelled as the object registered it.
// - kinds: the call kinds the member answers, a non-zero bit-or of
//   QB_CALL_METHOD, QB_CALL_PROPERTY_GET and QB_CALL_PROPERTY_PUT
//   (CallKind::Method, PropertyGet, PropertyPut); a call of the kind
//   QB_CALL_METHOD_OR_GET fits a member with either of the first two.
// - argumentCount: the arguments the method takes, -1 for any number (a
//   property's get takes none and its put one, whatever this says).
// - description: one line of UTF-8, possibly empty: the object's text up
//   to its first line break, at most 1024 bytes cut at a character's start,
//   any other control character made a space (MemberList.h).
struct MemberInfo {
    std::string name;
    int32_t kinds;
    int32_t argumentCount;
    std::string description;

    bool operator==(const MemberInfo &) const = default;
};

} // namespace automation
