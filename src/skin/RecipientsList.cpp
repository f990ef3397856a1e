#include "skin/RecipientsList.h"

#include "core/Announce.h"
#include "skin/SkinOwner.h"
#include "resources/StringIds.h"

namespace {

// A plain decimal conversion: leading digits, empty or other text gives 0.
int DecimalValue(const QString& text) {
    int value = 0;
    for (QChar ch : text.trimmed()) {
        if (!ch.isDigit())
            break;
        value = value * 10 + ch.digitValue();
    }
    return value;
}
} // namespace

CRecipientsList::CRecipientsList(ISkinOwner* owner, CRecipientList* list)
    : CChecklist("RecentRecipientList", 1002, "Recent Recipients", "scr_recent.htm"), m_owner(owner), m_list(list) {}

bool CRecipientsList::MayCheck(int i) const {
    int prospective = m_list ? int(m_list->size()) : 0;
    const QList<bool>& added = AddedFlags();
    for (int j = 0; j < Count() && j < added.size(); ++j) {
        if (j == i)
            continue;
        const bool checked = IsItemChecked(j);
        if (checked != added[j])
            prospective += checked ? 1 : -1;
    }
    // The item itself: it counts once more unless it was checked when added
    // (then its number is in the list already).
    if (i < 0 || i >= added.size() || !added[i])
        prospective += 1;
    const QString limit = m_owner ? m_owner->ServiceParameter(2) : QString();
    return prospective <= DecimalValue(limit);
}

void CRecipientsList::OnItemChanged(int i) {
    if (m_refusing || IsInserting() || !IsItemChecked(i))
        return;
    if (MayCheck(i))
        return;
    m_refusing = true;
    SetItemChecked(i, false);
    m_refusing = false;
    const QString limit = m_owner ? m_owner->ServiceParameter(2) : QString();
    AnnounceWarning(IDS_MAX_RECIPIENTS_REACHED, Window() ? Window()->window() : nullptr,
                    limit.isNull() ? QStringLiteral("") : limit);
}
