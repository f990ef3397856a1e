#pragma once
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/AsyncAction.h"
#include "core/MainWindow.h"
#include "skin/SkinOwner.h"
#include "window/MenuFrame.h"
// Flows
#include "data/MessageRecord.h"
#include "data/Recipient.h"
#include "protocol/OrvelXml.h"
#include "transport/Server.h"
class CRecipientsEntry;

class CPhoneSkin;
class CPhoneButton;
class CPhoneImage;
class CPositionKeeper;
class CTrayIcon;
class CTrayNotifyEvent;
class QMenu;

// The program's main window: a frameless top-level window in the shape of the
// current skin's phone picture, hosting the skin's parts, the menu frame and
// the tray icon. Every command arrives through OnCommand.
class CPhoneWnd : public CMainWindowBase, public IMenuFrameOwner, public ISkinOwner, public CAsyncActionOwner {
    Q_OBJECT
public:
    enum Context { CONTEXT_NONE = -1, CONTEXT_INITIAL = 0, CONTEXT_LOGIN, CONTEXT_MAIN, CONTEXT_MESSAGE,
                   CONTEXT_RECIPIENT };
    // The window's own stand-ins for the system commands.
    enum SysCommand { SC_MINIMIZE, SC_CLOSE, SC_CONTEXTHELP };

    CPhoneWnd();
    ~CPhoneWnd() override;

    // The creation steps: menu frame, skin with its fallback, icon, stacking,
    // menu bar, first context. False when no skin could be loaded.
    bool Create() override;

    // CMainWindowBase
    void OnCommand(int id) override;
    void RestoreNormalCursor() override;
    void BringToFront() override;

    // The context machine.
    void SetContext(int index);
    int CurrentContext() const override;
    void EnableControls(int context, bool enable);

    // Skins.
    CPhoneSkin* Skin() const { return m_skin.get(); }
    void ApplySkin();
    // Replaces the skin by the one named in Options\SkinName, keeping the
    // context and the parts' values; false when nothing changed.
    bool ChangeSkin();
    // Gives the window the shape of the skin's image and its size; shows it
    // unless the program runs quietly.
    void ShapeWindow();

    // ISkinOwner
    QWidget* SkinWindow() override { return this; }
    void OnSkinCommand(int id) override { OnCommand(id); }
    void HoverButton(CPhoneButton* button) override;
    void ShapeWindow(const CPhoneImage& image) override;
    void SetSkinIcon(const QString& path) override { SetIcon(path); }
    void ShowCounts(int charactersLeft, int parts) override;
    QString ServiceParameter(int index) override;
    CPhoneButton* HoveredButton() const;

    // Menu frame, stacking, tray.
    CMenuFrame* MenuFrame() const { return m_frame; }
    void ToggleMenuBar();
    bool IsMenuBarDisplayed() const;
    void SetAlwaysOnTop(bool on);
    bool IsAlwaysOnTop() const { return m_alwaysOnTop; }
    void SetIcon(const QString& path);
    QIcon CurrentIcon() const { return m_icon; }
    CTrayIcon* TrayIcon() const { return m_tray; }
    void Restore();
    void OnSysCommand(int command);
    // The context menu (menu 137) as it is shown now; the caller owns it.
    QMenu* BuildContextMenu();
    void OnContextMenu(const QPoint& globalPos);
    void OnTrayNotification(const CTrayNotifyEvent& e);

    // Login state kept for the flows; the menus and the tray read it.
    bool IsLoggedIn() const override { return m_loggedIn; }
    int LoginOrigin() const { return m_loginOrigin; }
    void SetLoginFlags(bool connected, bool loggedIn);
    void SetLoginOrigin(int origin) { m_loginOrigin = origin; }

    // The clock in the "Time" area.
    void ShowTime();

    // Timers (ids 0 while not running).
    int TickTimerId() const { return m_tickTimer; }
    int HoverTimerId() const { return m_hoverTimer; }
    bool IsDragging() const { return m_dragging; }
    const QStringList& DroppedFiles() const { return m_droppedFiles; }
    void AddDroppedFile(const QString& path) { m_droppedFiles.append(path); }

    // IMenuFrameOwner
    QWidget* OwnerWidget() override { return this; }
    void PostPhoneCommand(int id) override { PostCommand(id); }
    void SendPhoneCommand(int id) override { OnCommand(id); }
    std::optional<QRect> ButtonScreenRect(int index) const override;
    void ShowContextMenu(const QPoint& globalPos) override { OnContextMenu(globalPos); }

    // CAsyncActionOwner: the completions belong to the login and sending flows.
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override;

