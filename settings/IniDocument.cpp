#include "IniDocument.h"

#include "platform/text/Encodings.h"

#include <QString>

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

const IniDocument::Section *IniDocument::findSection(const QByteArray &name) const
{
    for (auto it = m_sections.crbegin(); it != m_sections.crend(); ++it)
        if (sameName(it->name, name))
            return &*it;
    return nullptr;
}

const IniDocument::Line *IniDocument::findLine(const Section &section, const QByteArray &key)
{
    for (auto it = section.lines.crbegin(); it != section.lines.crend(); ++it)
        if (it->value && sameName(it->key, key))
            return &*it;
    return nullptr;
}

std::optional<QByteArray> IniDocument::value(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = findSection(section);
    const Line *line = s ? findLine(*s, key) : nullptr;
    if (!line)
        return std::nullopt;
    return line->value;
}

void IniDocument::setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    auto *s = const_cast<Section *>(findSection(section));
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    if (auto *line = const_cast<Line *>(findLine(*s, key))) {
        *line = Line{key, value};
        return;
    }
    s->lines.append(Line{key, value});
}
