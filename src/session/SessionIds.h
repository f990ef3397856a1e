#pragma once
#include <QString>
#include <functional>

#include "resources/Screens.h"

class COrvelXml;
class QObject;

// Action numbers of the phone window's exchanges.
enum FlowAction : int {
    ACTION_RESEND_LOGIN = 0,
    ACTION_RESEND_AFTER_REGISTRATION = 1,
    ACTION_SEND_MESSAGE = 2,
    ACTION_SCID_QUERY = 3,
    ACTION_AUTHENTICATE = 4,
    ACTION_NONE = 5,
    ACTION_CREATE_ACCOUNT = 6,
    ACTION_REGISTER_MSISDN = 7,
    ACTION_VALIDATE_PIN = 8,
    ACTION_CHANGE_PASSWORD = 9,
    ACTION_BOOK_QUERY = 10,
};

// Login origins.
enum LoginOrigin : int { LOGIN_NONE = 0, LOGIN_USER = 1, LOGIN_AUTOMATIC = 2, LOGIN_REGISTRATION = 3 };

// Message ids of the flows.
enum : int {
    IDS_NO_MESSAGE_TEXT = 1,
    IDS_CDATA_END_IN_TEXT = 108,
    IDS_BOOK_NOT_DOWNLOADED = 121,
    IDS_REGISTER_QUESTION = 122,
    IDS_INVALID_NUMBER = 125,
    IDS_INVALID_NUMBERS = 126,
    IDS_ENTER_MOBILE = 129,
    IDS_PASSWORD_CHANGED = 139,
    IDS_LOGOUT_QUESTION = 140,
    IDS_BOOK_DOWNLOAD_FAILED = 146,
    IDS_PASSWORD_SENT = 152,
    IDS_NO_RECIPIENTS = 154,
    IDS_MESSAGE_SENT = 161,
    IDS_GENERATED_PASSWORD_SENT = 168,
    IDS_LONG_MESSAGE_QUESTION = 178,
    // Questions of our own.
    IDS_DISCARD_MESSAGE_QUESTION = 9421,
    IDS_UNICODE_PARTS_QUESTION = 9422,
    IDS_DISCARD_RECIPIENTS_QUESTION = 9424,
};

// Builds a request; a construction error is announced as message 7 with the
// kind's name and gives none.
COrvelXml* BuildRequest(const char* kind, const std::function<COrvelXml*()>& make, QObject* owner,
                        bool announce = true);
