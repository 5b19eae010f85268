#include "TextPane.h"

#include "SoftBlockWriter.h"
#include "commands/TextTransforms.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <memory>
#include <optional>

// The widget holds a lone CR as the character texttransforms::loneCrMark.
// That character can also be text of its own (typed, pasted or set): such a
// one carries ownMarkProperty in its character format, and stays itself.

namespace {

constexpr int ownMarkProperty = QTextFormat::UserProperty + 1;
constexpr int softBreakProperty = SoftBlockWriter::softBreakProperty;
constexpr qsizetype piece = 64 * 1024; // units converted and inserted at a time
const QChar crMark(texttransforms::loneCrMark);

// Pane text for the clipboard in the form other programs expect: LF line
// breaks. A line break right after a lone CR stays CR LF, so that the CR
// reads as lone again when the text is pasted back.
QString paneToClipboard(const QString &paneText)
{
    QString out;
    out.reserve(paneText.size());
    for (qsizetype i = 0; i < paneText.size(); ++i) {
        const bool pair = paneText[i] == u'\r' && i + 1 < paneText.size() && paneText[i + 1] == u'\n';
        if (!pair || (i > 0 && paneText[i - 1] == u'\r'))
            out += paneText[i];
    }
    return out;
}

// The format for plain text at the cursor: that of the text before it,
// without the marks of this pane.
QTextCharFormat plainFormatAt(const QTextCursor &cursor)
{
    QTextCharFormat plain = cursor.charFormat();
    plain.clearProperty(ownMarkProperty);
    plain.clearProperty(softBreakProperty);
    return plain;
}

// One edit of the document, however it ends: the layout hears of it once.
class EditBlock {
public:
    explicit EditBlock(QTextCursor &cursor) : m_cursor(cursor) { m_cursor.beginEditBlock(); }
    ~EditBlock() { m_cursor.endEditBlock(); }
    EditBlock(const EditBlock &) = delete;
    EditBlock &operator=(const EditBlock &) = delete;

private:
    QTextCursor &m_cursor;
};

} // namespace

TextPane::TextPane(const QString &name, VerticalBar bar, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(bar == VerticalBar::Always ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    // A deletion, or a line break put in next to a soft break, can leave a
    // block that holds nothing but its soft break: it would show as an empty
    // line, so it goes once the edit is done.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        if (removed > 0 || added > 0)
            QMetaObject::invokeMethod(
                this, [this, from, added] {
                    dropEmptySoftBlockAt(from);
                    dropEmptySoftBlockAt(from + added);
                },
                Qt::QueuedConnection);
    });
}

QString TextPane::paneText() const
{
    if (!mayHoldSoftBreaks()) {
        const QString raw = document()->toRawText();
        if (!raw.contains(crMark))
            return texttransforms::widgetToPane(raw);
    }
    return paneTextBetween(0, document()->characterCount() - 1);
}

// The pane text of the widget's positions [from, to).
QString TextPane::paneTextBetween(int from, int to) const
{
    const bool softBreaks = mayHoldSoftBreaks();
    QString out;
    out.reserve(to - from);
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int separator = block.position() + block.length() - 1;
        const int begin = std::max(from, block.position());
        const int end = std::min(to, separator);
        const QString text = begin < end ? block.text() : QString();
        if (begin >= end) {
        } else if (!text.contains(crMark)) {
            out += QStringView(text).sliced(begin - block.position(), end - begin);
        } else {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int b = std::max(begin, fragment.position());
                const int e = std::min(end, fragment.position() + fragment.length());
                if (b >= e)
                    continue;
                QString part = fragment.text().mid(b - fragment.position(), e - b);
                if (!fragment.charFormat().hasProperty(ownMarkProperty))
                    part.replace(crMark, u'\r');
                out += part;
            }
        }
        const bool soft = softBreaks && block.next().isValid() && block.next().charFormat().hasProperty(softBreakProperty);
        if (separator >= from && separator < to && !soft)
            out += QLatin1String("\r\n");
    }
    return out;
}

