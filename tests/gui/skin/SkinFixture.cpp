/*
 * Provides what the skin tests run on: a drawn phone picture, typed key events and a fixture with
 * a temporary folder. SetUp clears the settings, sends message boxes and sounds to the fixture's
 * recorders and saves phone.png, the picture SkinXml names by default. A test passes SkinXml's
 * text to InstallSkin, which writes it enciphered and lists its path in the settings. TearDown
 * removes both hooks, because they point into a fixture about to be destroyed.
 */
#include "SkinFixture.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QPainter>
#include <QPainterPath>

#include "TestEnv.h"
#include "core/Announce.h"
#include "core/Settings.h"
#include "core/DataCipher.h"

QImage MakePhonePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    // Keeps every pixel one of the flat colours, with no blends of body and magenta along the
    // rounded edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath body;
    // The shapes are laid out for 165 by 320 and scaled from there: at a width of 330 the screen
    // starts at x 40 and is 246 wide.
    const double sx = width / 165.0, sy = height / 320.0;
    body.addRoundedRect(QRectF(4 * sx, 4 * sy, 157 * sx, 312 * sy), 30 * sx, 30 * sy);
    p.fillPath(body, QColor(60, 60, 70));
    p.fillRect(QRect(int(20 * sx), int(128 * sy), int(123 * sx), int(135 * sy)), QColor(0, 160, 0));
    p.end();
    return image;
}

void TypeText(QWidget* widget, const QString& text) {
    for (QChar ch : text) {
        if (ch == u'\t') {
            QTest::keyClick(widget, Qt::Key_Tab);
        } else if (ch.unicode() >= 32 && ch.unicode() < 127) {
            QTest::keyClick(widget, char(ch.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }
}

void SavePicture(const QImage& image, const QString& path) { ASSERT_TRUE(image.save(path, "PNG")) << qPrintable(path); }

void SkinTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    ClearUserSettings();
    SetMessageBoxFunction([this](QObject*, const QString& text, const QString&, int) {
        m_messages.append(text);
        return int(IDOK);
    });
    CSound::SetPlayer(&m_sounds);
    SavePicture(MakePhonePicture(), m_dir.filePath("phone.png"));
}

void SkinTest::TearDown() {
    SetMessageBoxFunction(nullptr);
    CSound::SetPlayer(nullptr);
    ClearUserSettings();
}

QString SkinTest::WriteFile(const QString& file, const QByteArray& text) {
    const QString path = m_dir.filePath(file);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path;
}

QByteArray SkinTest::SkinXml(const QString& name, const QString& body, const QString& image) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n<skin name=\"%1\">\n<phoneIcon>icon.png</phoneIcon>\n"
                          "<phoneImage>%2</phoneImage>\n%3\n</skin>\n")
        .arg(name, image, body)
        .toUtf8();
}

QString SkinTest::InstallSkin(const QString& name, const QByteArray& plain, const QString& file,
                              const QString& listedAs) {
    QByteArray bytes = plain;
    // The key comes from the skin's own name, even when the settings list the file under a
    // different one.
    CDataCipher cipher("skin-" + name);
    EXPECT_TRUE(cipher.Encipher(bytes.data(), bytes.size()));
    const QString path = WriteFile(file, bytes);
    SetSettingString("Skins", listedAs.isEmpty() ? name : listedAs, path);
    return path;
}
