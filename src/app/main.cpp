/*
 * Starts the panel, one per user name.
 */
#include "PanelLaunch.h"
#include "SingleInstance.h"

int main(int argc, char* argv[]) {
    return brevant::runPanel(argc, argv, brevant::SingleInstance::userName());
}
