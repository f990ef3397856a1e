/*
 * Runs a settings page for an HTTP or SOCKS proxy and its login. The constructor reads the stored
 * settings into members, OnInitPage puts them into the controls, OnKillActive checks the controls
 * and has TakeData copy them back, and Apply writes the members to the settings. Apply does not
 * look at the controls, so a successful OnKillActive has to come first. UpdateEnabling derives
 * from the check boxes which fields are enabled, and OnKillActive checks only enabled edits, so a
 * change to one affects the other.
 */
#include "dialogs/CfgComms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "dialogs/OptionsSheet.h"
#include "resources/StringIds.h"
#include "resources/Strings.h"

namespace {
// These fill the port field when the stored server has no port. JoinServer later reads that field,
// so "proxy" loads as "proxy" and 8080 and is saved as "proxy:8080".
const char* const kDefaultHttpPort = "8080";
const char* const kDefaultSocksPort = "1080";

// "server:port" split at its first ":"; the default port when there is none.
void SplitServer(const QString& text, const char* defaultPort, QLineEdit* server, QLineEdit* port) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // "proxy:3128" gives "proxy" and "3128"; "proxy:" gives an empty port and not the default,
    // since the colon is there.
    server->setText(colon < 0 ? text : text.left(colon));
    port->setText(colon < 0 ? QString::fromLatin1(defaultPort) : text.mid(colon + 1));
}

// A port text is empty or a number from 1 to 65535.
bool IsValidPort(const QString& text) {
    const QString port = text.trimmed();
    // An empty port passes because JoinServer then stores the server alone.
    if (port.isEmpty())
        return true;
    bool ok = false;
    const int number = port.toInt(&ok, 10);
    // toInt clears ok for text that is not a number or does not fit an int; the range then refuses
    // 0 and 65536.
    return ok && number >= 1 && number <= 65535;
}

// The server followed by ":" and the port when the port is a number above 0.
QString JoinServer(const QLineEdit* server, const QLineEdit* port) {
    bool ok = false;
    const int number = port->text().trimmed().toInt(&ok, 10);
    // Writing the parsed number and not the text drops blanks and leading zeros: " 0080" is stored
    // as ":80". An empty port or 0 gives the server alone.
    return ok && number > 0 ? server->text() + QLatin1Char(':') + QString::number(number) : server->text();
}

QLineEdit* NewEdit(QWidget* parent, int id, int maxLength = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("control%1").arg(id));
    if (maxLength)
        edit->setMaxLength(maxLength);
    return edit;
}

// A template, so that the caller gets its own widget type back and can create, name and assign a
// widget in one expression.
template <typename T>
T* Named(T* widget, int id) {
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    return widget;
}
} // namespace

