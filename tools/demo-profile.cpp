// quillo-demo-profile <conf-path> <build-dir>
// Prepares the settings file of a demo profile: the simulated service on and
// the build's skins listed. Every other value in the file is kept.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

// Creates the settings file if needed, merges three values into it and leaves it readable and
// writable by its owner alone. Exits with 2 on wrong usage and 1 when a folder, create or write
// step fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <conf-path> <build-dir>\n", argv[0]);
        return 2;
    }
    const QString conf = QFile::decodeName(argv[1]);
    // Made absolute because it goes into the stored skin paths, which must not depend on the
    // working directory.
    const QString build = QFileInfo(QFile::decodeName(argv[2])).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(conf).absolutePath())) {
        std::fprintf(stderr, "cannot create the folder of %s\n", argv[1]);
        return 1;
    }
    // Only a missing file is opened here, as WriteOnly would empty an existing one.
    if (!QFileInfo::exists(conf)) {
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            std::fprintf(stderr, "cannot create %s\n", argv[1]);
            return 1;
        }
    }
    {
        QSettings settings(conf, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Options/FakeComms"), 1);
        settings.setValue(QStringLiteral("Skins/Norvane - Default"),
                          build + QStringLiteral("/skins/default/Default.dat"));
        settings.setValue(QStringLiteral("Skins/Norvane - Graphite"),
                          build + QStringLiteral("/skins/graphite/Graphite.dat"));
        // Forces the write now, so that status() can report its failure.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    }
    // An existing file skipped the creation above and may have wider permissions.
    QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return 0;
}
