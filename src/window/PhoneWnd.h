#pragma once
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/AsyncAction.h"
#include "dialogs/OptionsSheet.h"
#include "session/Session.h"
#include "skin/PhoneSkin.h"
#include "skin/SkinOwner.h"
#include "window/MainWindow.h"
#include "window/MenuFrame.h"
class CRecipientsEntry;

class CPhoneSkin;
class CPhoneButton;
class CPhoneImage;
class CPositionKeeper;
class CTrayIcon;
class CTrayNotifyEvent;
class QMenu;
class QTimer;

// The program's main window: a frameless top-level window in the shape of the
// current skin's phone picture, hosting the skin's parts, the menu frame and
// the tray icon. Every command arrives through OnCommand.
class CPhoneWnd : public CMainWindowBase,
                  public IMenuFrameOwner,
                  public ISkinOwner,
                  public CAsyncActionOwner,
                  public ISessionOwner,
                  public IOptionsSheetOwner {
    Q_OBJECT
public:
    // The skin's screens (CPhoneWnd::CONTEXT_LOGIN is the skin's CONTEXT_LOGIN), and none.
    using enum SkinContextIndex;
    enum Context { CONTEXT_NONE = -1 };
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
    void SetContext(int index) override;
    int CurrentContext() const override;
    void EnableControls(int context, bool enable) override;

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
    // Made at its first use: a hidden frame costs the first paint for nothing.
    CMenuFrame* MenuFrame();
    void ToggleMenuBar();
    bool IsMenuBarDisplayed() const;
    void SetAlwaysOnTop(bool on);
    bool IsAlwaysOnTop() const { return m_alwaysOnTop; }
    void SetIcon(const QString& path);
    QIcon CurrentIcon() const { return m_icon; }
    CTrayIcon* TrayIcon() const { return m_tray; }
    void Restore();
    // Wayland's xdg-activation token for the next bring-forward (a later start's).
    void SetActivationToken(const QString& token) { m_activationToken = token; }
    void OnSysCommand(int command);
    // The context menu (menu 137) as it is shown now; the caller owns it.
    QMenu* BuildContextMenu();
    void OnContextMenu(const QPoint& globalPos);
    void OnTrayNotification(const CTrayNotifyEvent& e);

    // Login state kept by the session; the menus and the tray read it.
    bool IsLoggedIn() const override { return m_session.IsLoggedIn(); }
    int LoginOrigin() const { return m_session.LoginOrigin(); }
    void SetLoginFlags(bool connected, bool loggedIn) { m_session.SetLoginFlags(connected, loggedIn); }
    void SetLoginOrigin(int origin) { m_session.SetLoginOrigin(origin); }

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
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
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

    void EnterContext(int index);
    // Keys that act on the whole screen from any part (Ctrl+Enter, Escape); true when handled.
    bool OnScreenKey(QKeyEvent* e);
    // Escape on the Message screen: asks before a typed text is thrown away, then cancels.
    void OnEscapeMessage();
    void EndDrag();
    void StopTimers();
    void StartHoverTimer();
    void OnHoverTimer();
    bool TrayUsable() const;
    // Asks for the keyboard focus and the top; on Wayland with the pending
    // activation token (once a window just shown is mapped), and mapped anew
    // when the compositor does not activate it.
    void Activate(bool justShown = false);
    void CheckActivated();
    // While hidden in the tray: the window comes back when the tray goes.
    void WatchTray();
    void CreateTrayIcon();
    void CreatePendingTrayIcon();
    void PostSysCommand(int command);
    void PlayIfPlaced(int context, int animation);
    // The recipient list of the message being composed.
    int RecipientCount() const { return int(m_session.Recipients().size()); }
    void ClearRecipients() { m_session.Recipients().clear(); }
    void EndRecipientsActivity();

    std::unique_ptr<CPhoneSkin> m_skin;
    CMenuFrame* m_frame = nullptr;
    CTrayIcon* m_tray = nullptr;
    bool m_trayPending = false; // created once the phone has been drawn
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
    QString m_activationToken;
    bool m_activateWhenExposed = false;
    QTimer* m_activationCheck = nullptr;
    QTimer* m_trayWatch = nullptr;

    bool m_recipientsBusy = false;

    // Flows: login, completion, sending, registration and passwords (src/flows/);
    // the exchanges and their state live in the session, these forward to it.
public:
    CSession& Session() { return m_session; }
    CCredentials& Credentials() { return m_session.Credentials(); }
    CRecipientList& Recipients() { return m_session.Recipients(); }
    const CMessageRecord& MessageRecord() const { return m_session.MessageRecord(); }
    bool IsConnected() const { return m_session.IsConnected(); }
    bool LoginAttempted() const { return m_session.LoginAttempted(); }
    int RegistrationOrigin() const { return m_session.RegistrationOrigin(); }
    int PasswordChangeOrigin() const { return m_session.PasswordChangeOrigin(); }
    CServer& Server() { return m_session.Server(); }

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
    void SetRegistrationPageListener(std::function<void(bool)> done) { m_session.SetRegistrationPageListener(std::move(done)); }
    void SetPasswordPageListener(std::function<void(bool)> done) { m_session.SetPasswordPageListener(std::move(done)); }

    // IOptionsSheetOwner
    QWidget* SheetParent() override { return this; }
    CSession& SheetSession() override { return m_session; }
    void ApplyLookAndFeel() override;
    void ApplyMessageSending() override;

    // ISessionOwner
    QObject* SessionObject() override { return this; }
    void PostSessionCommand(int id) override { PostCommand(id); }
    bool SessionShuttingDown() const override { return IsShuttingDown(); }
    QString TypedMobile() const override;
    bool TypedLogin(bool* save, bool* autoLogin, QString* mobile, QString* password) const override;
    void ClearPasswordText() override;
    void OnLoggedOut() override;
    void ShowConnected(bool connected) override;
    void StopSendingAnimation() override;
    bool AskPin(const QString& mobile, QString* pin) override;
    bool AskNewPassword(QString* password) override;
    void NotifyWhileAway(const QString& text, bool failure) override;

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
    // The address book editor and the recipients picker (src/flows/BookFlow.cpp).
    void OnToolsEditAddrBook();
    void OnBookRecipients();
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
    QString AreaText(int area) const;

    CSession m_session{this};
    // End of the flows' block.
};

// The factory the application uses for its main window (Create follows).
CMainWindowBase* CreatePhoneWindow();
