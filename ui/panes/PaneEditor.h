#pragma once

#include "EditHistory.h"
#include "SoftBlocks.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <functional>

class LazyEdit;

// The text box inside a TextPane, and the pane's document. Its text is pane
// text (TextPane): window text, with a CR outside a CR LF pair held as the
// character texttransforms::loneCrMark and drawn as a mark of its own, since
// no font of the window has that character. Its blocks keep SoftBlocks'
// rule, restored after every change: the pane's own changes re-cut the
// blocks they touch within the same edit; the toolkit's (typing, deleting,
// cutting, an input method's commit, undo) are noted as they end and
// settled once the event that made them is handled. Settling also turns a
// character the code page cannot hold, however it came in, into '?', and a
// line separator into a line break. A caret move of the operator's (by a
// key or the mouse, a click even where the caret stands, a selection) ends
// the undo step that typing had open.
class PaneEditor : public QPlainTextEdit {
    Q_OBJECT
public: // API
    PaneEditor(int blockBound, QWidget *parent);
    ~PaneEditor() override;

    QString paneText() const;

    // What the program puts into the pane: no edit of the operator's, so no
    // undo step; the operator's undo history ends here.
    void setPaneText(const QString &text);
    void setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read);
    void clearPane();
    void appendLine(const QString &line);

signals:
    void leftDoubleClicked();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void noteChange(int from, int to);
    void noteCaretMove();
    void settle();
    bool keepToWindowText(const QTextCursor &range, LazyEdit &edit);
    void putFromProgram(bool replace, const std::function<void(QTextCursor &)> &insert);
    void editAtCaret(const std::function<void(QTextCursor &)> &change);
    void insertAtCaret(const QString &paneText);
    QString paneTextBetween(int from, int to) const;
    void startNewLine();
    void unselectSoftBreaks();
    bool deleteAcrossSoftBreak(const QKeyEvent *event);
    bool moveByWord(const QKeyEvent *event);
    int wordStep(int position, bool forward) const;
    void stepOverSoftBreak(const QKeyEvent *event, int before);
    void paintLoneCrMarks(const QRect &area);

    SoftBlocks m_blocks;
    EditHistory m_history;
    QTextCursor m_changed; // the toolkit's changes not yet settled, as a selection; null if none
    int m_ownChanges = 0;  // above 0 while the pane changes its document itself
};
