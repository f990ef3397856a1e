/*
 * Gives the widgets of a phone skin their common behaviour and reads the values that skin elements
 * share. Coordinates are read from XML text and held within a fixed range, and file names are
 * checked against the skin's folder. CPartStyle holds colours, name and tooltip and keeps them
 * while there is no window; Adopt applies what was stored once the window exists. CPhonePart adds
 * the font and the keyboard rules. Events come in through WidgetEvent, which deals with key
 * presses itself and passes the rest on to CPartStyle.
 */
#include "skin/PhonePart.h"

#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QToolTip>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "skin/PhoneButton.h"
#include "skin/SkinFolderScope.h"
#include "resources/StringIds.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

// Reads an optional sign and the digits after it and stops at the first other character, so "12px"
// gives 12 and text without leading digits gives 0. Blanks in front are not skipped: " 5" gives 0.
int LeadingInt(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Capping after each digit keeps the next multiplication far inside 64 bits, however long
        // the text is. The lowest result is -2147483647, so the negation fits an int as well.
        if (value > 0x7fffffff)
            value = 0x7fffffff;
    }
    return int(negative ? -value : value);
}

namespace {
// A child element with two integer attributes; errors name the element holding it.
std::optional<std::pair<int, int>> ReadPair(const XmlNode& element, const char* child, const char* a, const char* b,
                                            int missingA, int missingB) {
    // A missing child is allowed and gives nothing without a message; a child that lacks one of
    // its attributes is reported, and the pair is dropped as a whole.
    XmlNode node = Xml::SelectNode(element, QString::fromLatin1(child));
    if (node.IsNull())
        return std::nullopt;
    XmlNode first = Xml::AttributeNode(node, QString::fromLatin1(a));
    if (first.IsNull()) {
        AnnounceError(missingA, nullptr, Xml::NodeName(element));
        return std::nullopt;
    }
    XmlNode second = Xml::AttributeNode(node, QString::fromLatin1(b));
    if (second.IsNull()) {
        AnnounceError(missingB, nullptr, Xml::NodeName(element));
        return std::nullopt;
    }
    // Window coordinates: kept within a range whose sums cannot overflow.
    auto value = [](const XmlNode& n) {
        return qBound(-kMaxSkinCoordinate, LeadingInt(Xml::NodeText(n)), kMaxSkinCoordinate);
    };
    return std::make_pair(value(first), value(second));
}
} // namespace

std::optional<QPoint> ReadPos(const XmlNode& element) {
    auto p = ReadPair(element, "pos", "x", "y", IDS_SKIN_MISSING_POS_X, IDS_SKIN_MISSING_POS_Y);
    if (!p)
        return std::nullopt;
    return QPoint(p->first, p->second);
}

std::optional<QSize> ReadSize(const XmlNode& element) {
    auto p = ReadPair(element, "size", "w", "h", IDS_SKIN_MISSING_SIZE_W, IDS_SKIN_MISSING_SIZE_H);
    if (!p)
        return std::nullopt;
    return QSize(p->first, p->second);
}

// Keeps the slash, so that a file name can be appended directly: "skins/a/phone.xml" gives
// "skins/a/". A bare file name gives an empty folder, which CheckSkinFile takes as the current
// directory.
QString SkinFolder(const QString& filePath) {
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : filePath.left(slash + 1);
}

namespace {
// Counts refusals for the whole process and is not set back; EncryptSkinFile compares the value
// before and after a parse.
std::atomic<int> s_refused{0};
} // namespace

