#pragma once

#include <QPlainTextEdit>

// A multi-line text box of the window: editable, word-wrapped, no horizontal
// scrolling, Tab moves the focus. Its text is exchanged with line breaks as
// CR LF.
class TextPane : public QPlainTextEdit {
    Q_OBJECT
public: // API
    enum class VerticalBar { None, Always };

    TextPane(const QString &name, VerticalBar bar, QWidget *parent = nullptr);

    QString paneText() const;
    void setPaneText(const QString &text);
    // Appends a report line: the line and a line break at the end, or, when
    // the text does not end in a line break, a line break before the line and
    // none after. The caret ends after it, in view, with no selection.
    void appendLine(const QString &line);

signals:
    void leftDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
