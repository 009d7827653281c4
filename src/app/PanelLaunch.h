#pragma once

#include <QString>

namespace brevant {

// The program: one panel per `instanceName` (SingleInstance), its first main window and the event
// loop. A later launch asks the running panel to come forward and returns 0 at once.
int runPanel(int argc, char* argv[], const QString& instanceName);

} // namespace brevant
