#include "dialogs/AboutDlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "core/StartSwitches.h"
#include "dialogs/GuiSeams.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

void ShowAboutBox(QWidget* owner) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dialog100"));
    dialog.setWindowTitle(QStringLiteral("About Norvane Quillo"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* titleRow = new QHBoxLayout;
    // Without an owner the application's icon stands in; the null test below keeps an empty
    // picture out of the row.
    const QIcon icon = owner ? owner->window()->windowIcon() : QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* picture = new QLabel(&dialog);
        picture->setPixmap(icon.pixmap(32, 32));
        titleRow->addWidget(picture);
    }
    titleRow->addWidget(new QLabel(LoadString(IDS_APP_TITLE), &dialog), 1);
    layout->addLayout(titleRow);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral("1.0")), &dialog);
    version->setObjectName(QStringLiteral("control1154"));
    layout->addWidget(version);
    auto* mobileLabel = new QLabel(QStringLiteral("Logged in mobile:"), &dialog);
    mobileLabel->setObjectName(QStringLiteral("control1151"));
    auto* mobile = new QLabel(LoggedInMobile(), &dialog);
    mobile->setObjectName(QStringLiteral("control1131"));
    auto* mobileRow = new QHBoxLayout;
    mobileRow->addWidget(mobileLabel);
    mobileRow->addWidget(mobile, 1);
    layout->addLayout(mobileRow);
    // The caption is hidden when there is no number, so that it does not stand in front of an
    // empty label.
    mobileLabel->setVisible(!mobile->text().isEmpty());
    layout->addWidget(new QLabel(QStringLiteral("Copyright \u00a9 2026 Norvane Ltd. All rights reserved."), &dialog));
    auto* thanks = new QGroupBox(QStringLiteral("Acknowledgements"), &dialog);
    auto* thanksLayout = new QVBoxLayout(thanks);
    auto* openssl =
        new QLabel(QStringLiteral("This product includes software developed by the OpenSSL Project for use in "
                                  "the OpenSSL Toolkit (http://www.openssl.org/)."),
                   thanks);
    openssl->setWordWrap(true);
    thanksLayout->addWidget(openssl);
    layout->addWidget(thanks);
    auto* support = new QGroupBox(QStringLiteral("Support"), &dialog);
    auto* supportLayout = new QVBoxLayout(support);
    supportLayout->addWidget(new QLabel(QStringLiteral("e-mail: support@norvane.example"), support));
    supportLayout->addWidget(new QLabel(QStringLiteral("telephone: +44 20 7946 0000"), support));
    layout->addWidget(support);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog is a local, so this call has to last as long as the box is on screen.
    DoModalBusy(dialog);
}
