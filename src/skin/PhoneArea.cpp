/*
 * Wraps a one-line or multi-line Qt edit control as a phone part with a placeholder, a key filter
 * and a small mark beside it, and builds the message editor with its SMS limit on top. A key press
 * is filtered and may clear the placeholder; then the control changes its text, and its
 * textChanged signal leads to OnTextChanged. SetText raises m_settingText while it writes, so that
 * its change is not taken for the user's. The message editor remembers the last text that fitted
 * and returns to it when an edit is too long.
 */
#include "skin/PhoneArea.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/Sound.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"
#include "skin/SkinOwner.h"

namespace {
class CAreaLineEdit : public CPartWidget<QLineEdit> {
public:
    CAreaLineEdit(CPhoneArea* area, QWidget* parent) : CPartWidget<QLineEdit>(area, parent) {
        // Pastes go through the keyboard, where the placeholder is cleared first.
        setContextMenuPolicy(Qt::NoContextMenu);
    }
};

class CAreaTextEdit : public CPartWidget<QPlainTextEdit> {
public:
    CAreaTextEdit(CPhoneArea* area, QWidget* parent) : CPartWidget<QPlainTextEdit>(area, parent), m_area(area) {
        setViewportMargins(3, 0, 3, 0);
    }

protected:
    // Qt brings both pastes and drops here. OnPaste runs before the text goes in, and Part() is
    // tested first because m_area itself is never reset.
    void insertFromMimeData(const QMimeData* source) override {
        if (Part())
            m_area->OnPaste();
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    CPhoneArea* m_area;
};
} // namespace

// m_editing holds the control characters that pass whatever the valid set says: 8 is Backspace,
// and 24, 3 and 22 are what OnKeyPress makes of Ctrl+X, Ctrl+C and Ctrl+V.
CPhoneArea::CPhoneArea(const CAreaDefinition& d)
    : CPhonePart(d.name, d.text, d.background, d.tooltip, d.helpTopic), m_password(d.style & AREA_STYLE_PASSWORD),
      m_rightAligned(d.style & AREA_STYLE_RIGHT_ALIGNED),
      m_initialText(d.initialText ? QString::fromUtf8(d.initialText) : QString()),
      m_rejected(QStringLiteral("\t") + QChar(127)), m_editing(QString(QChar(8)) + QChar(24) + QChar(3) + QChar(22)),
      m_controlId(d.controlId), m_index(d.index) {
    m_readOnly = d.style & AREA_STYLE_READ_ONLY;
    m_multiLine = d.style & AREA_STYLE_MULTI_LINE;
}

CPhoneArea::~CPhoneArea() {
    // The mark is the phone window's child; it goes with the skin's part.
    delete m_badge.data();
    // Create makes one kind of control or the other, so at most one of the two casts succeeds.
    if (auto* w = dynamic_cast<CPartWidget<QLineEdit>*>(m_window.data()))
        w->Detach();
    if (auto* w = dynamic_cast<CPartWidget<QPlainTextEdit>*>(m_window.data()))
        w->Detach();
}

QLineEdit* CPhoneArea::LineEdit() const { return qobject_cast<QLineEdit*>(m_window.data()); }

QPlainTextEdit* CPhoneArea::TextEdit() const { return qobject_cast<QPlainTextEdit*>(m_window.data()); }

void CPhoneArea::Create(QWidget* parent) {
    if (m_created)
        return;
    QWidget* window = nullptr;
    // A read-only area gets the one-line control even when its style says multi-line.
    if (m_multiLine && !m_readOnly) {
        auto* edit = new CAreaTextEdit(this, parent);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] { OnControlTextChanged(); });
        window = edit;
    } else {
        auto* edit = new CAreaLineEdit(this, parent);
        edit->setReadOnly(m_readOnly);
        edit->setFrame(!m_readOnly);
        if (!m_readOnly && m_password)
            edit->setEchoMode(QLineEdit::Password);
        if (m_rightAligned)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A click can still focus the text, for selecting and copying, but the Tab key passes it
        // by.
        if (m_readOnly)
            edit->setFocusPolicy(Qt::ClickFocus);
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { OnControlTextChanged(); });
        window = edit;
    }
    if (!window) {
        QTRACE("can't create text area\n");
        return;
    }
    window->hide();
    window->setGeometry(0, 0, 1, 1);
    // Enable may have been called before there was a window; its choice is applied now.
    window->setEnabled(m_enabled);
    m_help.SetOwner(window);
    Adopt(window);
    ApplyFont();
    m_parent = parent;
}

