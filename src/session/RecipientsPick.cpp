#include "session/RecipientsPick.h"

#include <QStringList>
#include <algorithm>

#include "core/Announce.h"
#include "core/Sound.h"
#include "data/MobileNumber.h"
#include "protocol/OrvelXml.h"

CRecipientsPick::CRecipientsPick(const CRecipientList& recipients, const CCredentials& credentials)
    : m_given(recipients), m_current(recipients), m_maxText(credentials.params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS]),
      m_max(credentials.ParamInt(PARAM_MESSAGE_MAXIMUM_DESTINATIONS)) {}

bool CRecipientsPick::Add(const QList<CContact>& chosen, QObject* owner,
                          const std::function<void(const CRecipient&)>& appended) {
    if (chosen.isEmpty()) {
        AnnounceWarning(IDS_SELECT_SOME_CONTACTS, owner);
        return false;
    }
    QStringList invalid;
    for (const CContact& c : chosen) {
        if (!IsValidNumber(c.number))
            invalid.append(c.number);
    }
    if (!invalid.isEmpty()) {
        CSound::Play(SOUND_INVALIDPHONE);
        AnnounceWarning(invalid.size() == 1 ? IDS_INVALID_NUMBER : IDS_INVALID_NUMBERS, owner,
                        invalid.join(QStringLiteral(", ")));
        return false;
    }
    bool duplicateShown = false;
    bool maximumShown = false;
    for (const CContact& c : chosen) {
        const CRecipient recipient(RECIPIENT_PICKED, c);
        const bool present = std::any_of(m_current.begin(), m_current.end(),
                                         [&](const CRecipient& r) { return SameNumber(r.number, recipient.number); });
        if (present) {
            if (!duplicateShown) {
                duplicateShown = true;
                AnnounceInfo(chosen.size() < 2 ? IDS_RECIPIENT_ALREADY_LISTED : IDS_RECIPIENT_ALREADY_LISTED_ERROR,
                             owner);
            }
        } else if (int(m_current.size()) < m_max) {
            m_current.push_back(recipient);
            if (appended)
                appended(recipient);
        } else if (!maximumShown) {
            maximumShown = true;
            // This one has no owner window.
            AnnounceWarning(IDS_MAX_RECIPIENTS_REACHED, nullptr, m_maxText);
        }
    }
    return true;
}

bool CRecipientsPick::Remove(const QList<int>& rows, QObject* owner) {
    if (rows.isEmpty()) {
        AnnounceWarning(IDS_SELECT_SOME_RECIPIENTS, owner);
        return false;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it >= 0 && *it < int(m_current.size()))
            m_current.erase(m_current.begin() + *it);
    }
    return true;
}
