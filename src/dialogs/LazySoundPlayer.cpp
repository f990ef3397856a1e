#include "dialogs/LazySoundPlayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/DebugLog.h"
#include "platform/LazyLibrary.h"

namespace {
constexpr int kLatestStartMs = 1000;

// Without a sound server Qt's PulseAudio backend warns on the terminal at
// every start; the debug log notes it once instead.
QtMessageHandler s_previousHandler = nullptr;
std::atomic<bool> s_soundServerNoted{false};

void SoundMessageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && message.startsWith(QLatin1String("PulseAudioService:"))) {
        if (!s_soundServerNoted.exchange(true))
            LogText(LOG_INFO, "LazySoundPlayer", __LINE__,
                    QStringLiteral("CLazySoundPlayer: no sound server: %1\n").arg(message));
        return;
    }
    if (s_previousHandler) {
        s_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        std::fflush(stderr);
    }
}

void FilterSoundServerMessages() {
    static std::once_flag installed;
    std::call_once(installed, [] { s_previousHandler = qInstallMessageHandler(SoundMessageFilter); });
}
} // namespace

// Beside the program (the build), then in lib/quillo of the installation, then
// one folder up (tests and benchmarks of the build).
QByteArray CLazySoundPlayer::ModulePath() {
    const QString name = QStringLiteral("libquillo-sound.so");
    const QString programDir = QCoreApplication::applicationDirPath();
    for (const QString& path :
         {programDir + QLatin1Char('/') + name, programDir + QStringLiteral("/../lib/quillo/") + name,
          programDir + QStringLiteral("/../") + name}) {
        if (QFileInfo::exists(path))
            return QFile::encodeName(path);
    }
    return name.toUtf8();
}

CLazySoundPlayer& CLazySoundPlayer::Instance() {
    static CLazySoundPlayer* player = [] {
        auto* p = new CLazySoundPlayer(ModulePath());
        p->setParent(QCoreApplication::instance());
        return p;
    }();
    return *player;
}

CLazySoundPlayer::~CLazySoundPlayer() = default;

CLazySoundPlayer::CLazySoundPlayer(const QByteArray& modulePath) : m_modulePath(modulePath) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool CLazySoundPlayer::eventFilter(QObject* watched, QEvent* event) {
    // The first paint of a shown window (a widget drawn into a picture does not count).
    const bool windowPaint = event->type() == QEvent::Paint && watched->isWidgetType() &&
                             static_cast<QWidget*>(watched)->isWindow() && static_cast<QWidget*>(watched)->isVisible();
    if (!m_painted && windowPaint) {
        m_painted = true;
        QCoreApplication::instance()->removeEventFilter(this);
        if (m_waiting)
            QTimer::singleShot(0, this, [this] { PlayPending(); });
    }
    return QObject::eventFilter(watched, event);
}

ISoundPlayer* CLazySoundPlayer::Player() {
    if (!m_module) {
        FilterSoundServerMessages();
        m_module = std::make_unique<CLazyLibrary>(m_modulePath);
        using Entry = ISoundPlayer* (*)();
        if (auto entry = reinterpret_cast<Entry>(m_module->Symbol("QuilloSoundPlayer")))
            m_player = entry();
        else
            QTRACE("CLazySoundPlayer: no sound module: %s\n", qPrintable(m_module->ErrorText()));
    }
    return m_player;
}

void CLazySoundPlayer::PlayPending() {
    if (!m_waiting)
        return;
    m_waiting = false;
    if (ISoundPlayer* player = Player())
        player->Play(m_pending, false);
}

void CLazySoundPlayer::Play(const QString& path, bool wait) {
    if (!m_module && !wait && !m_painted) {
        // Before the first paint only the first sound is kept, as a sound
        // still playing drops the next one.
        if (!m_waiting) {
            m_waiting = true;
            m_pending = path;
            QTimer::singleShot(kLatestStartMs, this, [this] { PlayPending(); });
        }
        return;
    }
    PlayPending();
    if (ISoundPlayer* player = Player())
        player->Play(path, wait);
}
