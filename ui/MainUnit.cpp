/*
 * Builds the bench's main window: a command column, send and receive text columns with a splitter
 * between them, and a report pane along the bottom, all placed by DockPanel. The constructor
 * builds the widgets, the settings stores, the tab order and the connections in that order, then
 * runs FormCreate, which names the settings file and creates the client. Button clicks go to
 * CommandHandlers, which receives this window for its two window arguments. On the first showing
 * the saved fields and placement are restored. On close they are saved, and destruction saves once
 * more and writes the settings file.
 */
#include "MainUnit.h"

#include "AccessibleRoles.h"
#include "BenchFont.h"
#include "DockPanel.h"
#include "GlyphButton.h"
#include "Glyphs.h"
#include "OpenFileDialog.h"
#include "PanelSplitter.h"
#include "SingleLineValidator.h"
#include "SpinField.h"
#include "StandardError.h"
#include "panes/TextPane.h"
#include "client/ClientStartup.h"
#include "client/LateBoundClient.h"
#include "commands/BenchTexts.h"
#include "commands/CommandHandlers.h"
#include "commands/SendFile.h"
#include "commands/TextTransforms.h"
#include "commands/TimeText.h"
#include "platform/window/QtWindowSystem.h"
#include "platform/window/X11FrameExtents.h"
#include "settings/AppIniFileStorage.h"
#include "settings/FormStorage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace {

constexpr int designWidth = 792;   // client area of the 800 x 600 window
// The report area takes the bottom 180 of the 573 design pixels, which leaves 393 for the middle
// area.
constexpr int designHeight = 573;
// This is the design height of the command column, from which the bottom-anchored fields keep
// their distance. For example, Label1 at 243 stays 140 pixels above the column's bottom.
constexpr int commandColumnHeight = 383;
constexpr int reportAreaHeight = 180;
// The least widths of the send and receive columns; the receive column keeps
// its own however narrow the window, the send column gives way.
constexpr int sendColumnLeast = 30;
constexpr int receiveColumnLeast = 20;
// The initial host text; restoring the form replaces it with the saved IPAddrEdit_Text when one is
// stored.
const QString startHost = QStringLiteral("192.168.1.100");

// What a screen reader says for the controls that show no text of their own.
const QString reportLogName = QStringLiteral("Журнал действий");
const QString loadFromFileText = QStringLiteral("Загрузить текст для отправки из файла");
const QString clearSendText = QStringLiteral("Очистить текст для отправки");
const QString clearReceivedText = QStringLiteral("Очистить принятый текст");

// Neither default nor auto-default, so no button becomes the one that Enter presses. StrongFocus
// lets it take focus by tab and by click.
QPushButton *commandButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(name, parent);
    button->setObjectName(name);
    button->setAccessibleName(name); // its caption
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The label's accessible name is its text, which is also the accessible name of its buddy field.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAccessibleName(text);
    return l;
}

// setHeaderCaption also makes the caption the panel's accessible name, which is announced as a
// heading.
DockPanel *header(const QString &name, const QString &caption, QWidget *parent)
{
    auto *panel = new DockPanel(name, parent);
    panel->setHeaderCaption(caption);
    return panel;
}

} // namespace

// With default Options the window makes and owns its own file dialog, and passes the default
// settings directory to the settings store.
TMainForm::TMainForm(Client &client) : TMainForm(client, Options()) {}

TMainForm::TMainForm(Client &client, Options options) : m_client(client), m_options(std::move(options))
{
    // The factory is installed before any widget is built, so it is in place whenever
    // accessibility first asks about them. A later window's call does nothing.
    accessibleroles::install();
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Тест библиотеки Quorbelin.dll"));
    setAccessibleName(windowTitle());
    setFont(benchFont());
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    // Both the minimum and the starting size are the design size; fitToScreen may lower them
    // before the first showing.
    setMinimumSize(designWidth, designHeight);
    resize(designWidth, designHeight);

    // Every member is made inside the window, in its font from the start: a
    // widget made on its own would first measure itself in the toolkit's
    // default font, loading that font only to drop it.
    buildReportArea();
    // buildStores needs the fields its properties read and write, setFocusOrder and
    // connectHandlers need every widget, and FormCreate needs the settings store, so these steps
    // must keep this order.
    buildMiddleArea();
    buildStores();
    setFocusOrder();
    connectHandlers();
    FormCreate();
}

