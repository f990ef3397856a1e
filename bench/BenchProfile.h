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

// Runs the registered benchmarks in a profile of their own (never the
// user's settings or data folders).
inline int RunBenchmarksInPrivateProfile(int argc, char** argv) {
    QTemporaryDir profile;
    UsePrivateProfile(profile.path());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
