/*
 * Looks up a window's stored position and saves later moves without a disk write for each. Moved()
 * notes the frame and restarts a 250 ms timer whose timeout runs Flush(); the destructor flushes
 * too. m_saved holds the last known stored rectangle, against which a move is compared.
 */
#include "window/PositionKeeper.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/DebugLog.h"
#include "core/Settings.h"

QPoint LoadWindowPosition(const QString& section) {
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    // The primary screen is added a second time here; its place at the head gives it precedence.
    for (QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return LoadWindowPosition(section, areas);
}

bool WindowSystemPlacesWindows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

namespace {
const int kSettleMs = 250;
} // namespace

CPositionKeeper::CPositionKeeper(QWidget* window, const QString& section, const char* trace)
    : QObject(window), m_window(window), m_section(section), m_trace(trace) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSettleMs);
    connect(&m_timer, &QTimer::timeout, this, &CPositionKeeper::Flush);
    const QPoint loaded = LoadWindowPosition(section);
    m_saved = QRect(loaded, window->size());
}

CPositionKeeper::~CPositionKeeper() { Flush(); }

void CPositionKeeper::Moved() {
    // What Wayland reports is not where the window is: the saved place stays.
    if (!m_window->isVisible() || WindowSystemPlacesWindows())
        return;
    QTRACE("%s\n", m_trace);
    m_pending = m_window->frameGeometry();
    // A window moved back to its saved place within the 250 ms clears the flag, and the timer
    // already running then writes nothing.
    m_hasPending = m_pending.topLeft() != m_saved.topLeft() || m_pending.size() != m_saved.size();
    if (m_hasPending)
        m_timer.start();
}

void CPositionKeeper::Flush() {
    m_timer.stop();
    if (!m_hasPending)
        return;
    m_hasPending = false;
    SaveWindowPosition(m_section, m_pending, true);
    m_saved = m_pending;
}
