/*
 * PaneSet gives the command code both interfaces it needs, Panes and Shell, from one object: two
 * real text panes, plus fixed answers for host, timeout, text to send and time.
 */
#pragma once

#include "commands/Panes.h"
#include "commands/Shell.h"
#include "commands/TextTransforms.h"
#include "ui/panes/TextPane.h"

// The receive and report panes as the window offers them, for benchmarks;
// the read command's fixed 100 ms wait is left out of the measure.
class PaneSet : public Panes, public Shell {
public:
    TextPane receive{"RSMemo", TextPane::VerticalBar::None};
    TextPane report{"ReportMemo", TextPane::VerticalBar::Always};
    QString hostText = QStringLiteral("127.0.0.1");
    int32_t portValue = 0;
    QString host() const override { return hostText; }
    int32_t port() const override { return portValue; }
    int32_t readTimeout() const override { return 5000; }
    QString sendText() const override { return QStringLiteral("go"); }
    void clearReceived() override { receive.clearPane(); }
    void setReceivedText(const ReceivedText &received) override
    {
        // from lives outside the lambda, so any position readReceivedAsWidgetText leaves in it
        // carries over to the next call of the callback.
        qsizetype from = 0;
        receive.setWidgetText([&](char16_t *out, qsizetype room) {
            return texttransforms::readReceivedAsWidgetText(received, from, out, room);
        });
    }
    void appendReportLine(const QString &line) override { report.appendLine(line); }
    // These are empty, so no cursor change, event processing, sleep or dialog enters the timing.
    void setBusyCursor(bool) override {}
    void processPendingEvents() override {}
    void pause(int) override {}
    void showInformation(const QString &) override {}
    QString timeText() const override { return QStringLiteral("12:00:00"); }
};

