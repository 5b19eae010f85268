#pragma once

#include <QPlainTextEdit>

class QTextCursor;

// A multi-line text box of the window: editable, word-wrapped, no horizontal
// scrolling, Tab moves the focus. Its text is exchanged as pane text: line
// breaks as CR LF, and a CR outside a CR LF pair kept as a lone CR (shown as
// a visible mark, not as a break), so that what is put in is what is taken
// out. Enter and Shift+Enter both start a new line.
class TextPane : public QPlainTextEdit {
    Q_OBJECT
public: // API
    enum class VerticalBar { None, Always };

    TextPane(const QString &name, VerticalBar bar, QWidget *parent = nullptr);

    QString paneText() const;
    void setPaneText(QString text);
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
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // Lines wrap at word boundaries, and anywhere only where a word is wider
    // than the box. The toolkit does that second part in time that grows with
    // the square of the word's length, so text holding very long words wraps
    // anywhere instead: the same look for such text, in linear time.
    static QTextOption::WrapMode wrapModeFor(QStringView text);
    static void insertAt(QTextCursor &cursor, const QString &paneText);
    QString paneTextBetween(int from, int to) const;
};
