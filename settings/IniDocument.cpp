/*
 * Turns INI text into a list of 32-bit entries, each a byte offset into the kept text or, with the
 * high bit set, an index into the list of lines written since. line() rebuilds a Line from either
 * kind of entry when it is needed, and parsing, lookup, writing and comparison all go through it.
 * parse scans the text twice with forEachKept, once to count and once to fill. Lookups scan
 * backwards, so the last duplicate wins. setValue never edits the text; it adds a written line and
 * points an entry at it.
 */
#include "IniDocument.h"

#include "platform/text/Encodings.h"

#include <QString>
#include <algorithm>
#include <stdexcept>

namespace {

// The cast to unsigned keeps bytes of 0x80 and above, such as 8-bit Cyrillic letters, from
// counting as blanks.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The part of [begin, end) of text without blanks and control characters
// at either end.
std::pair<qsizetype, qsizetype> stripped(QByteArrayView text, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return {begin, end};
}

QByteArrayView slice(QByteArrayView text, std::pair<qsizetype, qsizetype> range)
{
    return text.sliced(range.first, range.second - range.first);
}

// Letter case is ignored as the 8-bit code page defines it, Cyrillic included.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // The byte comparison settles most names; only names that fail it are converted to UTF-16 and
    // compared again. The size check above holds because the code page uses one byte per letter.
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const auto wide = [](QByteArrayView s) {
        const auto u = text::cp1251ToUtf16(std::string_view(s.data(), static_cast<size_t>(s.size())));
        return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
    };
    return wide(a).compare(wide(b), Qt::CaseInsensitive) == 0;
}

// What the writer puts on a line: the text up to its first line break, so
// nothing it is handed can end a line early or add one of its own.
QByteArray oneLine(const QByteArray &text)
{
    // The cut is at the first CR or LF, so "a\r\nb" becomes "a". A text without either is kept
    // whole.
    return text.first(std::find_if(text.begin(), text.end(), isLineEnd) - text.begin());
}

// Calls take(begin) with the offset of each section and kept line of text
// (its first byte after the blanks), in order.
template <typename Take>
void forEachKept(QByteArrayView text, Take take)
{
    // inSection stays false until the first section line, so nothing before that line is taken.
    bool inSection = false;
    qsizetype lineBegin = 0;
    const qsizetype size = text.size();
    while (lineBegin < size) {
        qsizetype lineEnd = lineBegin;
        while (lineEnd < size && !isLineEnd(text[lineEnd]))
            ++lineEnd;
        const auto [begin, end] = stripped(text, lineBegin, lineEnd);
        // Past CR LF, LF or a lone CR.
        lineBegin = lineEnd + (lineEnd + 1 < size && text[lineEnd] == '\r' && text[lineEnd + 1] == '\n' ? 2 : 1);
        if (begin == end || text[begin] == ';')
            continue;
        // "[]" counts as a section with an empty name; a lone "[" does not.
        const bool section = end - begin >= 2 && text[begin] == '[' && text[end - 1] == ']';
        inSection = inSection || section;
        if (inSection)
            take(begin);
    }
}

} // namespace

IniDocument::Line IniDocument::line(quint32 entry) const
{
    if (entry & writtenMark) {
        const Written &written = m_written[entry & ~writtenMark];
        return {written.kind, written.first, written.value};
    }
    const QByteArrayView text(m_text);
    // An entry stores only where its line starts, so the line's end is found again on every look.
    qsizetype end = entry;
    while (end < text.size() && !isLineEnd(text[end]))
        ++end;
    const auto [begin, last] = stripped(text, entry, end);
    // This is the same test forEachKept uses, so a line kept as a section reads back as one. "[
    // Main ]" gives the name "Main".
    if (last - begin >= 2 && text[begin] == '[' && text[last - 1] == ']')
        return {Line::Section, slice(text, stripped(text, begin + 1, last - 1)), {}};
    // The split is at the first "=": "a=b=c" gives key "a" and value "b=c".
    const auto eq = std::find(text.begin() + begin, text.begin() + last, '=') - text.begin();
    if (eq == last)
        return {Line::Bare, slice(text, {begin, last}), {}};
    return {Line::Key, slice(text, stripped(text, begin, eq)), slice(text, stripped(text, eq + 1, last))};
}

