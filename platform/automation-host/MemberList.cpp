/*
 * Turns the raw member table an object reports into a checked copy, or nullptr when any entry
 * fails. Each entry's name and description are checked and copied first, in table order, and the
 * whole table is rejected at the first bad entry. Names are then compared as a group, ignoring
 * ASCII case, for duplicates. Descriptions are cut to one line and their control characters
 * replaced.
 */
#include "MemberList.h"

#include "platform/module-kit/AsciiCase.h"
#include "platform/text/Encodings.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace automation {

namespace {

constexpr int32_t allKinds = QB_CALL_METHOD | QB_CALL_PROPERTY_GET | QB_CALL_PROPERTY_PUT;

std::optional<std::string> checkedName(const char *name)
{
    if (!name)
        return std::nullopt;
    // Reading at most 256 bytes lets an over-long name show up as length 256 without scanning the
    // rest of it.
    const size_t length = ::strnlen(name, maxNameBytes + 1);
    if (length == 0 || length > maxNameBytes)
        return std::nullopt;
    const std::string_view text(name, length);
    // The range excludes space, control bytes and every byte of 0x80 or above.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; }))
        return std::nullopt;
    return std::string(text);
}

// Where the line ends: the first LF, CR, NEL (C2 85), U+2028 or U+2029
// (E2 80 A8, E2 80 A9).
size_t lineEnd(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r')
            return i;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            return i;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return i;
    }
    return text.size();
}

std::optional<std::string> checkedDescription(const char *description)
{
    // A missing description passes as empty; it is not a failure.
    if (!description)
        return std::string();
    std::string_view text(description, ::strnlen(description, maxDescriptionBytes));
    // A length of exactly maxDescriptionBytes means the text may go on, so the last character may
    // be split.
    if (text.size() == maxDescriptionBytes) // cut: not inside a character
        text = text.substr(0, text::utf8CompleteLength(text));
    text = text.substr(0, lineEnd(text));
    // Validity is checked only up to the line break, so bad bytes after it do not fail the list.
    if (!text::isValidUtf8(text))
        return std::nullopt;
    std::string line(text);
    // Runs after the UTF-8 check and touches only bytes below 0x20 and 0x7F, so multibyte
    // characters stay intact.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return line;
}

} // namespace

std::unique_ptr<const std::vector<MemberInfo>> checkedMemberList(const qb_member_info *members, uint32_t count,
                                                                 uint32_t maxCount, int32_t maxArguments)
{
    // A count of 0 with a NULL table yields an empty list, not nullptr.
    if (count > maxCount || (count > 0 && !members))
        return nullptr;
    auto list = std::make_unique<std::vector<MemberInfo>>();
    list->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const qb_member_info &member = members[i];
        auto name = checkedName(member.name);
        auto description = checkedDescription(member.description);
        if (!name || !description || member.kinds == 0 || (member.kinds & ~allKinds) != 0 ||
            member.argument_count < -1 || member.argument_count > maxArguments)
            return nullptr;
        list->push_back({std::move(*name), member.kinds, member.argument_count, std::move(*description)});
    }
    // The views point into the strings in list, which no longer change.
    std::vector<std::string_view> names;
    names.reserve(list->size());
    for (const auto &member : *list)
        names.push_back(member.name);
    // Sorting without regard to case puts names such as "Open" and "OPEN" next to each other, so
    // one adjacent scan finds every duplicate.
    std::sort(names.begin(), names.end(), AsciiCaseLess());
    const auto same = [](std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); };
    if (std::adjacent_find(names.begin(), names.end(), same) != names.end())
        return nullptr;
    return list;
}

} // namespace automation
