#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;

// The security PIN sent to the handset during a registration (edit 1135).
class CEnterPINDlg : public QDialog {
    Q_OBJECT
public:
    CEnterPINDlg(QWidget* parent, const QString& mobile);
    // The PIN as typed.
    QString Pin() const;
    QLineEdit* PinEdit() const { return m_pin; }
    QLabel* Instruction() const { return m_instruction; }

public slots:
    // Cancelling asks whether the registration is to be cancelled.
    void reject() override;

private:
    QLabel* m_instruction;
    QLineEdit* m_pin;
};