// FormStorage was built on *AppIniFileStorage, so it saves and is destroyed first. Resetting the
// ini storage afterwards writes the file.
TMainForm::~TMainForm()
{
    // Errors while saving are shown in a dialog and never leave the destructor.
    guarded([this] { FormStorage->saveAtDestruction(); });
    FormStorage.reset();
    AppIniFileStorage.reset(); // writes the settings file
}

void TMainForm::buildReportArea()
{
    Panel1 = new DockPanel("Panel1", this);
    Panel1->setMargin(5);
    ReportMemo = new TextPane("ReportMemo", TextPane::VerticalBar::Always, this);
    ReportMemo->setAccessibleName(reportLogName);
    Panel1->dock(ReportMemo, DockPanel::Dock::Client);
    // This sets the design geometry only; resizeEvent then keeps the panel along the bottom, 180
    // pixels high, at any window size.
    Panel1->setGeometry(0, designHeight - reportAreaHeight, designWidth, reportAreaHeight);
}

void TMainForm::buildMiddleArea()
{
    Panel2 = new DockPanel("Panel2", this);
    Panel2->setMargin(5);
    Panel2->setGeometry(0, 0, designWidth, designHeight - reportAreaHeight);
    buildCommandColumn();
    buildSendColumn();
    buildReceiveColumn();
    // The left members in order are the command column (185), the send column (280) and the
    // splitter (4); the receive column fills the rest. With the design width, the inner width of
    // 782 leaves 597 after the command column: send gets 280, the splitter 4 and receive 313.
    Panel2->dock(Panel4, DockPanel::Dock::Left, 185);
    Panel2->dock(Panel5, DockPanel::Dock::Left, 280);
    Splitter1 = new PanelSplitter("Splitter1", *Panel2, *Panel5, *Panel3, sendColumnLeast, receiveColumnLeast);
    Panel2->dock(Splitter1, DockPanel::Dock::Left, 4);
    Panel2->dock(Panel3, DockPanel::Dock::Client);
    // Only the send column yields, keeping the splitter's 4 and receive's 20. If the inner width
    // shrinks to 400, send may take 400 - 185 - 24 = 191, the splitter gets 4 and receive gets 20.
    Panel2->setYielding(Panel5, receiveColumnLeast);
}