CCfgComms::CCfgComms(bool configForm)
    : CHelpPage(156, QStringLiteral("Communications"), QStringLiteral("dlg_cfg_comms.htm"), configForm) {
    CStoredConnectionSettings stored;
    m_useHttps = stored.UseHTTPS();
    m_useWindows = stored.UseWindowsSettings();
    m_proxyEnable = stored.ProxyEnable();
    m_socksEnable = stored.SocksEnable();
    m_proxyAuth = stored.ProxyAuthentication();
    m_socksVersion = stored.SocksVersion();
    m_server = stored.GetServer();
    m_proxyServer = stored.GetProxyServer();
    m_socksServer = stored.GetSocksServer();
    m_username = stored.GetProxyUsername();
    // A password the keyring could not give stays as it is stored unless the user types one.
    const CSecretRead read = stored.ProxyPasswordWithin(kPasswordWaitMs);
    m_password = read.secret;
    // Apply needs this to tell a password that could not be read from one that is really empty.
    m_passwordUnread = !read.Known();

    // This constructor sets no tab order, so Qt goes by the order of creation: moving a line here
    // changes how Tab walks the page.
    m_useWindowsBox = Named(new QCheckBox(QStringLiteral("Use System Proxy Settings"), this), 1085);
    m_inetOptions = Named(new QPushButton(QStringLiteral("Internet Options ..."), this), 1086);
    m_httpBox = Named(new QCheckBox(QStringLiteral("Enable HTTP Proxy"), this), 1088);
    m_httpServerLabel = new QLabel(QStringLiteral("Server:"), this);
    m_httpServerEdit = NewEdit(this, 1090);
    m_httpPortLabel = new QLabel(QStringLiteral("Port:"), this);
    // Five characters are enough for 65535 but also admit 99999, so OnKillActive still has to
    // check the range.
    m_httpPortEdit = NewEdit(this, 1042, 5);
    m_socksBox = Named(new QCheckBox(QStringLiteral("Enable SOCKS Proxy"), this), 1093);
    m_socksServerLabel = new QLabel(QStringLiteral("Server:"), this);
    m_socksServerEdit = NewEdit(this, 1095);
    m_socksPortLabel = new QLabel(QStringLiteral("Port:"), this);
    m_socksPortEdit = NewEdit(this, 1043, 5);
    m_version4 = Named(new QRadioButton(QStringLiteral("Version 4"), this), 1098);
    m_version5 = Named(new QRadioButton(QStringLiteral("Version 5"), this), 1099);
    m_authBox = Named(new QCheckBox(QStringLiteral("Proxy Authentication"), this), 1100);
    m_userLabel = new QLabel(QStringLiteral("Username:"), this);
    m_userEdit = NewEdit(this, 1101);
    m_passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    m_passwordEdit = NewEdit(this, 1102);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    // The group lets just one version be checked, so TakeData needs to ask only one of the
    // buttons.
    auto* versions = new QButtonGroup(this);
    versions->addButton(m_version4);
    versions->addButton(m_version5);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_useWindowsBox, 1);
    top->addWidget(m_inetOptions);
    layout->addLayout(top);

    auto* http = new QGroupBox(this);
    auto* httpGrid = new QGridLayout(http);
    httpGrid->addWidget(m_httpBox, 0, 0, 1, 4);
    httpGrid->addWidget(m_httpServerLabel, 1, 0);
    httpGrid->addWidget(m_httpServerEdit, 1, 1);
    httpGrid->addWidget(m_httpPortLabel, 1, 2);
    httpGrid->addWidget(m_httpPortEdit, 1, 3);
    httpGrid->setColumnStretch(1, 1);
    layout->addWidget(http);

    auto* socks = new QGroupBox(this);
    auto* socksGrid = new QGridLayout(socks);
    socksGrid->addWidget(m_socksBox, 0, 0, 1, 4);
    socksGrid->addWidget(m_socksServerLabel, 1, 0);
    socksGrid->addWidget(m_socksServerEdit, 1, 1);
    socksGrid->addWidget(m_socksPortLabel, 1, 2);
    socksGrid->addWidget(m_socksPortEdit, 1, 3);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(m_version4);
    versionRow->addWidget(m_version5);
    versionRow->addStretch(1);
    socksGrid->addLayout(versionRow, 2, 1, 1, 3);
    socksGrid->setColumnStretch(1, 1);
    layout->addWidget(socks);

    auto* auth = new QGroupBox(this);
    auto* authGrid = new QGridLayout(auth);
    authGrid->addWidget(m_authBox, 0, 0, 1, 2);
    authGrid->addWidget(m_userLabel, 1, 0);
    authGrid->addWidget(m_userEdit, 1, 1);
    authGrid->addWidget(m_passwordLabel, 2, 0);
    authGrid->addWidget(m_passwordEdit, 2, 1);
    layout->addWidget(auth);
    layout->addStretch(1);

    // clicked fires for the user's actions and not for setChecked, so code that changes a box has
    // to call UpdateEnabling itself.
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{m_useWindowsBox, m_version4, m_version5, m_authBox})
        connect(b, &QAbstractButton::clicked, this, &CCfgComms::UpdateEnabling);
    // The two proxies exclude each other.
    connect(m_httpBox, &QAbstractButton::clicked, this, [this](bool on) {
        if (on)
            m_socksBox->setChecked(false);
        UpdateEnabling();
    });
    connect(m_socksBox, &QAbstractButton::clicked, this, [this](bool on) {
        if (on)
            m_httpBox->setChecked(false);
        UpdateEnabling();
    });
    connect(m_inetOptions, &QPushButton::clicked, this, &CCfgComms::OpenInternetOptions);
    // The answer is kept because UpdateEnabling needs it at every click. OpenInternetOptions
    // searches again, so a tool removed in the meantime is noticed.
    m_hasProxyTool = DesktopProxySettingsTool().has_value();
    if (!m_hasProxyTool)
        m_inetOptions->setToolTip(LoadString(IDS_CFG_NO_PROXY_SETTINGS_TOOL));
}

