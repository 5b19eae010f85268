/*
 * Drives the main form in-process through the fixture. It checks member geometry against the
 * design rectangles, accessible names, start values, growing the window and dragging the splitter,
 * the spin fields' parsing and key filter, window state from the settings file, tab order, the
 * report pane's line rule, loading a file into the send pane, start-up failures, and commands
 * through the recording component or the real one against a demo host. Most tests open the form
 * with the recorder, act through synthetic clicks and keys, and compare pane texts, the caught
 * dialogs and the recorder's call list. The text pane tests at the end need no form.
 */
#include "FormFixture.h"
#include "commands/BenchTexts.h"
#include "support/HostProcess.h"
#include "ui/DockPanel.h"
#include "ui/GlyphButton.h"
#include "ui/PanelSplitter.h"
#include "ui/SpinField.h"
#include "PaneFixture.h"
#include "ui/panes/TextPane.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <fstream>

namespace {

using MainWindowTest = FormFixture;

// Finds the member by object name among all descendants, so a renamed member shows up as null
// rather than as a wrong rectangle.
QWidget *member(QWidget *form, const char *name)
{
    return form->findChild<QWidget *>(QString::fromLatin1(name));
}

TEST_F(MainWindowTest, MembersSitAtTheirDesignRectangles)
{
    open(Component::Recorder);
    showAndWait();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Тест библиотеки Quorbelin.dll"));
    EXPECT_EQ(form->size(), QSize(792, 573));
    EXPECT_EQ(form->minimumSize(), QSize(792, 573));
    // Rectangles are relative to each member's parent, as geometry() is, and together they pin the
    // 792 x 573 design layout.
    const std::pair<const char *, QRect> expected[] = {
        {"Panel1", {0, 393, 792, 180}},     {"ReportMemo", {5, 5, 782, 170}},   {"Panel2", {0, 0, 792, 393}},
        {"Panel4", {5, 5, 185, 383}},       {"Panel5", {190, 5, 280, 383}},     {"Splitter1", {470, 5, 4, 383}},
        {"Panel3", {474, 5, 313, 383}},     {"Panel6", {5, 5, 270, 20}},        {"Panel8", {5, 25, 270, 353}},
        {"Panel11", {0, 0, 270, 10}},       {"Panel13", {0, 326, 270, 27}},     {"WSMemo", {0, 10, 270, 316}},
        {"WSLoadFromFileButton", {0, 5, 23, 22}}, {"WSClearButton", {26, 5, 23, 22}},
        {"Panel7", {5, 5, 303, 20}},        {"Panel9", {5, 25, 303, 353}},      {"Panel12", {0, 0, 303, 10}},
        {"Panel14", {0, 326, 303, 27}},     {"RSMemo", {0, 10, 303, 316}},      {"RSClearButton", {0, 5, 23, 22}},
        {"Panel10", {5, 5, 175, 20}},       {"ConnectButton", {5, 35, 175, 25}},
        {"DisconnectButton", {5, 70, 175, 25}}, {"WriteStringButton", {5, 105, 175, 25}},
        {"ReadStringButton", {5, 140, 175, 25}}, {"IPAddrEdit", {5, 259, 175, 21}},
        {"TcpPortSpin", {5, 307, 175, 22}}, {"ReadTimeoutSpin", {5, 355, 175, 22}},
    };
    for (const auto &[name, rect] : expected) {
        QWidget *w = member(form.get(), name);
        // ASSERT stops the test at the first missing member, because the next line would
        // dereference it.
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->geometry(), rect) << name;
    }
    // Labels are checked by position only, so their width and height can follow their text.
    EXPECT_EQ(form->Label1->pos(), QPoint(5, 243));
    EXPECT_EQ(form->Label2->pos(), QPoint(5, 291));
    EXPECT_EQ(form->Label3->pos(), QPoint(5, 339));
}

