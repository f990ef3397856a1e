#pragma once
#include <QString>

// One address book entry, as the service or the user gave it (number not normalised).
struct CContact {
    QString number;
    QString name;

    bool operator==(const CContact& other) const { return number == other.number && name == other.name; }
};