// findChild searches all levels below the page, so it also finds the controls that the layouts
// have moved into group boxes.
QWidget* CCfgComms::Control(int id) const { return findChild<QWidget*>(QStringLiteral("control%1").arg(id)); }

// A stored SOCKS version other than 4 selects version 5. UpdateEnabling comes last because it
// reads the boxes set here.
void CCfgComms::OnInitPage() {
    m_useWindowsBox->setChecked(m_useWindows != 0);
    m_httpBox->setChecked(m_proxyEnable != 0);
    // Both stored as on: the HTTP proxy is the one used.
    m_socksBox->setChecked(m_socksEnable != 0 && m_proxyEnable == 0);
    SplitServer(m_proxyServer, kDefaultHttpPort, m_httpServerEdit, m_httpPortEdit);
    SplitServer(m_socksServer, kDefaultSocksPort, m_socksServerEdit, m_socksPortEdit);
    (m_socksVersion == 4 ? m_version4 : m_version5)->setChecked(true);
    m_authBox->setChecked(m_proxyAuth != 0);
    m_userEdit->setText(m_username);
    m_passwordEdit->setText(m_password);
    UpdateEnabling();
}

void CCfgComms::UpdateEnabling() {
    const bool windows = m_useWindowsBox->isChecked();
    const bool httpOn = m_httpBox->isChecked();
    const bool socksOn = m_socksBox->isChecked();
    m_inetOptions->setEnabled(windows && m_hasProxyTool);
    // Each proxy box is locked while the other is checked, so the user has to clear one before
    // choosing the other.
    m_httpBox->setEnabled(!windows && !socksOn);
    m_socksBox->setEnabled(!windows && !httpOn);
    const bool httpFields = httpOn && !windows;
    for (QWidget* w : {static_cast<QWidget*>(m_httpServerLabel), static_cast<QWidget*>(m_httpServerEdit),
                       static_cast<QWidget*>(m_httpPortLabel), static_cast<QWidget*>(m_httpPortEdit)})
        w->setEnabled(httpFields);
    const bool socksFields = socksOn && !windows;
    for (QWidget* w : {static_cast<QWidget*>(m_socksServerLabel), static_cast<QWidget*>(m_socksServerEdit),
                       static_cast<QWidget*>(m_socksPortLabel), static_cast<QWidget*>(m_socksPortEdit),
                       static_cast<QWidget*>(m_version4), static_cast<QWidget*>(m_version5)})
        w->setEnabled(socksFields);
    // SOCKS 4 has no password login, so with SOCKS the login fields need version 5. With the
    // system proxy they are available whatever the proxy boxes say.
    const bool authAvailable = windows || httpOn || (socksOn && m_version5->isChecked());
    m_authBox->setEnabled(authAvailable);
    // A disabled box keeps its tick: with authentication ticked, going from version 5 to 4 greys
    // out the name and password, and going back enables them again.
    const bool credentials = authAvailable && m_authBox->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_userLabel), static_cast<QWidget*>(m_userEdit),
                       static_cast<QWidget*>(m_passwordLabel), static_cast<QWidget*>(m_passwordEdit)})
        w->setEnabled(credentials);
}

