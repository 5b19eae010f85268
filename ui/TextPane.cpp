#include "TextPane.h"

#include "commands/TextTransforms.h"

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

void TextPane::setPaneText(const QString &text) { setPlainText(texttransforms::paneToWidget(text)); }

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
