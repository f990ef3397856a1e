/*
 * Offers address book contacts for the recipient being typed and hands the chosen one back through
 * a hook. Typing leads to Refresh, which cuts out the fragment before the caret, matches it and
 * fills the popup, and Place then puts the popup under the entry. Keys caught in eventFilter and
 * clicks on a row lead to Accept, which passes the contact and the remembered range to the insert
 * hook. The offered list holds indexes into the matcher's contacts in row order, so it and the
 * popup are filled and cleared together.
 */
#include "skin/RecipientsCompleter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "data/AddressBook.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

CRecipientsCompleter::CRecipientsCompleter(QLineEdit* edit, CAddressBook* book, Hooks hooks)
    : QObject(edit), m_edit(edit), m_book(book), m_hooks(std::move(hooks)) {
    auto* popup = new QListWidget(edit->parentWidget());
    popup->setObjectName(QStringLiteral("RecipientsCompletion"));
    popup->setAccessibleName(LoadString(IDS_COMPLETION_LIST));
    // The entry keeps the focus while a row is clicked; otherwise its FocusOut would close the
    // list before the click could be taken.
    popup->setFocusPolicy(Qt::NoFocus);
    popup->setSelectionMode(QAbstractItemView::SingleSelection);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup->setUniformItemSizes(true);
    popup->hide();
    m_popup = popup;
    connect(popup, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Accept(m_popup->row(item)); });
    connect(edit, &QLineEdit::textEdited, this, [this] { Refresh(); });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] {
        if (IsOpen())
            Refresh();
    });
    edit->installEventFilter(this);
}

// The popup belongs to the entry's parent, not to this object; if that parent has deleted it
// already, the QPointer is null and nothing is deleted twice.
CRecipientsCompleter::~CRecipientsCompleter() { delete m_popup.data(); }

bool CRecipientsCompleter::IsOpen() const { return m_popup && m_popup->isVisible(); }

QList<CContact> CRecipientsCompleter::Offered() const {
    QList<CContact> out;
    for (int i : m_offered)
        out.append(m_matcher.Contacts()[i]);
    return out;
}

int CRecipientsCompleter::CurrentRow() const { return m_popup ? m_popup->currentRow() : -1; }

void CRecipientsCompleter::Refresh() {
    if (!m_popup)
        return;
    const QString text = m_edit->text();
    const int caret = m_edit->cursorPosition();
    if (m_edit->hasSelectedText() || !m_edit->isEnabled()) {
        Close();
        return;
    }
    // In "Bob; An" with the caret at 7 the separator is at 3, so start is 4, then 5 past the
    // space, and the fragment is "An". Without a separator, -1 + 1 gives 0.
    int start = int(qMax(text.lastIndexOf(u',', caret - 1), text.lastIndexOf(u';', caret - 1))) + 1;
    // With the caret at 0 the search above starts from -1, which means the last character, and
    // could find a separator behind the caret.
    if (caret == 0)
        start = 0;
    while (start < caret && text[start].isSpace())
        ++start;
    const QString fragment = text.mid(start, caret - start);
    if (fragment.trimmed().isEmpty() || (m_hooks.canReplace && !m_hooks.canReplace(start, caret))) {
        Close();
        return;
    }
    m_matcher.SetContacts(m_book->Contacts());
    m_offered = m_matcher.Match(fragment, kMaxRows);
    if (m_offered.isEmpty()) {
        Close();
        return;
    }
    m_start = start;
    m_end = caret;
    m_popup->clear();
    for (int i : m_offered) {
        const CContact& c = m_matcher.Contacts()[i];
        auto* item = new QListWidgetItem(c.name + QStringLiteral(" (") + c.number + u')');
        item->setToolTip(c.number);
        m_popup->addItem(item);
    }
    m_popup->setCurrentRow(0);
    Place();
}

void CRecipientsCompleter::Place() {
    QWidget* parent = m_popup->parentWidget();
    const QRect entry = m_edit->geometry();
    const int rowHeight = qMax(1, m_popup->sizeHintForRow(0));
    const int frame = 2 * m_popup->frameWidth();
    int width = qMax(entry.width(), m_popup->sizeHintForColumn(0) + frame);
    // Long names widen the list only as far as the parent's right edge, yet never below the
    // entry's own width.
    if (parent)
        width = qMin(width, qMax(entry.width(), parent->width() - entry.left()));
    m_popup->setGeometry(entry.left(), entry.bottom() + 1, width, rowHeight * int(m_offered.size()) + frame);
    m_popup->raise();
    m_popup->show();
}

bool CRecipientsCompleter::Accept(int row) {
    if (row < 0 || row >= m_offered.size())
        return false;
    const CContact contact = m_matcher.Contacts()[m_offered[row]];
    const int start = m_start;
    const int end = m_end;
    // Closed before the insertion, so that the caret move it causes does not start another
    // Refresh; contact and range are copied first.
    Close();
    if (m_hooks.insert)
        m_hooks.insert(start, end, contact);
    return true;
}

void CRecipientsCompleter::Close() {
    m_offered.clear();
    if (m_popup) {
        m_popup->hide();
        m_popup->clear();
    }
}

bool CRecipientsCompleter::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_edit)
        return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress: {
        if (!IsOpen())
            break;
        auto* key = static_cast<QKeyEvent*>(e);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier)
            break;
        const int rows = int(m_offered.size());
        switch (key->key()) {
        case Qt::Key_Down: m_popup->setCurrentRow((CurrentRow() + 1) % rows); return true;
        // Both directions wrap: with 3 rows, Up from row 0 gives (0 + 3 - 1) % 3 = 2. An open list
        // has at least one row, so rows is not zero.
        case Qt::Key_Up: m_popup->setCurrentRow((CurrentRow() + rows - 1) % rows); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: return Accept(CurrentRow());
        case Qt::Key_Escape: Close(); return true;
        default: break;
        }
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide: Close(); break;
    default: break;
    }
    return QObject::eventFilter(watched, e);
}