// Whether any soft break may be in the document: only if its format is in
// use since the document was last emptied.
bool TextPane::mayHoldSoftBreaks() const
{
    const QList<QTextFormat> formats = document()->allFormats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QTextFormat &format) { return format.hasProperty(softBreakProperty); });
}

bool TextPane::isSoftBreakAt(int position) const { return SoftBlockWriter::isSoftBreak(*document(), position); }

// Inserts pane text at the cursor, marks of its own kept as such.
void TextPane::insertAt(QTextCursor &cursor, QString paneText)
{
    const QTextCharFormat plain = plainFormatAt(cursor);
    SoftBlockWriter writer(cursor, plain);
    if (!paneText.contains(crMark)) {
        writer.write(texttransforms::paneToWidget(std::move(paneText)), plain);
        return;
    }
    QTextCharFormat ownMark = plain;
    ownMark.setProperty(ownMarkProperty, true);
    const QList<QStringView> pieces = QStringView(paneText).split(crMark);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            writer.write(QStringView(&crMark, 1), ownMark);
        if (!pieces[i].isEmpty())
            writer.write(texttransforms::paneToWidget(pieces[i].toString()), plain);
    }
}

void TextPane::setPaneText(QString text)
{
    clear();
    QTextCursor cursor(document());
    {
        EditBlock edit(cursor);
        insertAt(cursor, std::move(text));
    }
    setTextCursor(QTextCursor(document()));
}

void TextPane::setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read)
{
    clear();
    QTextCursor cursor(document());
    {
        const QTextCharFormat plain = plainFormatAt(cursor);
        SoftBlockWriter writer(cursor, plain);
        const auto buffer = std::make_unique<char16_t[]>(piece);
        EditBlock edit(cursor);
        for (qsizetype n; (n = read(buffer.get(), piece)) > 0;)
            writer.write(QStringView(buffer.get(), n), plain);
    }
    setTextCursor(QTextCursor(document()));
}

void TextPane::clearPane() { clear(); }

void TextPane::insertPaneText(const QString &text)
{
    QTextCursor cursor = textCursor();
    {
        EditBlock edit(cursor);
        cursor.removeSelectedText();
        insertAt(cursor, text);
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextPane::insertFromMimeData(const QMimeData *source)
{
    // The text is read once and the data object is not touched again: while
    // it is read, the clipboard's owner may answer and go away, and the
    // toolkit's own insertion, reading the object anew, then meets an empty
    // list of formats that it does not expect (and crashes).
    if (!source || isReadOnly())
        return;
    const QString text = source->text();
    if (!text.isEmpty())
        insertPaneText(text);
}

QMimeData *TextPane::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(paneToClipboard(paneTextBetween(cursor.selectionStart(), cursor.selectionEnd())));
    return data;
}

void TextPane::appendLine(const QString &line)
{
    int end = document()->characterCount() - 1;
    while (end > 0 && isSoftBreakAt(end - 1))
        --end;
    const bool typedTail = end > 0 && document()->characterAt(end - 1) != QChar::ParagraphSeparator;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    insertAt(cursor, typedTail ? QLatin1String("\r\n") + line : line + QLatin1String("\r\n"));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextPane::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly() &&
        (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))) {
        startNewLine();
        event->accept();
        return;
    }
    if (!isReadOnly() && event->text().contains(crMark)) {
        insertPaneText(event->text()); // the operator's own mark character
        event->accept();
        return;
    }
    unselectSoftBreaks();
    if (moveByWord(event)) {
        event->accept();
        return;
    }
    if (!isReadOnly() && deleteAcrossSoftBreak(event)) {
        event->accept();
        return;
    }
    const int before = textCursor().position();
    QPlainTextEdit::keyPressEvent(event);
    stepOverSoftBreak(event, before);
}

