#include "TextPane.h"

#include "PaneEditor.h"

#include <QResizeEvent>

TextPane::TextPane(const QString &name, VerticalBar bar, QWidget *parent, int blockBound)
    : QWidget(parent), m_editor(new PaneEditor(blockBound, this))
{
    setObjectName(name);
    m_editor->setVerticalScrollBarPolicy(bar == VerticalBar::Always ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The frame takes the focus for its text box, also in the window's focus
    // order (which passes over a widget that takes none), as one compound
    // widget with it.
    setFocusPolicy(m_editor->focusPolicy());
    setFocusProxy(m_editor);
    connect(m_editor, &PaneEditor::leftDoubleClicked, this, &TextPane::leftDoubleClicked);
}

// The text box fills the frame, whatever its size: no layout, which would
// give the frame the box's minimum size and keep the window's own layout
// from making it smaller.
void TextPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_editor->setGeometry(rect());
}

QString TextPane::paneText() const { return m_editor->paneText(); }

void TextPane::setPaneText(const QString &text) { m_editor->setPaneText(text); }

void TextPane::setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read)
{
    m_editor->setWidgetText(read);
}

void TextPane::clearPane() { m_editor->clearPane(); }

void TextPane::appendLine(const QString &line) { m_editor->appendLine(line); }

void TextPane::setAccessibleName(const QString &name) { m_editor->setAccessibleName(name); }

QString TextPane::accessibleName() const { return m_editor->accessibleName(); }
