#pragma once
#include <QHash>
#include <QList>
#include <QString>

// Positions of numbers in a list, grouped so that one look-up finds every
// position whose number is SameNumber with the text asked for: valid numbers
// by their normalised form, invalid ones by their exact text.
class CNumberIndex {
public:
    void Clear();
    // Room for this many numbers in all.
    void Reserve(qsizetype count);
    // Adds a position; each group stays in ascending order.
    void Insert(const QString& number, int position);
    // Removes the position from the group of number (when it is there).
    void Erase(const QString& number, int position);
    // After the element at position left the list: the positions above it move down by one.
    void CloseGap(int position);
    // The positions whose numbers are SameNumber with number, ascending.
    QList<int> Find(const QString& number) const;
    bool Contains(const QString& number) const;

private:
    QList<int>* Group(const QString& number, bool create);
    const QList<int>* Group(const QString& number) const;

    QHash<QString, QList<int>> m_normalised;
    QHash<QString, QList<int>> m_invalid;
};
