#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A one-line integer field with stacked up and down arrow buttons inside its
// right end. Its value is the text read as a signed 32-bit decimal integer
// (optional sign), 0 when the text does not read so; the text itself is
// never corrected. No bounds, step 1. Typing accepts the digits 0 to 9, a
// sign and the locale's decimal separator; pasted text is taken up to its
// first line break.
class SpinField : public QWidget {
    Q_OBJECT
public: // API
    explicit SpinField(const QString &name, QWidget *parent = nullptr);

    static int32_t valueOf(const QString &text);

    // The name a screen reader says for the field (its label's text).
    void setFieldName(const QString &name);

    int32_t value() const;
    void setValue(int32_t value);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    void stepBy(int step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool acceptsKey(const class QKeyEvent &key) const;

    QLineEdit *m_edit;
    QToolButton *m_up;
    QToolButton *m_down;
};
