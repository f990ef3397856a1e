#pragma once
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>

#include "resources/Screens.h"
#include "skin/Animation.h"
#include "skin/Checklist.h"
#include "skin/FocusFrame.h"
#include "skin/Indicator.h"
#include "skin/PhoneArea.h"
#include "skin/PhoneButton.h"
#include "skin/PhoneCheck.h"
#include "skin/PhoneImage.h"
#include "skin/SkinOwner.h"

class CXmlDocument;

enum SkinButtonIndex {
    BUTTON_CLOSE = 0,
    BUTTON_MINIMISE,
    BUTTON_CONTEXT_HELP,
    BUTTON_FIND_HELP,
    BUTTON_EDIT_MSG,
    BUTTON_VIEW_MSGS,
    BUTTON_EDIT_ADDRS_BOOK,
    BUTTON_OPTIONS,
    BUTTON_CANCEL,
    BUTTON_SEND,
    BUTTON_BOOK_RECIPIENTS,
    BUTTON_RECENT_RECIPIENTS,
    BUTTON_LOGIN,
    BUTTON_RESEND,
    BUTTON_RECIPIENTS_OK,
    BUTTON_CANCEL_RECIPIENTS,
    BUTTON_CLOSE_RECIPIENTS,
    BUTTON_FILE_MENU,
    BUTTON_ACTIONS_MENU,
    BUTTON_TOOLS_MENU,
    BUTTON_HELP_MENU,
    BUTTON_LOGOUT,
    BUTTON_EXIT,
    BUTTON_REGISTER,
};

enum SkinAreaIndex {
    AREA_MSG_ENTRY = 0,
    AREA_RECIPIENTS,
    AREA_RECIPIENT_COUNT,
    AREA_CHAR_COUNT,
    AREA_PART_COUNT,
    AREA_MOBILE,
    AREA_MOBILE_LABEL,
    AREA_PASSWORD,
    AREA_PASSWORD_LABEL,
    AREA_TIME,
    AREA_RECIPIENTS_LABEL,
};

enum SkinCheckIndex { CHECK_SAVE_DETAILS = 0, CHECK_AUTO_LOGIN };
enum SkinAnimationIndex { ANIMATION_LOGIN = 0, ANIMATION_IDLE, ANIMATION_SENDING };

// One screen of the phone: where its parts are.
struct CSkinContext {
    static constexpr int kButtons = 24, kAreas = 11, kChecks = 2, kAnimations = 3;

    explicit CSkinContext(const char* contextName) : name(contextName) {}
    CPhonePart* initialFocus = nullptr;
    OptPoint buttons[kButtons];
    OptRect indicator;
    OptRect animations[kAnimations];
    OptRect areas[kAreas];
    OptRect checks[kChecks];
    OptRect checklist;
    const char* name;
};

// A loaded skin: the phone image, the parts of the catalogue and the five
// contexts. Created with the built-in definition; Load applies a skin file.
class CPhoneSkin : public IFocusChain {
public:
    static constexpr int kContexts = 5;
    static constexpr int kButtons = CSkinContext::kButtons, kAreas = CSkinContext::kAreas,
                         kChecks = CSkinContext::kChecks, kAnimations = CSkinContext::kAnimations;

    // The owner may be none (enciphering a skin outside a window).
    explicit CPhoneSkin(ISkinOwner* owner);
    ~CPhoneSkin() override;
    CPhoneSkin(const CPhoneSkin&) = delete;
    CPhoneSkin& operator=(const CPhoneSkin&) = delete;

    // Finds the listed skin, deciphers and parses it; true when it can be applied.
    bool Load(const QString& skinName);
    // Applies a parsed skin document read from filePath.
    bool Parse(CXmlDocument& document, const QString& filePath);
    // Lays out the current context (none before the first SetContext) and gives the owner the icon.
    void Apply();
    // Shapes the window on the first switch, lays the context out and sets the focus.
    // The areas that the contexts shown so far do not place are created after the first paint
    // (CreatePutOffAreas) or when asked for, not with the first context: a text area lays out
    // its text and loads its font when made.
    void PutOffUnplacedAreas() { m_putOffAreas = true; }
    void CreatePutOffAreas();
    void SetContext(int index);
    void Layout();

    const QString& Name() const { return m_name; }
    int CurrentContext() const { return m_current; }
    const QString& IconPath() const { return m_iconPath; }
    const CPhoneImage* Image() const { return m_image.get(); }
    ISkinOwner* Owner() const { return m_owner; }
    CSkinContext& Context(int index) { return *m_contexts[size_t(index)]; }
    static const char* ContextName(int index);

    CPhoneButton* Button(int i) const { return m_buttons[size_t(i)].get(); }
    // An area put off until needed is created when asked for.
    CPhoneArea* Area(int i) const;
    CMessageArea* MessageArea() const;
    CPhoneCheck* Check(int i) const { return m_checks[size_t(i)].get(); }
    CChecklist* Checklist() const { return m_checklist.get(); }
    CIndicator* Indicator() const { return m_indicator.get(); }
    CAnimation* Animation(int i) const { return m_animations[size_t(i)].get(); }

