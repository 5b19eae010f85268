#include "TextPane.h"

#include "commands/TextTransforms.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

// The widget holds a lone CR as the character texttransforms::loneCrMark.
// That character can also be text of its own (typed, pasted or set): such a
// one carries ownMarkProperty in its character format, and stays itself.

namespace {

constexpr qsizetype longWord = 1000;
constexpr int ownMarkProperty = QTextFormat::UserProperty + 1;
const QChar crMark(texttransforms::loneCrMark);

bool hasLongWord(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longWord)
            return true;
    }
    return false;
}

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
}

QTextOption::WrapMode TextPane::wrapModeFor(QStringView text)
{
    return hasLongWord(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

QString TextPane::paneText() const
{
    const QString raw = document()->toRawText();
    if (!raw.contains(crMark))
        return texttransforms::widgetToPane(raw);
    return paneTextBetween(0, document()->characterCount() - 1);
}

// The pane text of the widget's positions [from, to).
QString TextPane::paneTextBetween(int from, int to) const
{
    QString out;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int begin = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (begin >= end)
                continue;
            QString piece = fragment.text().mid(begin - fragment.position(), end - begin);
            if (!fragment.charFormat().hasProperty(ownMarkProperty))
                piece.replace(crMark, u'\r');
            out += piece;
        }
        const int separator = block.position() + block.length() - 1;
        if (separator >= from && separator < to)
            out += QLatin1String("\r\n");
    }
    return out;
}

// Inserts pane text at the cursor, marks of its own kept as such.
void TextPane::insertAt(QTextCursor &cursor, const QString &paneText)
{
    QTextCharFormat plain = cursor.charFormat();
    plain.clearProperty(ownMarkProperty);
    QTextCharFormat ownMark = plain;
    ownMark.setProperty(ownMarkProperty, true);
    const QList<QStringView> pieces = QStringView(paneText).split(crMark);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            cursor.insertText(QString(crMark), ownMark);
        if (!pieces[i].isEmpty())
            cursor.insertText(texttransforms::paneToWidget(pieces[i].toString()), plain);
    }
}

void TextPane::setPaneText(QString text)
{
    const auto mode = wrapModeFor(text);
    if (wordWrapMode() != mode) {
        clear(); // the old text is not laid out again in the new mode
        setWordWrapMode(mode);
    }
    if (!text.contains(crMark)) {
        setPlainText(texttransforms::paneToWidget(std::move(text)));
        return;
    }
    clear();
    QTextCursor cursor(document());
    insertAt(cursor, text);
    setTextCursor(QTextCursor(document()));
}

void TextPane::clearPane()
{
    clear();
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TextPane::insertPaneText(const QString &text)
{
    if (wrapModeFor(text) == QTextOption::WrapAnywhere)
        setWordWrapMode(QTextOption::WrapAnywhere);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    insertAt(cursor, text);
    cursor.endEditBlock();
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const bool typedTail = document()->lastBlock().length() > 1;
    insertAt(cursor, typedTail ? QLatin1String("\r\n") + line : line + QLatin1String("\r\n"));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextPane::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        // The toolkit would put a line separator inside the paragraph, a
        // character that no code page has; the operator means a new line.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    if (!isReadOnly() && event->text().contains(crMark)) {
        insertPaneText(event->text()); // the operator's own mark character
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit leftDoubleClicked();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
