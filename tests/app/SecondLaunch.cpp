// A later launch as the program's own starts: it hands over to the holder of the name given.
// Exit status 0: handed over; 1: nobody holds the name (this launch would have been the panel).

#include "SingleInstance.h"

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    const brevant::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    return instance.handedOver() ? 0 : 1;
}