void TMainForm::buildCommandColumn()
{
    Panel4 = new DockPanel("Panel4", this);
    Panel4->setMargin(5);
    // The column gets its design height before anything is placed, so bottom-anchored members
    // start at their design positions until Panel2 lays the column out.
    Panel4->resize(185, commandColumnHeight);
    Panel10 = header("Panel10", QStringLiteral("Команды"), this);
    Panel4->dock(Panel10, DockPanel::Dock::Top, 20);
    ConnectButton = commandButton("Connect", Panel4);
    DisconnectButton = commandButton("Disconnect", Panel4);
    WriteStringButton = commandButton("WriteString", Panel4);
    ReadStringButton = commandButton("ReadString", Panel4);
    // commandButton named each button after its caption. These calls change only the object names;
    // the caption and the accessible name stay "Connect" and so on.
    ConnectButton->setObjectName("ConnectButton");
    DisconnectButton->setObjectName("DisconnectButton");
    WriteStringButton->setObjectName("WriteStringButton");
    ReadStringButton->setObjectName("ReadStringButton");
    // The buttons sit at tops 35, 70, 105 and 140, each 25 high and 175 wide, and follow the
    // column's top edge.
    int top = 35;
    for (QPushButton *button : {ConnectButton, DisconnectButton, WriteStringButton, ReadStringButton}) {
        Panel4->place(button, QRect(5, top, 175, 25), DockPanel::Anchor::Top, commandColumnHeight);
        top += 35;
    }

    Label1 = label("Label1", QStringLiteral("IP-адрес"), Panel4);
    Label2 = label("Label2", QStringLiteral("TCP-порт"), Panel4);
    Label3 = label("Label3", QStringLiteral("ReadTimeout, ms"), Panel4);
    IPAddrEdit = new QLineEdit(startHost, this);
    IPAddrEdit->setObjectName("IPAddrEdit");
    IPAddrEdit->setAccessibleName(Label1->text());
    // Lifts QLineEdit's default limit of 32767 characters.
    IPAddrEdit->setMaxLength(std::numeric_limits<int>::max());
    IPAddrEdit->setValidator(new SingleLineValidator(IPAddrEdit));
    TcpPortSpin = new SpinField("TcpPortSpin", this);
    TcpPortSpin->setFieldName(Label2->text());
    TcpPortSpin->setValue(49152);
    ReadTimeoutSpin = new SpinField("ReadTimeoutSpin", this);
    ReadTimeoutSpin->setFieldName(Label3->text());
    ReadTimeoutSpin->setValue(5000);
    Label1->setBuddy(IPAddrEdit);
    Label2->setBuddy(TcpPortSpin);
    Label3->setBuddy(ReadTimeoutSpin);
    // A height of 0 means the label uses its own size hint, width included. The fields get width
    // 175 and a fixed height of 21 or 22. All of them follow the column's bottom edge.
    const auto atBottom = [this](QWidget *w, int top, int height) {
        const QSize size = height > 0 ? QSize(175, height) : w->sizeHint();
        Panel4->place(w, QRect(QPoint(5, top), size), DockPanel::Anchor::Bottom, commandColumnHeight);
    };
    atBottom(Label1, 243, 0);
    atBottom(IPAddrEdit, 259, 21);
    atBottom(Label2, 291, 0);
    atBottom(TcpPortSpin, 307, 22);
    atBottom(Label3, 339, 0);
    atBottom(ReadTimeoutSpin, 355, 22);
}

// A text column: a header at the top, then a body holding a spacer, a button
// strip at the bottom and the text box between them.
void TMainForm::buildTextColumn(DockPanel *column, DockPanel *header, DockPanel *body, DockPanel *spacer,
                                DockPanel *strip, TextPane *memo)
{
    // Only the column has a margin; the body and its spacer, strip and text box have none.
    column->setMargin(5);
    column->dock(header, DockPanel::Dock::Top, 20);
    column->dock(body, DockPanel::Dock::Client);
    body->dock(spacer, DockPanel::Dock::Top, 10);
    body->dock(strip, DockPanel::Dock::Bottom, 27);
    body->dock(memo, DockPanel::Dock::Client);
}

void TMainForm::buildSendColumn()
{
    Panel5 = new DockPanel("Panel5", this);
    Panel6 = header("Panel6", QStringLiteral("Текст для отправки"), this);
    Panel8 = new DockPanel("Panel8", this);
    Panel11 = new DockPanel("Panel11", this);
    Panel13 = new DockPanel("Panel13", this);
    WSMemo = new TextPane("WSMemo", TextPane::VerticalBar::None, this);
    // The pane is named after its column's header caption, and so is the receive pane below.
    WSMemo->setAccessibleName(Panel6->headerCaption());
    buildTextColumn(Panel5, Panel6, Panel8, Panel11, Panel13, WSMemo);
    WSLoadFromFileButton = new GlyphButton("WSLoadFromFileButton", glyphs::loadGlyph(), this);
    WSLoadFromFileButton->setDescription(loadFromFileText);
    WSClearButton = new GlyphButton("WSClearButton", glyphs::clearGlyph(), this);
    WSClearButton->setDescription(clearSendText);
    // The buttons sit at x 0 and 26, 5 pixels down the 27-high strip and 22 high, so they reach
    // the strip's bottom.
    Panel13->place(WSLoadFromFileButton, QRect(0, 5, 23, 22), DockPanel::Anchor::Top, 27);
    Panel13->place(WSClearButton, QRect(26, 5, 23, 22), DockPanel::Anchor::Top, 27);
}