TEST_F(MainWindowTest, AccessibleNamesAreWhatAPersonShouldHear)
{
    open(Component::Recorder);
    const std::pair<QWidget *, QString> expected[] = {
        {form.get(), QStringLiteral("Тест библиотеки Quorbelin.dll")},
        {form->ConnectButton, "Connect"},
        {form->DisconnectButton, "Disconnect"},
        {form->WriteStringButton, "WriteString"},
        {form->ReadStringButton, "ReadString"},
        {form->Label1, QStringLiteral("IP-адрес")},
        {form->Label2, QStringLiteral("TCP-порт")},
        {form->Label3, QStringLiteral("ReadTimeout, ms")},
        {form->IPAddrEdit, QStringLiteral("IP-адрес")},
        {form->TcpPortSpin, QStringLiteral("TCP-порт")},
        {form->TcpPortSpin->lineEdit(), QStringLiteral("TCP-порт")},
        {form->ReadTimeoutSpin, QStringLiteral("ReadTimeout, ms")},
        {form->ReadTimeoutSpin->lineEdit(), QStringLiteral("ReadTimeout, ms")},
        // A pane's name is its text box's, which takes the focus.
        {form->WSMemo->focusProxy(), QStringLiteral("Текст для отправки")},
        {form->RSMemo->focusProxy(), QStringLiteral("Принятый текст")},
        {form->ReportMemo->focusProxy(), QStringLiteral("Журнал действий")},
        {form->Panel6, QStringLiteral("Текст для отправки")},
        {form->Panel7, QStringLiteral("Принятый текст")},
        {form->Panel10, QStringLiteral("Команды")},
        {form->WSLoadFromFileButton, QStringLiteral("Загрузить текст для отправки из файла")},
        {form->WSClearButton, QStringLiteral("Очистить текст для отправки")},
        {form->RSClearButton, QStringLiteral("Очистить принятый текст")},
    };
    // The failure message carries the object name, so a mismatch points at the member.
    for (const auto &[widget, name] : expected)
        EXPECT_EQ(widget->accessibleName(), name) << widget->objectName().toStdString();
    // The glyph buttons' tooltips repeat their accessible names, so a pointer and a screen reader
    // get the same words.
    for (GlyphButton *b : {form->WSLoadFromFileButton, form->WSClearButton, form->RSClearButton})
        EXPECT_EQ(b->toolTip(), b->accessibleName());
    // Each label is tied to the field it names.
    EXPECT_EQ(form->Label1->buddy(), form->IPAddrEdit);
    EXPECT_EQ(form->Label2->buddy(), form->TcpPortSpin);
    EXPECT_EQ(form->Label3->buddy(), form->ReadTimeoutSpin);
    // Sweeps every descendant: an accessible name equal to the object name means a member name
    // leaked through. Empty names are allowed.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        const QString name = w->accessibleName();
        EXPECT_FALSE(!name.isEmpty() && name == w->objectName()) << "a member name is no accessible name: "
                                                                 << name.toStdString();
    }
}

TEST(MinimumClientSize, TheDesignSizeWhereItFitsTheWorkAreaOtherwise)
{
    // The cases fit the design size capped at the work area less 8 by 27. For 960 x 540 that is
    // 952 x 513, so the width stays at 792 and the height drops to 513. For 700 x 500 it is 692 x
    // 473.
    const std::pair<QSize, QSize> cases[] = {
        {{1920, 1080}, {792, 573}},
        {{800, 600}, {792, 573}},
        {{960, 540}, {792, 513}},  // 1920 x 1080 at a scale factor of 2
        {{700, 500}, {692, 473}},
    };
    for (const auto &[area, least] : cases)
        EXPECT_EQ(TMainForm::minimumClientSize(area), least) << area.width() << "x" << area.height();
}

TEST_F(MainWindowTest, StartValuesCaptionsAndFont)
{
    open(Component::Recorder);
    EXPECT_EQ(form->TcpPortSpin->text(), "49152");
    EXPECT_EQ(form->ReadTimeoutSpin->text(), "5000");
    EXPECT_TRUE(form->IPAddrEdit->text().startsWith("192.168."));
    EXPECT_EQ(form->Panel10->headerCaption(), QStringLiteral("Команды"));
    EXPECT_EQ(form->Panel6->headerCaption(), QStringLiteral("Текст для отправки"));
    EXPECT_EQ(form->Panel7->headerCaption(), QStringLiteral("Принятый текст"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("IP-адрес"));
    EXPECT_EQ(form->ConnectButton->text(), "Connect");
    // The form's font is set in pixels, since pixelSize() would be -1 for a font sized in points.
    EXPECT_EQ(form->font().pixelSize(), 11);
    // The send pane takes the form's family.
    EXPECT_EQ(form->WSMemo->font().family(), form->font().family());
    EXPECT_FALSE(form->ConnectButton->isDefault());
    EXPECT_FALSE(form->ConnectButton->autoDefault());
}

TEST_F(MainWindowTest, GrowingTheWindowWidensOnlyTheReceiveColumnAndTheTextBoxes)
{
    open(Component::Recorder);
    showAndWait();
    // The window grows by 208 x 227. The report panel keeps its height of 180 and moves down by
    // 227. The command and send columns keep their widths, and the receive column takes all 208:
    // 1000 - 10 - 185 - 280 - 4 = 521.
    form->resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 620, 1000, 180));
    EXPECT_EQ(form->Panel5->width(), 280);
    EXPECT_EQ(form->Panel4->width(), 185);
    EXPECT_EQ(form->Panel3->width(), 1000 - 10 - 185 - 280 - 4);
    // The text boxes take all of the added height, while the header and button strips keep theirs.
    EXPECT_EQ(form->WSMemo->height(), 316 + 227);
    EXPECT_EQ(form->RSMemo->height(), 316 + 227);
    EXPECT_EQ(form->Panel6->height(), 20);
    EXPECT_EQ(form->Panel13->height(), 27);
    // The buttons stay at the top, while the labels and fields below them move down with the
    // bottom edge by the full 227.
    EXPECT_EQ(form->ConnectButton->y(), 35);
    EXPECT_EQ(form->ReadTimeoutSpin->geometry(), QRect(5, 355 + 227, 175, 22));
    EXPECT_EQ(form->Label1->y(), 243 + 227);
    EXPECT_EQ(form->WSLoadFromFileButton->pos(), QPoint(0, 5));
}

