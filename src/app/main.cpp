#include "app/VelmoraApp.h"
#include "core/SecretStore.h"
#include "keyring/SecretServiceStore.h"
#include "session/ScriptCommands.h"

int main(int argc, char** argv) {
    // Saved passwords go to the desktop keyring where one runs.
    CSecretServiceStore keyring;
    SetSecretStore(&keyring);
    // "quillo send", "quillo contacts", "quillo log": no window, no display.
    QStringList arguments;
    for (int i = 0; i < argc && i < 2; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const int status = IsScriptCommand(arguments) ? RunScriptCommand(argc, argv) : CVelmoraApp::Run(argc, argv);
    SetSecretStore(nullptr);
    return status;
}