void TMainForm::buildReceiveColumn()
{
    Panel3 = new DockPanel("Panel3", this);
    Panel7 = header("Panel7", QStringLiteral("Принятый текст"), this);
    Panel9 = new DockPanel("Panel9", this);
    Panel12 = new DockPanel("Panel12", this);
    Panel14 = new DockPanel("Panel14", this);
    RSMemo = new TextPane("RSMemo", TextPane::VerticalBar::None, this);
    RSMemo->setAccessibleName(Panel7->headerCaption());
    buildTextColumn(Panel3, Panel7, Panel9, Panel12, Panel14, RSMemo);
    RSClearButton = new GlyphButton("RSClearButton", glyphs::clearGlyph(), this);
    RSClearButton->setDescription(clearReceivedText);
    Panel14->place(RSClearButton, QRect(0, 5, 23, 22), DockPanel::Anchor::Top, 27);
}

void TMainForm::buildStores()
{
    // A chooser passed in Options is used but not owned. Otherwise the window makes and owns an
    // OpenFileDialog, and OpenDialog points at whichever applies.
    if (!m_options.fileChooser)
        m_ownFileChooser = std::make_unique<OpenFileDialog>();
    OpenDialog = m_options.fileChooser ? m_options.fileChooser : m_ownFileChooser.get();
    // The settings store is made here, but FormCreate gives it its file name.
    AppIniFileStorage = std::make_unique<::AppIniFileStorage>(m_options.settingsDirectory);
    m_frameExtents = std::make_unique<X11FrameExtents>();
    m_windowSystem = std::make_unique<QtWindowSystem>(*this, *m_frameExtents);
    FormStorage = std::make_unique<::FormStorage>(*AppIniFileStorage, *m_windowSystem);
    // The form's object name, "MainForm", goes with the path template.
    FormStorage->setAppStoragePath(QStringLiteral("%FORM_NAME%\\"), objectName());
    // Each property pairs a key with a getter used when saving and a setter used when restoring.
    // Panel5_Width goes through dockedSize, so the stored width is the send column's own size, not
    // a narrower laid-out width.
    FormStorage->setStoredProps({
        StoredProperty::text("IPAddrEdit_Text", [this] { return IPAddrEdit->text(); },
                             [this](const QString &v) { IPAddrEdit->setText(v); }),
        StoredProperty::integer("TcpPortSpin_Value", [this] { return TcpPortSpin->value(); },
                                [this](int32_t v) { TcpPortSpin->setValue(v); }),
        StoredProperty::integer("ReadTimeoutSpin_Value", [this] { return ReadTimeoutSpin->value(); },
                                [this](int32_t v) { ReadTimeoutSpin->setValue(v); }),
        StoredProperty::integer("Panel5_Width", [this] { return sendColumnWidth(); },
                                [this](int32_t v) { setSendColumnWidth(v); }),
    });
}

void TMainForm::setFocusOrder()
{
    // Tab cycles through this list.
    const QList<QWidget *> order = {ReportMemo,        RSMemo,          ConnectButton,  DisconnectButton,
                                    WriteStringButton, ReadStringButton, IPAddrEdit,    TcpPortSpin,
                                    ReadTimeoutSpin,   WSMemo};
    // The pairs (0,1) through (8,9) are chained here. The last call closes the loop, so tab moves
    // from WSMemo back to ReportMemo.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    setTabOrder(order.last(), order.first());
}

void TMainForm::connectHandlers()
{
    // m_clientApi is made before m_commands, which is given a reference to it.
    m_clientApi = std::make_unique<LateBoundClient>(m_client);
    m_commands = std::make_unique<CommandHandlers>(*m_clientApi, *this, *this);
    connect(ConnectButton, &QPushButton::clicked, this, &TMainForm::ConnectButtonClick);
    connect(DisconnectButton, &QPushButton::clicked, this, &TMainForm::DisconnectButtonClick);
    connect(WriteStringButton, &QPushButton::clicked, this, &TMainForm::WriteStringButtonClick);
    connect(ReadStringButton, &QPushButton::clicked, this, &TMainForm::ReadStringButtonClick);
    connect(WSLoadFromFileButton, &QToolButton::clicked, this, &TMainForm::WSLoadFromFileButtonClick);
    connect(WSClearButton, &QToolButton::clicked, this, &TMainForm::WSClearButtonClick);
    connect(RSClearButton, &QToolButton::clicked, this, &TMainForm::RSClearButtonClick);
    connect(ReportMemo, &TextPane::leftDoubleClicked, this, &TMainForm::ReportMemoDblClick);
}

