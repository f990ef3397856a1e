#pragma once
#include <QObject>

#include "core/Sound.h"

class QSoundEffect;

// Plays wave files through QSoundEffect on the GUI thread. A sound still
// playing is never cut off: the new one is dropped. Without an audio
// output nothing plays.
class CSoundEffectPlayer : public QObject, public ISoundPlayer {
    Q_OBJECT
public:
    static CSoundEffectPlayer& Instance();
    void Play(const QString& path, bool wait) override;
    bool IsPlaying() const { return m_playing; }

private:
    CSoundEffectPlayer() = default;
    void Finished();

    QSoundEffect* m_effect = nullptr;
    bool m_playing = false;
};