std::optional<CCfgComms::SettingsTool> CCfgComms::DesktopProxySettingsTool() {
    // GNOME Settings' network panel holds the proxy; KDE has a proxy module.
    const struct {
        const char* program;
        const char* argument;
    } tools[] = {{"gnome-control-center", "network"},
                 {"systemsettings", "kcm_proxy"},
                 {"systemsettings5", "proxy"},
                 {"kcmshell6", "kcm_proxy"},
                 {"kcmshell5", "proxy"}};
    // The first program found wins, so the order of the table decides on a desktop that has
    // several of them.
    for (const auto& tool : tools) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        if (!path.isEmpty())
            return SettingsTool{path, {QString::fromLatin1(tool.argument)}};
    }
    return std::nullopt;
}

void CCfgComms::OpenInternetOptions() {
    const auto tool = DesktopProxySettingsTool();
    // The tool is tested first, so it is not dereferenced when there is none. A detached process
    // runs on after this program ends.
    if (!tool || !QProcess::startDetached(tool->program, tool->arguments, QStringLiteral(".")))
        QTRACE("CCfgComms::OnInternetOptions: the proxy settings program could not be started\n");
}

// Disabled controls are read too, so a server typed for a proxy that is now switched off is kept.
void CCfgComms::TakeData() {
    m_useWindows = m_useWindowsBox->isChecked() ? 1 : 0;
    m_proxyEnable = m_httpBox->isChecked() ? 1 : 0;
    m_socksEnable = m_socksBox->isChecked() ? 1 : 0;
    m_proxyAuth = m_authBox->isChecked() ? 1 : 0;
    m_socksVersion = 4 + (m_version5->isChecked() ? 1 : 0);
    m_proxyServer = JoinServer(m_httpServerEdit, m_httpPortEdit);
    m_socksServer = JoinServer(m_socksServerEdit, m_socksPortEdit);
    m_username = m_userEdit->text();
    m_password = m_passwordEdit->text();
}

bool CCfgComms::OnKillActive() {
    const struct {
        QLineEdit* edit;
        int message;
    } required[] = {{m_httpServerEdit, IDS_CFG_ENTER_HTTP_PROXY},
                    {m_socksServerEdit, IDS_CFG_ENTER_SOCKS_SERVER},
                    {m_userEdit, IDS_CFG_ENTER_USERNAME},
                    {m_passwordEdit, IDS_CFG_ENTER_PROXY_PASSWORD}};
    // The first empty field ends the check, so the user gets one warning at a time, in table
    // order. Disabled edits are passed over: with the HTTP proxy off, its server may be empty.
    for (const auto& r : required) {
        if (r.edit->isEnabled() && r.edit->text().isEmpty()) {
            AnnounceWarning(r.message, this);
            FocusEdit(r.edit);
            return false;
        }
    }
    for (QLineEdit* port : {m_httpPortEdit, m_socksPortEdit}) {
        if (port->isEnabled() && !IsValidPort(port->text())) {
            AnnounceWarning(IDS_CFG_PORT_RANGE, this);
            FocusEdit(port);
            return false;
        }
    }
    // Reached only when all checks have passed; after a refusal the members still hold their
    // earlier values.
    TakeData();
    return true;
}

void CCfgComms::Apply() {
    SetSettingInt(kOptions, QStringLiteral("UseWindowsSettings"), m_useWindows);
    SetSettingInt(kOptions, QStringLiteral("ProxyEnable"), m_proxyEnable);
    SetSettingString(kOptions, QStringLiteral("ProxyServer"), m_proxyServer);
    SetSettingInt(kOptions, QStringLiteral("SocksEnable"), m_socksEnable);
    SetSettingString(kOptions, QStringLiteral("SocksServer"), m_socksServer);
    SetSettingInt(kOptions, QStringLiteral("SocksVersion"), m_socksVersion);
    SetSettingInt(kOptions, QStringLiteral("ProxyAuthentication"), m_proxyAuth);
    SetSettingString(kOptions, QStringLiteral("ProxyUsername"), m_username);
    // With an unread password and an empty edit nothing is written, which leaves the stored one
    // alone. If the password was read, clearing the edit does store an empty one.
    if (!m_passwordUnread || !m_password.isEmpty())
        SetProxyPassword(m_password);
}

int CCfgComms::WizardButtons() const { return COptionsSheet::WIZ_NEXT | COptionsSheet::WIZ_FINISH; }
