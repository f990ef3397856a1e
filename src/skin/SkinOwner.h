#pragma once
#include <QString>

class QWidget;
class CPhoneButton;
class CPhoneImage;

// What the skin needs from the window that hosts it (the phone window; tests
// use a small host widget).
class ISkinOwner {
public:
    virtual ~ISkinOwner() = default;
    // The window the parts are children of (also the owner of announcements).
    virtual QWidget* SkinWindow() = 0;
    // A button was clicked: the window runs the command.
    virtual void OnSkinCommand(int id) = 0;
    // The pointer is over a button (hover tracking).
    virtual void HoverButton(CPhoneButton* button) = 0;
    // The first context switch: give the window the phone's shape and show it.
    virtual void ShapeWindow(const CPhoneImage& image) = 0;
    // The skin's icon file (empty for none), given when the skin is applied.
    virtual void SetSkinIcon(const QString& path) = 0;
    // The message text area recounted: characters left and message parts.
    virtual void ShowCounts(int charactersLeft, int parts) = 0;
    // Service parameter i received at login (0 "message-length-maximum",
    // 2 "Message-Maximum-Destinations"); empty when not logged in.
    virtual QString ServiceParameter(int index) = 0;
};
