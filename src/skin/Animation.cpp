/*
 * Plays a GIF clip in a label that starts hidden and one pixel in size. Create makes the label,
 * Place gives it a rectangle or stops the clip when there is none, and Play loads a fresh QMovie
 * each time. Stop frees the movie and hides the label; the destructor and ReadSkin both go through
 * it.
 */
#include "skin/Animation.h"

#include <QLabel>
#include <QMovie>

CAnimation::CAnimation(const char* name, int controlId, ColourRef text, ColourRef background)
    : CPartStyle(name, text, background, nullptr), m_element(controlId, name) {}

CAnimation::~CAnimation() {
    Stop();
    if (auto* w = dynamic_cast<CPartWidget<QLabel>*>(m_window.data()))
        w->Detach();
}

void CAnimation::Create(QWidget* parent) {
    if (m_created)
        return;
    auto* label = new CPartWidget<QLabel>(this, parent);
    label->hide();
    label->setGeometry(0, 0, 1, 1);
    label->setAlignment(Qt::AlignCenter);
    Adopt(label);
}

void CAnimation::Place(const OptRect& rect) {
    if (!rect) {
        Stop();
        return;
    }
    if (m_window)
        m_window->setGeometry(rect->left, rect->top, rect->Width(), rect->Height());
}

QString CAnimation::ClipFile() const {
    if (!m_element.ClipPath().isEmpty())
        return m_element.ClipPath();
    EnsureBuiltInImages();
    return QStringLiteral(":/images/%1.gif").arg(m_element.FallbackClip());
}

bool CAnimation::Play() {
    auto* label = qobject_cast<QLabel*>(m_window.data());
    if (!label)
        return false;
    label->show();
    if (m_movie) {
        // The label lets go of the old movie before that movie is deleted.
        label->setMovie(nullptr);
        delete m_movie.data();
        m_movie = nullptr;
    }
    auto* movie = new QMovie(ClipFile(), QByteArray(), label);
    // A clip that cannot be read leaves no movie behind, but the label is already shown; Stop
    // hides it.
    if (!movie->isValid()) {
        delete movie;
        m_playing = false;
        return false;
    }
    m_movie = movie;
    label->setMovie(movie);
    movie->start();
    m_playing = true;
    return true;
}

void CAnimation::Stop() {
    if (m_playing && m_movie) {
        m_movie->stop();
        if (auto* label = qobject_cast<QLabel*>(m_window.data()))
            label->setMovie(nullptr);
        delete m_movie.data();
        m_movie = nullptr;
        m_playing = false;
    }
    // Hiding does not depend on m_playing, so it also works after a failed Play.
    if (m_window)
        m_window->hide();
}

void CAnimation::ReadSkin(const XmlNode& element, const QString& folder) {
    Stop();
    ReadColours(element);
    m_element.ReadSkin(element, folder);
}
