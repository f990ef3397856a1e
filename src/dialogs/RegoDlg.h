#pragma once
#include <QDialog>

class QLineEdit;

// "Register Mobile": the number to register (edit 1011).
class CRegoDlg : public QDialog {
    Q_OBJECT
public:
    CRegoDlg(QWidget* parent, const QString& mobile);
    // The number as entered, trimmed of blanks.
    QString Mobile() const;
    QLineEdit* MobileEdit() const { return m_mobile; }

public slots:
    void accept() override;

private:
    QLineEdit* m_mobile;
};
