#pragma once
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Points the settings, data, runtime and home folders and the installation
// settings of this process at root, so a benchmark never touches the user's own.
inline void UsePrivateProfile(const QString& root) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
        qputenv(name, QFile::encodeName(root));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(root + "/system.conf"));
}

// A private profile for the whole run and, unless the caller chose one, the
// offscreen platform: make one first thing in main.
class CBenchProfile {
public:
    CBenchProfile() {
        UsePrivateProfile(m_home.path());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString Path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

// Runs the registered benchmarks; 1 for an argument they do not know.
inline int RunBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs the registered benchmarks in a profile of their own (never the
// user's settings or data folders).
inline int RunBenchmarksInPrivateProfile(int argc, char** argv) {
    const CBenchProfile profile;
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
