#include "app/VelmoraApp.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <mutex>

#include "app/PlainMainWnd.h"
#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/MainWindow.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "dialogs/Sound.h"
#include "resources/Strings.h"

namespace {
std::mutex s_mobileMutex;
QString s_loggedInMobile;

QString CommandLineTail(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(QString::fromLocal8Bit(argv[i]));
    return parts.join(QLatin1Char(' '));
}
} // namespace

void CVelmoraApp::SetLoggedInMobile(const QString& mobile) {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    s_loggedInMobile = mobile;
}

QString CVelmoraApp::LoggedInMobile() {
    std::lock_guard<std::mutex> lock(s_mobileMutex);
    return s_loggedInMobile;
}

void CVelmoraApp::ShowAbout(QWidget* owner) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dialog100"));
    dialog.setWindowTitle(QStringLiteral("About Norvane Quillo"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(LoadString(107), &dialog);
    layout->addWidget(title);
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
    mobileLabel->setVisible(!mobile->text().isEmpty());
    layout->addWidget(new QLabel(QStringLiteral("Copyright \u00a9 2026 Norvane. All rights reserved."), &dialog));
    auto* thanks = new QGroupBox(QStringLiteral("Acknowledgements"), &dialog);
    auto* thanksLayout = new QVBoxLayout(thanks);
    auto* openssl = new QLabel(QStringLiteral("This product includes software developed by the OpenSSL Project for use in "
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
    DoModalBusy(dialog);
}

int CVelmoraApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillo"));
    ParseStartSwitches(CommandLineTail(argc, argv));
    CMainWindowBase* window = CreateMainWindow();
    SetMainWindow(window);
    window->setWindowTitle(LoadString(107));
    window->move(LoadWindowPosition(QStringLiteral("Phone Position")));
    if (!IsQuiet())
        window->show();
    const int result = app.exec();
    delete window;
    return result;
}
