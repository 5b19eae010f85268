#include "PaneEditor.h"

#include "ui/Glyphs.h"
#include "LazyEdit.h"
#include "client/WindowText.h"
#include "commands/TextTransforms.h"
#include "platform/text/Utf16.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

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

// The format of the pane's text and of its line breaks: the document's own.
const QTextCharFormat plain;

// The pane changes its document itself while one of these lives: the
// changes are its own, already settled, and not noted as the toolkit's.
class OwnChange {
public:
    explicit OwnChange(int &count) : m_count(count) { ++m_count; }
    ~OwnChange() { --m_count; }
    OwnChange(const OwnChange &) = delete;
    OwnChange &operator=(const OwnChange &) = delete;

private:
    int &m_count;
};

} // namespace

PaneEditor::PaneEditor(int blockBound, QWidget *parent)
    : QPlainTextEdit(parent),
      // The layout wraps at the viewport's width less the document's margins.
      m_blocks(*document(), blockBound, [this] { return viewport()->width() - 2 * document()->documentMargin(); }),
      m_history(*this)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport hands the focus to the box, and so would be a stop of its
    // own for Shift+Tab wherever the window's focus order leaves it, apart
    // from the box inside the pane's frame. A click on it focuses the box all
    // the same, as the box takes focus by clicks.
    viewport()->setFocusProxy(nullptr);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (m_ownChanges == 0)
            noteChange(from, from + added);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PaneEditor::noteCaretMove);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PaneEditor::noteCaretMove);
}

PaneEditor::~PaneEditor() { document()->disconnect(this); }

// ---- settling the toolkit's changes

void PaneEditor::noteChange(int from, int to)
{
    if (!m_changed.isNull()) {
        from = std::min(from, m_changed.selectionStart());
        to = std::max(to, m_changed.selectionEnd());
    }
    m_changed = QTextCursor(document());
    m_changed.setPosition(from);
    m_changed.setPosition(std::min(to, document()->characterCount() - 1), QTextCursor::KeepAnchor);
}

bool PaneEditor::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    settle();
    return handled;
}

bool PaneEditor::viewportEvent(QEvent *event)
{
    // A click places the caret even where it already stands.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        noteCaretMove();
    const bool handled = QPlainTextEdit::viewportEvent(event);
    settle();
    return handled;
}

// The toolkit's changes since the last settling: their text limited to the
// code page, their blocks re-cut, in one undo step that goes with the
// operator's edit.
void PaneEditor::settle()
{
    if (m_changed.isNull())
        return;
    const QTextCursor range = std::exchange(m_changed, QTextCursor());
    const int stepsBefore = document()->availableUndoSteps();
    {
        OwnChange own(m_ownChanges);
        LazyEdit edit(*document());
        const bool textChanged = keepToWindowText(range, edit);
        m_blocks.recut(range.selectionStart(), range.selectionEnd(), edit, !textChanged);
    }
    const int stepsAfter = document()->availableUndoSteps();
    if (stepsAfter > stepsBefore)
        m_history.noteFollowing(stepsBefore, stepsAfter);
}

// Each character in the range that the code page cannot hold becomes '?', a
// line separator a line break; the lone-CR marks and the block separators
// stay. Whether anything changed.
bool PaneEditor::keepToWindowText(const QTextCursor &range, LazyEdit &edit)
{
    const int from = range.selectionStart();
    const QString text = range.selectedText();
    bool changed = false;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        if (c == crMark || c == QChar::ParagraphSeparator || windowtext::holds(c))
            continue;
        const bool pair = text::isLowSurrogate(c) && i > 0 && text::isHighSurrogate(text[i - 1].unicode());
        if (pair)
            --i;
        QTextCursor &cursor = edit.cursor();
        cursor.setPosition(from + int(i));
        cursor.setPosition(from + int(i) + (pair ? 2 : 1), QTextCursor::KeepAnchor);
        if (c == QChar::LineSeparator) {
            cursor.removeSelectedText();
            cursor.insertBlock(cursor.blockFormat(), plain);
        } else {
            cursor.insertText(QStringLiteral("?"), plain);
        }
        changed = true;
    }
    return changed;
}

