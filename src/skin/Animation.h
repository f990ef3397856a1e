#pragma once
#include "skin/PhonePart.h"
#include "skin/SkinElement.h"

#include <QMovie>
#include <QPointer>

class QLabel;
class QMovie;

// An animation part: a GIF clip played with QMovie in a label, centred.
class CAnimation : public CPartStyle {
public:
    CAnimation(const char* name, int controlId, ColourRef text, ColourRef background);
    ~CAnimation() override;

    void Create(QWidget* parent) override;
    void Place(const OptRect& rect) override;
    bool Play();
    void Stop();
    bool IsPlaying() const { return m_playing; }
    // Stops, then reads colours, default position and clip.
    void ReadSkin(const XmlNode& element, const QString& folder);
    CAnimationElement& Element() { return m_element; }
    // The clip file opened by Play: the skin's, else the built-in clip.
    QString ClipFile() const;
    QMovie* Movie() const { return m_movie.data(); }

private:
    CAnimationElement m_element;
    QPointer<QMovie> m_movie;
    bool m_playing = false;
};
