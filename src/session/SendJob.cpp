/*
 * Sends one message on behalf of a script through an existing session and reports the result
 * through a callback. CSendJob::Run waits until the session is free, then Start repeats the
 * window's checks and either starts the send or gives a refusal. A started send ends in the
 * session's send listener, where Outcome turns the message record into recipient lines and an exit
 * status. CheckSendText holds the checks that need no login, so a command can make them before
 * logging in.
 */
#include "session/SendJob.h"

#include <QTimer>

#include <memory>

#include "core/Settings.h"
#include "data/AddressBook.h"
#include "data/LogExport.h"
#include "data/MobileNumber.h"
#include "data/RecipientTokens.h"
#include "data/SmsCount.h"
#include "resources/Commands.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"
#include "session/ScriptCommands.h"
#include "session/Session.h"

namespace {

// Control characters other than line breaks, which no message carries, as U+ codes, each once.
QString RefusedCharacters(const QString& text) {
    QStringList refused;
    for (QChar c : text) {
        // A tab is refused as U+0009 and character 127 as U+007F, while CR and LF pass.
        const bool control = (c.unicode() < 32 && c != u'\r' && c != u'\n') || c.unicode() == 127;
        const QString code = QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        if (control && !refused.contains(code))
            refused.append(code);
    }
    return refused.join(QLatin1Char(' '));
}

// The text fits the message screen's limit, or the refusal's status.
int CheckLength(int length, int maximum, bool longMessages, QString* message) {
    if (length <= maximum)
        return SCRIPT_OK;
    *message = FormatString(IDS_SEND_TOO_LONG, QString::number(length), QString::number(maximum))
                   .replace(QLatin1String("%3"), longMessages ? QStringLiteral("message-length-maximum")
                                                              : QStringLiteral("LongMessages is off"));
    return SCRIPT_USAGE;
}

// The number the text begins with: "160 characters" gives 160, and text without a leading digit
// gives 0. Reading stops once the value is above 100000000, so the largest result, 1000000009,
// still fits an int.
int LeadingNumber(const QString& text) {
    int value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || value > 100000000)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

CSendJobResult Refusal(int status, const QString& message) {
    CSendJobResult result;
    result.status = status;
    result.messages.append(message);
    return result;
}

// The checks of the Send button on the session's login and the job's
// recipients; starts the send, or gives the refusal.
bool Start(CSession& session, const CSendJobRequest& job, CSendJobResult* refusal) {
    const bool longMessages = GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0;
    QString message;
    // Run makes no check of its own, so the text is checked here even if the caller did so before.
    if (const int status = CheckSendText(job.text, longMessages, &message); status != SCRIPT_OK) {
        *refusal = Refusal(status, message);
        return false;
    }
    if (!session.IsLoggedIn()) {
        // Logging in is the user's to do: the job does not log in behind the window.
        *refusal = Refusal(SCRIPT_NO_LOGIN, LoadString(IDS_SCRIPT_NOT_LOGGED_IN));
        return false;
    }
    const CCredentials& credentials = session.Credentials();
    // The recipients as the Message screen reads them; what the window holds is left as it is.
    CRecipientList recipients;
    CRecipientTokens tokens;
    tokens.Parse(job.to, CAddressBook::Instance(), recipients);
    const QString maxText = credentials.params[PARAM_MESSAGE_MAXIMUM_DESTINATIONS];
    // A missing limit reads as 0 and refuses any recipient. An empty list passes this test and
    // gets its own message from the next one.
    if (LeadingNumber(maxText) < int(recipients.size())) {
        *refusal =
            Refusal(SCRIPT_USAGE, FormatString(IDS_TOO_MANY_RECIPIENTS, QString::number(recipients.size()), maxText));
        return false;
    }
    if (recipients.empty()) {
        *refusal = Refusal(SCRIPT_USAGE, LoadString(IDS_NO_RECIPIENTS));
        return false;
    }
    QStringList invalid;
    // Only typed recipients are checked, and the refusal names all the bad ones together so that
    // they can be corrected in one go.
    for (const CRecipient& r : recipients)
        if (r.kind == RECIPIENT_TYPED && !IsValidNumber(r.number))
            invalid.append(r.name.isEmpty() ? r.number : r.name);
    if (!invalid.isEmpty()) {
        *refusal = Refusal(SCRIPT_USAGE, FormatString(invalid.size() == 1 ? IDS_INVALID_NUMBER : IDS_INVALID_NUMBERS,
                                                      invalid.join(QStringLiteral(", "))));
        return false;
    }
    // The service's limit is known after the login; the window asks before more than one message.
    const CSmsCount sms = CSmsCount::Of(job.text);
    const int maximum = LeadingNumber(credentials.params[PARAM_MESSAGE_LENGTH_MAXIMUM]);
    if (const int status = CheckLength(sms.units, sms.Limit(longMessages, maximum), longMessages, &message);
        status != SCRIPT_OK) {
        *refusal = Refusal(status, message);
        return false;
    }
    // With 2 parts and no --long the job is refused with the question the window would have asked.
    // simplified() puts that question on a single line.
    if (sms.parts > 1 && !job.allowLong) {
        const QString parts = QString::number(sms.parts);
        const QString question =
            sms.IsUnicode() ? FormatString(IDS_UNICODE_PARTS_QUESTION, parts, sms.culprits.join(QStringLiteral(" ")))
                            : FormatString(IDS_LONG_MESSAGE_QUESTION, parts);
        *refusal = Refusal(SCRIPT_ASKS, FormatString(IDS_SEND_NEEDS_LONG, question.simplified()));
        return false;
    }
    // SendMessage takes its recipients from the session, so the job's list is put there for the
    // call and the window's list is put back straight after, whether or not the send started.
    // Outcome reads the message record and does not need this list.
    CRecipientList& held = session.Recipients();
    const CRecipientList window = held;
    held = recipients;
    const bool started = session.SendMessage(job.text, sms.parts);
    held = window;
    // The refusal carries no text of its own; StartWhenFree removes the empty message before
    // reporting.
    if (!started)
        *refusal = Refusal(SCRIPT_LOCAL, QString());
    return started;
}

// Builds one line per recipient, such as "Office <123>: Success", and chooses the status. No
// answer from the service is tested first, then a refused login. SCRIPT_OK needs both the overall
// status "0" and "Success" for each recipient.
CSendJobResult Outcome(CSession& session) {
    CSendJobResult result;
    const CMessageRecord& record = session.MessageRecord();
    bool allAccepted = true;
    for (const CRecipient& r : record.recipients) {
        const QString text = RecipientResult(record, r);
        allAccepted = allAccepted && text == QLatin1String("Success");
        const QString who = r.name.isEmpty() ? r.number : r.name + QLatin1String(" <") + r.number + u'>';
        result.out.append(who + QLatin1String(": ") + text);
    }
    if (!session.Server().ResponseReceived())
        result.status = SCRIPT_UNREACHABLE;
    else if (!session.Server().AuthenticationAccepted())
        result.status = SCRIPT_NO_LOGIN;
    else
        result.status = allAccepted && record.status.status == QLatin1String("0") ? SCRIPT_OK : SCRIPT_REFUSED;
    return result;
}

// Tries again every 100 ms while a send is under way. The timer is tied to the session's lifetime
// object: if that goes first, the retry does not run and done is not called. The job and the
// callback are copied into each retry, since the caller's may be gone by then.
void StartWhenFree(CSession& session, const CSendJobRequest& job, const CSendJob::Done& done) {
    if (session.IsSending()) {
        // The window's own send (or another job's) first.
        QTimer::singleShot(100, session.Lifetime(), [&session, job, done] { StartWhenFree(session, job, done); });
        return;
    }
    CSendJobResult refusal;
    // Set before the send starts, so that its end cannot be missed. On a refusal it is removed
    // before done is called, so the job is not reported a second time by a later send.
    session.SetSendListener([&session, done] { done(Outcome(session)); });
    if (!Start(session, job, &refusal)) {
        session.SetSendListener(nullptr);
        refusal.messages.removeAll(QString());
        done(refusal);
    }
}
} // namespace