// The caret moved or a selection changed. When an edit moved it (the
// toolkit's, noted before the caret's signal comes, or the pane's own), the
// edit's step stays open; any other move ends it.
void PaneEditor::noteCaretMove()
{
    if (m_ownChanges == 0 && m_changed.isNull())
        m_history.startNewStep();
}

// ---- the pane's own changes

// A put of the program's: with the document's undo switched off, so that it
// costs no undo memory and cannot be undone; the blocks it makes are cut in
// the same edit, so the layout sees only bounded ones.
void PaneEditor::putFromProgram(bool replace, const std::function<void(QTextCursor &)> &insert)
{
    QTextDocument &doc = *document();
    doc.setUndoRedoEnabled(false);
    m_history.clear();
    {
        OwnChange own(m_ownChanges);
        if (replace)
            clear();
        QTextCursor cursor(&doc);
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        const int from = cursor.position();
        insert(cursor);
        {
            LazyEdit edit(doc);
            m_blocks.recut(from, cursor.position(), edit, false);
        }
        cursor.endEditBlock();
    }
    doc.setUndoRedoEnabled(true);
}

// An edit of the operator's at the caret (a paste, a drop, a line break, a
// deletion over a soft break): one undo step with the re-cut of the blocks
// it touched.
void PaneEditor::editAtCaret(const std::function<void(QTextCursor &)> &change)
{
    QTextCursor cursor = textCursor();
    {
        OwnChange own(m_ownChanges);
        cursor.beginEditBlock();
        const int from = cursor.selectionStart();
        change(cursor);
        {
            LazyEdit edit(*document());
            m_blocks.recut(std::min(from, cursor.position()), std::max(from, cursor.position()), edit, false);
        }
        cursor.endEditBlock();
        setTextCursor(cursor); // where the edit leaves the caret: no move of the operator's
    }
    ensureCursorVisible();
}

// Puts pane text (a lone LF also counts as a line break) at the caret in
// place of the selection, as a paste does.
void PaneEditor::insertAtCaret(const QString &paneText)
{
    const QString widgetText = texttransforms::paneToWidget(windowtext::fromOperator(paneText));
    editAtCaret([&](QTextCursor &cursor) {
        cursor.removeSelectedText();
        cursor.insertText(widgetText, plain);
    });
}

void PaneEditor::setPaneText(const QString &text)
{
    const QString widgetText = texttransforms::paneToWidget(windowtext::fromOperator(text));
    putFromProgram(true, [&](QTextCursor &cursor) { cursor.insertText(widgetText, plain); });
    setTextCursor(QTextCursor(document()));
}

void PaneEditor::setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read)
{
    const auto buffer = std::make_unique<char16_t[]>(piece);
    putFromProgram(true, [&](QTextCursor &cursor) {
        for (qsizetype n; (n = read(buffer.get(), piece)) > 0;)
            cursor.insertText(QString::fromUtf16(buffer.get(), n), plain);
    });
    setTextCursor(QTextCursor(document()));
}

void PaneEditor::clearPane()
{
    putFromProgram(true, [](QTextCursor &) {});
}

void PaneEditor::appendLine(const QString &line)
{
    // The pane's text ends in a line break when its last block is empty (a
    // soft break is never next to an empty block).
    const int end = document()->characterCount() - 1;
    const bool typedTail = end > 0 && document()->characterAt(end - 1) != QChar::ParagraphSeparator;
    const QString widgetText = texttransforms::paneToWidget(
        windowtext::fromOperator(typedTail ? QLatin1String("\r\n") + line : line + QLatin1String("\r\n")));
    putFromProgram(false, [&](QTextCursor &cursor) { cursor.insertText(widgetText, plain); });
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// ---- reading

QString PaneEditor::paneText() const
{
    if (!m_blocks.mayHoldSoftBreaks())
        return texttransforms::widgetToPane(document()->toRawText());
    return paneTextBetween(0, document()->characterCount() - 1);
}

// The pane text of the document's positions [from, to).
QString PaneEditor::paneTextBetween(int from, int to) const
{
    const bool softBreaks = m_blocks.mayHoldSoftBreaks();
    QString out;
    out.reserve(to - from);
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int separator = block.position() + block.length() - 1;
        const int begin = std::max(from, block.position());
        const int end = std::min(to, separator);
        if (begin < end)
            out += QStringView(block.text()).sliced(begin - block.position(), end - begin);
        if (separator >= from && separator < to && !(softBreaks && m_blocks.followsSoftBreak(block.next())))
            out += QLatin1String("\r\n");
    }
    out.replace(crMark, u'\r');
    return out;
}