void CPhoneArea::OnControlTextChanged() {
    if (m_settingText)
        return;
    // A text put in from outside the keyboard (a screen reader, an input method)
    // replaces the placeholder as typing would.
    if (!m_placeholderCleared && !m_readOnly && !m_initialText.isEmpty() && WindowText() != m_initialText) {
        m_placeholderCleared = true;
        QTRACE(" (clear initial text)\n");
    }
    OnTextChanged();
}

QString CPhoneArea::WindowText() const {
    if (auto* e = LineEdit())
        return e->text();
    if (auto* e = TextEdit())
        return e->toPlainText();
    return QString();
}

void CPhoneArea::SetWindowText(const QString& text) {
    if (auto* e = LineEdit()) {
        // Both branches leave the caret at the start, so a caller that wants it elsewhere sets it
        // afterwards.
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto* t = TextEdit()) {
        t->setPlainText(text);
    }
}

int CPhoneArea::CaretPosition() const {
    // With a selection its end counts, whichever way it was made.
    if (auto* e = LineEdit())
        return e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
    if (auto* e = TextEdit())
        return e->textCursor().selectionEnd();
    return 0;
}

void CPhoneArea::SetCaret(int position) {
    if (auto* e = LineEdit()) {
        e->setCursorPosition(position);
    } else if (auto* t = TextEdit()) {
        QTextCursor cursor = t->textCursor();
        // characterCount includes the closing paragraph mark: "abc" counts 4, so 3 is the last
        // valid position.
        cursor.setPosition(qBound(0, position, t->document()->characterCount() - 1));
        t->setTextCursor(cursor);
    }
}

// Before Create the text becomes the placeholder. Later, setting the placeholder's own text makes
// it a placeholder again, while another text leaves m_placeholderCleared as it was.
void CPhoneArea::SetText(const QString& text) {
    if (!m_window) {
        m_initialText = text;
        return;
    }
    if (!m_initialText.isEmpty() && text == m_initialText)
        m_placeholderCleared = false;
    m_settingText = true;
    SetWindowText(text);
    m_settingText = false;
    // A label without a tooltip is known to screen readers by its caption.
    if (m_readOnly && Tooltip().isEmpty())
        m_window->setAccessibleName(text);
    // Takes the place of OnTextChanged for program text, and runs with m_settingText down again.
    OnTextSet();
}

QString CPhoneArea::GetText() const { return m_window ? WindowText() : m_initialText; }

void CPhoneArea::ClearInitialText() {
    if (m_readOnly || m_placeholderCleared || m_initialText.isEmpty())
        return;
    // Set before the text is emptied: m_settingText is not raised here, so OnTextChanged runs at
    // once and must already find the placeholder gone.
    m_placeholderCleared = true;
    QTRACE(" (clear initial text)\n");
    SetWindowText(QString());
}

void CPhoneArea::Activate() {
    if (auto* e = LineEdit())
        e->selectAll();
    else if (auto* t = TextEdit())
        t->selectAll();
    SetFocus();
}

bool CPhoneArea::SelectAll() {
    if (auto* e = LineEdit())
        e->selectAll();
    else if (auto* t = TextEdit())
        t->selectAll();
    else
        return false;
    return true;
}

void CPhoneArea::SetTooltipNote(const QString& note) {
    if (note == m_tooltipNote)
        return;
    m_tooltipNote = note;
    if (m_window)
        m_window->setAccessibleDescription(note);
}

// Does nothing until the window exists. The tooltip note is read here, so it has to be set first;
// a later note reaches the mark with the next call.
void CPhoneArea::SetBadge(const QString& badge) {
    if (!m_window || !m_window->parentWidget())
        return;
    if (badge.isEmpty()) {
        if (m_badge)
            m_badge->setText(QString());
        PlaceBadge();
        return;
    }
    if (!m_badge) {
        m_badge = new QLabel(m_window->parentWidget());
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont small = m_window->font();
        // The font is taken once, when the mark is made: a 10 point area gives a 7 point mark.
        small.setPointSizeF(small.pointSizeF() * 0.7);
        small.setBold(true);
        small.setItalic(false);
        m_badge->setFont(small);
    }
    m_badge->setText(badge);
    // Screen readers hear what the mark means, not the letter.
    m_badge->setAccessibleName(m_tooltipNote.isEmpty() ? badge : m_tooltipNote);
    QPalette palette = m_badge->palette();
    palette.setColor(QPalette::WindowText, ToQColor(m_textColour));
    m_badge->setPalette(palette);
    m_badge->setToolTip(m_tooltipNote);
    m_badge->setContentsMargins(0, 0, 0, 0);
    const QFontMetrics metrics(m_badge->font());
    m_badge->setFixedSize(metrics.horizontalAdvance(badge) + 1, metrics.height());
    PlaceBadge();
}

