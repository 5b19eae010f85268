#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QSocketNotifier;
class QWidget;

// Makes SIGTERM, SIGINT and SIGHUP (logout, a service stop, Ctrl+C, the
// terminal closing) a close request for the main window, as if the operator
// closed it: the first such signal closes any open modal dialog and then the
// window, so the run ends in order. A second one ends the program at once,
// by the signal's default action, unless it comes within a second of the
// first: one event (a terminal closing, `timeout`) can deliver a signal twice. A signal the program was started with
// ignored (as by nohup) stays ignored. One instance at a time.
//
// A window not yet on the screen (its first showing held up by a message
// box, or the request came before it was set) is closed as soon as it is
// shown, and any modal box that opens before then is closed too.
//
// The handler only writes a byte to a pipe (self-pipe); the event loop reads
// it and does the rest.
class CloseOnSignal : public QObject {
    Q_OBJECT
public: // API
    CloseOnSignal();
    ~CloseOnSignal() override; // puts the previous handlers back

    // The window to close. A request that came before it was set closes it
    // as soon as the event loop runs.
    void setWindow(QWidget *window);
    bool closeRequested() const { return m_requested; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSignal();
    void closeWindow();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    QPointer<QWidget> m_window;
    bool m_requested = false;
};
