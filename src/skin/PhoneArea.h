#pragma once
#include <QLabel>
#include <QPointer>
#include <QString>

#include "data/SmsCount.h"
#include "skin/PhonePart.h"

class ISkinOwner;
class QLineEdit;
class QPlainTextEdit;

// Style of a text area from the catalogue.
enum AreaStyle : unsigned {
    AREA_STYLE_SINGLE_LINE = 0,
    AREA_STYLE_MULTI_LINE = 1,
    AREA_STYLE_READ_ONLY = 2,
    AREA_STYLE_PASSWORD = 4,
    AREA_STYLE_RIGHT_ALIGNED = 8,
};

// Catalogue entry of a text area.
struct CAreaDefinition {
    int index;
    const char* name;
    int controlId;
    const char* tooltip;
    const char* helpTopic;
    ColourRef text;
    ColourRef background;
    unsigned style;
    const char* initialText;
    const char* fontFace;
    int fontTenths;
};

// A text area: an edit control in the skin's colours and font with a
// placeholder that goes on the first edit, and a character filter.
class CPhoneArea : public CPhonePart, public IPartState {
public:
    explicit CPhoneArea(const CAreaDefinition& definition);
    ~CPhoneArea() override;

    void Create(QWidget* parent) override;
    // The owner receives counts (message area) and is asked for service parameters.
    void SetOwner(ISkinOwner* owner) { m_owner = owner; }
    QString GetText() const override;
    void Activate() override;

    void SetText(const QString& text);
    bool SelectAll() override;
    // A line added to the tooltip (and the accessible description); empty for none.
    void SetTooltipNote(const QString& note);
    const QString& TooltipNote() const { return m_tooltipNote; }
    // A short mark in a smaller type just outside the area, on the side its
    // text leaves free (left of a right-aligned area); empty for none.
    void SetBadge(const QString& badge);
    void Place(const OptRect& rect) override;
    QLabel* Badge() const { return m_badge.data(); }
    QString CurrentTooltip() const override;
    void ClearInitialText();
    void SaveSelection();
    virtual bool Reject(QChar ch);
    void Enable(bool enable);

    int ControlId() const { return m_controlId; }
    int Index() const { return m_index; }
    const QString& InitialText() const { return m_initialText; }
    bool IsPlaceholderCleared() const { return m_placeholderCleared; }
    bool IsPassword() const { return m_password; }
    bool IsRightAligned() const { return m_rightAligned; }
    int SelectionStart() const { return m_selectionStart; }
    int SelectionEnd() const { return m_selectionEnd; }
    QLineEdit* LineEdit() const;
    QPlainTextEdit* TextEdit() const;

    // IPartState
    int Kind() const override { return KIND_AREA; }
    QString Name() const override { return QString::fromUtf8(CPartStyle::Name()); }
    void Get(CPartStateRecord& record) const override;
    void Set(const CPartStateRecord& record) override;

    bool OnKeyPress(QKeyEvent* e) override;
    // A paste into the control (keyboard or menu).
    void OnPaste() { ClearInitialText(); }
    // The control reported a change of its text.
    virtual void OnTextChanged() {}

protected:
    QString WindowText() const;
    void SetWindowText(const QString& text);
    void OnControlTextChanged();
    int CaretPosition() const;
    void SetCaret(int position);
    // Called after SetText changed the window text.
    virtual void OnTextSet() {}
    // Called before the key press steps (the message area saves its caret).
    virtual void BeforeKeyPress() {}
    void ShowHelp() override { m_help.ShowTopic(); }

    ISkinOwner* m_owner = nullptr;
    bool m_password;
    bool m_rightAligned;
    QString m_initialText;
    QString m_rejected;
    QString m_editing;
    QString m_valid;
    QWidget* m_parent = nullptr;
    bool m_placeholderCleared = false;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_controlId;
    int m_index;
    bool m_enabled = true;
    bool m_settingText = false;
    QString m_tooltipNote;
    QPointer<QLabel> m_badge;
    void PlaceBadge();
};

// "MsgEntry": limits the message length, counts characters and parts and
// refuses characters that cannot be sent.
class CMessageArea : public CPhoneArea {
public:
    explicit CMessageArea(const CAreaDefinition& definition);

    bool Reject(QChar ch) override;
    void Set(const CPartStateRecord& record) override;
    void RecomputeLimits();
    void UpdateCounts();
    void OnTextChanged() override;

    bool LongMessages() const { return m_longMessages; }
    // The most units the text may take in its encoding (CSmsCount::Limit).
    int MaximumLength() const { return m_maximum; }
    // The text's units (septets or UTF-16 units) and messages, by CSmsCount.
    int Length() const { return m_length; }
    int Parts() const { return m_parts; }
    // How the text goes as SMS: alphabet, units, parts and the characters that decide them.
    const CSmsCount& Sms() const { return m_sms; }

    // The characters 32 to 126, CR and LF.
    static const QString& ValidCharacters();

protected:
    void BeforeKeyPress() override;
    void OnTextSet() override;

private:
    void Recount();

    bool m_longMessages = false;
    // The service's message-length-maximum while long messages are on, else 0.
    int m_serviceMaximum = 0;
    int m_maximum = CSmsCount::kGsmSingle;
    int m_length = 0;
    int m_parts = 1;
    int m_savedCaret = 0;
    QString m_lastGoodText;
    CSmsCount m_sms;
};
