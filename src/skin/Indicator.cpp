/*
 * Shows one picture out of a set, chosen by a state number, in a label. Create and a restored
 * record both go through SetState, which refreshes the picture and the accessible name together.
 * Until it has accepted a state the number is -1, for which there is no picture and no tooltip.
 */
#include "skin/Indicator.h"

#include <QLabel>
#include <QPixmap>

CIndicator::CIndicator(const char* name, int controlId, const char* helpTopic, ColourRef text, ColourRef background,
                       std::vector<CIndicatorElement::StateInfo> states, std::vector<const char*> tooltips,
                       int initialState)
    : CPhonePart(name, text, background, nullptr, helpTopic), m_element(controlId, name, std::move(states)),
      m_initialState(initialState), m_tooltips(std::move(tooltips)) {
    m_readOnly = true;
}

CIndicator::~CIndicator() {
    if (auto* w = dynamic_cast<CPartWidget<QLabel>*>(m_window.data()))
        w->Detach();
}

void CIndicator::Create(QWidget* parent) {
    if (m_created)
        return;
    auto* label = new CPartWidget<QLabel>(this, parent);
    label->hide();
    label->setGeometry(0, 0, 36, 15);
    m_help.SetOwner(label);
    Adopt(label);
    ApplyFont();
    // Comes after Adopt, as SetState draws on m_window; a state set before Create is replaced by a
    // valid initial one.
    SetState(m_initialState);
}

QImage CIndicator::CurrentImage() const {
    if (m_state < 0 || m_state >= m_element.StateCount())
        return QImage();
    QImage image = m_element.Image(m_state);
    return image.isNull() ? BuiltInImage(m_element.Fallback(m_state)) : image;
}

QImage CIndicator::CurrentLarge() const {
    // The large picture is given out only when the skin also has the normal one, so it is not
    // paired with a built-in picture.
    if (m_state < 0 || m_state >= m_element.StateCount() || m_element.Image(m_state).isNull())
        return QImage();
    return m_element.Large(m_state);
}

void CIndicator::SetState(int state) {
    if (state < 0 || state >= m_element.StateCount())
        return;
    m_state = state;
    if (auto* label = qobject_cast<QLabel*>(m_window.data())) {
        const QImage normal = CurrentImage();
        const QImage large = CurrentLarge();
        label->setPixmap(QPixmap::fromImage(PictureForRatio(normal, large, label->devicePixelRatioF())));
        // Screen readers hear the state as the name ("Connected").
        label->setAccessibleName(CurrentTooltip());
    }
}

QString CIndicator::CurrentTooltip() const {
    // The tooltips are checked apart from the pictures: their list may be shorter or hold a null.
    if (m_state < 0 || size_t(m_state) >= m_tooltips.size() || !m_tooltips[size_t(m_state)])
        return QString();
    return QString::fromUtf8(m_tooltips[size_t(m_state)]);
}

// The label is not redrawn here; new pictures reach it with the next SetState.
void CIndicator::ReadSkin(const XmlNode& element, const QString& folder) {
    ReadColours(element);
    ReadFont(element);
    m_element.ReadSkin(element, folder);
}

void CIndicator::Get(CPartStateRecord& record) const {
    record.kind = Kind();
    record.name = Name();
    record.number = m_state;
}

void CIndicator::Set(const CPartStateRecord& record) { SetState(record.number); }