// Drags Splitter1 with synthetic mouse events sent straight to it, so no real pointer is needed.
class SplitterDrag : public FormFixture {
protected:
    void drag(int dx)
    {
        QWidget *s = form->Splitter1;
        // The press point lies inside the 4-pixel-wide splitter.
        const QPoint start(2, 100);
        const QPointF global = s->mapToGlobal(QPointF(start));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &press);
        // There are four moves at quarter steps. Each position is mapped back from global
        // coordinates, because the splitter itself moves under the pointer as the drag goes on.
        for (int step = 1; step <= 4; ++step) {
            const QPointF g = global + QPointF(dx * step / 4.0, 0);
            QMouseEvent move(QEvent::MouseMove, s->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &move);
            // Panel5 must match sendColumnWidth after every move, so the layout is redone on each
            // move and not only on release.
            EXPECT_EQ(form->Panel5->width(), form->sendColumnWidth()) << "the layout follows the drag live";
        }
        const QPointF end = global + QPointF(dx, 0);
        QMouseEvent release(QEvent::MouseButtonRelease, s->mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(s, &release);
    }
};

TEST_F(SplitterDrag, HoldsTheSendColumnAtThirtyAndTheReceiveColumnAtTwenty)
{
    open(Component::Recorder);
    showAndWait();
    // 280 + 50 = 330.
    drag(50);
    EXPECT_EQ(form->Panel5->width(), 330);
    // Far to the left, the send column stops at 30.
    drag(-2000);
    EXPECT_EQ(form->Panel5->width(), 30);
    // Far to the right, the receive column stops at 20, and the window stays at 792 x 573, so a
    // drag never grows the window.
    drag(3000);
    EXPECT_EQ(form->Panel3->width(), 20);
    EXPECT_EQ(form->size(), QSize(792, 573));
    EXPECT_EQ(form->Splitter1->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(SplitterDrag, StoredWidthsAreAppliedAsStoredWithinTheRoomThereIs)
{
    open(Component::Recorder);
    showAndWait();
    // A stored width below the drag limit of 30 is applied as it stands.
    form->setSendColumnWidth(10);
    EXPECT_EQ(form->Panel5->width(), 10);
    form->setSendColumnWidth(900);
    QApplication::processEvents();
    // The room is the inner right edge 787 less the start 190, the splitter's 4 and the receive
    // column's least 20, which is 573. The splitter then sits at 763 and the receive column at
    // 767, ending at 787.
    EXPECT_EQ(form->Panel5->geometry(), QRect(190, 5, 787 - 190 - 4 - 20, 383))
        << "up to the splitter and the receive column's least width";
    EXPECT_EQ(form->Splitter1->geometry(), QRect(763, 5, 4, 383));
    EXPECT_EQ(form->Panel3->geometry(), QRect(767, 5, 20, 383));
    // The stored 900 is reported, not the 573 shown.
    EXPECT_EQ(form->sendColumnWidth(), 900) << "the width itself is kept";
    form->resize(1400, 573);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel5->width(), 900) << "and shown once there is room";
    // 190 + 900 = 1090.
    EXPECT_EQ(form->Splitter1->x(), 1090);
    // A drag starts from the width shown, so 900 - 100 = 800.
    drag(-100);
    EXPECT_EQ(form->Panel5->width(), 800);
}

// The send column made wide in a wide window, the window then made as small
// as it goes: the send column gives way, the receive pane stays in view and
// the splitter can still be dragged.
TEST_F(SplitterDrag, TheReceiveColumnKeepsItsLeastWidthWhenTheWindowShrinks)
{
    open(Component::Recorder);
    showAndWait();
    form->resize(1400, 573);
    QApplication::processEvents();
    // In the 1400-wide window, this makes the send column as wide as it can go.
    drag(2000);
    ASSERT_EQ(form->Panel3->width(), 20);
    // The window goes back to its least size of 792 x 573.
    form->resize(form->minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(form->Panel3->geometry(), QRect(767, 5, 20, 383));
    EXPECT_TRUE(form->RSMemo->isVisible());
    // The pane in the 20-wide column is 10 wide and still visible.
    EXPECT_EQ(form->RSMemo->width(), 10);
    EXPECT_EQ(form->Splitter1->geometry(), QRect(763, 5, 4, 383));
    // The send column gives way: 763 - 190 = 573.
    EXPECT_EQ(form->Panel5->width(), 763 - 190);
    // Dragging 200 to the left gives 373 to the send column and 20 + 200 = 220 to the receive
    // column, and 373 becomes the stored width.
    drag(-200);
    EXPECT_EQ(form->Panel5->width(), 763 - 190 - 200);
    EXPECT_EQ(form->Panel3->width(), 220);
    EXPECT_EQ(form->sendColumnWidth(), 763 - 190 - 200);
}

// Stored widths from the settings file, however wild: the columns never
// overlap and stay inside the middle area (no arithmetic overflows either,
// which the sanitizer build checks).
TEST_F(SplitterDrag, StoredWidthsOutOfRangeKeepTheColumnsApartAndInside)
{
    // The largest int shows as 787 - 190 - 24 = 573, the room left after the splitter's 4 and the
    // receive column's 20. Negative values, including the least int, show as 0. 29 is below the
    // drag limit and stays 29.
    const std::pair<const char *, int> cases[] = {{"-100", 0}, {"2147483647", 787 - 190 - 24}, {"-2147483648", 0},
                                                  {"0", 0},    {"29", 29}};
    for (const auto &[stored, shown] : cases) {
        // Each round rewrites the settings file before open, so the form reads that round's width.
        std::ofstream(dir.file("test.ini"), std::ios::binary)
            << "[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nPanel5_Width=" << stored << "\r\n";
        open(Component::Recorder);
        showAndWait();
        const QRect command = form->Panel4->geometry();
        const QRect send = form->Panel5->geometry();
        const QRect splitter = form->Splitter1->geometry();
        const QRect receive = form->Panel3->geometry();
        // The middle area is Panel2's rect less its 5-pixel margin.
        const QRect inner = form->Panel2->rect().adjusted(5, 5, -5, -5);
        EXPECT_EQ(send.width(), shown) << stored;
        EXPECT_EQ(send.left(), command.right() + 1) << stored;
        EXPECT_GE(splitter.left(), send.left() + send.width()) << stored;
        EXPECT_GE(receive.left(), splitter.left() + splitter.width()) << stored;
        for (const QRect &r : {send, splitter, receive}) {
            EXPECT_FALSE(r.intersects(command)) << stored;
            // An empty rectangle passes, since a 0-wide send column need not lie inside.
            EXPECT_TRUE(inner.contains(r) || r.isEmpty()) << stored;
        }
        // The receive pane's left edge, in form coordinates, lies right of the send column.
        EXPECT_GE(form->RSMemo->mapTo(form.get(), QPoint(0, 0)).x(), send.left() + send.width()) << stored;
        EXPECT_GE(receive.width(), 20) << stored;
        // Resetting the form lets the next round open a fresh one over the same directory.
        closeAll();
    }
}

// One parse case: the field's text and the value it must read as.
struct SpinCase {
    QString text;
    int32_t value;
};

TEST(SpinFieldValue, ReadsSigned32BitDecimalOrZero)
{
    // A value comes only from ASCII decimal digits with at most one leading sign that fit a signed
    // 32-bit int. Blanks, decimal separators, exponents, a lone sign, non-ASCII digits and
    // 2147483648 all give 0, not a clamped value. The least int is written as -2147483647 - 1
    // because 2147483648 alone does not fit an int.
    const SpinCase cases[] = {{"", 0},      {"12,5", 0},  {"12.5", 0}, {"-1", -1},     {"70000", 70000},
                              {"+5", 5},    {"-", 0},     {"+-1", 0},  {" 1", 0},      {"2147483647", 2147483647},
                              {"2147483648", 0}, {"-2147483648", -2147483647 - 1}, {"1e3", 0}, {"٣", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SpinField::valueOf(c.text), c.value) << c.text.toStdString();
}

TEST(SpinFieldKeys, TypingTakesOnlyTheDigitsZeroToNine)
{
    SpinField spin("Spin");
    spin.setText("");
    // Arabic-Indic three, Devanagari five, fullwidth seven, superscript two.
    for (const QChar c : QStringLiteral("1\u0663\u096B\uFF17\u00B22")) {
        // Each character arrives as key text with Key_unknown, so the text alone decides: the
        // ASCII 1 and 2 are taken and the other four are refused.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(spin.lineEdit(), &press);
    }
    EXPECT_EQ(spin.text(), "12");
    EXPECT_EQ(spin.value(), 12);
}

TEST(SpinFieldKeys, StepsRefusesAndTakesPastedTextUnchanged)
{
    SpinField spin("Spin");
    spin.setText("");
    // Up from an empty field gives 1, so an empty field steps as 0.
    QTest::keyClick(spin.lineEdit(), Qt::Key_Up);
    EXPECT_EQ(spin.text(), "1");
    QTest::keyClick(spin.lineEdit(), Qt::Key_Down);
    QTest::keyClick(spin.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(spin.text(), "-1");
    spin.setText("12");
    spin.lineEdit()->end(false);
    // keyClicks sends each character as a key event, so the filter applies to it.
    QTest::keyClicks(spin.lineEdit(), "a b");
    EXPECT_EQ(spin.text(), "12") << "letters and blanks are refused";
    // While typing, the locale's decimal point and a minus are let through even after digits,
    // though valueOf reads such text as 0.
    QTest::keyClicks(spin.lineEdit(), QString("3") + QLocale::system().decimalPoint() + "-");
    EXPECT_EQ(spin.text(), QString("123") + QLocale::system().decimalPoint() + "-");
    spin.lineEdit()->selectAll();
    // insert() goes around the key filter, so pasted text is kept as it is and reads as 0.
    spin.lineEdit()->insert("abc"); // what a paste does
    EXPECT_EQ(spin.text(), "abc");
    EXPECT_EQ(spin.value(), 0);
    spin.setValue(-42);
    EXPECT_EQ(spin.text(), "-42");
}

// Flag bit 1 with a minimised start: the window is minimised over the
// maximised state, so that brought back it is maximised, and a save while it
// is still minimised keeps the flag.
TEST_F(MainWindowTest, AMinimisedStartWithFlagBitOneIsMaximisedUnderneath)
{
    std::ofstream(dir.file("test.ini"), std::ios::binary)
        << "[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nShowCmd=2\r\nFlags=2\r\n";
    open(Component::Recorder);
    form->show();
    // Both state bits are set at once: minimised on top of maximised.
    EXPECT_EQ(form->windowState(), Qt::WindowMinimized | Qt::WindowMaximized);
    // Closing saves the settings while the window is still minimised.
    closeAll();
    std::ifstream saved(dir.file("test.ini"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The three lines must stay next to each other, in this order.
    EXPECT_NE(text.find("\r\nShowCmd=2\r\nFlags=2\r\n"), std::string::npos) << text;
}

TEST_F(MainWindowTest, TabFollowsTheFocusOrderBothWaysAndWraps)
{
    open(Component::Recorder);
    showAndWait();
    // The window is made active first, because focus and Tab move only within the active window.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The expected focus chain. The panes take focus through their text boxes' focus proxies, and
    // the spin fields through their line edits.
    const QList<QWidget *> order = {form->ReportMemo->focusProxy(), form->RSMemo->focusProxy(), form->ConnectButton,
                                    form->DisconnectButton,  form->WriteStringButton, form->ReadStringButton,
                                    form->IPAddrEdit,        form->TcpPortSpin->lineEdit(),
                                    form->ReadTimeoutSpin->lineEdit(), form->WSMemo->focusProxy()};
    EXPECT_EQ(QApplication::focusWidget(), order[0]) << "first focus on the report pane";
    // i runs up to the size, so the last Tab wraps from the send pane back to the report pane
    // through i % size.
    for (int i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i % order.size()]) << i;
    }
    // After the wrap, focus is on order[0]. The first Backtab goes to the last entry, and the loop
    // walks back down to order[0].
    for (int i = order.size() - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
    // Tab moves the focus out of the send pane instead of inserting a tab character.
    EXPECT_EQ(form->WSMemo->paneText(), "") << "Tab inserts nothing";
    // The glyph buttons and the splitter take no focus, so Tab skips them.
    for (QWidget *w : {static_cast<QWidget *>(form->WSLoadFromFileButton), static_cast<QWidget *>(form->WSClearButton),
                       static_cast<QWidget *>(form->RSClearButton), static_cast<QWidget *>(form->Splitter1)})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
}

TEST_F(MainWindowTest, ReportAppendFollowsTheLineBreakRule)
{
    open(Component::Recorder);
    form->appendReportLine("first");
    // A line appended to an empty pane gets a break after it.
    EXPECT_EQ(form->ReportMemo->paneText(), "first\r\n");
    // Text is typed into the pane's editor at its end, as a user would type it.
    QPlainTextEdit &report = panetest::editorOf(*form->ReportMemo);
    report.moveCursor(QTextCursor::End);
    QTest::keyClicks(&report, "typed");
    form->appendReportLine("second");
    form->appendReportLine("third");
    // The typed text leaves the pane ending without a break. From then on, each appended line gets
    // a break before it and none after.
    EXPECT_EQ(form->ReportMemo->paneText(), "first\r\ntyped\r\nsecond\r\nthird");
    // After appending, the cursor sits at the end with no selection.
    EXPECT_FALSE(report.textCursor().hasSelection());
    EXPECT_TRUE(report.textCursor().atEnd());
}

TEST_F(MainWindowTest, PaneButtonsAndDoubleClickEmptyTheirPanes)
{
    open(Component::Recorder);
    showAndWait();
    form->WSMemo->setPaneText("send");
    form->RSMemo->setPaneText("received");
    form->appendReportLine("line");
    QTest::mouseClick(form->WSClearButton, Qt::LeftButton);
    QTest::mouseClick(form->RSClearButton, Qt::LeftButton);
    EXPECT_EQ(form->WSMemo->paneText(), "");
    EXPECT_EQ(form->RSMemo->paneText(), "");
    QWidget *reportViewport = panetest::editorOf(*form->ReportMemo).viewport();
    // A right double-click leaves the report as it is, and only a left double-click empties it.
    QTest::mouseDClick(reportViewport, Qt::RightButton);
    EXPECT_EQ(form->ReportMemo->paneText(), "line\r\n");
    QTest::mouseDClick(reportViewport, Qt::LeftButton);
    EXPECT_EQ(form->ReportMemo->paneText(), "");
    form->appendReportLine("next");
    // After emptying, the next line starts a fresh report. reportLines drops the empty piece after
    // the final break, which leaves just "next".
    EXPECT_EQ(reportLines(), QStringList{"next"});
}

class FileLoad : public FormFixture {
protected:
    // Writes the exact bytes to a file in the settings directory and returns its path.
    QString file(const std::string &name, const std::string &bytes)
    {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return QString::fromStdString(dir.file(name).string());
    }
    // Sets the chooser's answer, then clicks the load button, so the dialog returns that answer.
    void load(const std::optional<QString> &answer)
    {
        chooser.answer = answer;
        QTest::mouseClick(form->WSLoadFromFileButton, Qt::LeftButton);
    }
};

TEST_F(FileLoad, LoadsBytesAsCodePageTextWithCrLfBreaks)
{
    open(Component::Recorder);
    // Cases: LF becomes CRLF; an empty file empties the pane; each byte becomes one character, so
    // a multi-byte sequence comes out as several characters; nothing after a zero byte appears;
    // and a CR before a CRLF is a break of its own.
    const std::pair<std::string, QString> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"", ""},
        {"\xEF\xBB\xBFx", QStringLiteral("п»їx")},
        {std::string("до\0после", 11), QStringLiteral("РґРѕ")},
        {"\xCF\xF0\xE8\xE2\xE5\xF2\r\r\n", QStringLiteral("Привет\r\n\r\n")},
    };
    int n = 0;
    for (const auto &[bytes, text] : cases) {
        // The pane is reset to "old" each round, so a load that changed nothing fails the
        // comparison.
        form->WSMemo->setPaneText("old");
        load(file("f" + std::to_string(n++), bytes));
        EXPECT_EQ(form->WSMemo->paneText(), text);
    }
    // None of these loads showed a dialog.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(FileLoad, FailuresKeepThePaneAndNameTheFile)
{
    open(Component::Recorder);
    form->WSMemo->setPaneText("kept");
    const QString missing = QString::fromStdString(dir.file("missing.txt").string());
    // Four failures follow: a missing file, a directory, a 65 MiB file and a 1 GiB sparse file.
    load(missing);
    std::filesystem::create_directory(dir.file("folder"));
    load(QString::fromStdString(dir.file("folder").string()));
    const QString huge = file("huge.bin", "");
    std::filesystem::resize_file(dir.file("huge.bin"), 65LL * 1024 * 1024);
    load(huge);
    const QString gigabyte = file("gigabyte.bin", ""); // sparse: takes no room on disk
    std::filesystem::resize_file(dir.file("gigabyte.bin"), 1LL << 30);
    load(gigabyte);
    EXPECT_EQ(form->WSMemo->paneText(), "kept");
    // There is one error dialog per failure, in order, and the pane keeps "kept" through all four.
    ASSERT_EQ(dialogs.shown.size(), 4);
    EXPECT_TRUE(dialogs.shown[0].text.contains(missing));
    EXPECT_TRUE(dialogs.shown[0].text.endsWith('.'));
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.shown[0].title, "ui_tests");
    EXPECT_TRUE(dialogs.shown[2].text.contains("huge.bin"));
}

TEST_F(FileLoad, CancelKeepsThePaneAndTheDialogReopensAtTheLastConfirmedFile)
{
    open(Component::Recorder);
    const QString first = file("first.txt", "1");
    load(first);
    form->WSMemo->setPaneText("typed");
    load(std::nullopt);
    load(std::nullopt);
    EXPECT_EQ(form->WSMemo->paneText(), "typed");
    // The chooser is first offered an empty last file, then first.txt after each cancel, so
    // cancelling does not change the last confirmed file.
    EXPECT_EQ(chooser.offeredLastFiles, (QStringList{"", first, first}));
}

TEST_F(MainWindowTest, UnregisteredComponentShowsTheLoadFailureThenNotLoadedOnEachButton)
{
    open(Component::None);
    // With no class registered, open itself shows one load-failure dialog with one button.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Информация"));
    EXPECT_EQ(dialogs.shown[0].text, benchtexts::loadFailure);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.shown[0].buttons, 1);
    showAndWait();
    form->IPAddrEdit->setText("127.0.0.1"); // never press Connect with the start address in the field
    form->RSMemo->setPaneText("untouched");
    for (QPushButton *b : {form->ConnectButton, form->DisconnectButton, form->WriteStringButton, form->ReadStringButton})
        QTest::mouseClick(b, Qt::LeftButton);
    // mid(1) skips the load-failure dialog, and each of the four buttons adds one notLoaded
    // dialog.
    EXPECT_EQ(dialogs.texts().mid(1), QStringList(4, benchtexts::notLoaded));
    // Nothing is reported, the receive pane is untouched, and no busy cursor is left set.
    EXPECT_EQ(form->ReportMemo->paneText(), "");
    EXPECT_EQ(form->RSMemo->paneText(), "untouched");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, ComponentWithoutDisableFormattingIsTreatedAsAbsent)
{
    ::setenv("QB_RECORDER_OMIT", "DisableFormatting", 1);
    open(Component::Recorder);
    EXPECT_EQ(dialogs.texts(), QStringList{benchtexts::loadFailure});
    // Per the expected calls, the component is created, ConvertUtf8 is set to 1, and then it is
    // released. Only the load-failure dialog is shown, and the client is left not loaded.
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"create", "put ConvertUtf8 1", "release"}));
    EXPECT_TRUE(client.isNotLoaded());
}

