#include "TransportHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <functional>

CTestMainWindow::CTestMainWindow() { SetMainWindow(this); }

CTestMainWindow::~CTestMainWindow() { SetMainWindow(nullptr); }

void CTestMainWindow::OnCommand(int id) { commands.append(id); }

void CSoundRecorder::Play(const QString& path, bool) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_played.append(path);
}

QStringList CSoundRecorder::Played() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_played;
}

// Only the last path component is compared: /a/ring.wav matches ring.wav.
bool CSoundRecorder::PlayedFile(const QString& fileName) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const QString& p : m_played)
        if (QFileInfo(p).fileName() == fileName)
            return true;
    return false;
}

void CSoundRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_played.clear();
}

// The count goes up after the result is stored, so whoever sees it rise finds both values set.
// Outside Wait's loop m_loop is null and the completion is just counted.
void CCallerOwner::OnActionComplete(int action, bool result) {
    lastAction = action;
    ok = result;
    ++completions;
    if (m_loop)
        m_loop->quit();
}

namespace {
// Runs an event loop until done() holds or timeoutMs passed, without spinning.
void RunLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(2);
    if (!done())
        loop.exec();
}
} // namespace

// True means completed, not succeeded; the result itself is in ok.
bool CCallerOwner::Wait(int timeoutMs) {
    if (completions.load() == 0) {
        QEventLoop loop;
        // A timer that goes with the loop (a single-shot one would stay registered until it fires).
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeoutMs);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    // Anything that would complete a second time is already queued behind the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return completions.load() > 0;
}

void CCallerOwner::Reset() {
    completions = 0;
    ok = false;
    lastAction = -1;
}

void PumpEvents(int ms) {
    RunLoopUntil([] { return false; }, ms);
}