// Sorts a path into usable, missing or refused. A usable path names a regular file whose resolved
// location lies under the resolved folder, so a link is followed and refused when its target lies
// elsewhere. `path` is expected to begin with `folder`, as whatever follows that length is taken
// as the name.
SkinFileState CheckSkinFile(const QString& folder, const QString& path) {
    const QString root = CSkinFolderScope::RealFolder(folder.isEmpty() ? QDir::currentPath() : folder);
    const auto refused = [] {
        ++s_refused;
        return SkinFileState::Refused;
    };
    if (root.isEmpty())
        return refused();
    // The slash is part of the comparison: with the root /skins/a, a file in /skins/ab is not
    // inside. A root that already ends in a slash gets no second one.
    const auto inside = [&](const QString& p) { return p.startsWith(root.endsWith(u'/') ? root : root + u'/'); };
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        // Not there: missing when the name itself stays inside, refused when it climbs out.
        const QString absolute = QDir::cleanPath(QDir(root).absoluteFilePath(path.mid(folder.size())));
        return errno == ENOENT && inside(absolute) ? SkinFileState::Missing : refused();
    }
    // A plain file named directly in the folder is inside it: no links to resolve.
    const QStringView name = QStringView(path).mid(folder.size());
    if (S_ISREG(st.st_mode) && folder.endsWith(u'/') && path.startsWith(folder) && !name.isEmpty() &&
        !name.contains(u'/') && name != u"." && name != u"..")
        return SkinFileState::Usable;
    const QString real = SkinRealPath(path);
    if (real.isEmpty() || !inside(real) || ::stat(QFile::encodeName(real).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return refused();
    return SkinFileState::Usable;
}

QString SkinFilePath(const QString& folder, const QString& text) {
    const QString path = folder + text;
    // A missing file passes too and is left to whatever loads it; a refused one is announced and
    // comes back as an empty string.
    if (CheckSkinFile(folder, path) != SkinFileState::Refused)
        return path;
    AnnounceWarning(IDS_SKIN_MISSING_IMAGE, nullptr, path);
    return QString();
}

int SkinFilesRefused() { return s_refused; }

std::optional<QFont> MakeSkinFont(const QString& face, int tenths) {
    if (face.trimmed().isEmpty() || tenths <= 0)
        return std::nullopt;
    QStringList words = face.split(u' ', Qt::SkipEmptyParts);
    bool bold = false;
    bool italic = false;
    // Style words are taken off the end, and at least one word stays as the family: "Arial Bold
    // Italic" gives Arial in bold italic, while "Bold" alone remains a family name.
    while (words.size() > 1) {
        const QString last = words.last().toLower();
        if (last == u"bold")
            bold = true;
        else if (last == u"italic")
            italic = true;
        else
            break;
        words.removeLast();
    }
    QFont font(words.join(u' '));
    font.setPointSizeF(tenths / 10.0);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// ---------------------------------------------------------------- CPartStyle

CPartStyle::CPartStyle(const char* name, ColourRef text, ColourRef background, const char* tooltip)
    : m_textColour(text & 0xFFFFFF), m_bkgColour(background & 0xFFFFFF), m_defTextColour(text & 0xFFFFFF),
      m_defBkgColour(background & 0xFFFFFF), m_name(name), m_tooltip(tooltip) {}

CPartStyle::~CPartStyle() {
    // The window may already be gone with its parent.
    delete m_window.data();
}

// Name and colours set before the window existed were only stored, and reach it here. m_created
// stays true when the window is later destroyed with its parent, whereas m_window turns null, so
// code that touches the window tests m_window.
void CPartStyle::Adopt(QWidget* window) {
    m_window = window;
    m_created = window != nullptr;
    if (window) {
        window->setAccessibleName(AccessibleName());
        ApplyColours();
    }
}

QString CPartStyle::AccessibleName() const {
    const QString tip = Tooltip();
    return tip.isEmpty() ? QString::fromUtf8(m_name) : tip;
}

void CPartStyle::SetTooltipText(const QString& text) {
    m_tooltipText = text;
    if (m_window)
        m_window->setAccessibleName(AccessibleName());
}

void CPartStyle::Place(const OptRect& rect) {
    if (!m_window)
        return;
    if (rect) {
        m_window->setGeometry(rect->left, rect->top, rect->Width(), rect->Height());
        m_window->show();
    } else {
        m_window->hide();
    }
}

void CPartStyle::SetTextColour(ColourRef colour) {
    m_textColour = colour & 0xFFFFFF;
    ApplyColours();
}

void CPartStyle::SetBkgColour(ColourRef colour) {
    m_bkgColour = colour & 0xFFFFFF;
    ApplyColours();
}

void CPartStyle::ReadColours(const XmlNode& element) {
    XmlNode text = Xml::AttributeNode(element, QStringLiteral("textColour"));
    if (!text.IsNull())
        SetTextColour(ColourRef(Xml::NodeColour(text)) & 0xFFFFFF);
    XmlNode bkg = Xml::AttributeNode(element, QStringLiteral("bkgColour"));
    if (!bkg.IsNull())
        SetBkgColour(ColourRef(Xml::NodeColour(bkg)) & 0xFFFFFF);
}

// Red sits in the low byte, the reverse of 0xRRGGBB: 0x0000FF gives red.
QColor ToQColor(ColourRef value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void CPartStyle::ApplyColours() {
    if (!m_window)
        return;
    QPalette palette = m_window->palette();
    const QColor text = ToQColor(m_textColour);
    const QColor bkg = ToQColor(m_bkgColour);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            palette.setColor(group, role, text);
        for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
            palette.setColor(group, role, bkg);
    }
    // The disabled state gets the background only, so its text keeps the palette's own disabled
    // colour.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button})
        palette.setColor(QPalette::Disabled, role, bkg);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_window->update();
}

bool CPartStyle::WidgetEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::ToolTip: {
        const QString tip = CurrentTooltip();
        auto* help = static_cast<QHelpEvent*>(e);
        // The event counts as handled even with nothing to show; hiding also removes a tooltip
        // that is still up.
        if (GetSettingInt(kOptions, QStringLiteral("ShowToolTips"), 1) == 0 || tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, m_window);
        return true;
    }
    case QEvent::QueryWhatsThis: return true;
    case QEvent::WhatsThis: ShowHelp(); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- CPhonePart

CPhonePart::CPhonePart(const char* name, ColourRef text, ColourRef background, const char* tooltip,
                       const char* helpTopic)
    : CPartStyle(name, text, background, tooltip),
      m_help(nullptr, helpTopic ? QString::fromUtf8(helpTopic) : QString()) {}

QString CPhonePart::GetText() const { return m_window ? m_window->windowTitle() : QString(); }

void CPhonePart::Activate() { SetFocus(); }

void CPhonePart::SetFocus() {
    if (m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

void CPhonePart::SetFont(const QFont& font) {
    m_font = font;
    ApplyFont();
}

void CPhonePart::ApplyFont() {
    if (m_window && m_font)
        m_window->setFont(*m_font);
}

// Both attributes or neither: with one alone, or with values that MakeSkinFont turns down, a
// warning is given and the current font stays.
void CPhonePart::ReadFont(const XmlNode& element) {
    XmlNode face = Xml::AttributeNode(element, QStringLiteral("typeFace"));
    XmlNode size = Xml::AttributeNode(element, QStringLiteral("pointSize"));
    if (face.IsNull() && size.IsNull())
        return;
    const QString name = AttributeText(element, "name");
    if (size.IsNull()) {
        AnnounceWarning(IDS_SKIN_POINT_SIZE_MISSING, nullptr, name);
        return;
    }
    if (face.IsNull()) {
        AnnounceWarning(IDS_SKIN_TYPE_FACE_MISSING, nullptr, name);
        return;
    }
    const int tenths = Xml::NodeInt(size);
    const QString faceText = Xml::NodeText(face);
    auto font = MakeSkinFont(faceText, tenths);
    if (!font) {
        AnnounceWarning(IDS_SKIN_FONT_MISSING, nullptr, faceText, QString::number(tenths));
        return;
    }
    SetFont(*font);
}

// m_special starts as true and is cleared only where the widget should get the key. A read-only
// part therefore consumes each key that reaches this point, whereas an editable one passes
// ordinary typing on.
bool CPhonePart::SpecialKey(int key, Qt::KeyboardModifiers modifiers) {
    m_special = true;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (key == Qt::Key_D && (modifiers & Qt::ControlModifier) && shift) {
        SetDebugMode(true);
    } else if (m_readOnly && m_focusChain && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        // A label reached by a click still lets Tab go on.
        m_focusChain->MoveFocus(m_window, key == Qt::Key_Tab && !shift);
    } else if (!m_readOnly) {
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Qt reports Shift+Tab as Key_Backtab, and Key_Tab with Shift is taken as backward as
            // well. A focus chain picks the target itself; m_next and m_previous serve only when
            // there is none.
            if (m_focusChain) {
                const bool forward = key == Qt::Key_Tab && !shift;
                if (forward)
                    QTRACE("next field\n");
                m_focusChain->MoveFocus(m_window, forward);
            } else if (key == Qt::Key_Tab && !shift) {
                if (m_next) {
                    QTRACE("next field\n");
                    m_next->Activate();
                }
            } else if (m_previous) {
                m_previous->Activate();
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // In a multi-line part Enter belongs to the text, so it goes on to the widget; without
            // a default button there is nothing to click and it goes on too.
            if (m_multiLine || !m_defaultButton)
                m_special = false;
            else
                m_defaultButton->ClickSelf();
            break;
        case Qt::Key_Escape:
            if (m_cancelButton)
                m_cancelButton->ClickSelf();
            break;
        default: m_special = false; break;
        }
    }
    QTRACE("CPhonePart::SpecialKey? %s\n", m_special ? "yes" : "no");
    return m_special;
}

bool CPhonePart::OnKeyPress(QKeyEvent* e) { return SpecialKey(e->key(), e->modifiers()); }

// Keys are taken here, ahead of the control's own handler, because QWidget::event would use Tab
// for its own focus order. F1 and Select All come before OnKeyPress; false lets the control handle
// the key.
bool CPhonePart::WidgetEvent(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            ShowHelp();
            return true;
        }
        if (key->matches(QKeySequence::SelectAll) && SelectAll()) {
            key->accept();
            return true;
        }
        if (OnKeyPress(key)) {
            key->accept();
            return true;
        }
        return false;
    }
    return CPartStyle::WidgetEvent(e);
}
