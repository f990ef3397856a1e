#pragma once
#include <QString>
#include <functional>
#include "resources/StringIds.h"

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

// Builds a request; a construction error is announced (IDS_CONSTRUCT_REQUEST) with the
// kind's name and gives none.
COrvelXml* BuildRequest(const char* kind, const std::function<COrvelXml*()>& make, QObject* owner,
                        bool announce = true);
