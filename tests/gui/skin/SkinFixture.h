#pragma once
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/Sound.h"
#include "skin/PhoneSkin.h"

// Records what the skin asks of its window.
class CTestHost : public QWidget, public ISkinOwner {
public:
    CTestHost() { resize(200, 340); }
    QWidget* SkinWindow() override { return this; }
    void OnSkinCommand(int id) override { commands.append(id); }
    void HoverButton(CPhoneButton* button) override {
        if (skin)
            skin->HoverButton(button);
    }
    void ShapeWindow(const CPhoneImage& image) override {
        ++shapes;
        ShapePhoneWindow(this, image, QMargins(), true);
    }
    void SetSkinIcon(const QString& path) override { icon = path; }
    void ShowCounts(int left, int parts) override {
        lastLeft = left;
        lastParts = parts;
        if (skin)
            skin->ShowCounts(left, parts);
    }
    QString ServiceParameter(int index) override { return parameters.value(index); }

    CPhoneSkin* skin = nullptr;
    QList<int> commands;
    int shapes = 0;
    QString icon;
    int lastLeft = -1;
    int lastParts = -1;
    QStringList parameters{QString(), QString(), QString()};
};

class CSoundRecorder : public ISoundPlayer {
public:
    void Play(const QString& path, bool) override { played.append(path.section(u'/', -1)); }
    QStringList played;
};

// Types text into a widget key by key; characters without a key of their own
// arrive as key events that carry only the text.
void TypeText(QWidget* widget, const QString& text);

// A phone picture: magenta background, a grey rounded body and a green screen
// at x 20..142, y 128..262 (the default layout's screen).
QImage MakePhonePicture(int width = 165, int height = 320);
void SavePicture(const QImage& image, const QString& path);

// Temporary skin folder, recorded announcements and sounds; settings cleared.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes <dir>/<file> with the text; returns its path.
    QString WriteFile(const QString& file, const QByteArray& text);
    // A plain skin with phone.png beside it; `body` goes inside the root.
    QByteArray SkinXml(const QString& name, const QString& body = QString(), const QString& image = "phone.png");
    // Enciphers the text under "skin-<name>" into <file> and lists it under `listedAs` (default: name).
    QString InstallSkin(const QString& name, const QByteArray& plain, const QString& file = "skin.dat",
                        const QString& listedAs = QString());
    // Texts of the message boxes shown so far.
    QStringList Messages() const { return m_messages; }
    void ClearMessages() { m_messages.clear(); }

    QTemporaryDir m_dir;
    CSoundRecorder m_sounds;
    QStringList m_messages;
};
