#pragma once
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/DebugLog.h"
#include "core/DebugReport.h"
#include "core/HelpTopic.h"

class QPlainTextEdit;
class QPushButton;

// What the debug window needs from the phone window.
struct CDebugWindowHost {
    QPointer<QWidget> phone;
    // The menu frame while its menu bar is displayed, else none.
    std::function<QWidget*()> menuFrame;
    std::function<QIcon()> icon;
    // The logged-in mobile number and the service parameters.
    std::function<CDebugReportInput()> account;
};

// "Norvane Quillo - Debug information" (dialog 237): the report of the
// installation, the account, the network and the settings, built once when
// debug mode is turned on. It exists exactly while the debug log is open.
class CWndDebug : public QWidget {
    Q_OBJECT
public:
    // The debug log's hooks that create, destroy, show and hide the window for this host.
    static DebugWindowHooks Hooks(const CDebugWindowHost& host);
    // The window while debug mode is on.
    static CWndDebug* Instance();

    // The report; without the network configuration until its capture has ended.
    const QString& Report() const { return m_report; }
    // The capture has ended: the report is whole and in the debug log.
    bool ReportComplete() const { return m_complete; }
    QPlainTextEdit* ReportEdit() const { return m_edit; }
    QPushButton* ExtendedButton() const { return m_extended; }
    QString LogFolder() const { return m_logFolder; }

    // Next to the phone window, keeping the window's size.
    void PlaceBeside();
    // The phone window's current icon.
    void RefreshIcon();
    // Shows the window just behind the phone window.
    void ShowBehindPhone();

    // Where PlaceBeside puts a window of this size (screen coordinates).
    static QPoint BesidePosition(const QRect& phone, const QSize& window, const QRect& desktop,
                                 const std::optional<QRect>& menuFrame);

    void OnExtendedDebug();
    // Close, Escape and the close box: question 172, command 167 on yes.
    void OnClose();

signals:
    void reportCompleted();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    explicit CWndDebug(const CDebugWindowHost& host);

    CDebugWindowHost m_host;
    CHelpTopic m_help;
    CDebugReportInput m_input;
    QString m_report;
    bool m_complete = false;
    QString m_logFolder;
    QPlainTextEdit* m_edit;
    QPushButton* m_extended;
    bool m_placed = false;
};
