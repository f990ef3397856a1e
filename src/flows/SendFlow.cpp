// Sending a message: the checks, the long-message question and the request.
#include "core/Announce.h"
#include "core/DebugLog.h"
#include "data/MobileNumber.h"
#include "skin/RecipientsEntry.h"
#include "core/Sound.h"
#include "session/SessionIds.h"
#include "protocol/MessageRequests.h"
#include "resources/Commands.h"
#include "resources/Strings.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"

// The skin does the check. Without one the answer is true, so a missing skin does not count as too
// many recipients.
bool CPhoneWnd::CheckRecipientCount(bool report) {
    return m_skin ? m_skin->CheckRecipientCount(RecipientCount(), report) : true;
}

void CPhoneWnd::OnSend() {
    SetActivity(QStringLiteral("CPhoneWnd::OnSend"), false);
    // Parsed first, so that the checks below see the recipients still standing as text in the
    // entry.
    ParseRecipientsEntry();
    if (!CheckRecipientCount(true))
        return;
    CMessageArea* area = m_skin ? m_skin->MessageArea() : nullptr;
    // Until the placeholder is cleared the area holds no message of the user's, so its text does
    // not count.
    const bool hasText = area && area->IsPlaceholderCleared() && !area->GetText().isEmpty();
    if (!hasText) {
        AnnounceWarning(IDS_NO_MESSAGE_TEXT, this);
        return;
    }
    if (m_session.Recipients().empty()) {
        AnnounceWarning(IDS_NO_RECIPIENTS, this);
        return;
    }
    QStringList invalid;
    for (const CRecipient& r : m_session.Recipients()) {
        // Only typed entries are checked. A bad one is listed by its name, or by its number if it
        // has none; two are joined as "Ann, Bob" under the plural warning.
        if (r.kind == RECIPIENT_TYPED && !IsValidNumber(r.number))
            invalid.append(r.name.isEmpty() ? r.number : r.name);
    }
    if (!invalid.isEmpty()) {
        CSound::Play(SOUND_INVALIDPHONE);
        AnnounceWarning(invalid.size() == 1 ? IDS_INVALID_NUMBER : IDS_INVALID_NUMBERS, this,
                        invalid.join(QStringLiteral(", ")));
        return;
    }
    // This sequence ends a CDATA section in XML, so text that contains it would close the section
    // early.
    if (area->GetText().contains(QLatin1String("]]>"))) {
        AnnounceWarning(IDS_CDATA_END_IN_TEXT, this);
        return;
    }
    // The counter's own count: the question names the messages it shows.
    const CSmsCount& sms = area->Sms();
    if (sms.parts > 1) {
        const QString parts = QString::number(sms.parts);
        const QString question =
            sms.IsUnicode() ? FormatString(IDS_UNICODE_PARTS_QUESTION, parts, sms.culprits.join(QStringLiteral(" ")))
                            : FormatString(IDS_LONG_MESSAGE_QUESTION, parts);
        if (!AskYesNoText(this, question))
            return;
    }
    // The skin exists here, since the text checked above came from it. The animation starts before
    // the command is posted, and OnActuallySend stops it if sending cannot start.
    m_skin->Animation(ANIMATION_SENDING)->Play();
    PostCommand(ID_ACTUALLY_SEND);
}

void CPhoneWnd::OnActuallySend() {
    // Controls are locked before the request and unlocked here only if the session refuses it. The
    // text is read from the area again, as the posted command does not carry it.
    EnableControls(CONTEXT_MESSAGE, false);
    SetActivity(QStringLiteral("CPhoneWnd::OnActuallySend"), false);
    CMessageArea* area = m_skin ? m_skin->MessageArea() : nullptr;
    if (!m_session.SendMessage(area ? area->GetText() : QString(), area ? area->Parts() : 1)) {
        StopSendingAnimation();
        EnableControls(CONTEXT_MESSAGE, true);
    }
}
