#pragma once
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <optional>

class CPositionKeeper;
class QAction;
class QMenu;

// What the menu frame needs from the phone window.
class IMenuFrameOwner {
public:
    virtual ~IMenuFrameOwner() = default;
    // The phone window itself (owner of the frame).
    virtual QWidget* OwnerWidget() = 0;
    // Posts a command to the phone window; SendPhoneCommand handles it at once.
    virtual void PostPhoneCommand(int id) = 0;
    virtual void SendPhoneCommand(int id) = 0;
    virtual bool IsLoggedIn() const = 0;
    virtual int CurrentContext() const = 0;
    // Screen rectangle of the skin's button with this index; none when it has no window.
    virtual std::optional<QRect> ButtonScreenRect(int index) const = 0;
    virtual void ShowContextMenu(const QPoint& globalPos) = 0;
};

// The small frame window that carries the menu bar (menu 128). Hidden unless
// the user asks for the menu bar; the skin's menu buttons drop its popups.
class CMenuFrame : public QMainWindow {
    Q_OBJECT
public:
    enum Popup { POPUP_FILE = 0, POPUP_ACTIONS, POPUP_TOOLS, POPUP_HELP, POPUP_COUNT };

    // Created hidden at the position kept in "Menu Position", owned by the phone window.
    explicit CMenuFrame(IMenuFrameOwner* owner);
    ~CMenuFrame() override;

    void ToggleMenuBar();
    bool IsMenuBarDisplayed() const { return m_menuBarDisplayed; }
    // Shows a popup of menu 128 under the skin's button `buttonIndex`.
    void ShowMenu(int buttonIndex, int popupIndex);
    // Commands 122..126 posted on by the phone window.
    void OnFrameCommand(int id);

    // Runs the enabling checks of a popup (also done each time it opens).
    void UpdatePopup(int popupIndex);
    QMenu* PopupMenu(int popupIndex) const;
    QAction* ActionFor(int command) const;
    // Handles a chosen item of menu 128.
    void OnMenuCommand(int command);

    // Size of the frame: 200 wide, the menu bar's height plus one.
    void FitToMenuBar();

    // Where a frame without a kept position opens: beside the phone, inside
    // the work area, right of it, else left, below or above it.
    static QPoint BesidePhone(const QRect& phone, const QSize& frame, const QRect& area);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void BuildMenus();
    void PlaceBesidePhone();
    QAction* AddItem(QMenu* menu, const QString& text, int command);

    bool m_menuBarDisplayed = false;
    // No position was kept: the first show places the frame beside the phone.
    bool m_placeBesidePhone = false;
    QPoint m_placedAt;
    IMenuFrameOwner* m_owner;
    QMenu* m_popups[POPUP_COUNT] = {};
    CPositionKeeper* m_position = nullptr;
};
