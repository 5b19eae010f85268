// Pasting into every editable field of the window: whatever the clipboard
// holds (an owner that goes away after one answer, nothing, a picture,
// megabytes of text), the field takes what text there is and the program
// goes on; one-line fields take pasted text up to its first line break.
#include "FormFixture.h"
#include "ui/SpinField.h"

#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Clipboard data whose owner answers one request and goes away, as a program
// does that copies and then exits: the first read gets the text, and from
// then on it offers no format at all. Counts what is asked after that.
class DepartingOwnerData : public QMimeData {
public:
    explicit DepartingOwnerData(QString text) : m_text(std::move(text)) {}
    // Shared by every instance and reset by each test before it pastes. It grows only in gone(),
    // so it counts each formats, hasFormat or retrieveData call made after the first read.
    static inline int touchesAfterLeaving = 0;

    // Goes through gone(), so once the text has been read, any format query is counted and
    // answered with an empty list. hasFormat calls this, so it is counted the same way.
    QStringList formats() const override { return gone() ? QStringList() : QStringList{"text/plain"}; }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    // Ignores which format and type are asked for. The first call gives the text and marks the
    // owner gone. Each later call is counted and gets an empty variant.
    QVariant retrieveData(const QString &, QMetaType) const override
    {
        if (gone())
            return {};
        m_gone = true;
        return m_text;
    }

private:
    bool gone() const
    {
        if (m_gone)
            ++touchesAfterLeaving;
        return m_gone;
    }
    QString m_text;
    // Mutable because it flips inside the const retrieveData.
    mutable bool m_gone = false;
};

enum class Clip { DepartingOwner, Nothing, Picture, Megabytes, MegabyteLine };

// Returns a new object for the paste helper to hand to the clipboard, which takes ownership. For
// Nothing it is a QMimeData with no formats at all.
QMimeData *clipboardData(Clip kind)
{
    auto *data = new QMimeData;
    switch (kind) {
    case Clip::DepartingOwner:
        // The plain object is not used for this kind, so it is freed and replaced.
        delete data;
        return new DepartingOwnerData(QStringLiteral("Привет"));
    case Clip::Nothing:
        break;
    case Clip::Picture: {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        data->setImageData(picture);
        break;
    }
    case Clip::Megabytes: {
        QString text;
        // Each line is 15 characters, so the loop stops at 209716 lines: 3145740 characters, just
        // past 3145728.
        while (text.size() < 3 * 1024 * 1024)
            text += QStringLiteral("строка текста\r\n");
        data->setText(text);
        break;
    }
    case Clip::MegabyteLine:
        // One line of 1048576 sevens with no break, for the port field's length limit.
        data->setText(QString(1024 * 1024, u'7'));
        break;
    }
    return data;
}

class PasteTest : public FormFixture {
protected:
    void SetUp() override
    {
        open(Component::Recorder);
        showAndWait();
        // The window is made active so that key sequences reach the focused field.
        QApplication::setActiveWindow(form.get());
    }
    // Every editable field.
    QList<QWidget *> fields() const
    {
        return {form->WSMemo,   form->RSMemo, form->ReportMemo, form->IPAddrEdit, form->TcpPortSpin->lineEdit(),
                form->ReadTimeoutSpin->lineEdit()};
    }
    static QString textOf(QWidget *field)
    {
        // Each field must be either a TextPane or a QLineEdit; anything that is not a TextPane is
        // taken as a QLineEdit.
        if (auto *pane = qobject_cast<TextPane *>(field))
            return pane->paneText();
        return qobject_cast<QLineEdit *>(field)->text();
    }
    static void clear(QWidget *field)
    {
        if (auto *pane = qobject_cast<TextPane *>(field))
            return pane->clearPane();
        qobject_cast<QLineEdit *>(field)->clear();
    }
    // The widget of a field that takes the keys: a pane's text box.
    static QWidget *keys(QWidget *field) { return field->focusProxy() ? field->focusProxy() : field; }
    void paste(QWidget *field, Clip kind)
    {
        QApplication::clipboard()->setMimeData(clipboardData(kind));
        field->setFocus();
        QTest::keySequence(keys(field), QKeySequence::Paste);
        // Lets queued work from the paste finish before the test reads the field.
        QApplication::processEvents();
    }
};

TEST_F(PasteTest, ADepartingOwnerIsReadOnceAndItsTextTaken)
{
    for (QWidget *field : fields()) {
        clear(field);
        DepartingOwnerData::touchesAfterLeaving = 0;
        paste(field, Clip::DepartingOwner);
        EXPECT_EQ(textOf(field), QStringLiteral("Привет")) << field->objectName().toStdString();
        // The field must take the text from its single read and ask nothing more, since a later
        // query would find no format at all.
        EXPECT_EQ(DepartingOwnerData::touchesAfterLeaving, 0) << field->objectName().toStdString();
    }
}

TEST_F(PasteTest, NoTextOnTheClipboardLeavesEveryFieldAsItWas)
{
    for (Clip kind : {Clip::Nothing, Clip::Picture}) {
        for (QWidget *field : fields()) {
            clear(field);
            // "12" is typed first, so the test can see that a paste without text leaves the field
            // unchanged.
            QTest::keyClicks(keys(field), "12");
            paste(field, kind);
            EXPECT_EQ(textOf(field), "12") << field->objectName().toStdString();
        }
    }
}

