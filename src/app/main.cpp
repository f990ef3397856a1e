#include "app/VelmoraApp.h"

int main(int argc, char** argv) {
    return CVelmoraApp::Run(argc, argv);
}