// Runs fn and shows any exception in an error dialog rather than letting it leave a slot or the
// destructor. Anything that is not a std::exception gets a generic text.
template <typename Fn> void TMainForm::guarded(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        standarderror::show(dialogOwner(), QString::fromUtf8(e.what()));
    } catch (...) {
        standarderror::show(dialogOwner(), QStringLiteral("Неизвестная ошибка"));
    }
}

// ---- handlers

void TMainForm::FormCreate()
{
    // If the settings file name cannot be set, the error is shown and the client is not created. A
    // client that fails to be created only brings an information box, and construction carries on.
    try {
        AppIniFileStorage->setFileName(QStringLiteral("test.ini"));
    } catch (const std::exception &e) {
        standarderror::show(dialogOwner(), QString::fromUtf8(e.what()));
        return;
    }
    if (!createConfiguredClient(m_client))
        showInformation(benchtexts::loadFailure);
}

void TMainForm::ConnectButtonClick()
{
    guarded([this] { m_commands->connect(); });
}

void TMainForm::DisconnectButtonClick()
{
    guarded([this] { m_commands->disconnect(); });
}

void TMainForm::WriteStringButtonClick()
{
    guarded([this] { m_commands->writeString(); });
}

void TMainForm::ReadStringButtonClick()
{
    guarded([this] { m_commands->readString(); });
}

// A left double click clears the whole report log.
void TMainForm::ReportMemoDblClick() { ReportMemo->clearPane(); }

void TMainForm::WSClearButtonClick() { WSMemo->clearPane(); }

void TMainForm::RSClearButtonClick() { RSMemo->clearPane(); }

void TMainForm::WSLoadFromFileButtonClick()
{
    // The chooser starts from the last confirmed file. A cancel leaves m_lastFile as it was. A
    // chosen file is remembered even if loading it then fails.
    const auto chosen = OpenDialog->chooseFile(this, m_lastFile);
    if (!chosen)
        return;
    m_lastFile = *chosen;
    guarded([&] { WSMemo->setPaneText(sendfile::load(*chosen)); });
}

// ---- Panes

QString TMainForm::host() const { return IPAddrEdit->text(); }
int32_t TMainForm::port() const { return TcpPortSpin->value(); }
int32_t TMainForm::readTimeout() const { return ReadTimeoutSpin->value(); }
QString TMainForm::sendText() const { return WSMemo->paneText(); }
void TMainForm::clearReceived() { RSMemo->clearPane(); }
void TMainForm::setReceivedText(const ReceivedText &received)
{
    // from starts at 0 and is shared by every call the pane makes to the lambda.
    qsizetype from = 0;
    RSMemo->setWidgetText([&](char16_t *out, qsizetype room) {
        return texttransforms::readReceivedAsWidgetText(received, from, out, room);
    });
}
void TMainForm::appendReportLine(const QString &line) { ReportMemo->appendLine(line); }

// ---- Shell