void CPhoneArea::PlaceBadge() {
    if (!m_badge)
        return;
    if (m_badge->text().isEmpty() || !m_window || !m_window->isVisible()) {
        m_badge->hide();
        return;
    }
    // The mark sits on the side away from the text's alignment. With the left edge at 100 and a
    // mark 8 wide, a right-aligned area puts it at 93.
    const QRect area = m_window->geometry();
    // The area's own edge margin, which its text never reaches, takes a pixel of it.
    const int x = m_rightAligned ? area.left() + 1 - m_badge->width() : area.right();
    m_badge->move(x, area.top() + (area.height() - m_badge->height()) / 2);
    m_badge->raise();
    m_badge->show();
}

void CPhoneArea::Place(const OptRect& rect) {
    // The window moves first, because PlaceBadge reads its geometry.
    CPhonePart::Place(rect);
    PlaceBadge();
}

QString CPhoneArea::CurrentTooltip() const {
    const QString tip = Tooltip();
    if (m_tooltipNote.isEmpty() || tip.isEmpty())
        return tip;
    return tip + u'\n' + m_tooltipNote;
}

void CPhoneArea::SaveSelection() {
    if (auto* e = LineEdit()) {
        // QLineEdit gives -1 as the selection start when nothing is selected, so the caret then
        // serves as both ends.
        m_selectionStart = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        m_selectionEnd = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
    } else if (auto* t = TextEdit()) {
        m_selectionStart = t->textCursor().selectionStart();
        m_selectionEnd = t->textCursor().selectionEnd();
    }
    QTRACE(" start %d, end %d\n", m_selectionStart, m_selectionEnd);
}

// Order matters: m_rejected wins over everything, editing characters come next, and an empty
// m_valid lets all others through.
bool CPhoneArea::Reject(QChar ch) {
    if (m_rejected.contains(ch))
        return true;
    return !m_editing.contains(ch) && !m_valid.isEmpty() && !m_valid.contains(ch);
}

void CPhoneArea::Enable(bool enable) {
    m_enabled = enable;
    if (m_window)
        m_window->setEnabled(enable);
}

void CPhoneArea::Get(CPartStateRecord& record) const {
    record.kind = Kind();
    record.name = Name();
    record.text = GetText();
}

void CPhoneArea::Set(const CPartStateRecord& record) {
    if (record.text == m_initialText)
        return;
    // Marks the placeholder as gone before the new text arrives. SetText alone would not, and the
    // message editor would go on counting the text as empty.
    ClearInitialText();
    SetText(record.text);
}

bool CPhoneArea::OnKeyPress(QKeyEvent* e) {
    // Runs before anything below can change the text, so that the message editor can note the
    // caret as it stood.
    BeforeKeyPress();
    const int key = e->key();
    QTRACE("CPhoneArea::DoOnKeyDown %d\n", key);
    SpecialKey(key, e->modifiers());
    if (key == Qt::Key_Backspace || key == Qt::Key_Clear || key == Qt::Key_Delete)
        ClearInitialText();
    // The characters the key types: Ctrl with a letter types its control character, delete none.
    QString text = e->text();
    // Ctrl with Alt is left out, since AltGr can be reported that way and types ordinary
    // characters.
    const bool control = (e->modifiers() & Qt::ControlModifier) && !(e->modifiers() & Qt::AltModifier);
    // For example Ctrl+V becomes 22 and Ctrl+C becomes 3, the values m_editing holds.
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(key - Qt::Key_A + 1);
    else if (key == Qt::Key_Delete)
        text.clear();
    for (QChar ch : text) {
        QTRACE("CPhoneArea::DoOnChar %d\n", int(ch.unicode()));
        // One refused character drops the whole key press, before the typing rule below can clear
        // the placeholder.
        if (Reject(ch)) {
            QTRACE(" (ignore)\n");
            return true;
        }
    }
    // Keys that type nothing, such as the arrows, leave the placeholder, and so does Ctrl+C, which
    // only copies.
    if (!text.isEmpty() && !m_special && text != QString(QChar(3)))
        ClearInitialText();
    return m_special;
}

