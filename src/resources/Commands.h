#pragma once

// Command ids of the phone window: skin buttons, menus, tray items and the
// answers to questions all arrive as one of these through OnCommand(id).
enum Command : int {
    ID_APP_CLOSE = 101, // start closing (Exit)
    ID_MINIMISE = 102,
    ID_SEND = 103,
    ID_CANCEL_EDIT = 104,
    ID_ATTEMPT_LOGIN = 108,
    ID_RESEND_PASSWD = 120,
    ID_FILE_MENU = 122,
    ID_ACTIONS_MENU = 123,
    ID_TOOLS_MENU = 124,
    ID_OPTIONS_MENU = 125,
    ID_HELP_MENU = 126,
    ID_ACTUALLY_SEND = 127,
    ID_BOOK_RECIPIENTS = 142,
    ID_RECENT_RECIPIENTS = 143,
    ID_LOGOUT = 152,
    ID_SHUTDOWN = 153,
    ID_ACTUALLY_LOGOUT = 155,
    ID_ACTUALLY_SHUTDOWN = 156,
    ID_REGISTER = 158,
    ID_RESTART_AUTHENT = 159,
    ID_ACTUALLY_REGISTER = 160,
    ID_CHANGE_PASSWD = 162,
    ID_ENCRYPT_SKINS = 163,
    ID_CFG_REGISTER = 168,
    ID_USER_LOGIN = 181,
    ID_RECIPIENTS_OK = 185,
    ID_CANCEL_RECIPIENTS = 187,
    ID_ACTIONS_SENDMSG = 32771,
    ID_ACTIONS_VIEWMSGS = 32772,
    ID_TOOLS_OPTIONS = 32776,
    ID_POPUP_SHOWMENU = 32804,
    ID_TOOLS_EDITADDRBOOK = 32809,
    ID_ALWAYS_ON_TOP = 32811,
    ID_TRAY_RESTORE = 32815,
    ID_TRAY_CLOSE = 32816,
    ID_EDIT_CUT = 32806, // context menu clipboard items
    ID_EDIT_COPY = 32807,
    ID_EDIT_PASTE = 32808,
    ID_ACTIONS_REGISTER = 32818, // menu "Register Mobile..." (posts 158)
    ID_APP_ABOUT = 57664, // the platform's About command
    ID_HELP_INDEX = 57667,
    ID_CONTEXT_HELP = 57669,
};