TEST_F(MainWindowTest, UnreadableSettingsFileStopsStartUpAndCommandsFailThroughTheErrorDialog)
{
    // A directory where the settings file should be makes reading the file fail.
    std::filesystem::create_directory(dir.file("test.ini"));
    open(Component::Recorder);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("test.ini"));
    EXPECT_EQ(dialogs.shown[0].title, "ui_tests");
    // The client is never created and the recorder sees no call, so start-up stops before the
    // component.
    EXPECT_EQ(client.state(), Client::State::NotCreated);
    EXPECT_TRUE(recorder.calls().empty());
    showAndWait();
    form->IPAddrEdit->setText("127.0.0.1");
    // Connect then fails through the error dialog, with no report line and no busy cursor left
    // set.
    QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].title, "ui_tests");
    EXPECT_EQ(form->ReportMemo->paneText(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    closeAll();
    // The directory is still there after closing, so the save on close did not replace it.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("test.ini")));
}

TEST_F(MainWindowTest, ClosingWhileConnectedMakesNoDisconnectCall)
{
    open(Component::Recorder);
    form->IPAddrEdit->setText("127.0.0.1");
    QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
    closeAll();
    const auto calls = recorder.calls();
    ASSERT_FALSE(calls.empty());
    // On close, the last recorder call is release. Disconnect never appears, while Connect
    // appeared once, with the start port 49152.
    EXPECT_EQ(calls.back(), "release");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Disconnect"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect 127.0.0.1 49152"), 1);
}