// ---------------------------------------------------------------- CMessageArea

const QString& CMessageArea::ValidCharacters() {
    // Built on the first call and shared afterwards: the printable ASCII characters and the two
    // line-end characters.
    static const QString valid = [] {
        QString s;
        for (int c = 32; c <= 126; ++c)
            s += QChar(c);
        s += QChar(13);
        s += QChar(10);
        return s;
    }();
    return valid;
}

CMessageArea::CMessageArea(const CAreaDefinition& definition) : CPhoneArea(definition) { m_valid = ValidCharacters(); }

bool CMessageArea::Reject(QChar ch) {
    const bool rejected = CPhoneArea::Reject(ch);
    // Tab and character 127 are refused silently; the sound is for characters outside the valid
    // set.
    if (rejected && !m_rejected.contains(ch))
        CSound::Play(SOUND_INVALIDCHAR);
    return rejected;
}

void CMessageArea::BeforeKeyPress() { m_savedCaret = CaretPosition(); }

void CMessageArea::Set(const CPartStateRecord& record) {
    // The text goes in first, so that the limits read next are applied to it and cut it if needed.
    CPhoneArea::Set(record);
    RecomputeLimits();
}

void CMessageArea::OnTextSet() {
    // Text set by the program is cut to fit rather than refused.
    m_lastGoodText = WindowText();
    UpdateCounts();
}

// An edit that does not fit is undone whole, not trimmed: with room for 10 more characters, a
// paste of 20 leaves the text as it was.
void CMessageArea::OnTextChanged() {
    SetActivity(QStringLiteral("editing text"), false);
    if (!CSmsCount::Of(WindowText()).Fits(m_longMessages, m_serviceMaximum)) {
        // Without the flag, putting the old text back would call this method again from inside
        // itself.
        m_settingText = true;
        SetWindowText(m_lastGoodText);
        SetCaret(m_savedCaret);
        m_settingText = false;
        CSound::Play(SOUND_MSGCHARCOUNT);
    }
    m_lastGoodText = WindowText();
    UpdateCounts();
}

void CMessageArea::RecomputeLimits() {
    m_longMessages = GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0;
    // The service's own maximum is asked for just when long messages are on and there is an owner;
    // otherwise it is 0.
    m_serviceMaximum = m_longMessages && m_owner ? LeadingInt(m_owner->ServiceParameter(0)) : 0;
    m_maximum = m_sms.Limit(m_longMessages, m_serviceMaximum);
    if (m_window)
        UpdateCounts();
}

void CMessageArea::Recount() {
    const QString text = WindowText();
    // A placeholder is never cut, as it is not part of the message.
    if (m_placeholderCleared) {
        const QString cut = CSmsCount::Cut(text, m_longMessages, m_serviceMaximum);
        if (cut.size() < text.size()) {
            m_settingText = true;
            SetWindowText(cut);
            m_savedCaret = int(cut.size());
            SetCaret(m_savedCaret);
            m_settingText = false;
            // The cut text becomes the one to return to, or the next refused edit would bring the
            // overlong text back.
            m_lastGoodText = cut;
            CSound::Play(SOUND_MSGCHARCOUNT);
        }
    }
    // Each recount asks for the keyboard focus while the area is visible, also after SetText or a
    // change of limits.
    if (m_window && m_window->isVisible())
        m_window->setFocus(Qt::OtherFocusReason);
}

void CMessageArea::UpdateCounts() {
    // Has to come first: it may shorten the text that is counted next.
    Recount();
    // A placeholder counts as an empty message, so the full allowance is shown until something is
    // typed.
    m_sms = CSmsCount::Of(m_placeholderCleared ? WindowText() : QString());
    m_length = m_sms.units;
    m_parts = m_sms.parts;
    m_maximum = m_sms.Limit(m_longMessages, m_serviceMaximum);
    SetTooltipNote(
        FormatString(m_sms.IsUnicode() ? IDS_TIP_SENT_AS_UCS2 : IDS_TIP_SENT_AS_GSM7, QString::number(m_sms.parts)));
    if (m_owner)
        m_owner->ShowCounts(m_sms.Remaining(m_longMessages, m_serviceMaximum), m_parts);
}