CSendJobResult NotReadyResult() {
    CSendJobResult result;
    result.status = SCRIPT_RUNNING;
    result.messages.append(LoadString(IDS_SCRIPT_NOT_READY));
    return result;
}

int CheckSendText(const QString& text, bool longMessages, QString* message) {
    if (text.isEmpty()) {
        *message = LoadString(IDS_NO_MESSAGE_TEXT);
        return SCRIPT_USAGE;
    }
    if (const QString refused = RefusedCharacters(text); !refused.isEmpty()) {
        *message = FormatString(IDS_SEND_BAD_CHARACTERS, refused);
        return SCRIPT_USAGE;
    }
    // In XML this sequence closes a CDATA section.
    if (text.contains(QLatin1String("]]>"))) {
        *message = LoadString(IDS_CDATA_END_IN_TEXT);
        return SCRIPT_USAGE;
    }
    // Counted as the message screen's counter counts it; with long messages
    // the limit is the service's, known after the login.
    const CSmsCount sms = CSmsCount::Of(text);
    // Without long messages the limit does not depend on the service, so 0 is passed for its
    // maximum. With them the length is left to Start.
    if (!longMessages)
        return CheckLength(sms.units, sms.Limit(false, 0), false, message);
    return SCRIPT_OK;
}

// A refusal can call done before Run returns, so whatever the callback uses must be ready
// beforehand. Otherwise it is called later from the event loop.
void CSendJob::Run(CSession& session, const CSendJobRequest& request, Done done) {
    StartWhenFree(session, request, done);
}
