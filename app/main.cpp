// The bench: one window driving the client component by hand.
#include "app/CloseOnSignal.h"
#include "app/DesktopIntegration.h"
#include "client/Client.h"
#include "platform/automation-host/Apartment.h"
#include "platform/process/StandardDescriptors.h"
#include "platform/process/ThreadSettling.h"
#include "ui/AppIcon.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

int main(int argc, char **argv)
{
    openStandardDescriptors();
    settleThreadsAtExit();
    automation::Apartment::initialize();
    // The bench reads no command line, and neither may the toolkit: it gets
    // the program's name alone, so -geometry, -reverse, -style and the like
    // have no effect.
    static char fallbackName[] = "quorbelin-test";
    char *toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    int status = 0;
    {
        DesktopIntegration::beforeApplication();
        QApplication application(toolkitArgc, toolkitArgv);
        DesktopIntegration desktop;
        QApplication::setWindowIcon(appIcon());
        CloseOnSignal closeOnSignal;
        Client client;
        auto *mainForm = new TMainForm(client);
        closeOnSignal.setWindow(mainForm);
        mainForm->show();
#ifdef QB_STARTUP_PROBE
        // Test-only build: ends the moment the window is up, for start-up timing.
        QTimer::singleShot(0, [] { std::_Exit(0); });
#endif
        status = QApplication::exec();
        client.release(); // no Disconnect: an open connection goes with the object
        delete mainForm;  // the settings file is written here
    }
    automation::Apartment::uninitialize();
    return status;
}