void TMainForm::setBusyCursor(bool busy)
{
    // Override cursors stack, so each true must be matched by one false.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TMainForm::processPendingEvents() { QCoreApplication::processEvents(); }

// Sleeps on the GUI thread; no events are processed while it waits.
void TMainForm::pause(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void TMainForm::showInformation(const QString &text)
{
    // The box uses the Critical icon. It has no owner before the first showing.
    QMessageBox box(QMessageBox::Critical, benchtexts::informationCaption, text, QMessageBox::Ok, dialogOwner());
    box.setObjectName("InformationDialog");
    box.exec();
}

QString TMainForm::timeText() const { return timetext::now(); }

// ---- window

int TMainForm::sendColumnWidth() const { return Panel2->dockedSize(Panel5); }

void TMainForm::setSendColumnWidth(int width) { Panel2->setDockedSize(Panel5, width); }

void TMainForm::setVisible(bool visible)
{
    // Only on the first showing, before the toolkit makes the window visible, are the saved state
    // and placement applied. Every later show then moves focus to the report pane unless the
    // window is minimised.
    if (visible && !m_shown) {
        m_shown = true;
        showFirstTime();
    }
    QWidget::setVisible(visible);
    if (visible && !isMinimized() && !ReportMemo->hasFocus())
        ReportMemo->setFocus();
}

QSize TMainForm::minimumClientSize(const QSize &workArea)
{
    // The design size is bounded by the work area less the assumed frame, and never drops below 1
    // x 1. A 1024 x 600 area with a frame of 10 + 10 by 30 + 10 leaves 1004 x 560, so the result
    // is 792 x 560.
    const QSize room = workArea - nominalFrame();
    return QSize(designWidth, designHeight).boundedTo(room.expandedTo(QSize(1, 1)));
}

QSize TMainForm::nominalFrame()
{
    const QMargins frame = QtWindowSystem::assumedFrame();
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

void TMainForm::showFirstTime()
{
    fitToScreen();
    m_windowSystem->prepareFirstShowing();
    // Restore errors are shown in a dialog and do not stop the showing.
    guarded([this] { FormStorage->restore(); });
    // The window is centred only when restoring applied no saved placement.
    if (!m_windowSystem->placementApplied())
        centreOnScreen();
    m_windowSystem->settleBeforeShowing(); // before the state: taking a place drops it
    switch (m_windowSystem->initialShowState()) {
    case WindowSystem::ShowState::Maximized:
        setWindowState(windowState() | Qt::WindowMaximized);
        break;
    case WindowSystem::ShowState::Minimized:
        setWindowState(windowState() | Qt::WindowMinimized);
        break;
    case WindowSystem::ShowState::MinimizedRestoresMaximized:
        // Both flags: shown minimised, returning to maximised.
        setWindowState(windowState() | Qt::WindowMinimized | Qt::WindowMaximized);
        break;
    case WindowSystem::ShowState::Normal:
        break;
    }
}

// At a large scale factor the design size can be more than the screen holds:
// the minimum size, and the size the window starts at, are then held to the
// screen's work area.
void TMainForm::fitToScreen()
{
    const QScreen *shownOn = screen();
    // With no screen nothing changes. The size is only ever shrunk, and only when the least size
    // differs from the design.
    if (!shownOn)
        return;
    const QSize least = minimumClientSize(shownOn->availableGeometry().size());
    setMinimumSize(least);
    if (least != QSize(designWidth, designHeight))
        resize(size().boundedTo(least));
}

// The window's frame, as the placement counts it, centred; the window is
// placed by its client area inside that frame.
void TMainForm::centreOnScreen()
{
    const QScreen *shownOn = screen();
    const QMargins frame = m_windowSystem->frame();
    const QRect outer = rect().marginsAdded(frame);
    const QRect area = shownOn ? shownOn->geometry() : QRect(QPoint(0, 0), outer.size());
    // With a 1920 x 1080 screen, a 792 x 573 client and a frame of 4, 24, 4, 4, the outer size is
    // 800 x 601. Its top-left is then (560, 239) and the client goes to (564, 263). The max(0,
    // ...) keeps a window larger than the screen at the screen's top-left. With no screen the area
    // equals the frame, so the client lands at the frame's left and top offsets.
    const QPoint outerTopLeft(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                              area.top() + std::max(0, (area.height() - outer.height()) / 2));
    m_windowSystem->placeClientArea(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), size()));
}

// Message boxes before the first showing belong to the application, not to
// the window, which is not on the screen yet to hold them.
QWidget *TMainForm::dialogOwner() { return isVisible() ? this : nullptr; }

void TMainForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        // Each change that leaves the window minimised records whether the state just before was
        // maximised.
        if (isMinimized())
            m_windowSystem->noteMaximizedBeforeMinimize(old.testFlag(Qt::WindowMaximized));
    }
    QWidget::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close is always accepted; save errors are shown but never cancel it.
    event->accept();
    guarded([this] { FormStorage->save(); });
}


void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Panel1 stays 180 pixels high along the bottom. Panel2 takes the rest, clamped to zero height
    // when the window is shorter than 180.
    Panel1->setGeometry(0, height() - reportAreaHeight, width(), reportAreaHeight);
    Panel2->setGeometry(0, 0, width(), std::max(0, height() - reportAreaHeight));
}
