#pragma once
#include "data/Recipient.h"
#include "skin/Checklist.h"

class ISkinOwner;

// The recent recipients on the Recipient screen: ticking is limited by the
// service's maximum number of destinations ("Message-Maximum-Destinations").
class CRecipientsList : public CChecklist {
public:
    // The owner answers the service parameters; list is the phone window's
    // recipients list (both not owned, may be set later).
    CRecipientsList(ISkinOwner* owner, CRecipientList* list);

    void SetList(CRecipientList* list) { m_list = list; }
    void SetOwner(ISkinOwner* owner) { m_owner = owner; }

    // Whether item i may become checked now: the recipients list plus the
    // changed items plus this one stay within the maximum.
    bool MayCheck(int i) const;

protected:
    void OnItemChanged(int i) override;

private:
    ISkinOwner* m_owner;
    CRecipientList* m_list;
    bool m_refusing = false;
};
