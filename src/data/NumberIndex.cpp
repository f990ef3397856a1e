#include "data/NumberIndex.h"

#include <algorithm>

#include "data/MobileNumber.h"

void CNumberIndex::Clear() {
    m_normalised.clear();
    m_invalid.clear();
}

void CNumberIndex::Reserve(qsizetype count) {
    // Only the hash of valid numbers gets room; the other grows as needed.
    if (count > m_normalised.capacity())
        m_normalised.reserve(count);
}

// With create, a missing group is added empty, so the caller has to fill it: Contains takes the
// mere presence of a group as a yes. The pointer leads into the hash and is for use before the
// next insertion.
QList<int>* CNumberIndex::Group(const QString& number, bool create) {
    const QString key = NormaliseNumber(number);
    QHash<QString, QList<int>>& groups = key.isEmpty() ? m_invalid : m_normalised;
    const QString& k = key.isEmpty() ? number : key;
    if (create)
        return &groups[k];
    auto it = groups.find(k);
    return it == groups.end() ? nullptr : &it.value();
}

const QList<int>* CNumberIndex::Group(const QString& number) const {
    const QString key = NormaliseNumber(number);
    const QHash<QString, QList<int>>& groups = key.isEmpty() ? m_invalid : m_normalised;
    auto it = groups.constFind(key.isEmpty() ? number : key);
    return it == groups.constEnd() ? nullptr : &it.value();
}

void CNumberIndex::Insert(const QString& number, int position) {
    QList<int>& group = *Group(number, true);
    // Positions that arrive in ascending order are simply appended; the binary search is for one
    // that belongs further forward.
    if (group.isEmpty() || group.last() < position)
        group.append(position);
    else
        group.insert(std::lower_bound(group.begin(), group.end(), position), position);
}

void CNumberIndex::Erase(const QString& number, int position) {
    QList<int>* group = Group(number, false);
    if (!group)
        return;
    group->removeOne(position);
    // An empty group left behind would make Contains report a number that has no position.
    if (group->isEmpty()) {
        const QString key = NormaliseNumber(number);
        if (key.isEmpty())
            m_invalid.remove(number);
        else
            m_normalised.remove(key);
    }
}

// Positions 1, 3 and 5 become 1, 2 and 4 when 2 has left. Had 2 not been erased first, it would
// stay and collide with the old 3.
void CNumberIndex::CloseGap(int position) {
    for (QHash<QString, QList<int>>* groups : {&m_normalised, &m_invalid}) {
        for (QList<int>& group : *groups) {
            for (int& p : group) {
                if (p > position)
                    --p;
            }
        }
    }
}

QList<int> CNumberIndex::Find(const QString& number) const {
    const QList<int>* group = Group(number);
    return group ? *group : QList<int>();
}

bool CNumberIndex::Contains(const QString& number) const { return Group(number) != nullptr; }
