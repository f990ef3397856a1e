#pragma once
#include <QString>

#include <vector>

#include "core/XmlDocument.h"

// The status tree of a response element.
class CStatusRecord {
public:
    CStatusRecord() = default;

    QString name;
    QString status = QStringLiteral("0"); // "0" when the attribute is absent
    QString reason;
    std::vector<CStatusRecord> children;

    // Reads name, status and reason of the node; with `recursive` every child node
    // too (a child that is not an element gives status "0" and no reason).
    // A null node gives a record with an empty name and status "0".
    void Read(const CXmlNode& node, bool recursive);
    // Status "0" here and in every child.
    bool IsOk() const;
    // Status "-1" with the given reason.
    void MarkFailed(const QString& text);
    // The n-th child (0-based) named `name`, or null.
    const CStatusRecord* FindChild(const QString& name, int n = 0) const;
    CStatusRecord* FindChild(const QString& name, int n = 0);
    // Whether the first child named `name` exists and has status `code`.
    bool ChildHasStatus(const QString& name, const QString& code) const;
    // Every reason of the tree depth first, each indented by its depth and on a
    // line of its own; "Success" when the tree has none.
    QString ReasonText() const;
    // " status=\"...\" reason=\"...\"", both escaped.
    QString WriteAttributes() const;
    // Empties the record (status "0").
    void Clear();
};
