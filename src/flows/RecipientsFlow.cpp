// The recipients entry and the Recipient screen of the phone window.
#include <QApplication>
#include <QLineEdit>

#include "core/DebugLog.h"
#include "skin/RecipientsEntry.h"
#include "skin/RecipientsList.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

namespace {
// The phone window's skins make the recipients entry and the recent list of
// their own kinds, tied to the window's recipients list.
struct CRecipientPartKinds {
    // Registers both factories with CPhoneSkin. The entry and the list get a pointer to the
    // window's own recipients list, not a copy, so the window must outlive their use of it.
    CRecipientPartKinds() {
        CPhoneSkin::SetRecipientsAreaFactory([](const CAreaDefinition& d, CPhoneSkin* skin) {
            auto entry = std::make_unique<CRecipientsEntry>(d);
            // A skin may belong to another kind of window; its entry is then left without a list,
            // and the recent list below gets a null one.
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
// Built during static initialization, so the factories are set before main creates a window and
// its skin.
const CRecipientPartKinds s_recipientPartKinds;
} // namespace

// Null without a skin, without such an area, or when the area is of another kind; callers must
// test it.
CRecipientsEntry* CPhoneWnd::RecipientsEntry() const {
    return m_skin ? dynamic_cast<CRecipientsEntry*>(m_skin->Area(AREA_RECIPIENTS)) : nullptr;
}

// Without an entry nothing is parsed and the present count is returned.
int CPhoneWnd::ParseRecipientsEntry() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        return entry->ParseRecipients(m_session.Recipients());
    return RecipientCount();
}

void CPhoneWnd::ShowRecipientsText() {
    if (CRecipientsEntry* entry = RecipientsEntry())
        entry->ShowRecipients();
}

void CPhoneWnd::FillRecentRecipients() {
    if (!m_skin)
        return;
    for (const CRecentItem& item : m_session.RecentItems())
        m_skin->AddChecklistItem(item.label, item.number, item.checked);
}

// Sends the session only the items whose tick differs from the flag they were added with. With
// flags on, off, on and ticks on, on, off, the second item goes as checked and the third as
// unchecked. The loop ends at the shorter of the two lists.
void CPhoneWnd::ApplyRecipientChanges() {
    CChecklist* list = m_skin ? m_skin->Checklist() : nullptr;
    if (!list)
        return;
    const QList<bool>& added = list->AddedFlags();
    QList<CRecentChange> changes;
    for (int i = 0; i < list->Count() && i < added.size(); ++i) {
        const bool checked = list->IsItemChecked(i);
        if (checked != added[i])
            changes.append(CRecentChange{list->ItemData(i), list->ItemLabel(i), checked});
    }
    m_session.ApplyRecipientChanges(changes);
}

void CPhoneWnd::OnFlowClipboard(int id) {
    CRecipientsEntry* entry = RecipientsEntry();
    QWidget* focus = QApplication::focusWidget();
    // The entry handles the command only while its own edit window has the focus; otherwise the
    // general handler takes it.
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
