#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// An INI document held in memory as 8-bit text.
//
// Reading: "[name]" starts a section; a line with "=" is a key line split at
// its first "="; blanks and control characters around lines, names and
// values are stripped; blank lines, lines starting with ";" and lines before
// the first section are dropped. Other lines are kept as they are.
// Names compare ignoring letter case; where a name occurs more than once the
// last occurrence is the one read and written.
// Writing a key replaces its line where it stands, in the writer's letter
// case; a new key goes to the end of its section, a new section to the end
// of the document. Section, key and value are taken up to their first CR or
// LF, whatever the caller hands in. The text form: each section as
// "[name]", its lines and one empty line, every line ending in CR LF.
class IniDocument {
public: // API
    static IniDocument parse(const QByteArray &text);
    QByteArray toText() const;

    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const;
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void clear() { m_sections.clear(); }
    bool isEmpty() const { return m_sections.isEmpty(); }

    bool operator==(const IniDocument &other) const = default;

private: // state
    struct Line {
        QByteArray key; // the whole line when it has no "="
        std::optional<QByteArray> value;
        bool operator==(const Line &) const = default;
    };
    struct Section {
        QByteArray name;
        QList<Line> lines;
        bool operator==(const Section &) const = default;
    };

    // Indexes of the last match, -1 when there is none.
    qsizetype findSection(const QByteArray &name) const;
    static qsizetype findLine(const Section &section, const QByteArray &key);

    QList<Section> m_sections;
};
