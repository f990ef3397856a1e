#pragma once
#include <QString>

// Index of the event sounds.
enum SoundIndex {
    SOUND_STARTUP = 0,
    SOUND_SHUTDOWN,
    SOUND_LOGIN,
    SOUND_SENDMSG,
    SOUND_UPDATEBOOK,
    SOUND_AUTHFAILURE,
    SOUND_COMMSFAILURE,
    SOUND_INVALIDPHONE,
    SOUND_MSGCHARCOUNT,
    SOUND_MSGRECIPIENTS,
    SOUND_INVALIDCHAR,
};

// Plays wave files; the user interface registers the real one, tests put in a recorder.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Plays the file unless a sound is already playing; waits to the end when wait is set.
    virtual void Play(const QString& path, bool wait) = 0;
};

class CSound {
public:
    // Plays sound 0 to 10 unless UseSounds is 0 or the program runs quietly.
    static void Play(int index);
    static QString FileName(int index);
    // Replaces the player (not owned); none restores the real one.
    static void SetPlayer(ISoundPlayer* player);
    // The real player (not owned), registered by the user interface at
    // start-up and used on the GUI thread; without one nothing plays.
    static void SetRealPlayer(ISoundPlayer* player);
};