TEST_F(MainWindowTest, RealComponentAgainstTheDemoHost)
{
    // The demo host's port goes into TcpPortSpin below.
    HostProcess host;
    open(Component::Real);
    showAndWait();
    form->IPAddrEdit->setText("127.0.0.1"); // always before any Connect
    form->TcpPortSpin->setValue(host.port());
    QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
    form->WSMemo->setPaneText(QStringLiteral("Привет,\tхост\r\nвторая строка"));
    QTest::mouseClick(form->WriteStringButton, Qt::LeftButton);
    QTest::mouseClick(form->ReadStringButton, Qt::LeftButton);
    QTest::mouseClick(form->DisconnectButton, Qt::LeftButton);
    // This ReadString comes after Disconnect, fails, and leaves the receive pane empty.
    QTest::mouseClick(form->ReadStringButton, Qt::LeftButton);
    EXPECT_EQ(form->RSMemo->paneText(), "");
    const QStringList lines = reportLines();
    const QStringList suffixes = {"  Client.Connect - успешно", "  Client.WriteString - успешно",
                                  "  Client.ReadString - успешно", "  Client.Disconnect - выполнено",
                                  "  Client.ReadString - ошибка"};
    // Five result lines, plus one more line after the failed read for the component's error text.
    ASSERT_EQ(lines.size(), 6) << lines.join('|').toStdString();
    // Each of the first five lines starts with hh:mm:ss and two spaces. mid(8) skips the time, so
    // each suffix keeps its two leading spaces.
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d  ");
    for (int i = 0; i < suffixes.size(); ++i) {
        EXPECT_TRUE(time.match(lines[i]).hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(8), suffixes[i]);
    }
    EXPECT_FALSE(lines[5].isEmpty()) << "the component's error text";
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(MainWindowTest, ReadShowsTheReplyWithCrLfBreaksAndTabsAsSpaces)
{
    HostProcess host;
    open(Component::Real);
    form->IPAddrEdit->setText("127.0.0.1");
    form->TcpPortSpin->setValue(host.port());
    QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
    form->WSMemo->setPaneText(QStringLiteral("Привет,\tхост\r\nвторая строка"));
    QTest::mouseClick(form->WriteStringButton, Qt::LeftButton);
    QTest::mouseClick(form->ReadStringButton, Qt::LeftButton);
    // The reply shows the tab as a space and ends with a CRLF after its last line.
    EXPECT_EQ(form->RSMemo->paneText(), QStringLiteral("Привет, хост\r\nвторая строка\r\n"));
}

TEST_F(MainWindowTest, ConnectPassesTheTimeOutFieldAndTheHostAsTyped)
{
    open(Component::Recorder);
    form->IPAddrEdit->setText(" 127.0.0.1 ");
    form->ReadTimeoutSpin->setText("750");
    form->TcpPortSpin->setText("70000");
    QTest::mouseClick(form->ConnectButton, Qt::LeftButton);
    const auto calls = recorder.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "put ReadTimeout 750"), calls.end());
    // The host reaches Connect untrimmed and the port is not limited to 65535; the field's own
    // spaces sit beside the separators in the recorded line.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Connect  127.0.0.1  70000"), calls.end());
}

} // namespace

