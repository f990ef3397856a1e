/*
 * Keeps a list of labelled check boxes in a QListWidget, with the caller's string stored on the
 * item under Qt::UserRole. The widget exists from Create on; before that the list reads as empty,
 * though AddItem still records the check it was given. A changed item comes back through
 * itemChanged to OnItemChanged, which a derived class can override. The checks can be saved to a
 * part record and put back by position.
 */
#include "skin/Checklist.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Draws each item in the skin's colours, but its check box in the standard
// ones, so that an unticked box stays visible on a dark screen.
class CCheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The base class paints the whole item, box included; the box is then painted a second
        // time over it.
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        if (!(item.features & QStyleOptionViewItem::HasCheckIndicator))
            return;
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem box(item);
        // The place is worked out from the filled-in item, so the second box lands on the first
        // one.
        box.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
        box.palette = QApplication::palette(widget);
        // The old check flags go before the new one is set, or two could be on at once; a partly
        // checked item is drawn unticked.
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_HasFocus);
        box.state |= item.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
};
} // namespace

CChecklist::CChecklist(const char* name, int controlId, const char* tooltip, const char* helpTopic)
    : CPhonePart(name, RgbColour(0xFFFFFF), RgbColour(0x000000), tooltip, helpTopic), m_controlId(controlId) {}

CChecklist::~CChecklist() {
    if (auto* w = dynamic_cast<CPartWidget<QListWidget>*>(m_window.data()))
        w->Detach();
}

QListWidget* CChecklist::List() const { return qobject_cast<QListWidget*>(m_window.data()); }

void CChecklist::Create(QWidget* parent) {
    if (m_created)
        return;
    auto* list = new CPartWidget<QListWidget>(this, parent);
    list->hide();
    list->setGeometry(0, 0, 1, 1);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list does not take ownership of a delegate; as the list's child it is deleted with it.
    list->setItemDelegate(new CCheckBoxDelegate(list));
    // itemChanged also reports a check altered by SetItemChecked or Set, so OnItemChanged runs for
    // those too.
    QObject::connect(list, &QListWidget::itemChanged, list, [this, list](QListWidgetItem* item) {
        if (!m_inserting)
            OnItemChanged(list->row(item));
    });
    m_help.SetOwner(list);
    Adopt(list);
    ApplyFont();
}

void CChecklist::AddItem(const QString& label, const QString& data, bool checked) {
    m_inserting = true;
    // Later ticks do not alter this flag, so comparing it with IsItemChecked tells what has
    // changed since.
    m_flags.append(checked);
    if (auto* list = List()) {
        auto* item = new QListWidgetItem(label);
        item->setData(Qt::UserRole, data);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
    }
    m_inserting = false;
}

void CChecklist::Clear() {
    if (auto* list = List())
        list->clear();
    m_flags.clear();
}

int CChecklist::Count() const { return List() ? List()->count() : 0; }

QString CChecklist::ItemLabel(int i) const {
    auto* item = List() ? List()->item(i) : nullptr;
    return item ? item->text() : QString();
}

QString CChecklist::ItemData(int i) const {
    auto* item = List() ? List()->item(i) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool CChecklist::IsItemChecked(int i) const {
    auto* item = List() ? List()->item(i) : nullptr;
    return item && item->checkState() == Qt::Checked;
}

void CChecklist::SetItemChecked(int i, bool checked) {
    if (auto* item = List() ? List()->item(i) : nullptr)
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CChecklist::Get(CPartStateRecord& record) const {
    record.kind = Kind();
    record.name = Name();
    record.flags.clear();
    for (int i = 0; i < Count(); ++i)
        record.flags.append(IsItemChecked(i));
}

void CChecklist::Set(const CPartStateRecord& record) {
    // The shorter side sets the end: 3 flags on 5 items set items 0 to 2 and leave 3 and 4 alone.
    for (int i = 0; i < Count() && i < record.flags.size(); ++i)
        SetItemChecked(i, record.flags[i]);
}
