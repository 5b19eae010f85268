#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// An INI document held in memory as 8-bit text.
//
// Reading: a line ends at CR LF, at LF or at a lone CR, anywhere in the text
// (as some old editors save; no value of ours can hold a CR). "[name]"
// starts a section; a line with "=" is a key line split at its first "=";
// blanks and control characters around lines, names and values are
// stripped; blank lines, lines starting with ";" and lines before the first
// section are dropped. Other lines are kept as they are.
// Names compare ignoring letter case; where a name occurs more than once the
// last occurrence is the one read and written.
// Writing a key replaces its line where it stands, in the writer's letter
// case; a new key goes to the end of its section, a new section to the end
// of the document. Section, key and value are taken up to their first CR or
// LF, whatever the caller hands in. The text form: each section as
// "[name]", its lines and one empty line, every line ending in CR LF (so a
// line that ended in a lone CR or an LF is written back ending in CR LF).
//
// Memory: the document keeps the text it was read from (shared with the
// caller's, not copied) and 4 bytes for each section and line kept, which
// are read again from the text when looked at; the lines written since are
// held apart. So it costs the text plus at most twice the text (a text of
// nothing but one-letter lines), and its text form as much again, half as
// much more where LF becomes CR LF. A text of less than 2 GiB is read.
class IniDocument {
public: // API
    static IniDocument parse(const QByteArray &text);
    QByteArray toText() const;

    std::optional<QByteArray> value(const QByteArray &section, const QByteArray &key) const;
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void clear();
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool operator==(const IniDocument &other) const;

private: // state
    // One section's "[name]", or one line of the section before it: key and
    // value, or a line without "=" (its whole text in first).
    struct Line {
        enum Kind { Section, Key, Bare } kind = Bare;
        QByteArrayView first; // the section's name, the key or the whole line
        QByteArrayView value;
    };
    struct Written {
        Line::Kind kind;
        QByteArray first;
        QByteArray value;
    };
    // An entry is the offset in m_text of a line read (its first byte after
    // the blanks), or writtenMark plus the index of a line in m_written.
    static constexpr quint32 writtenMark = 0x80000000u;

    Line line(quint32 entry) const;
    // Indexes of the last match, -1 when there is none.
    qsizetype findSection(const QByteArray &name) const;
    qsizetype sectionEnd(qsizetype section) const;
    qsizetype findLine(qsizetype section, const QByteArray &key) const;
    quint32 written(Line::Kind kind, QByteArray first, QByteArray value = {});

    QByteArray m_text;        // the text read
    QList<quint32> m_entries; // its sections and kept lines, and those written, in the document's order
    QList<Written> m_written; // the lines written since
};