    // Body region hit test in client coordinates.
    bool InBody(const QPoint& pos) const;
    // The window's shape as last applied.
    QRegion Shape() const { return m_shape; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Command handlers of this window.
    void OnClose();
    void OnActuallyShutdown();
    void OnShutdown();
    void OnMinimise();
    void OnCancelEdit();
    void OnActionsSendMsg();
    void OnRecentRecipients();
    void OnRecipientsOk();
    void OnCancelRecipients();
    void OnMenuButton(int id);
    void OnPopupShowMenu();
    void OnContextHelp();
    void OnEncryptSkins();
    void OnClipboard(int id);
    void OnLaterCommand(int id);

    void EnterContext(int index);
    void EndDrag();
    void StopTimers();
    void StartHoverTimer();
    void OnHoverTimer();
    bool TrayUsable() const;
    void PostSysCommand(int command);
    void PlayIfPlaced(int context, int animation);
    // The recipient list of the message being composed.
    int RecipientCount() const { return int(m_recipients.size()); }
    void ClearRecipients() { m_recipients.clear(); }
    void EndRecipientsActivity();

    std::unique_ptr<CPhoneSkin> m_skin;
    CMenuFrame* m_frame = nullptr;
    CTrayIcon* m_tray = nullptr;
    QIcon m_icon;
    bool m_alwaysOnTop;
    bool m_dragging = false;
    bool m_pressInBody = false;
    QPoint m_pressPos;
    QPoint m_dragOffset;
    int m_tickTimer = 0;
    int m_hoverTimer = 0;
    QPoint m_trayCursor;
    bool m_waitCursor = false;
    bool m_deferClose = true;
    QStringList m_droppedFiles;
    CPositionKeeper* m_position = nullptr;
    QRegion m_shape;
    bool m_paintedOnce = false;

    // Login state (the login flow sets it).
    bool m_connected = false;
    bool m_loggedIn = false;
    int m_loginOrigin = 0;
    bool m_loginAttempted = false;
    bool m_recipientsBusy = false;

    // Flows: login, completion, sending, registration and passwords (src/flows/).
public:
    CCredentials& Credentials() { return m_credentials; }
    CRecipientList& Recipients() { return m_recipients; }
    const CMessageRecord& MessageRecord() const { return m_message; }
    bool IsConnected() const { return m_connected; }
    bool LoginAttempted() const { return m_loginAttempted; }
    int RegistrationOrigin() const { return m_registrationOrigin; }
    int PasswordChangeOrigin() const { return m_passwordChangeOrigin; }
    CServer& Server() { return m_server; }

    void Login(const QString& mobile, const QString& password, int origin);
    void AuthentScid();
    void SetLoginState(bool connected, bool loggedIn);
    void RememberLogin(bool save, bool autoLogin, const QString& mobile, const QString& password);
    void AfterLoginAttempt(bool ok);
    bool CheckRecipientCount(bool report);
    void StartRegistration(int origin);
    void RegisterMsisdn();
    void RequestPin();
    void ValidatePin(const QString& pin);
    void ChooseNewPassword();
    void ChangePassword(int origin);
    void ResendPassword(const QString& mobile, bool afterRegistration);
    // The options sheet's Registration and Password pages hear the outcome here.
    void NotifyRegistrationPage(bool ok);
    void NotifyPasswordPage(bool ok);
    // Shows a result also as a desktop notification while the window is in
    // the tray or minimised; true when one was sent.
    bool NotifyWhileAway(const QString& text, bool failure);
    // Where the options sheet's pages receive the outcome (none while the sheet is closed).
    void SetRegistrationPageListener(std::function<void(bool)> done) { m_registrationPageDone = std::move(done); }
    void SetPasswordPageListener(std::function<void(bool)> done) { m_passwordPageDone = std::move(done); }

private:
    void OnUserLogin();
    void OnAttemptLogin();
    void OnLogout();
    void OnActuallyLogout();
    void OnRestartAuthent();
    void OnSend();
    void OnActuallySend();
    void OnRegister();
    void OnActuallyRegister();
    void OnCfgRegister();
    void OnChangePasswd();
    void OnResendPasswd();
    void OnFlowClipboard(int id);
    void GetAddrBook();
    // Context entry actions of the flows.
    void EnterLoginContext();
    void EnterInitialContext();
    void FillRecentRecipients();
    void StartAutoLogin();
    void AfterFirstPaint();
    void ApplyRecipientChanges();
    void ShowRecipientsText();
    // The recipients entry parsed into the recipients list; its count.
    int ParseRecipientsEntry();
    CRecipientsEntry* RecipientsEntry() const;
    void CompleteSend(bool ok, int previous);
    void CompleteAuthentication(bool ok, int previous);
    void CompleteScidQuery(int previous);
    void CompletePasswordChange(bool ok, int previous);
    void CompleteValidatePin(int previous);
    bool StartRequest(COrvelXml* request, int action, CServer& server);
    QString AreaText(int area) const;

    CCredentials m_credentials;
    CServer m_server;
    // The address book download runs beside the window's own exchanges.
    CServer m_bookServer;
    CRecipientList m_recipients;
    CMessageRecord m_message;
    bool m_logoutPending = false;
    int m_registrationOrigin = 0;
    int m_passwordChangeOrigin = 0;
    std::function<void(bool)> m_registrationPageDone;
    std::function<void(bool)> m_passwordPageDone;
    // End of the flows' block.
};

// The factory the application uses for its main window (Create follows).
CMainWindowBase* CreatePhoneWindow();
