#pragma once
#include <QString>
#include <functional>

class QObject;

// Message box styles (icon kinds) and answers.
enum : int {
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_YESNO = 0x04,
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
};

// Null QString() inserts and title mean "none".
void Announce(const QString& text, int flags, QObject* owner = nullptr, const QString& insert1 = QString(),
              const QString& insert2 = QString(), const QString& title = QString());
void AnnounceError(int id, QObject* owner = nullptr, const QString& insert1 = QString(),
                   const QString& insert2 = QString(), const QString& title = QString());
void AnnounceWarning(int id, QObject* owner = nullptr, const QString& insert1 = QString(),
                     const QString& insert2 = QString(), const QString& title = QString());
void AnnounceInfo(int id, QObject* owner = nullptr, const QString& insert1 = QString(),
                  const QString& insert2 = QString(), const QString& title = QString());
void AnnounceErrorText(const QString& text, QObject* owner = nullptr, const QString& insert1 = QString(),
                       const QString& insert2 = QString(), const QString& title = QString());
void AnnounceWarningText(const QString& text, QObject* owner = nullptr, const QString& insert1 = QString(),
                         const QString& insert2 = QString(), const QString& title = QString());
void AnnounceInfoText(const QString& text, QObject* owner = nullptr, const QString& insert1 = QString(),
                      const QString& insert2 = QString(), const QString& title = QString());

void PopMessage(QObject* owner, const QString& text, const QString& title, int style);
// The answer arrives later as the yes or no command posted to the owner (0 = none).
void PopQuery(QObject* owner, const QString& text, const QString& title, int yesCommand, int noCommand);
void PopQueryId(int id, int yesCommand, int noCommand, QObject* owner = nullptr, const QString& title = QString());
// Modal question on the user-interface thread; true for yes.
bool AskYesNo(QObject* owner, int id, const QString& title = QString());
bool AskYesNoText(QObject* owner, const QString& text, const QString& title = QString());

// Every box goes through this call: returns IDOK, IDYES or IDNO. The user
// interface registers the real boxes at start-up (without them a box is only
// traced and answers OK or No); tests replace them to answer without a window,
// an empty function restores the real boxes.
using MessageBoxFunction = std::function<int(QObject* owner, const QString& text, const QString& title, int style)>;
void SetMessageBoxFunction(MessageBoxFunction fn);
void SetRealMessageBox(MessageBoxFunction fn);
int ShowMessageBox(QObject* owner, const QString& text, const QString& title, int style);

// Records queued for the main window.
struct PopMessageRecord {
    QObject* owner;
    QString text;
    QString title;
    int style;
};
struct PopQueryRecord {
    QObject* owner;
    QString text;
    QString title;
    int yesCommand;
    int noCommand;
};
// Show a queued record on the user-interface thread, end its busy activity
// and delete it (records are heap objects handed over by the queue).
void ShowPopMessageRecord(PopMessageRecord* record);
void ShowPopQueryRecord(PopQueryRecord* record);
