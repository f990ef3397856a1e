#pragma once
#include <QList>
#include <QString>

#include "skin/PhonePart.h"

class QListWidget;

// A list with a check box per item (the recent recipients on the Recipient screen).
class CChecklist : public CPhonePart, public IPartState {
public:
    CChecklist(const char* name, int controlId, const char* tooltip, const char* helpTopic);
    ~CChecklist() override;

    void Create(QWidget* parent) override;
    void AddItem(const QString& label, const QString& data, bool checked);
    void Clear();
    int Count() const;
    QString ItemLabel(int i) const;
    QString ItemData(int i) const;
    bool IsItemChecked(int i) const;
    void SetItemChecked(int i, bool checked);
    // The check state each item was added with.
    const QList<bool>& AddedFlags() const { return m_flags; }
    bool IsInserting() const { return m_inserting; }
    int ControlId() const { return m_controlId; }
    QListWidget* List() const;

    int Kind() const override { return KIND_CHECKLIST; }
    QString Name() const override { return QString::fromUtf8(CPartStyle::Name()); }
    void Get(CPartStateRecord& record) const override;
    void Set(const CPartStateRecord& record) override;

protected:
    // A check changed by the user (not while the program inserts); recipients lists override.
    virtual void OnItemChanged(int) {}

private:
    int m_controlId;
    QList<bool> m_flags;
    bool m_inserting = false;
};
