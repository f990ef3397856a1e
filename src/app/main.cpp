#include "app/VelmoraApp.h"
#include "core/SecretStore.h"
#include "keyring/SecretServiceStore.h"

int main(int argc, char** argv) {
    // Saved passwords go to the desktop keyring where one runs.
    CSecretServiceStore keyring;
    SetSecretStore(&keyring);
    const int status = CVelmoraApp::Run(argc, argv);
    SetSecretStore(nullptr);
    return status;
}
