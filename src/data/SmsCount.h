#pragma once
#include <QString>
#include <QStringList>

// The one count of SMS messages that the counter, its tooltip, the questions
// before sending and the message log all use.
//
// A text in the GSM 7-bit default alphabet counts septets: the extension
// characters (form feed ^ { } \ [ ~ ] | €) take two. It goes in one message up
// to 160 septets, else in parts of 152 (the service's split). A text with any
// character outside the alphabet goes as UCS-2 and counts UTF-16 units: 70 in
// one message, else parts of 66 (the same per-part header). A part never
// splits an escape pair or a surrogate pair: such a character starts the next
// part. CR LF counts as one line break.
class CSmsCount {
public:
    enum Encoding { GSM7, UCS2 };

    static CSmsCount Of(const QString& text);

    Encoding encoding = GSM7;
    // Septets (GSM-7) or UTF-16 units (UCS-2).
    int units = 0;
    // Characters as the user sees them: a line break and a surrogate pair count once.
    int characters = 0;
    // Messages the text takes; 1 for an empty text.
    int parts = 1;
    // Units in the last part.
    int lastPartUnits = 0;
    // The first few distinct characters that make the text Unicode, or, in
    // GSM-7, the extension characters that count twice.
    QStringList culprits;

    bool IsUnicode() const { return encoding == UCS2; }
    int SingleSize() const { return encoding == GSM7 ? kGsmSingle : kUcsSingle; }
    int PartSize() const { return encoding == GSM7 ? kGsmPart : kUcsPart; }
    // Units still free in the message or part being written.
    int RoomInPart() const;
    // The most units a text of this encoding may take: one message, or with
    // long messages the service's maximum length.
    int Limit(bool longMessages, int serviceMaximum) const;
    bool Fits(bool longMessages, int serviceMaximum) const { return units <= Limit(longMessages, serviceMaximum); }
    // The counter's characters left: the room in the current part, never past the limit.
    int Remaining(bool longMessages, int serviceMaximum) const;
    // The longest start of text that fits, never ending inside CR LF or a surrogate pair.
    static QString Cut(const QString& text, bool longMessages, int serviceMaximum);

    static constexpr int kGsmSingle = 160, kGsmPart = 152, kUcsSingle = 70, kUcsPart = 66;
    static constexpr int kMaxCulprits = 5;
    // Septets one character takes in GSM-7: 1, 2 (extension table) or 0 (not in the alphabet).
    static int GsmSeptets(char32_t ch);
};
