#pragma once
#include "skin/PhonePart.h"
#include "skin/SkinElement.h"

class QLabel;

// The connection indicator: a picture per state with a tooltip per state.
class CIndicator : public CPhonePart, public IPartState {
public:
    CIndicator(const char* name, int controlId, const char* helpTopic, ColourRef text, ColourRef background,
               std::vector<CIndicatorElement::StateInfo> states, std::vector<const char*> tooltips, int initialState);
    ~CIndicator() override;

    void Create(QWidget* parent) override;
    void SetState(int state);
    int State() const { return m_state; }
    QString CurrentTooltip() const override;
    // Reads the skin element: colours, font, default position and state images.
    void ReadSkin(const XmlNode& element, const QString& folder);
    CIndicatorElement& Element() { return m_element; }
    // The picture on show for the current state.
    QImage CurrentImage() const;
    // Its twice-size companion, empty when the skin has none.
    QImage CurrentLarge() const;
    int ControlId() const { return m_element.Id(); }

    int Kind() const override { return KIND_INDICATOR; }
    QString Name() const override { return QString::fromUtf8(CPartStyle::Name()); }
    void Get(CPartStateRecord& record) const override;
    void Set(const CPartStateRecord& record) override;

private:
    CIndicatorElement m_element;
    int m_initialState;
    int m_state = -1;
    std::vector<const char*> m_tooltips;
};
