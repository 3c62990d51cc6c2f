#include "app/Application.h"

int main(int argc, char** argv) {
    return brim::app::runApplication(argc, argv);
}
