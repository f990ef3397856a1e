// quillo-encryptskin <plain.xml> <out.dat> <skin name>
// Enciphers a plain skin file with the program's own code, as a skin dropped on
// the phone window is enciphered, and writes it to <out.dat>. The skin's own
// name (its root's name attribute) must be <skin name>: it gives the key under
// which the skin list finds it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "core/Announce.h"
#include "skin/PhoneSkin.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillo-encryptskin <plain.xml> <out.dat> <skin name>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the build away from the user's own settings.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.path()));
    QApplication app(argc, argv);

    bool announced = false;
    SetMessageBoxFunction([&](QObject*, const QString& text, const QString&, int) {
        std::fprintf(stderr, "quillo-encryptskin: %s\n", qPrintable(text));
        announced = true;
        return int(IDOK);
    });

    const QString plain = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    const QString out = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2])));
    const QString wanted = QString::fromLocal8Bit(argv[3]);

    const QString name = EncryptSkinFile(plain);
    if (name.isEmpty()) {
        std::fprintf(stderr, "quillo-encryptskin: %s was not enciphered\n", qPrintable(plain));
        return 1;
    }
    if (name != wanted) {
        std::fprintf(stderr, "quillo-encryptskin: the skin is named \"%s\", not \"%s\"\n", qPrintable(name),
                     qPrintable(wanted));
        QFile::remove(EncipheredSkinPath(plain));
        return 1;
    }
    const QString written = EncipheredSkinPath(plain);
    if (written != out) {
        QFile::remove(out);
        if (!QFile::rename(written, out)) {
            std::fprintf(stderr, "quillo-encryptskin: cannot move %s to %s\n", qPrintable(written), qPrintable(out));
            return 1;
        }
    }
    // Warnings (a missing button picture, say) leave a skin that loads, but not a good one.
    return announced ? 1 : 0;
}
