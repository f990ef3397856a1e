#pragma once
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

class QWidget;

// The stored position of a window in the section, kept only where both its
// corners lie on one screen's work area (the primary screen's first).
QPoint LoadWindowPosition(const QString& section);

// True where the compositor places top-level windows and their position cannot
// be read or set (Wayland): saved positions are neither applied nor written.
bool WindowSystemPlacesWindows();

// Keeps a window's position in a settings section. Every move is traced; the
// settings file (synced to disk on each write) is written once the window
// has stood still for a moment, on Flush, and when the keeper goes away.
class CPositionKeeper : public QObject {
    Q_OBJECT
public:
    CPositionKeeper(QWidget* window, const QString& section, const char* trace);
    ~CPositionKeeper() override;

    // From the window's moveEvent.
    void Moved();
    // Writes a pending position now.
    void Flush();

private:
    QWidget* m_window;
    QString m_section;
    const char* m_trace;
    QTimer m_timer;
    QRect m_pending;
    QRect m_saved;
    bool m_hasPending = false;
};
