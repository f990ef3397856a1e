// The address book commands of the phone window: the editor and the recipients picker.
#include "core/Announce.h"
#include "core/AsyncAction.h"
#include "data/AddressBook.h"
#include "dialogs/EditContactsDlg.h"
#include "dialogs/GuiSeams.h"
#include "dialogs/RecipientsDlg.h"
#include "window/PhoneWnd.h"

namespace {
enum : int {
    IDS_BOOK_NOT_DOWNLOADED = 121,
    IDS_BOOK_DOWNLOAD_FAILED = 146,
};
} // namespace

// The editor works in a book session made from this window's credentials and the shared address
// book. The inner block destroys the dialog first and then the session, so both are gone before
// EndActivity runs.
void CPhoneWnd::OnToolsEditAddrBook() {
    SetActivity(QStringLiteral("CPhoneWnd::OnToolsEditAddrBook"), true);
    {
        CBookSession book(&Credentials(), CAddressBook::Instance());
        CEditContactsDlg dialog(this, book);
        DoModalBusy(dialog);
    }
    EndActivity();
}

// Opens the picker only over a loaded book. Otherwise an empty error text gives warning 121, any
// other text gives warning 146 with that text, and no activity is set.
void CPhoneWnd::OnBookRecipients() {
    CAddressBook& book = CAddressBook::Instance();
    if (!book.IsLoaded()) {
        const QString error = book.ErrorText();
        if (error.isEmpty())
            AnnounceWarning(IDS_BOOK_NOT_DOWNLOADED, this);
        else
            AnnounceWarning(IDS_BOOK_DOWNLOAD_FAILED, this, error);
        return;
    }
    // Must come before the dialog, which takes its starting list from Recipients().
    ParseRecipientsEntry();
    CheckRecipientCount(true);
    SetActivity(QStringLiteral("CPhoneWnd::OnBookRecipients"), true);
    {
        CRecipientsDlg dialog(this, Recipients(), Credentials(), book);
        if (dialog.exec() == QDialog::Accepted) {
            // Only an accepted dialog replaces the list and redraws its text; a cancelled one
            // leaves the list as it stood before.
            Recipients() = dialog.GetRecipients();
            CheckRecipientCount(false);
            ShowRecipientsText();
        }
    }
    EndActivity();
}
