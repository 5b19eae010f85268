// Window-side costs, offscreen: filling the receive pane through the read
// command beside a bare setPlainText of the same text, appending a report
// line to a long log beside appending to a fresh one, and a keystroke in the
// middle of a full block at each block bound (the figure that sets
// SoftBlocks::defaultBound).
#include "client/ClientApi.h"
#include "commands/CommandHandlers.h"
#include "commands/Panes.h"
#include "commands/Shell.h"
#include "BenchPanes.h"
#include "ui/BenchFont.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

namespace {

QString tenMebibytes()
{
    QString line = QStringLiteral("строка ответа\tс табуляцией и текстом подлиннее\n");
    QString text;
    text.reserve(5 * 1024 * 1024 + line.size());
    while (text.size() < 5 * 1024 * 1024) // 10 MiB of UTF-16
        text += line;
    return text;
}

class ReplyClient : public ClientApi {
public:
    QString reply;
    bool isNotLoaded() const override { return false; }
    void setReadTimeout(int32_t) override {}
    bool connect(const QString &, int32_t) override { return true; }
    void disconnect() override {}
    bool writeString(const QString &) override { return true; }
    bool readString() override { return true; }
    void readReceivedString(const std::function<void(const ReceivedText &)> &use) override
    {
        use(ReceivedText(std::u16string_view(reinterpret_cast<const char16_t *>(reply.utf16()), reply.size())));
    }
    QString errorMessage() override { return {}; }
};

void BM_BareSetPlainText(benchmark::State &state)
{
    const QString text = tenMebibytes();
    QPlainTextEdit edit;
    edit.resize(303, 316);
    // As the receive pane has it: no scroll bars, which also spares the
    // toolkit a second layout pass over every block when a bar appears.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.show();
    for (auto _ : state) {
        edit.clear();
        edit.setPlainText(text);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_BareSetPlainText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadCommandFillsReceivePane(benchmark::State &state)
{
    ReplyClient client;
    client.reply = tenMebibytes();
    PaneSet panes;
    panes.receive.resize(303, 316);
    panes.receive.show();
    CommandHandlers commands(client, panes, panes);
    for (auto _ : state) {
        commands.readString();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ReadCommandFillsReceivePane)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportAppendAfterLines(benchmark::State &state)
{
    PaneSet panes;
    panes.report.resize(782, 170);
    panes.report.show();
    for (int64_t i = 0; i < state.range(0) - 1; ++i)
        panes.report.appendLine(QStringLiteral("12:00:00  Client.ReadString - успешно"));
    QApplication::processEvents();
    for (auto _ : state) {
        panes.report.appendLine(QStringLiteral("12:00:00  Client.WriteString - успешно"));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ReportAppendAfterLines)->Arg(1)->Arg(100000)->Arg(300000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One keystroke in the middle of a block that holds the bound's worth of
// characters, in the send pane at its design size and the window's font,
// until the pane has painted it: the key goes in (the toolkit lays the block
// out again), the block is one past the bound and is cut, and the frame that
// shows it is drawn. Arguments: the bound; 0 for one unbroken word (the
// toolkit's worst case: a word wider than the line wraps anywhere), 1 for
// words.
void BM_KeystrokeInAFullBlock(benchmark::State &state)
{
    const int bound = int(state.range(0));
    const QString full = state.range(1) == 0 ? QString(bound, u'x') : QString("word ").repeated(bound / 5 + 1).left(bound);
    QWidget window;
    window.setFont(benchFont());
    TextPane pane("WSMemo", TextPane::VerticalBar::None, &window, bound);
    pane.setGeometry(0, 0, 270, 316);
    window.resize(270, 316);
    window.show();
    QPlainTextEdit &editor = *pane.findChild<QPlainTextEdit *>();
    editor.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    for (auto _ : state) {
        state.PauseTiming();
        pane.setPaneText(full);
        QTextCursor caret = editor.textCursor();
        caret.setPosition(bound / 2);
        editor.setTextCursor(caret);
        editor.viewport()->repaint();
        QApplication::processEvents();
        state.ResumeTiming();
        QApplication::sendEvent(&editor, &press);
        QApplication::sendEvent(&editor, &release);
        editor.viewport()->repaint();
    }
    state.counters["blocks_after"] = double(editor.document()->blockCount());
}
BENCHMARK(BM_KeystrokeInAFullBlock)
    ->ArgsProduct({{2048, 4096, 8192, 9216, 10240, 11264, 12288, 16384, 32768}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