namespace {

TEST(TextPaneWrap, AVeryLongWordIsShownInBoundedBlocksAndWrapsAtWords)
{
    // The toolkit lays out a paragraph whole, and wraps a word wider than the
    // line in time that grows with the square of its length: 1 MiB in one
    // block took minutes, which the test's own time limit would catch. The
    // pane hands it over in bounded blocks and keeps wrapping at words.
    TextPane pane("RSMemo", TextPane::VerticalBar::None);
    pane.resize(303, 316);
    pane.show();
    // One word of 1 MiB of x.
    const QString word(1024 * 1024, u'x');
    pane.setPaneText(word);
    QApplication::processEvents();
    EXPECT_EQ(panetest::editorOf(pane).wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    // There are at least 1 MiB / defaultBound blocks, so on average no block is longer than the
    // bound.
    EXPECT_GE(panetest::documentOf(pane).blockCount(), 1024 * 1024 / SoftBlocks::defaultBound);
    // paneText joins the blocks back with no added breaks.
    EXPECT_EQ(pane.paneText(), word);
    pane.setPaneText(QStringLiteral("обычный текст\r\nс переводами строк"));
    // Real line breaks still give one block per line.
    EXPECT_EQ(panetest::documentOf(pane).blockCount(), 2);
    EXPECT_EQ(pane.paneText(), QStringLiteral("обычный текст\r\nс переводами строк"));
}

} // namespace

namespace {

// A pane is as small as the window's layout makes it: its text box sets no
// minimum of its own on it.
TEST(TextPaneSize, APaneTakesAnySizeItIsGiven)
{
    TextPane pane("RSMemo", TextPane::VerticalBar::None);
    // 20 x 12 is given, and both the pane and its editor take exactly that size.
    pane.setGeometry(0, 0, 20, 12);
    pane.show();
    EXPECT_EQ(pane.size(), QSize(20, 12));
    EXPECT_EQ(panetest::editorOf(pane).size(), QSize(20, 12));
}

} // namespace
