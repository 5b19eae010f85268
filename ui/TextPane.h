#pragma once

#include <QPlainTextEdit>
#include <functional>

class QTextCursor;

// A multi-line text box of the window: editable, word-wrapped, no horizontal
// scrolling, Tab moves the focus. Its text is exchanged as pane text: line
// breaks as CR LF, and a CR outside a CR LF pair kept as a lone CR (shown as
// a visible mark, not as a break), so that what is put in is what is taken
// out. Enter and Shift+Enter both start a new line. A paragraph of any
// length is shown in bounded time and memory: the layout gets it in blocks
// joined by soft breaks (SoftBlockWriter), which are no part of the text.
class TextPane : public QPlainTextEdit {
    Q_OBJECT
public: // API
    enum class VerticalBar { None, Always };

    TextPane(const QString &name, VerticalBar bar, QWidget *parent = nullptr);

    QString paneText() const;
    void setPaneText(QString text);
    // Replaces the text with text in the widget's form (texttransforms::
    // paneToWidget, without marks of its own) that `read` writes a piece at a
    // time into the memory it is given, at most `room` units; 0 ends it. For
    // text too large to be held twice.
    void setWidgetText(const std::function<qsizetype(char16_t *out, qsizetype room)> &read);
    void clearPane();
    // Appends a report line: the line and a line break at the end, or, when
    // the text does not end in a line break, a line break before the line and
    // none after. The caret ends after it, in view, with no selection.
    void appendLine(const QString &line);
    // Puts pane text (a lone LF also counts as a line break) at the caret in
    // place of the selection, as a paste does.
    void insertPaneText(const QString &text);

signals:
    void leftDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    static void insertAt(QTextCursor &cursor, QString paneText);
    QString paneTextBetween(int from, int to) const;
    bool mayHoldSoftBreaks() const;
    bool isSoftBreakAt(int position) const;
    void startNewLine();
    void unselectSoftBreaks();
    bool deleteAcrossSoftBreak(const QKeyEvent *event);
    bool moveByWord(const QKeyEvent *event);
    int wordStep(int position, bool forward) const;
    void stepOverSoftBreak(const QKeyEvent *event, int before);
    void dropEmptySoftBlockAt(int position);
};
