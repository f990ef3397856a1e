#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class CSession;

// A text message for a session to send, as `quillo send` gives it: the
// recipients as the Message screen reads them, the text as it holds it.
struct CSendJobRequest {
    QString to;
    QString text; // line breaks as CR LF
    bool allowLong = false; // --long: a text of several SMS goes without the window's question
};

// What became of a job: the command's exit status (ScriptStatus), the lines
// for standard output (one per recipient) and the messages for standard error.
struct CSendJobResult {
    int status = 0;
    QStringList out;
    QStringList messages;
};

// The answer while no window can take a job (it is starting, closing or configuring).
CSendJobResult NotReadyResult();

// The checks of the text alone, which need no login: SCRIPT_OK, or the
// status with *message saying why. longMessages: the LongMessages setting.
int CheckSendText(const QString& text, bool longMessages, QString* message);

// One send through a session that is logged in, with the window's checks, and
// its question before a text of several SMS answered by the job's allowLong.
// The send itself is the session's: logged, recent list, sound and window as
// for the Send button.
class CSendJob {
public:
    using Done = std::function<void(const CSendJobResult&)>;
    // Runs the job; done is called once, possibly before Run returns. While the
    // session is sending another message the job waits for that one to end.
    static void Run(CSession& session, const CSendJobRequest& request, Done done);
};
