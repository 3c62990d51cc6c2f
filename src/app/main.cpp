#include "app/Application.h"
#include "platform/Processors.h"

int main(int argc, char** argv) {
    // Once the application has returned, nothing is left to wait for: the
    // process ends without the destructors of its shared objects, and
    // without its lowest-priority threads' last steps.
    brim::platform::endProcess(brim::app::runApplication(argc, argv));
}
