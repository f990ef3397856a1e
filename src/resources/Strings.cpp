/*
 * Gathers the entries of the included lists into one table and looks texts up by id, filling in up
 * to two inserts. The lookups go through a hash that Table() builds on first use, while
 * AllStringIds reads the raw array.
 */
#include "resources/Strings.h"

#include <QHash>
#include <QList>

namespace {
struct StringEntry {
    int id;
    const char* text;
};

const StringEntry kStrings[] = {
#include "resources/strings_core.inc"
#include "resources/strings_transport.inc"
#include "resources/strings_protocol.inc"
#include "resources/strings_data.inc"
#include "resources/strings_skin.inc"
#include "resources/strings_window.inc"
#include "resources/strings_flows.inc"
#include "resources/strings_dialogs.inc"
#include "resources/strings_store.inc"
#include "resources/strings_scripts.inc"
};

const QHash<int, QString>& Table() {
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        // Inserting an id again replaces its text, so the later list wins.
        for (const auto& e : kStrings)
            t.insert(e.id, QString::fromUtf8(e.text));
        return t;
    }();
    return table;
}
} // namespace

bool FindString(int id, QString* text) {
    auto it = Table().constFind(id);
    if (it == Table().constEnd())
        return false;
    if (text)
        *text = *it;
    return true;
}

QString LoadString(int id) { return Table().value(id); }

QString StringOrId(int id) {
    QString text;
    if (FindString(id, &text))
        return text;
    return QString::number(id);
}

// The order shows when insert1 itself holds "%2": "%1: %2" with "a%2" and "b" becomes "ab: b". An
// empty but non-null insert removes its marker.
QString ReplaceInserts(QString text, const QString& insert1, const QString& insert2) {
    if (!insert1.isNull())
        text.replace(QLatin1String("%1"), insert1);
    if (!insert2.isNull())
        text.replace(QLatin1String("%2"), insert2);
    return text;
}

QString FormatString(int id, const QString& insert1, const QString& insert2) {
    return ReplaceInserts(StringOrId(id), insert1, insert2);
}

QList<int> AllStringIds() {
    QList<int> ids;
    // Read from the array, so an id entered twice appears twice.
    for (const auto& e : kStrings)
        ids.append(e.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}
