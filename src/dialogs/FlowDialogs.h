#pragma once
#include <QString>

class QDialog;
class QDialogButtonBox;

// Message ids of the registration dialogs.
enum : int {
    IDS_MOBILE_NOT_SPECIFIED = 106,
    IDS_DIALOG_PIN_SENT = 127,
    IDS_DIALOG_CANCEL_REGISTRATION = 131,
    IDS_DIALOG_PASSWORD_BOTH = 132,
    IDS_DIALOG_PASSWORD_SAME = 144,
};

// The help topic of the PIN and password dialogs.
inline const char* const kRegistrationHelpTopic = "info_registration.htm";

// OK and Cancel (and Help with helpId when helpTopic is not empty) wired to the dialog.
QDialogButtonBox* AddDialogButtons(QDialog* dialog, const QString& helpTopic, int helpId = 0);
