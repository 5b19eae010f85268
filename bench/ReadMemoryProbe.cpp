// Peak memory of a large read end to end: the bench's read command with the
// real component against the demo host, the reply shown in the receive pane.
//   read-memory-probe PORT read   connects, sends, reads, shows the reply
//   read-memory-probe PORT idle   the same start, without the exchange
//   read-memory-probe PORT bare   the same text set straight into a text box
// Run under /usr/bin/time -v; see peak-memory.sh.
#include "BenchPanes.h"
#include "client/Client.h"
#include "client/ClientStartup.h"
#include "client/LateBoundClient.h"
#include "commands/CommandHandlers.h"
#include "platform/automation/Apartment.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    automation::ApartmentScope apartment;
    QApplication app(argc, argv);
    Client client;
    if (!createConfiguredClient(client))
        return 3;
    // Raw mode, so that the component collects the whole reply until the host
    // goes quiet rather than stopping at a line break between two sends.
    client.put("DisableFormatting", automation::Variant(1));
    LateBoundClient api(client);
    PaneSet panes;
    panes.portValue = std::atoi(argv[1]);
    panes.receive.resize(303, 316);
    panes.receive.show();
    QApplication::processEvents();
    if (std::strcmp(argv[2], "bare") == 0) {
        // The toolkit's own floor: the same text put straight into a text box.
        QString text;
        const QString line = QString(99, u'x') + u'\n';
        text.reserve(64 * 1024 * 1024);
        while (text.size() + line.size() <= 64 * 1024 * 1024)
            text += line;
        panes.receive.setPlainText(text);
        QApplication::processEvents();
    }
    if (std::strcmp(argv[2], "read") == 0) {
        CommandHandlers commands(api, panes, panes);
        commands.connect();
        commands.writeString();
        commands.readString();
        QApplication::processEvents();
    }
    std::fprintf(stderr, "report: %s\nreceived characters: %lld\n", qPrintable(panes.report.paneText()),
                 static_cast<long long>(panes.receive.document()->characterCount()));
    return 0;
}
