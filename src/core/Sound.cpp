/*
 * Turns a sound index into a path in the sounds resource folder and hands it to one of two
 * registered players. The one from SetPlayer takes precedence over the one from SetRealPlayer;
 * with neither, Play makes no sound. A single mutex guards both pointers.
 */
#include "core/Sound.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <mutex>

#include "core/DebugLog.h"
#include "core/AppEvents.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "platform/Paths.h"

namespace {
// The position is the sound index, so reordering changes what callers hear: 0 is Startup.wav, 10
// is InvalidChar.wav.
const char* const kSoundFiles[] = {
    "Startup.wav",      "Shutdown.wav",      "Login.wav",        "SendMsg.wav",
    "UpdateBook.wav",   "AuthFailure.wav",   "CommsFailure.wav", "InvalidPhone.wav",
    "MsgCharCount.wav", "MsgRecipients.wav", "InvalidChar.wav",
};

std::mutex s_playerMutex;
ISoundPlayer* s_player = nullptr;
ISoundPlayer* s_realPlayer = nullptr;
} // namespace

QString CSound::FileName(int index) {
    if (index < 0 || index >= int(std::size(kSoundFiles)))
        return QString();
    return QString::fromLatin1(kSoundFiles[index]);
}

void CSound::SetPlayer(ISoundPlayer* player) {
    std::lock_guard<std::mutex> lock(s_playerMutex);
    s_player = player;
}

void CSound::SetRealPlayer(ISoundPlayer* player) {
    std::lock_guard<std::mutex> lock(s_playerMutex);
    s_realPlayer = player;
}

void CSound::Play(int index) {
    const QString file = FileName(index);
    if (file.isEmpty())
        return;
    // A missing UseSounds counts as 1, so sounds are on by default.
    if (GetSettingInt(QString::fromLatin1(kOptions), QStringLiteral("UseSounds"), 1) == 0 || IsQuiet())
        return;
    LogMessage(LOG_TRACE, "Sound", __LINE__, "CSound::Play: %s\n", qPrintable(file));
    const QString path = ResourceFolder(QStringLiteral("sounds")) + QLatin1Char('/') + file;
    const bool wait = index == SOUND_SHUTDOWN;
    ISoundPlayer* player = nullptr;
    ISoundPlayer* real = nullptr;
    {
        // Copied under the lock and called after its release, so a player may call SetPlayer from
        // Play without deadlock.
        std::lock_guard<std::mutex> lock(s_playerMutex);
        player = s_player;
        real = s_realPlayer;
    }
    if (player) {
        player->Play(path, wait);
        return;
    }
    if (!real)
        return;
    // Off the GUI thread the call is queued and returns at once, hence wait is false even for
    // SOUND_SHUTDOWN.
    if (IsGuiThread()) {
        real->Play(path, wait);
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
        // The real player lives on the GUI thread.
        QMetaObject::invokeMethod(
            app, [real, path] { real->Play(path, false); }, Qt::QueuedConnection);
    }
}
