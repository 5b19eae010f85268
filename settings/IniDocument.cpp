#include "IniDocument.h"

#include "platform/text/Encodings.h"

#include <QString>
#include <algorithm>

namespace {

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

QByteArray stripped(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// Letter case is ignored as the 8-bit code page defines it, Cyrillic included.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const auto wide = [](const QByteArray &s) {
        const auto u = text::cp1251ToUtf16(std::string_view(s.constData(), s.size()));
        return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
    };
    return wide(a).compare(wide(b), Qt::CaseInsensitive) == 0;
}

// What the writer puts on a line: the text up to its first line break, so
// nothing it is handed can end a line early or add one of its own.
QByteArray oneLine(const QByteArray &text)
{
    const auto end = std::find_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
    return text.first(end - text.begin());
}

} // namespace

IniDocument IniDocument::parse(const QByteArray &text)
{
    IniDocument doc;
    Section *current = nullptr;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = stripped(raw);
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            doc.m_sections.append(Section{stripped(QByteArrayView(line).sliced(1, line.size() - 2)), {}});
            current = &doc.m_sections.last();
            continue;
        }
        if (!current)
            continue;
        const auto eq = line.indexOf('=');
        if (eq < 0)
            current->lines.append(Line{line, std::nullopt});
        else
            current->lines.append(Line{stripped(QByteArrayView(line).first(eq)), stripped(QByteArrayView(line).sliced(eq + 1))});
    }
    return doc;
}

QByteArray IniDocument::toText() const
{
    QByteArray out;
    for (const auto &section : m_sections) {
        out += '[' + section.name + "]\r\n";
        for (const auto &line : section.lines) {
            out += line.key;
            if (line.value)
                out += '=' + *line.value;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

qsizetype IniDocument::findSection(const QByteArray &name) const
{
    for (auto i = m_sections.size() - 1; i >= 0; --i)
        if (sameName(m_sections[i].name, name))
            return i;
    return -1;
}

qsizetype IniDocument::findLine(const Section &section, const QByteArray &key)
{
    for (auto i = section.lines.size() - 1; i >= 0; --i)
        if (section.lines[i].value && sameName(section.lines[i].key, key))
            return i;
    return -1;
}

std::optional<QByteArray> IniDocument::value(const QByteArray &section, const QByteArray &key) const
{
    const auto s = findSection(section);
    const auto line = s < 0 ? -1 : findLine(m_sections[s], key);
    if (line < 0)
        return std::nullopt;
    return m_sections[s].lines[line].value;
}

// Changes go through the lists' own non-const access, so a document that
// shares its data with a copy takes its own copy first.
void IniDocument::setValue(const QByteArray &sectionName, const QByteArray &keyName, const QByteArray &valueText)
{
    const QByteArray section = oneLine(sectionName);
    const QByteArray key = oneLine(keyName);
    const QByteArray value = oneLine(valueText);
    auto s = findSection(section);
    if (s < 0) {
        m_sections.append(Section{section, {}});
        s = m_sections.size() - 1;
    }
    QList<Line> &lines = m_sections[s].lines;
    if (const auto line = findLine(m_sections[s], key); line >= 0)
        lines[line] = Line{key, value};
    else
        lines.append(Line{key, value});
}