TEST_F(PasteTest, MegabytesOfTextGoIntoPanesWholeAndIntoOneLineFieldsUpToTheFirstBreak)
{
    for (QWidget *field : fields()) {
        clear(field);
        paste(field, Clip::Megabytes);
        const QString text = textOf(field);
        if (qobject_cast<TextPane *>(field))
            EXPECT_GE(text.size(), 3 * 1024 * 1024) << field->objectName().toStdString();
        else
            EXPECT_EQ(text, QStringLiteral("строка текста")) << field->objectName().toStdString();
    }
    clear(form->TcpPortSpin->lineEdit());
    paste(form->TcpPortSpin->lineEdit(), Clip::MegabyteLine);
    // The million sevens are cut to the line edit's maxLength, and the spin value stays 0.
    EXPECT_EQ(form->TcpPortSpin->text(), QString(form->TcpPortSpin->lineEdit()->maxLength(), u'7'));
    EXPECT_EQ(form->TcpPortSpin->value(), 0);
}

struct OneLineCase {
    QString before;   // the field's text, the caret at '|'
    QString pasted;
    QString after;
};

TEST_F(PasteTest, OneLineFieldsTakePastedTextUpToItsFirstLineBreak)
{
    const OneLineCase cases[] = {
        {"|", "127.0.0.1\nShowCmd=abc", "127.0.0.1"},
        {"|", "127.0.0.1\r\nShowCmd=abc", "127.0.0.1"},
        {"|", "host\rrest", "host"},
        {"ab|cd", "X\nY", "abXcd"},
        {"ab|cd", "\nY", "abcd"},
        {"|", "no break", "no break"},
    };
    for (QLineEdit *field : {form->IPAddrEdit, form->TcpPortSpin->lineEdit(), form->ReadTimeoutSpin->lineEdit()}) {
        for (const auto &c : cases) {
            // "ab|cd" becomes the text "abcd" with the caret at 2. Pasting "X\nY" there inserts
            // only "X", giving "abXcd".
            field->setText(QString(c.before).remove(u'|'));
            field->setCursorPosition(static_cast<int>(c.before.indexOf(u'|')));
            QApplication::clipboard()->setText(c.pasted);
            QTest::keySequence(field, QKeySequence::Paste);
            EXPECT_EQ(field->text(), c.after) << field->objectName().toStdString() << " " << c.pasted.toStdString();
        }
    }
    // Text set by the program is also cut at its first line break.
    form->IPAddrEdit->setText("set\nby program");
    EXPECT_EQ(form->IPAddrEdit->text(), "set");
}

TEST_F(PasteTest, APastedLineBreakNeverReachesTheSettingsFile)
{
    // Selecting all makes the paste replace the whole host, so the stored value is only what comes
    // before the break.
    form->IPAddrEdit->selectAll();
    QApplication::clipboard()->setText("127.0.0.1\nShowCmd=abc");
    QTest::keySequence(form->IPAddrEdit, QKeySequence::Paste);
    closeAll();
    // The file is read in binary so its CR LF line ends show as they are stored. The second line
    // in the clipboard must not appear as a settings entry.
    std::ifstream in(dir.file("test.ini"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("IPAddrEdit_Text=127.0.0.1\r\n"), std::string::npos) << bytes.str();
    EXPECT_EQ(bytes.str().find("ShowCmd=abc"), std::string::npos) << bytes.str();
}

// The host field holds what the code page holds, however text comes in: a
// character it cannot hold is a '?' in the field, so the host the command
// uses and the one stored are what the field shows.
TEST_F(PasteTest, TheHostFieldHoldsOnlyWhatTheCodePageHolds)
{
    QLineEdit *host = form->IPAddrEdit;
    const QString typed = QStringLiteral("хост✓");
    // The same text enters by four routes: one key event per character, a paste, an input-method
    // commit, and a drag-enter followed by a drop.
    const std::pair<const char *, std::function<void()>> entries[] = {
        {"typed",
         [&] {
             for (const QChar c : typed)
                 QTest::sendKeyEvent(QTest::Click, host, Qt::Key_unknown, QString(c), Qt::NoModifier);
         }},
        {"pasted",
         [&] {
             QApplication::clipboard()->setText(typed);
             QTest::keySequence(host, QKeySequence::Paste);
         }},
        {"committed by an input method",
         [&] {
             QInputMethodEvent event;
             event.setCommitString(typed);
             QApplication::sendEvent(host, &event);
         }},
        {"dropped",
         [&] {
             QMimeData data;
             data.setText(typed);
             const QPoint at = host->rect().center();
             QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(host, &enter);
             QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(host, &dropped);
         }},
    };
    for (const auto &[name, put] : entries) {
        host->clear();
        host->setFocus();
        put();
        // The four Cyrillic letters stay and the check mark becomes '?'. form->host() must give
        // back exactly what the field shows.
        EXPECT_EQ(host->text(), QStringLiteral("хост?")) << name;
        EXPECT_EQ(form->host(), host->text()) << name;
    }
    closeAll();
    std::ifstream in(dir.file("test.ini"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The stored value is the field's text in the code page, one byte per letter, then the '?' and
    // CR LF.
    EXPECT_NE(bytes.str().find("IPAddrEdit_Text=\xF5\xEE\xF1\xF2?\r\n"), std::string::npos) << bytes.str();
}

} // namespace
