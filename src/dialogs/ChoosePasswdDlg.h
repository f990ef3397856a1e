#pragma once
#include <QDialog>

class QLineEdit;

// The password choice that ends a registration (edits 1137 and 1121).
class CChoosePasswdDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChoosePasswdDlg(QWidget* parent);
    QString Password() const;
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }

public slots:
    void accept() override;

private:
    QLineEdit* m_password;
    QLineEdit* m_confirm;
};
