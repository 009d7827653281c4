#include "PanelLaunch.h"

#include "KelvaskBrevantApp.h"
#include "SingleInstance.h"

#include <QApplication>

namespace brevant {

int runPanel(int argc, char* argv[], const QString& instanceName) {
    // Before the application object: a later launch ends without touching the display.
    SingleInstance instance(instanceName);
    if (instance.handedOver())
        return 0;
    QApplication app(argc, argv);
    KelvaskBrevantApp shell(app);
    instance.listen();
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &KelvaskBrevantApp::bringForward);
    shell.openMainWindow();
    return QApplication::exec();
}

} // namespace brevant
