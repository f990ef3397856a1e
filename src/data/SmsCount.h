#pragma once
#include <QString>
#include <QStringList>

// How a message text travels as SMS: in the GSM 7-bit default alphabet
// (extension characters take two septets; 160 in one message, 153 per part
// once split) or, when any character lies outside it, as UCS-2 (70 UTF-16
// units in one message, 67 per part). A part never splits an escape pair or
// a surrogate pair. CR LF counts as one line break.
class CSmsCount {
public:
    enum Encoding { GSM7, UCS2 };

    static CSmsCount Of(const QString& text);

    Encoding encoding = GSM7;
    // Septets (GSM-7) or UTF-16 units (UCS-2).
    int units = 0;
    // Messages the text takes; 1 for an empty text.
    int parts = 1;
    // The first few distinct characters that make the text Unicode, or, in
    // GSM-7, the extension characters that count twice.
    QStringList culprits;

    bool IsUnicode() const { return encoding == UCS2; }

    static constexpr int kGsmSingle = 160, kGsmPart = 153, kUcsSingle = 70, kUcsPart = 67;
    static constexpr int kMaxCulprits = 5;
    // Septets one character takes in GSM-7: 1, 2 (extension table) or 0 (not in the alphabet).
    static int GsmSeptets(char32_t ch);
};
