#include "TextPane.h"

#include "commands/TextTransforms.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>

TextPane::TextPane(const QString &name, VerticalBar bar, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setAccessibleName(name);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(bar == VerticalBar::Always ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
}

QString TextPane::paneText() const { return texttransforms::widgetToPane(document()->toRawText()); }

namespace {

constexpr qsizetype longWord = 1000;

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

} // namespace

QTextOption::WrapMode TextPane::wrapModeFor(QStringView text)
{
    return hasLongWord(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void TextPane::setPaneText(QString text)
{
    const QString widgetText = texttransforms::paneToWidget(std::move(text));
    const auto mode = wrapModeFor(widgetText);
    if (wordWrapMode() != mode) {
        clear(); // the old text is not laid out again in the new mode
        setWordWrapMode(mode);
    }
    setPlainText(widgetText);
}

void TextPane::clearPane()
{
    clear();
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TextPane::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText() && wrapModeFor(source->text()) == QTextOption::WrapAnywhere)
        setWordWrapMode(QTextOption::WrapAnywhere);
    QPlainTextEdit::insertFromMimeData(source);
}

void TextPane::appendLine(const QString &line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const bool typedTail = document()->lastBlock().length() > 1;
    const QString text = texttransforms::paneToWidget(line);
    cursor.insertText(typedTail ? QChar(u'\n') + text : text + QChar(u'\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit leftDoubleClicked();
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
