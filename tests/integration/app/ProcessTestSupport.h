#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <functional>

// The program under test: $QUILLO_BIN, else the program of this build.
inline QString QuilloProgram() {
    const QString bin = qEnvironmentVariable("QUILLO_BIN");
    return bin.isEmpty() ? QStringLiteral(QUILLO_BINARY_DIR "/quillo") : bin;
}

// Polls until the condition holds; the limit only guards against a hang.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}