QMimeData *PaneEditor::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(paneToClipboard(paneTextBetween(cursor.selectionStart(), cursor.selectionEnd())));
    return data;
}

// ---- the operator's input

void PaneEditor::insertFromMimeData(const QMimeData *source)
{
    // The text is read once and the data object is not touched again: while
    // it is read, the clipboard's owner may answer and go away, and the
    // toolkit's own insertion, reading the object anew, then meets an empty
    // list of formats that it does not expect (and crashes).
    if (!source || isReadOnly())
        return;
    const QString text = source->text();
    if (!text.isEmpty())
        insertAtCaret(text);
}

void PaneEditor::keyPressEvent(QKeyEvent *event)
{
    if (!isReadOnly() && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        if (event->matches(QKeySequence::Undo))
            m_history.undo();
        else
            m_history.redo();
        event->accept();
        return;
    }
    if (!isReadOnly() &&
        (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator))) {
        startNewLine();
        event->accept();
        return;
    }
    // Typed text the code page cannot hold (the mark character included,
    // which would read as a lone CR) goes in as the window holds it.
    if (!isReadOnly() && !event->text().isEmpty() && windowtext::fromOperator(event->text()) != event->text()) {
        insertAtCaret(event->text());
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

// An input method's commit goes in as the window holds it and as a paste
// would put it: the toolkit inserts it (and the text being composed is the
// toolkit's), in the widget's form first, so that a mark character in it
// stays no lone CR and a lone CR in it is no line break.
void PaneEditor::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = texttransforms::paneToWidget(windowtext::fromOperator(event->commitString()));
    if (isReadOnly() || commit == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent limited(event->preeditString(), event->attributes());
    limited.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&limited);
    event->setAccepted(limited.isAccepted());
}

// Enter and Shift+Enter. The toolkit would put a line separator inside the
// paragraph for the second, a character that no code page has.
void PaneEditor::startNewLine()
{
    editAtCaret([](QTextCursor &cursor) {
        cursor.removeSelectedText();
        cursor.insertBlock(cursor.blockFormat(), plain);
    });
}

// A selection of nothing but soft breaks (Shift+Left then Shift+Right at
// one, or the mouse from a line's end to the next line's start) selects no
// text: it goes, and the keys act as they do with nothing selected.
void PaneEditor::unselectSoftBreaks()
{
    QTextCursor cursor = textCursor();
    int at = cursor.selectionStart();
    while (at < cursor.selectionEnd() && m_blocks.isSoftBreak(at))
        ++at;
    if (!cursor.hasSelection() || at < cursor.selectionEnd())
        return;
    cursor.clearSelection();
    setTextCursor(cursor);
}

// Backspace and Delete next to a soft break delete the character beyond it,
// as the operator sees it, rather than the break, which is no character.
bool PaneEditor::deleteAcrossSoftBreak(const QKeyEvent *event)
{
    const QTextCursor caret = textCursor();
    if (caret.hasSelection())
        return false;
    const int position = caret.position();
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (!m_blocks.isSoftBreak(position - 1))
            return false;
        int at = position - 1;
        while (m_blocks.isSoftBreak(at - 1))
            --at;
        editAtCaret([at](QTextCursor &cursor) {
            cursor.setPosition(at);
            if (at > 0)
                cursor.deletePreviousChar();
        });
        return true;
    }
    if (event->matches(QKeySequence::Delete)) {
        if (!m_blocks.isSoftBreak(position))
            return false;
        int at = position + 1;
        while (m_blocks.isSoftBreak(at))
            ++at;
        const bool atEnd = at >= document()->characterCount() - 1;
        editAtCaret([position, at, atEnd](QTextCursor &cursor) {
            cursor.setPosition(at);
            if (!atEnd)
                cursor.deleteChar();
            cursor.setPosition(position); // the caret stays where it was
        });
        return true;
    }
    return false;
}