// An input method's commit that holds the mark character goes in as the
// same typed text does: the toolkit would insert it as a plain one, which
// reads as a lone CR. The rest of the event (the text being composed) is
// the toolkit's.
void TextPane::inputMethodEvent(QInputMethodEvent *event)
{
    if (isReadOnly() || !event->commitString().contains(crMark)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    {
        EditBlock edit(cursor);
        cursor.removeSelectedText();
        const int last = document()->characterCount() - 1;
        const int from = std::clamp(cursor.position() + event->replacementStart(), 0, last);
        cursor.setPosition(from);
        cursor.setPosition(std::clamp(from + event->replacementLength(), from, last), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insertAt(cursor, event->commitString());
    }
    setTextCursor(cursor);
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
}

// Enter and Shift+Enter. The toolkit would put a line separator inside the
// paragraph for the second, a character that no code page has, and would
// give the new line break the format of a soft break right before it.
void TextPane::startNewLine()
{
    QTextCursor cursor = textCursor();
    cursor.insertBlock(cursor.blockFormat(), plainFormatAt(cursor));
    setTextCursor(cursor);
    ensureCursorVisible();
}

// A selection of nothing but soft breaks (Shift+Left then Shift+Right at
// one, or the mouse from a line's end to the next line's start) selects no
// text: it goes, and the keys act as they do with nothing selected.
void TextPane::unselectSoftBreaks()
{
    QTextCursor cursor = textCursor();
    int at = cursor.selectionStart();
    while (at < cursor.selectionEnd() && isSoftBreakAt(at))
        ++at;
    if (!cursor.hasSelection() || at < cursor.selectionEnd())
        return;
    cursor.clearSelection();
    setTextCursor(cursor);
}

// Backspace and Delete next to a soft break delete the character beyond it,
// as the operator sees it, rather than the break, which is no character.
bool TextPane::deleteAcrossSoftBreak(const QKeyEvent *event)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const int position = cursor.position();
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (!isSoftBreakAt(position - 1))
            return false;
        int at = position - 1;
        while (isSoftBreakAt(at - 1))
            --at;
        cursor.setPosition(at);
        if (at > 0)
            cursor.deletePreviousChar();
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    if (event->matches(QKeySequence::Delete)) {
        if (!isSoftBreakAt(position))
            return false;
        int at = position + 1;
        while (isSoftBreakAt(at))
            ++at;
        cursor.setPosition(at);
        if (at < document()->characterCount() - 1)
            cursor.deleteChar();
        return true;
    }
    return false;
}

// The word moves and word deletes. The toolkit takes a word to end at a
// block's end, so over a soft break it would stop in the middle of a word, or
// step over nothing but the break: in a pane that may hold one, they go by
// the text as shown.
bool TextPane::moveByWord(const QKeyEvent *event)
{
    struct WordKey {
        QKeySequence::StandardKey key;
        bool forward, select, remove;
    };
    static constexpr WordKey keys[] = {
        {QKeySequence::MoveToNextWord, true, false, false},   {QKeySequence::MoveToPreviousWord, false, false, false},
        {QKeySequence::SelectNextWord, true, true, false},    {QKeySequence::SelectPreviousWord, false, true, false},
        {QKeySequence::DeleteEndOfWord, true, true, true},    {QKeySequence::DeleteStartOfWord, false, true, true},
    };
    const auto key = std::find_if(std::begin(keys), std::end(keys), [event](const WordKey &k) { return event->matches(k.key); });
    QTextCursor cursor = textCursor();
    if (key == std::end(keys) || !(textInteractionFlags() & Qt::TextSelectableByKeyboard) ||
        (key->remove && (isReadOnly() || cursor.hasSelection())) || !mayHoldSoftBreaks())
        return false;
    cursor.setPosition(wordStep(cursor.position(), key->forward), key->select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    if (key->remove)
        cursor.removeSelectedText();
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

// Where a word move from the position ends, soft breaks being no characters:
// forward over a word (or a run of punctuation) and the white space after
// it, back over white space and the word before it, within the paragraph.
// At a line break it steps over that break alone.
int TextPane::wordStep(int position, bool forward) const
{
    const auto isPunctuation = [](QChar c) { return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c); };
    enum class Kind { Space, Punctuation, Word };
    const auto kind = [&](QChar c) { return c.isSpace() ? Kind::Space : isPunctuation(c) ? Kind::Punctuation : Kind::Word; };
    const auto softAfter = [](const QTextBlock &block) {
        return block.next().isValid() && block.next().charFormat().hasProperty(softBreakProperty);
    };
    // The text is read a block at a time: a word may be megabytes long.
    QTextBlock block = document()->findBlock(position);
    QString text = block.text();
    int offset = position - block.position();
    if (forward) {
        // The character at the caret, over soft breaks; none at a line break.
        const auto next = [&]() -> std::optional<QChar> {
            for (; offset == text.size() && softAfter(block); offset = 0)
                text = (block = block.next()).text();
            return offset < text.size() ? std::optional(text[offset]) : std::nullopt;
        };
        if (!next())
            return std::min(block.position() + offset + 1, document()->characterCount() - 1);
        const Kind first = kind(*next()) == Kind::Punctuation ? Kind::Punctuation : Kind::Word;
        for (const Kind want : {first, Kind::Space})
            for (std::optional<QChar> c; (c = next()) && kind(*c) == want;)
                ++offset;
        return block.position() + offset;
    }
    // The character before the caret, over soft breaks; none at a line's start.
    const auto previous = [&]() -> std::optional<QChar> {
        while (offset == 0 && block.previous().isValid() && softAfter(block.previous())) {
            text = (block = block.previous()).text();
            offset = int(text.size());
        }
        return offset > 0 ? std::optional(text[offset - 1]) : std::nullopt;
    };
    if (!previous())
        return std::max(block.position() + offset - 1, 0);
    for (std::optional<QChar> c; (c = previous()) && kind(*c) == Kind::Space;)
        --offset;
    if (const std::optional<QChar> c = previous()) {
        const Kind want = kind(*c) == Kind::Punctuation ? Kind::Punctuation : Kind::Word;
        for (std::optional<QChar> d; (d = previous()) && kind(*d) == want;)
            --offset;
    }
    return block.position() + offset;
}

// An arrow key moves by one character of the text: over a soft break it
// goes on to the character beyond.
void TextPane::stepOverSoftBreak(const QKeyEvent *event, int before)
{
    const int after = textCursor().position();
    const bool select = event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar);
    const auto mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if ((select || event->matches(QKeySequence::MoveToNextChar)) && after == before + 1) {
        for (int at = before; isSoftBreakAt(at) && textCursor().position() == at + 1; ++at)
            moveCursor(QTextCursor::NextCharacter, mode);
    } else if ((select || event->matches(QKeySequence::MoveToPreviousChar)) && after == before - 1) {
        for (int at = after; isSoftBreakAt(at) && textCursor().position() == at; --at)
            moveCursor(QTextCursor::PreviousCharacter, mode);
    }
}

// An empty block next to a soft break: the break goes (the one after the
// block, or else the one before it), which changes no text.
void TextPane::dropEmptySoftBlockAt(int position)
{
    const QTextBlock block = document()->findBlock(std::min(position, document()->characterCount() - 1));
    if (!block.isValid() || block.length() != 1)
        return;
    const int softBreak = isSoftBreakAt(block.position()) ? block.position() : block.position() - 1;
    if (!isSoftBreakAt(softBreak))
        return;
    QTextCursor cursor(document());
    cursor.setPosition(softBreak);
    cursor.deleteChar();
}

void TextPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit leftDoubleClicked();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
