#pragma once
#include <QString>

#include "TestEnv.h" // WaitUntil

// The program under test: $QUILLO_BIN, else the program of this build.
inline QString QuilloProgram() {
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    return bin.isEmpty() ? QStringLiteral(QUILLO_BINARY_DIR "/quillo") : bin;
}
