#pragma once
#include "window/MainWindow.h"

class QLabel;

// A plain main window: the product title, the exit path and the About box.
// The program runs the phone window (CreateMainWindow); the application
// object's tests run this one.
class CPlainMainWnd : public CMainWindowBase {
    Q_OBJECT
public:
    explicit CPlainMainWnd(QWidget* parent = nullptr);

    bool Create() override;
    void OnCommand(int id) override;

    // Commands seen, for tests.
    const QList<int>& Commands() const { return m_commands; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnAppClose();
    void OnActuallyShutdown();

    QList<int> m_commands;
    bool m_deferClose = true;
};