IniDocument IniDocument::parse(const QByteArray &text)
{
    // Every offset must stay below writtenMark so that the high bit tells read lines from written
    // ones.
    if (text.size() >= qsizetype(writtenMark))
        throw std::length_error("an INI text of 2 GiB or more");
    IniDocument doc;
    doc.m_text = text;
    // Counted first, so that the list takes exactly what it holds.
    qsizetype count = 0;
    forEachKept(text, [&](qsizetype) { ++count; });
    doc.m_entries.reserve(count);
    forEachKept(text, [&](qsizetype begin) { doc.m_entries.append(static_cast<quint32>(begin)); });
    return doc;
}

QByteArray IniDocument::toText() const
{
    qsizetype size = 0;
    for (const quint32 entry : m_entries) {
        const Line l = line(entry);
        // Sizes per line: a key line takes key, "=", value and CR LF, so "a=1" takes 5 bytes. A
        // section takes "[", "]" and CR LF plus the empty line after it, so "[S]" takes 7.
        size += l.first.size() + (l.kind == Line::Key ? l.value.size() + 1 : 0) + (l.kind == Line::Section ? 6 : 2);
    }
    QByteArray out;
    out.reserve(size);
    bool open = false;
    for (const quint32 entry : m_entries) {
        const Line l = line(entry);
        if (l.kind == Line::Section) {
            // The empty line is written before each section except the first and once at the end,
            // so every section is followed by exactly one.
            if (open)
                out += "\r\n";
            out += '[';
            out += l.first;
            out += "]\r\n";
            open = true;
            continue;
        }
        out += l.first;
        if (l.kind == Line::Key) {
            out += '=';
            out += l.value;
        }
        out += "\r\n";
    }
    if (open)
        out += "\r\n";
    return out;
}

void IniDocument::clear()
{
    m_entries.clear();
    m_written.clear();
    m_text.clear();
}

bool IniDocument::operator==(const IniDocument &other) const
{
    // Resolved lines are compared, not entries, so a parsed document and a written one with the
    // same content are equal. Letter case counts here.
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Line a = line(m_entries[i]), b = other.line(other.m_entries[i]);
        if (a.kind != b.kind || a.first != b.first || a.value != b.value)
            return false;
    }
    return true;
}

qsizetype IniDocument::findSection(const QByteArray &name) const
{
    // On an empty list the loop starts at -1 and does not run.
    for (auto i = m_entries.size() - 1; i >= 0; --i) {
        const Line l = line(m_entries[i]);
        if (l.kind == Line::Section && sameName(l.first, name))
            return i;
    }
    return -1;
}

qsizetype IniDocument::sectionEnd(qsizetype section) const
{
    qsizetype end = section + 1;
    while (end < m_entries.size() && line(m_entries[end]).kind != Line::Section)
        ++end;
    return end;
}

qsizetype IniDocument::findLine(qsizetype section, const QByteArray &key) const
{
    // Only the last section of a given name is searched, so keys under an earlier section of the
    // same name are never seen.
    for (auto i = sectionEnd(section) - 1; i > section; --i) {
        const Line l = line(m_entries[i]);
        if (l.kind == Line::Key && sameName(l.first, key))
            return i;
    }
    return -1;
}

std::optional<QByteArray> IniDocument::value(const QByteArray &section, const QByteArray &key) const
{
    const auto s = findSection(section);
    const auto found = s < 0 ? -1 : findLine(s, key);
    if (found < 0)
        return std::nullopt;
    // The view is copied so that the result outlives later changes to the document.
    return line(m_entries[found]).value.toByteArray();
}

quint32 IniDocument::written(Line::Kind kind, QByteArray first, QByteArray value)
{
    m_written.append(Written {kind, std::move(first), std::move(value)});
    return writtenMark | static_cast<quint32>(m_written.size() - 1);
}

// Changes go through the lists' own non-const access, so a document that
// shares its data with a copy takes its own copy first.
void IniDocument::setValue(const QByteArray &sectionName, const QByteArray &keyName, const QByteArray &valueText)
{
    const QByteArray section = oneLine(sectionName);
    auto s = findSection(section);
    if (s < 0) {
        m_entries.append(written(Line::Section, section));
        // A new section is the last entry, so sectionEnd below returns the list size and the key
        // is appended.
        s = m_entries.size() - 1;
    }
    const QByteArray key = oneLine(keyName);
    const quint32 entry = written(Line::Key, key, oneLine(valueText));
    // A key that is found is replaced where it stands; otherwise the new key goes after the
    // section's last line.
    if (const auto found = findLine(s, key); found >= 0)
        m_entries[found] = entry;
    else
        m_entries.insert(sectionEnd(s), entry);
}
