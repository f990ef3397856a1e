#pragma once
#include <QDialog>
#include <optional>

class CAddressBook;
class QLineEdit;
class QPushButton;

// "Add Address Book Entry": a contact name (1146) and a phone number (1147),
// checked against the contact rules when Add is pressed.
class CAddContactDlg : public QDialog {
    Q_OBJECT
public:
    CAddContactDlg(QWidget* parent, const CAddressBook& book);

    // The trimmed texts once the dialog ended with OK.
    QString Name() const { return m_name; }
    QString Number() const { return m_number; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* NumberEdit() const { return m_numberEdit; }
    QPushButton* OkButton() const { return m_ok; }

public slots:
    void accept() override;

protected:
    // The modify dialog: another title, button and help topic, the contact's
    // values in the edits, and its previous name for the rules.
    CAddContactDlg(QWidget* parent, const CAddressBook& book, int dialogId, const QString& title, const QString& okText,
                   const QString& helpTopic, int helpId, std::optional<QString> previousName);

private:
    const CAddressBook& m_book;
    std::optional<QString> m_previousName;
    QLineEdit* m_nameEdit;
    QLineEdit* m_numberEdit;
    QPushButton* m_ok = nullptr;
    QString m_name;
    QString m_number;
};
