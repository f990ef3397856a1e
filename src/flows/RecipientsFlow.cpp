// The recipients entry and the Recipient screen of the phone window.
#include <QApplication>
#include <algorithm>
#include <QLineEdit>

#include "core/DebugLog.h"
#include "data/AddressBook.h"
#include "data/MobileNumber.h"
#include "data/NumberIndex.h"
#include "data/RecipientsEntry.h"
#include "data/RecipientsList.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

namespace {
// The phone window's skins make the recipients entry and the recent list of
// their own kinds, tied to the window's recipients list.
struct CRecipientPartKinds {
    CRecipientPartKinds() {
        CPhoneSkin::SetRecipientsAreaFactory([](const CAreaDefinition& d, CPhoneSkin* skin) {
            auto entry = std::make_unique<CRecipientsEntry>(d);
            if (auto* window = dynamic_cast<CPhoneWnd*>(skin->Owner()))
                entry->SetList(&window->Recipients());
            return std::unique_ptr<CPhoneArea>(std::move(entry));
        });
        CPhoneSkin::SetRecipientsListFactory([](CPhoneSkin* skin) {
            auto* window = dynamic_cast<CPhoneWnd*>(skin->Owner());
            return std::unique_ptr<CChecklist>(
                std::make_unique<CRecipientsList>(skin->Owner(), window ? &window->Recipients() : nullptr));
        });
    }
};
const CRecipientPartKinds s_recipientPartKinds;
} // namespace

CRecipientsEntry* CPhoneWnd::RecipientsEntry() const {
    return m_skin ? dynamic_cast<CRecipientsEntry*>(m_skin->Area(AREA_RECIPIENTS)) : nullptr;
}

int CPhoneWnd::ParseRecipientsEntry() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        return entry->ParseRecipients(m_recipients);
    return RecipientCount();
}

void CPhoneWnd::ShowRecipientsText() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        entry->ShowRecipients();
}

void CPhoneWnd::FillRecentRecipients() {
    if (!m_skin)
        return;
    CRecipientList recent;
    LoadRecentRecipients(m_credentials.mobile, recent);
    CNumberIndex chosen;
    for (size_t i = 0; i < m_recipients.size(); ++i)
        chosen.Insert(m_recipients[i].number, int(i));
    for (const CRecipient& r : recent) {
        if (!IsValidNumber(r.number))
            continue;
        const bool checked = chosen.Contains(r.number);
        CContact contact;
        const QString label =
            CAddressBook::Instance().FindContactByNumber(r.number, &contact) ? contact.name : r.number;
        m_skin->AddChecklistItem(label, r.number, checked);
    }
}

void CPhoneWnd::ApplyRecipientChanges() {
    CChecklist* list = m_skin ? m_skin->Checklist() : nullptr;
    if (!list)
        return;
    const QList<bool>& added = list->AddedFlags();
    for (int i = 0; i < list->Count() && i < added.size(); ++i) {
        const bool checked = list->IsItemChecked(i);
        if (checked == added[i])
            continue;
        const QString number = list->ItemData(i);
        if (checked) {
            const QString label = list->ItemLabel(i);
            m_recipients.emplace_back(RECIPIENT_RECENT, number, label == number ? QString() : label);
            continue;
        }
        // The recipient with this very text goes; failing that, the one that
        // made the item show checked (the same number typed differently).
        auto it = std::find_if(m_recipients.begin(), m_recipients.end(),
                               [&](const CRecipient& r) { return r.number == number; });
        if (it == m_recipients.end())
            it = std::find_if(m_recipients.begin(), m_recipients.end(),
                              [&](const CRecipient& r) { return SameNumber(r.number, number); });
        if (it != m_recipients.end())
            m_recipients.erase(it);
    }
}

void CPhoneWnd::OnFlowClipboard(int id) {
    CRecipientsEntry* entry = RecipientsEntry();
    QWidget* focus = QApplication::focusWidget();
    if (!entry || !focus || focus != entry->Window()) {
        OnClipboard(id);
        return;
    }
    if (id == ID_EDIT_CUT)
        entry->Cut();
    else if (id == ID_EDIT_COPY)
        entry->Copy();
    else
        entry->Paste();
}
