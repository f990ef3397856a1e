#include "skin/PhoneCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>

namespace {
// A check box of the manual kind: a click does not toggle it by itself.
class CCheckWidget : public CPartWidget<QCheckBox> {
public:
    CCheckWidget(CPhoneCheck* part, QWidget* parent) : CPartWidget<QCheckBox>(part, parent) {}

protected:
    // Qt calls this on a click before it emits clicked. The empty body leaves the change to
    // OnClicked, so m_checked changes first.
    void nextCheckState() override {}
};
} // namespace

CPhoneCheck::CPhoneCheck(const char* name, int controlId, const char* tooltip, const char* helpTopic, const char* label)
    : CPhonePart(name, RgbColour(0xFFFFFF), RgbColour(0x000000), tooltip, helpTopic), m_controlId(controlId),
      m_pendingLabel(label ? QString::fromUtf8(label) : QString()) {}

CPhoneCheck::~CPhoneCheck() {
    // Only cuts the link back to this part, so that a box outliving it makes no calls into it.
    if (auto* w = dynamic_cast<CPartWidget<QCheckBox>*>(m_window.data()))
        w->Detach();
}

QCheckBox* CPhoneCheck::Box() const { return qobject_cast<QCheckBox*>(m_window.data()); }

void CPhoneCheck::Create(QWidget* parent) {
    if (m_created)
        return;
    auto* box = new CCheckWidget(this, parent);
    box->setBackgroundRole(QPalette::Window);
    box->setForegroundRole(QPalette::WindowText);
    box->hide();
    box->setGeometry(0, 0, 0, 0);
    box->setChecked(m_checked);
    // With the box as context, the connection ends when the box is destroyed.
    QObject::connect(box, &QAbstractButton::clicked, box, [this] { OnClicked(); });
    m_help.SetOwner(box);
    Adopt(box);
    ApplyFont();
    box->setEnabled(m_enabled);
}

void CPhoneCheck::ApplyColours() {
    CPartStyle::ApplyColours();
    if (!m_window)
        return;
    // The part's colours are the label's; the box itself keeps the style's so that it shows.
    QPalette palette = m_window->palette();
    // Read after the base class has set the skin's colours, so that just these two roles return to
    // the application's palette, in all three groups.
    const QPalette standard = QApplication::palette(m_window);
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, standard.color(group, role));
    m_window->setPalette(palette);
}

void CPhoneCheck::OnClicked() {
    // From unchecked, the first click gives true and enables the dependant; the second gives false
    // and disables it.
    SetChecked(!IsChecked());
    if (m_dependant)
        m_dependant->Enable(IsChecked());
}

void CPhoneCheck::SetLabel(const QString& text) {
    if (auto* box = Box())
        box->setText(text);
    else
        m_pendingLabel = text;
}

bool CPhoneCheck::IsChecked() const { return m_checked; }

void CPhoneCheck::SetChecked(bool checked) {
    m_checked = checked;
    if (auto* box = Box()) {
        // Setting the box from code does not emit clicked, so this cannot lead back into
        // OnClicked.
        box->setChecked(checked);
    }
}

void CPhoneCheck::Enable(bool enable) {
    m_enabled = enable;
    if (m_window)
        m_window->setEnabled(enable);
}

void CPhoneCheck::Get(CPartStateRecord& record) const {
    record.kind = Kind();
    record.name = Name();
    record.checked = IsChecked();
}

void CPhoneCheck::Set(const CPartStateRecord& record) { SetChecked(record.checked); }
