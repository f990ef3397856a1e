#include "dialogs/CfgLookAndFeel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Settings.h"

namespace {
struct SwitchDef {
    int id;
    const char* text;
    const char* setting;
    int def;
};
// A new row is enough to add a switch with its control, loading and saving. Row order is display
// order.
const SwitchDef kSwitches[] = {
    {1022, "Display menu bar at startup", "IsMenuBarDisplayed", 0},
    {1023, "Always display on top", "IsAlwaysOnTop", 0},
    {1024, "Hover over icon to return to foreground", "IsHoverRestore", 0},
    {1084, "Show Seconds in time display", "ShowSeconds", 0},
    {1107, "Display Tooltip captions", "ShowToolTips", 1},
    {1122, "Use sounds", "UseSounds", 1},
};
constexpr int kHoverDefault = 500;
const char* const kDefaultSkinName = "Norvane - Default";
} // namespace

CCfgLookAndFeel::CCfgLookAndFeel(bool configForm)
    : CHelpPage(163, QStringLiteral("Look and Feel"), QStringLiteral("dlg_cfg_look.htm"), configForm),
      m_skins(new QComboBox(this)), m_hover(new QSpinBox(this)) {
    m_skins->setObjectName(QStringLiteral("control1150"));
    m_skins->setMaxVisibleItems(5);
    m_hover->setObjectName(QStringLiteral("hoverInterval"));
    m_hover->setRange(100, 5000);
    m_hover->setSingleStep(100);
    m_hover->setSuffix(QStringLiteral(" ms"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Skin:"), m_skins);
    layout->addLayout(form);
    for (const SwitchDef& s : kSwitches) {
        auto* box = new QCheckBox(QString::fromLatin1(s.text), this);
        box->setObjectName(QStringLiteral("control%1").arg(s.id));
        m_switches.append(box);
        layout->addWidget(box);
        // The hover time sits indented right below the switch it depends on.
        if (s.id == 1024) {
            auto* row = new QFormLayout;
            row->setContentsMargins(24, 0, 0, 0);
            row->addRow(QStringLiteral("Hover time:"), m_hover);
            layout->addLayout(row);
            connect(box, &QCheckBox::toggled, m_hover, &QWidget::setEnabled);
        }
    }
    layout->addStretch(1);
    connect(m_skins, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing the selection reports index -1, which must not be used to look up a name.
        if (index >= 0)
            m_skinName = m_skins->itemText(index);
    });
}

// Returns null for an id that is not in the table.
QCheckBox* CCfgLookAndFeel::Switch(int id) const {
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        if (kSwitches[i].id == id)
            return m_switches[int(i)];
    return nullptr;
}

void CCfgLookAndFeel::OnInitPage() {
    const QString current =
        GetSettingString(kOptions, QStringLiteral("SkinName"), QString::fromLatin1(kDefaultSkinName));
    {
        const QSignalBlocker block(m_skins);
        for (const auto& skin : GetSkinList())
            m_skins->addItem(skin.first);
    }
    m_skinName.clear();
    if (m_skins->count() > 0) {
        int index = m_skins->count() > 1 ? m_skins->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive) : 0;
        if (index < 0)
            index = 0;
        m_skins->setCurrentIndex(-1);
        m_skins->setCurrentIndex(index);
    }
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        m_switches[int(i)]->setChecked(GetSettingInt(kOptions, QLatin1String(kSwitches[i].setting), kSwitches[i].def) !=
                                       0);
    // A stored value outside the box's range is shown clamped and kept unless the user changes it.
    m_hover->setValue(GetSettingInt(kOptions, QStringLiteral("HoverInterval"), kHoverDefault));
    m_hoverShown = m_hover->value();
    m_hover->setEnabled(Switch(1024)->isChecked());
}

void CCfgLookAndFeel::Apply() {
    for (size_t i = 0; i < std::size(kSwitches); ++i)
        SetSettingInt(kOptions, QLatin1String(kSwitches[i].setting), m_switches[int(i)]->isChecked() ? 1 : 0);
    if (m_hover->value() != m_hoverShown)
        SetSettingInt(kOptions, QStringLiteral("HoverInterval"), m_hover->value());
    // With no skins to choose from, the stored name is kept.
    if (!m_skinName.isEmpty())
        SetSettingString(kOptions, QStringLiteral("SkinName"), m_skinName);
}
