// The bench: one window driving the client component by hand.
#include "client/Client.h"
#include "platform/automation/Apartment.h"
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char **argv)
{
    automation::Apartment::initialize();
    int status = 0;
    {
        QApplication application(argc, argv);
        QIcon icon;
        for (const char *file : {":/icons/quorbelin-test-16.png", ":/icons/quorbelin-test-32.png", ":/icons/quorbelin-test.png"})
            icon.addFile(QString::fromLatin1(file));
        QApplication::setWindowIcon(icon);
        Client client;
        auto *mainForm = new TMainForm(client);
        mainForm->show();
        status = QApplication::exec();
        client.release(); // no Disconnect: an open connection goes with the object
        delete mainForm;  // the settings file is written here
    }
    automation::Apartment::uninitialize();
    return status;
}
