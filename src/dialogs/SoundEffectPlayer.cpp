/*
 * Plays one sound at a time, with m_playing as the gate and m_effect as the current effect. Play()
 * starts the effect, and Finished() reopens the gate on its end, its error or a timeout.
 */
#include "dialogs/SoundEffectPlayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

CSoundEffectPlayer& CSoundEffectPlayer::Instance() {
    static CSoundEffectPlayer* player = [] {
        // Parented to the application object, if there is one, which then deletes the player.
        auto* p = new CSoundEffectPlayer;
        if (QCoreApplication* app = QCoreApplication::instance())
            p->setParent(app);
        return p;
    }();
    return *player;
}

void CSoundEffectPlayer::Finished() {
    m_playing = false;
    if (m_effect) {
        // Called from the effect's own signals, so deletion has to wait. Clearing m_effect makes
        // later reports from the same effect fail their comparison.
        m_effect->deleteLater();
        m_effect = nullptr;
    }
}

void CSoundEffectPlayer::Play(const QString& path, bool wait) {
    if (m_playing || !QFileInfo::exists(path))
        return;
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;
    m_effect = new QSoundEffect(this);
    m_playing = true;
    QSoundEffect* effect = m_effect;
    connect(effect, &QSoundEffect::playingChanged, this, [this, effect] {
        if (!effect->isPlaying() && effect == m_effect && effect->status() != QSoundEffect::Loading)
            Finished();
    });
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect->status() == QSoundEffect::Error && effect == m_effect)
            Finished();
    });
    // Should the device never report the end, later sounds are not held off for long.
    QTimer::singleShot(10000, effect, [this, effect] {
        if (effect == m_effect)
            Finished();
    });
    // The source is set only after the handlers are connected, so an error raised while loading is
    // not missed.
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
    if (wait) {
        // Played to its end before returning (bounded, so that a stuck device cannot hang the exit).
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(effect, &QSoundEffect::playingChanged, &loop, [&loop, effect] {
            if (!effect->isPlaying() && effect->status() != QSoundEffect::Loading)
                loop.quit();
        });
        connect(effect, &QSoundEffect::statusChanged, &loop, [&loop, effect] {
            if (effect->status() == QSoundEffect::Error)
                loop.quit();
        });
        guard.start(5000);
        // If the sound has already failed, its signal is past and the loop would idle for the full
        // 5 seconds. That guard ends only the waiting, not the sound.
        if (m_playing)
            loop.exec();
    }
}
