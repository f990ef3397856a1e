#pragma once
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Runs the registered benchmarks in a profile of their own (never the
// user's settings or data folders).
inline int RunBenchmarksInPrivateProfile(int argc, char** argv) {
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.path() + "/data"));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(profile.path() + "/Quillo.conf"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
