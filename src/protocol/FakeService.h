#pragma once
#include <QList>
#include <QString>

#include "data/Contact.h"

// The simulated service's answers to the message and address book requests
// (Options FakeComms = 1). The account requests answer with their own
// FakeResponse; the fixed values they react to are in AccountRequests.h.
namespace FakeService {

// BookAddEntry of a contact with this name answers with a time-out.
inline constexpr const char* kTimeoutName = "timeout";

// The eleven contacts of the simulated address book.
const QList<CContact>& SampleContacts();

// "<sms>" + content + "</sms>".
QString Document(const QString& content);
// An authentication element holding only an empty product.
QString ProductOnlyAuthentication();

QString SendMessageResponse(int recipients);
QString BookQueryResponse();
QString BookAddEntryResponse(const QString& name);
// An addressbook with one OK entry per entry of the request (modify, delete).
QString BookEntriesResponse(int entries);

} // namespace FakeService
