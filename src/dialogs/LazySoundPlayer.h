#pragma once
#include <QObject>
#include <QString>

#include <memory>

#include "core/Sound.h"

class CLazyLibrary;

// The program's sound player: opens the sound module at the first sound. A
// sound asked for before the first window has painted is played after that
// paint (at the latest a second later), so that loading the sound system
// does not hold up the window.
class CLazySoundPlayer : public QObject, public ISoundPlayer {
public:
    // The program's player, on the installed or built module.
    static CLazySoundPlayer& Instance();
    // A player on the module at modulePath (tests).
    explicit CLazySoundPlayer(const QByteArray& modulePath);
    ~CLazySoundPlayer() override;

    void Play(const QString& path, bool wait) override;
    // The module's player, opening the module; null when it cannot be opened.
    ISoundPlayer* Player();
    bool IsModuleOpen() const { return m_module != nullptr; }
    // Where the program finds the module.
    static QByteArray ModulePath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlayPending();

    QByteArray m_modulePath;
    std::unique_ptr<CLazyLibrary> m_module;
    ISoundPlayer* m_player = nullptr;
    bool m_painted = false;
    bool m_waiting = false;
    QString m_pending;
};
