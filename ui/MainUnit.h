#pragma once

#include "commands/Panes.h"
#include "commands/Shell.h"

#include <QWidget>
#include <memory>

class AppIniFileStorage;
class Client;
class ClientApi;
class CommandHandlers;
class DockPanel;
class FileChooser;
class FormStorage;
class FrameExtents;
class GlyphButton;
class PanelSplitter;
class QLabel;
class QLineEdit;
class QPushButton;
class QtWindowSystem;
class SpinField;
class TextPane;

// The bench's one window: the command column, the send and receive panes,
// the report pane, and the window's own pane actions. It offers its fields
// and panes to the commands (Panes) and the application's services to them
// (Shell).
class TMainForm : public QWidget, public Panes, public Shell {
    Q_OBJECT
public: // construction
    struct Options {
        QString settingsDirectory;           // empty: the executable's directory
        FileChooser *fileChooser = nullptr;  // null: the toolkit's file-open dialog
    };

    explicit TMainForm(Client &client);
    TMainForm(Client &client, Options options);
    ~TMainForm() override;

public: // members, in the order of the form
    DockPanel *Panel1, *Panel2, *Panel3;
    TextPane *ReportMemo;
    DockPanel *Panel4, *Panel5;
    QPushButton *ConnectButton;
    DockPanel *Panel6, *Panel7, *Panel8, *Panel9;
    TextPane *WSMemo, *RSMemo;
    DockPanel *Panel10;
    QPushButton *DisconnectButton, *WriteStringButton, *ReadStringButton;
    QLineEdit *IPAddrEdit;
    SpinField *TcpPortSpin, *ReadTimeoutSpin;
    QLabel *Label1, *Label2, *Label3;
    DockPanel *Panel11, *Panel12;
    FileChooser *OpenDialog;
    std::unique_ptr<::AppIniFileStorage> AppIniFileStorage;
    std::unique_ptr<::FormStorage> FormStorage;
    PanelSplitter *Splitter1;
    DockPanel *Panel13;
    GlyphButton *WSLoadFromFileButton, *WSClearButton;
    DockPanel *Panel14;
    GlyphButton *RSClearButton;

public: // handlers
    void ConnectButtonClick();
    void FormCreate();
    void ReportMemoDblClick();
    void DisconnectButtonClick();
    void WriteStringButtonClick();
    void ReadStringButtonClick();
    void WSLoadFromFileButtonClick();
    void WSClearButtonClick();
    void RSClearButtonClick();

public: // Panes
    QString host() const override;
    int32_t port() const override;
    int32_t readTimeout() const override;
    QString sendText() const override;
    void clearReceived() override;
    void setReceivedText(const ReceivedText &received) override;
    void appendReportLine(const QString &line) override;

public: // Shell
    void setBusyCursor(bool busy) override;
    void processPendingEvents() override;
    void pause(int milliseconds) override;
    void showInformation(const QString &text) override;
    QString timeText() const override;

public: // the send column's width, as stored
    int sendColumnWidth() const;
    void setSendColumnWidth(int width);

    void setVisible(bool visible) override;

    // The least client size on a screen with the given work area: the design
    // size, or less where the work area (frame taken off) is smaller.
    static QSize minimumClientSize(const QSize &workArea);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private: // building
    void buildReportArea();
    void buildMiddleArea();
    void buildCommandColumn();
    void buildSendColumn();
    void buildReceiveColumn();
    static void buildTextColumn(DockPanel *column, DockPanel *header, DockPanel *body, DockPanel *spacer,
                                DockPanel *strip, TextPane *memo);
    void buildStores();
    void setFocusOrder();
    void connectHandlers();
    void showFirstTime();
    void fitToScreen();
    void centreOnScreen();
    QWidget *dialogOwner();
    static QSize nominalFrame();
    template <typename Fn> void guarded(Fn &&fn);

private: // state
    Client &m_client;
    Options m_options;
    std::unique_ptr<FileChooser> m_ownFileChooser;
    std::unique_ptr<FrameExtents> m_frameExtents;
    std::unique_ptr<QtWindowSystem> m_windowSystem;
    std::unique_ptr<ClientApi> m_clientApi;
    std::unique_ptr<CommandHandlers> m_commands;
    QString m_lastFile;
    bool m_shown = false;
};
