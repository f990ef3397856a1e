#pragma once
#include "skin/PhonePart.h"

class QCheckBox;

// A check box part; the special kind ("SaveDetails") enables its dependant
// ("AutoLogin") exactly while it is checked.
class CPhoneCheck : public CPhonePart, public IPartState {
public:
    CPhoneCheck(const char* name, int controlId, const char* tooltip, const char* helpTopic, const char* label);
    ~CPhoneCheck() override;

    void Create(QWidget* parent) override;
    void SetLabel(const QString& text);
    const QString& PendingLabel() const { return m_pendingLabel; }
    bool IsChecked() const;
    void SetChecked(bool checked);
    void Enable(bool enable);
    bool IsEnabled() const { return m_enabled; }
    int ControlId() const { return m_controlId; }
    // Makes this the special kind that enables `dependant` while checked.
    void SetDependant(CPhoneCheck* dependant) { m_dependant = dependant; }
    QCheckBox* Box() const;

    int Kind() const override { return KIND_CHECKBOX; }
    QString Name() const override { return QString::fromUtf8(CPartStyle::Name()); }
    void Get(CPartStateRecord& record) const override;
    void Set(const CPartStateRecord& record) override;

protected:
    void ApplyColours() override;

private:
    void OnClicked();

    int m_controlId;
    bool m_enabled = true;
    bool m_checked = false;
    QString m_pendingLabel;
    CPhoneCheck* m_dependant = nullptr;
};