    // Accessors of the phone window.
    void SetAreaText(int area, const QString& text) { Area(area)->SetText(text); }
    QString AreaText(int area) const { return Area(area)->GetText(); }
    void SetAreaTextColour(int area, ColourRef colour) { Area(area)->SetTextColour(colour); }
    void EnableArea(int area, bool enable) { Area(area)->Enable(enable); }
    void EnableButton(int button, bool enable) { Button(button)->Enable(enable); }
    void EnableCheck(int check, bool enable) { Check(check)->Enable(enable); }
    bool IsChecked(int check) const { return Check(check)->IsChecked(); }
    void SetChecked(int check, bool checked) { Check(check)->SetChecked(checked); }
    void AddChecklistItem(const QString& label, const QString& data, bool checked) {
        m_checklist->AddItem(label, data, checked);
    }
    void ClearChecklist() { m_checklist->Clear(); }
    void SetIndicatorState(int state) { m_indicator->SetState(state); }
    // The tooltip of the part with a control id: buttons first, then the indicator,
    // the check boxes, the check list and the areas; empty for none.
    QString TooltipForId(int id) const;
    // The parts whose values carry over a skin change.
    QList<IPartState*> StatefulParts() const;

    // Keyboard order of the current context: every visible, enabled part that
    // takes the focus, the editable text areas first, then the rest in reading
    // order (rows top to bottom, left to right), the window's own buttons
    // (minimise, close, context help) last.
    QList<QWidget*> FocusChain() const;
    bool MoveFocus(QWidget* from, bool forward) override;
    CFocusFrame* FocusFrame() const { return m_focusFrame.data(); }
    // The frame colour the skin gives ("focusColour" of the phone element), if any.
    const std::optional<QColor>& FocusColour() const { return m_focusColour; }

    // Hover tracking: the button under the pointer, or none over the window itself.
    void HoverButton(CPhoneButton* button);
    CPhoneButton* HoveredButton() const { return m_hovered; }

    // Counter and clock texts.
    void ShowCounts(int charactersLeft, int parts);
    // "%d recipient%s"; with check, the limit of service parameter 2 (warning 157 when exceeded).
    bool CheckRecipientCount(int recipients, bool check);
    void ShowTime(const QTime& time);
    void ResetArea(int area);

    // Kinds made by later parts of the program (recipients entry and list).
    using AreaFactory = std::function<std::unique_ptr<CPhoneArea>(const CAreaDefinition&, CPhoneSkin*)>;
    using ChecklistFactory = std::function<std::unique_ptr<CChecklist>(CPhoneSkin*)>;
    static void SetRecipientsAreaFactory(AreaFactory factory);
    static void SetRecipientsListFactory(ChecklistFactory factory);
    static const CAreaDefinition& AreaDefinition(int area);

private:
    QWidget* OwnerWindow() const;
    // Creates an area's window, with its initial text; hidden until placed.
    void CreateArea(CPhoneArea* area) const;
    void ReadContext(CSkinContext& context, const XmlNode& element);
    void SetBuiltInLayout();
    void SetKeyboardLinks();

    QString m_name;
    ISkinOwner* m_owner;
    std::vector<std::unique_ptr<CSkinContext>> m_contexts;
    int m_current = -1;
    QString m_iconPath;
    std::unique_ptr<CPhoneImage> m_image;
    std::vector<std::unique_ptr<CPhoneButton>> m_buttons;
    std::vector<std::unique_ptr<CPhoneArea>> m_areas;
    bool m_putOffAreas = false;
    std::unique_ptr<CChecklist> m_checklist;
    std::vector<std::unique_ptr<CPhoneCheck>> m_checks;
    std::unique_ptr<CIndicator> m_indicator;
    std::vector<std::unique_ptr<CAnimation>> m_animations;
    CPhoneButton* m_hovered = nullptr;
    QPointer<CFocusFrame> m_focusFrame;
    std::optional<QColor> m_focusColour;
};

// Reads a whole file; 0 bytes on failure (warnings 118 and 138) or for an empty file.
qsizetype ReadWholeFile(const QString& path, QByteArray& bytes, QWidget* owner = nullptr);
// The path of the enciphered skin beside a plain skin file.
QString EncipheredSkinPath(const QString& plainPath);
// Enciphers a plain skin file into its .dat file; the skin's name, or empty on failure.
QString EncryptSkinFile(const QString& filePath, ISkinOwner* owner = nullptr);
// Enciphers each file in order; shows and returns the report (string 264 and the names), empty when none succeeded.
QString EncryptSkinFiles(const QStringList& filePaths, ISkinOwner* owner = nullptr);