// The word moves and word deletes. The toolkit takes a word to end at a
// block's end, so over a soft break it would stop in the middle of a word, or
// step over nothing but the break: in a pane that may hold one, they go by
// the text as shown.
bool PaneEditor::moveByWord(const QKeyEvent *event)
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
    if (key == std::end(keys) || !(textInteractionFlags() & Qt::TextSelectableByKeyboard) ||
        (key->remove && (isReadOnly() || textCursor().hasSelection())) || !m_blocks.mayHoldSoftBreaks())
        return false;
    const int target = wordStep(textCursor().position(), key->forward);
    if (key->remove) {
        editAtCaret([target](QTextCursor &cursor) {
            cursor.setPosition(target, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        });
        return true;
    }
    QTextCursor cursor = textCursor();
    cursor.setPosition(target, key->select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

// Where a word move from the position ends, soft breaks being no characters:
// forward over a word (or a run of punctuation) and the white space after
// it, back over white space and the word before it, within the paragraph.
// At a line break it steps over that break alone.
int PaneEditor::wordStep(int position, bool forward) const
{
    const auto isPunctuation = [](QChar c) { return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c); };
    enum class Kind { Space, Punctuation, Word };
    const auto kind = [&](QChar c) { return c.isSpace() ? Kind::Space : isPunctuation(c) ? Kind::Punctuation : Kind::Word; };
    const auto softAfter = [this](const QTextBlock &block) { return m_blocks.followsSoftBreak(block.next()); };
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
void PaneEditor::stepOverSoftBreak(const QKeyEvent *event, int before)
{
    const int after = textCursor().position();
    const bool select = event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar);
    const auto mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if ((select || event->matches(QKeySequence::MoveToNextChar)) && after == before + 1) {
        for (int at = before; m_blocks.isSoftBreak(at) && textCursor().position() == at + 1; ++at)
            moveCursor(QTextCursor::NextCharacter, mode);
    } else if ((select || event->matches(QKeySequence::MoveToPreviousChar)) && after == before - 1) {
        for (int at = after; m_blocks.isSoftBreak(at) && textCursor().position() == at; --at)
            moveCursor(QTextCursor::PreviousCharacter, mode);
    }
}

// A double click selects the word, as in any text box, and is then told on.
void PaneEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit leftDoubleClicked();
}

// The toolkit's menu, with Undo and Redo going through the pane's history.
void PaneEditor::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    for (QAction *action : menu->actions()) {
        const bool undo = action->objectName() == QLatin1String("edit-undo");
        if (!undo && action->objectName() != QLatin1String("edit-redo"))
            continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, undo] { undo ? m_history.undo() : m_history.redo(); });
    }
    menu->exec(event->globalPos());
}

// ---- the lone-CR marks

void PaneEditor::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    paintLoneCrMarks(event->rect());
}

// The window's font has no glyph for the mark character: each one shown is
// drawn over, in the colours the selection gives it where it is selected,
// and the text cursor drawn again where it stands next to one.
void PaneEditor::paintLoneCrMarks(const QRect &area)
{
    QPainter painter(viewport());
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > area.bottom())
            break;
        const QTextLayout *layout = block.layout();
        if (!block.isVisible() || box.bottom() < area.top() || !layout || layout->lineCount() == 0)
            continue;
        const QString text = block.text();
        for (qsizetype i = text.indexOf(crMark); i >= 0; i = text.indexOf(crMark, i + 1)) {
            const QTextLine line = layout->lineForTextPosition(int(i));
            if (!line.isValid())
                continue;
            const qreal left = line.cursorToX(int(i));
            const QRectF cell(box.left() + left, box.top() + line.y(), line.cursorToX(int(i) + 1) - left, line.height());
            const int at = block.position() + int(i);
            QColor background = palette().color(QPalette::Base);
            QColor ink = palette().color(QPalette::Link);
            for (const auto &selection : context.selections)
                if (selection.cursor.selectionStart() <= at && at < selection.cursor.selectionEnd()) {
                    background = selection.format.background().color();
                    ink = selection.format.foreground().color();
                }
            glyphs::drawLoneCrMark(painter, cell, background, ink);
            if (context.cursorPosition == at || context.cursorPosition == at + 1) { // the text cursor, painted over
                painter.setPen(context.palette.color(QPalette::Text));
                layout->drawCursor(&painter, box.topLeft(), context.cursorPosition - block.position(), cursorWidth());
            }
        }
    }
}
