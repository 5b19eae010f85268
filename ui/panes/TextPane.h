#pragma once

#include "SoftBlocks.h"

#include <QWidget>
#include <functional>

class PaneEditor;

// A multi-line text pane of the window: editable, word-wrapped, no
// horizontal scrolling, Tab moves the focus. It holds pane text: window text
// (what the code page holds; a character it cannot hold becomes '?' as it
// enters, however it comes in) with its line breaks as CR LF, and a CR
// outside a CR LF pair kept as a lone CR, shown as a mark. What is put in is
// what is taken out. Enter and Shift+Enter both start a new line; a pasted
// line separator is a line break too. The operator's own edits can be undone
// (Ctrl+Z) and redone, a run of typing as one step until the caret moves or
// a selection is made; what the program puts in cannot and costs no undo
// memory. A double click selects a word and is told on (leftDoubleClicked).
// A paragraph of any length is shown in bounded time and memory (SoftBlocks).
//
// The text box itself (a toolkit editor) is no part of the pane's face: its
// text goes in and out only through the operations below.
class TextPane : public QWidget {
    Q_OBJECT
public: // API
    enum class VerticalBar { None, Always };

    TextPane(const QString &name, VerticalBar bar, QWidget *parent = nullptr,
             int blockBound = SoftBlocks::defaultBound);

    QString paneText() const;
    void setPaneText(const QString &text);
    // Replaces the text with window text in the widget's form
    // (texttransforms::paneToWidget) that `read` writes a piece at a time
    // into the memory it is given, at most `room` units; 0 ends it. For text
    // too large to be held twice.
    void setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read);
    void clearPane();
    // Appends a report line: the line and a line break at the end, or, when
    // the text does not end in a line break, a line break before the line and
    // none after. The caret ends after it, in view, with no selection.
    void appendLine(const QString &line);

    // The name a screen reader speaks for the pane goes to the text box,
    // which takes the focus; the frame around it stays unnamed.
    void setAccessibleName(const QString &name);
    QString accessibleName() const;

signals:
    void leftDoubleClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PaneEditor *m_editor;
};
