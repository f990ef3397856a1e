#pragma once
#include <QString>
#include "resources/StringIds.h"

class QDialog;
class QDialogButtonBox;

// The help topic of the PIN and password dialogs.
inline const char* const kRegistrationHelpTopic = "info_registration.htm";

// OK and Cancel (and Help with helpId when helpTopic is not empty) wired to the dialog.
QDialogButtonBox* AddDialogButtons(QDialog* dialog, const QString& helpTopic, int helpId = 0);
