/*
 * Declares the page that both edits the proxy settings and answers as a CConnectionSettings. The
 * getters return the fields, not the controls, so typing has no effect on them until OnKillActive
 * has accepted the page.
 */
#pragma once
#include <QStringList>
#include <optional>

#include "dialogs/HelpPage.h"
#include "transport/ConnectionSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Communications: the proxies. While the sheet is open its fields answer for
// the phone window's connection settings.
class CCfgComms : public CHelpPage, public CConnectionSettings {
    Q_OBJECT
public:
    explicit CCfgComms(bool configForm);
    void Apply() override;
    int WizardButtons() const override;
    bool OnKillActive() override;

    // CConnectionSettings
    int UseHTTPS() override { return m_useHttps; }
    int UseWindowsSettings() override { return m_useWindows; }
    int ProxyEnable() override { return m_proxyEnable; }
    int SocksEnable() override { return m_socksEnable; }
    int ProxyAuthentication() override { return m_proxyAuth; }
    int SocksVersion() override { return m_socksVersion; }
    QString GetServer() override { return m_server; }
    QString GetProxyServer() override { return m_proxyServer; }
    QString GetSocksServer() override { return m_socksServer; }
    QString GetProxyUsername() override { return m_username; }
    // Also empty when the keyring did not give the password and none has been typed.
    QString GetProxyPassword() override { return m_password; }

    // Controls by id (1085 to 1102).
    QWidget* Control(int id) const;

    // The desktop's proxy settings program found on PATH, if any.
    struct SettingsTool {
        QString program;
        QStringList arguments;
    };
    // Static, so the search can be made without a page. It depends only on what is installed.
    static std::optional<SettingsTool> DesktopProxySettingsTool();

protected:
    void OnInitPage() override;

private:
    // Upper limit in milliseconds for the keyring read in the constructor.
    static constexpr int kPasswordWaitMs = 1500;
    void UpdateEnabling();
    void OpenInternetOptions();
    // Copies the controls into the fields.
    void TakeData();

    // The controls are children of the page or of its group boxes, so Qt deletes them with it.
    QCheckBox* m_useWindowsBox;
    QPushButton* m_inetOptions;
    QCheckBox* m_httpBox;
    QLabel* m_httpServerLabel;
    QLineEdit* m_httpServerEdit;
    QLabel* m_httpPortLabel;
    QLineEdit* m_httpPortEdit;
    QCheckBox* m_socksBox;
    QLabel* m_socksServerLabel;
    QLineEdit* m_socksServerEdit;
    QLabel* m_socksPortLabel;
    QLineEdit* m_socksPortEdit;
    QRadioButton* m_version4;
    QRadioButton* m_version5;
    QCheckBox* m_authBox;
    QLabel* m_userLabel;
    QLineEdit* m_userEdit;
    QLabel* m_passwordLabel;
    QLineEdit* m_passwordEdit;

    bool m_hasProxyTool = false;
    // Read once in the constructor. This and m_server have no control here, and Apply does not
    // write them.
    int m_useHttps;
    int m_useWindows;
    int m_proxyEnable;
    int m_socksEnable;
    int m_proxyAuth;
    // 4 or 5 once TakeData has run; before that, whatever was stored.
    int m_socksVersion;
    QString m_server;
    QString m_proxyServer;
    QString m_socksServer;
    QString m_username;
    QString m_password;
    bool m_passwordUnread = false; // the keyring did not give the stored password
};
