#pragma once

// Ids of the string table (Strings.h), one name for each entry. The ids are
// fixed by the service's conventions; ids from 9000 up are texts of our own.
// The entries live in strings_<subsystem>.inc, grouped here in the same way.
enum StringId : int {
    // strings_core.inc
    IDS_NETWORK_INIT_FAILED = 104,
    IDS_APP_TITLE = 107, // the product title of every message box
    IDS_FILE_OPEN_FAILED = 118, // "... error when trying to open a file: %1 (%2) ..."
    IDS_NO_MEMORY = 138, // "Can't allocate sufficient memory for %1: %2"
    IDS_PATH_TOO_LONG = 169, // "The %1 path is too long: %2"
    IDS_CANNOT_CREATE_FOLDER = 170, // "Can't create folder for %1: %2"
    IDS_EXIT_QUESTION = 141,
    IDS_SETTINGS_DAMAGED = 9001,
    IDS_KEYRING_LOGIN_LABEL = 9601, // the keyring item's label of a saved login password
    IDS_KEYRING_PROXY_LABEL = 9602,
    IDS_SAVED_PASSWORD_UNREADABLE = 9603,
    IDS_PROXY_PASSWORD_UNREADABLE = 9604,
    IDS_KEYRING_LOCKED = 9605, // inserts of 9603 and 9604
    IDS_KEYRING_NO_ANSWER = 9606,
    IDS_KEYRING_FAILED = 9607,
    IDS_COMMAND_LINE_HELP = 9610, // --help
    IDS_VERSION_TEXT = 9611, // --version
    IDS_USAGE_ERROR = 9612, // "%1: %2\nTry '%1 --help' for more information."
    IDS_NO_DISPLAY = 9613,
    IDS_NO_DISPLAY_SET = 9614,
    IDS_LOG_FOLDER_NOT_PRIVATE = 9261,
    IDS_RUNTIME_FOLDER_NOT_PRIVATE = 9254,
    IDS_COMMAND_HOLDS_ACCOUNT = 9255,

    // strings_data.inc: the rules of a contact
    IDS_CONTACT_NAME_TOO_LONG = 116,
    IDS_CONTACT_NAME_INVALID = 137,
    IDS_CONTACT_NAME_TAKEN = 153,
    IDS_ENTER_CONTACT_NAME = 256,
    IDS_CONTACT_NUMBER_INVALID = 257,
    IDS_ENTER_CONTACT_NUMBER = 258,

    // strings_dialogs.inc: the options pages
    IDS_REGISTER_PHONE_QUESTION = 109,
    IDS_CFG_PASSWORD_ALL_THREE = 110,
    IDS_CFG_CHOOSE_FOLDER = 112,
    IDS_CFG_VALID_FOLDER = 113,
    IDS_CFG_CANCEL_CONFIGURATION = 130,
    IDS_CFG_ENTER_HTTP_PROXY = 133,
    IDS_CFG_ENTER_SOCKS_SERVER = 134,
    IDS_CFG_ENTER_USERNAME = 135,
    IDS_CFG_PASSWORD_VERIFY = 162,
    IDS_CFG_PASSWORD_CURRENT = 163,
    IDS_CFG_ENTER_PROXY_PASSWORD = 9101,
    IDS_CFG_ENTER_INTEGER = 9102,
    IDS_CFG_INTEGER_RANGE = 9103,
    IDS_CFG_PORT_RANGE = 9104,
    IDS_CFG_NO_PROXY_SETTINGS_TOOL = 9105,
    // the address book editor and the recipients picker
    IDS_BOOK_DIALOG_FAILED = 8,
    IDS_SELECT_SOME_RECIPIENTS = 114,
    IDS_RECIPIENT_ALREADY_LISTED = 115,
    IDS_BOOK_NOT_YET_DOWNLOADED = 121,
    IDS_SELECT_SOME_CONTACTS = 123,
    IDS_RECIPIENT_ALREADY_LISTED_ERROR = 124, // "Error: " and the text of 115
    IDS_BOOK_DOWNLOAD_ERROR = 146,
    IDS_SELECT_JUST_ONE_CONTACT = 149,
    IDS_SELECT_A_CONTACT = 150,
    IDS_BOOK_AT_MAXIMUM = 155,
    IDS_BOOK_DELETE_QUESTION = 167,
    // the message log dialogs and the debug window
    IDS_SELECT_MESSAGE = 117,
    IDS_SELECT_ONE_MESSAGE = 148,
    IDS_SHELL_VERB_FAILED = 171, // "Error trying to %1: %2"
    IDS_CLOSE_DEBUG = 172,
    IDS_DELETE_MESSAGES = 179,
    IDS_DELETE_NOT_STORED = 9262,

    // strings_flows.inc: login, registration and sending
    IDS_NO_MESSAGE_TEXT = 1,
    IDS_MOBILE_NOT_SPECIFIED = 106,
    IDS_CDATA_END_IN_TEXT = 108,
    IDS_REGISTER_QUESTION = 122,
    IDS_INVALID_NUMBER = 125,
    IDS_INVALID_NUMBERS = 126,
    IDS_DIALOG_PIN_SENT = 127,
    IDS_ENTER_MOBILE = 129,
    IDS_DIALOG_CANCEL_REGISTRATION = 131,
    IDS_DIALOG_PASSWORD_BOTH = 132,
    IDS_PASSWORD_CHANGED = 139,
    IDS_LOGOUT_QUESTION = 140,
    IDS_DIALOG_PASSWORD_SAME = 144,
    IDS_PASSWORD_SENT = 152,
    IDS_NO_RECIPIENTS = 154,
    IDS_MAX_RECIPIENTS_REACHED = 156,
    IDS_MESSAGE_SENT = 161, // the result text when the service gives no reason
    IDS_GENERATED_PASSWORD_SENT = 168,
    IDS_LONG_MESSAGE_QUESTION = 178,
    IDS_DISCARD_MESSAGE_QUESTION = 9421,
    IDS_UNICODE_PARTS_QUESTION = 9422,
    IDS_DISCARD_RECIPIENTS_QUESTION = 9424,

    // strings_protocol.inc: the XML layer and the answers of the service
    IDS_CONSTRUCT_REQUEST = 7, // "Error: Unable to construct %1 request: %2 ..."
    IDS_XML_LOAD_PARSER = 23, // "... Error loading the XML parser: %1"
    IDS_XML_PARSER_CALL = 24, // "%1 failed: %2"
    IDS_XML_PARSE_FAILED = 25, // "... failed to parse XML: %1 ..."
    IDS_XML_NOT_INTEGER = 26, // "... unable to parse %1 as integer (in %2) ..."
    IDS_XML_VERIFY_FILE = 119, // a stored file whose envelope does not check
    IDS_NO_ROOT_ELEMENT = 252,
    IDS_UNUSABLE_ANSWER = 9330, // "... cannot use the server's answer: %1 ...", with one of:
    IDS_NOT_A_SERVICE_DOCUMENT = 9331,
    IDS_NO_AUTHENTICATION = 9332,
    IDS_STATUS_WITHOUT_REASON = 9333,
    IDS_MISSING_PARAMETER = 9334,
    IDS_INCOMPLETE_ANSWER = 9335,

    // strings_scripts.inc: contact files and the terminal commands
    IDS_NO_VCARD = 9701,
    IDS_CSV_NO_HEADER = 9702,
    IDS_CSV_NO_NAME_COLUMN = 9703,
    IDS_CSV_NO_NUMBER_COLUMN = 9704,
    IDS_IMPORT_CANCELLED = 9710, // "Not sent: the import was cancelled."
    IDS_REQUEST_NOT_BUILT = 9711,
    IDS_LOG_COMMAND_HELP = 9720,
    IDS_COMMAND_USAGE_ERROR = 9721, // "%1: %2\nTry '%1 %3 --help' for more information."
    IDS_UNKNOWN_FORMAT = 9722,
    IDS_NO_SAVED_MOBILE = 9723,
    IDS_LOG_UNREADABLE = 9724,
    IDS_UNEXPECTED_ARGUMENT = 9725,
    IDS_CONTACTS_COMMAND_HELP = 9730,
    IDS_SEND_COMMAND_HELP = 9731,
    IDS_NO_SAVED_LOGIN = 9732,
    IDS_WINDOW_RUNNING = 9733,
    IDS_LOGGING_IN = 9734,
    IDS_COMMAND_BOOK_FAILED = 9735,
    IDS_COMMAND_FILE_UNREADABLE = 9736, // "%1 could not be read: %2"
    IDS_COMMAND_FILE_TOO_LARGE = 9737, // "%1 is larger than %2 MB"
    IDS_IMPORT_PLAN = 9738,
    IDS_IMPORT_LINE = 9739, // "line %1: %2"
    IDS_IMPORT_ADDED = 9740,
    IDS_IMPORT_REFUSED = 9741,
    IDS_IMPORT_SUMMARY = 9742,
    IDS_IMPORT_INVALID_HEADING = 9743,
    IDS_IMPORT_REFUSED_HEADING = 9744,
    IDS_IMPORT_NOT_SENT_HEADING = 9745,
    IDS_SEND_NO_TEXT = 9746,
    IDS_SEND_BAD_CHARACTERS = 9747,
    IDS_SEND_TOO_LONG = 9748,
    IDS_SEND_NEEDS_LONG = 9749,
    IDS_COMMAND_CANCELLING = 9750,
    IDS_SCRIPT_NOT_READY = 9756,
    IDS_SCRIPT_NO_SOCKET = 9751,
    IDS_SCRIPT_OLDER_PROGRAM = 9752,
    IDS_SCRIPT_OTHER_VERSION = 9753,
    IDS_SCRIPT_UNREADABLE_REPLY = 9754,
    IDS_SCRIPT_NOT_LOGGED_IN = 9755,
    IDS_SCRIPT_FOREIGN_SOCKET = 9757,
    IDS_SCRIPT_ANSWER_LOST = 9758,
    IDS_SCRIPT_HANDED_OVER = 9759,
    IDS_EXPORT_FAILED = 9760, // "The file %1 could not be written: %2"
    IDS_IMPORT_UNREADABLE = 9761, // "The file %1 could not be read: %2"
    IDS_IMPORT_PROGRESS = 9762,
    IDS_IMPORT_MORE = 9763, // "... and %1 more"
    IDS_IMPORT_CANCELLING = 9764,
    IDS_NOTHING_TO_IMPORT = 9765,
    IDS_IMPORT_TOO_LARGE = 9766,
    IDS_IMPORT_BOOK_NOT_LOADED = 9767,

    // strings_skin.inc: loading a skin and the parts' tooltips
    IDS_SKIN_MISSING_POS_X = 61204,
    IDS_SKIN_MISSING_POS_Y = 2,
    IDS_SKIN_MISSING_SIZE_W = 3,
    IDS_SKIN_MISSING_SIZE_H = 4,
    IDS_SKIN_IMAGE_LOAD = 5,
    IDS_SKIN_MISSING_IMAGE = 147,
    IDS_SKIN_NO_PATH = 164,
    IDS_SKIN_PARSE_ERROR = 165,
    IDS_SKIN_FONT_MISSING = 246,
    IDS_SKIN_POINT_SIZE_MISSING = 247,
    IDS_SKIN_TYPE_FACE_MISSING = 248,
    IDS_FILE_WRITE_FAILED = 265, // "... error when trying to write to a file: %1 (%2)."
    IDS_SKIN_ENCRYPT_REPORT = 264,
    IDS_TOO_MANY_RECIPIENTS = 157, // "Too many recipients (%1) ... The maximum number allowed is %2."
    IDS_TIP_CLOSE = 9401,
    IDS_TIP_MINIMISE = 9402,
    IDS_TIP_CONTEXT_HELP = 9403,
    IDS_TIP_FILE_MENU = 9404,
    IDS_TIP_ACTIONS_MENU = 9405,
    IDS_TIP_TOOLS_MENU = 9406,
    IDS_TIP_HELP_MENU = 9407,
    IDS_TIP_CHAR_COUNT = 9408,
    IDS_TIP_SENT_AS_GSM7 = 9409,
    IDS_TIP_SENT_AS_UCS2 = 9410,
    IDS_TIP_UNICODE_MARK = 9411,
    IDS_UNICODE_MARK = 9412,
    IDS_COMPLETION_LIST = 9413,

    // strings_store.inc: the message log and the book's deletes
    IDS_STORE_LOAD_FAILED = 120,
    IDS_STORE_BAD_RECORD = 145,
    IDS_STORE_BAD_CONTENTS = 151,
    IDS_STORE_NO_RECIPIENT = 158,
    IDS_DELETE_STATUS_UNKNOWN = 175,
    IDS_DELETE_ENTRY_STATUS_UNKNOWN = 176, // "... delete operation for %1"
    IDS_DELETE_ENTRY_FAILED = 177, // "Can't delete %1: %2"
    IDS_CONTACTS_DELETED = 180, // "%1 contact%2 successfully deleted."
    IDS_STORE_NOT_SAVED = 9251,
    IDS_STORE_KEEP_DAMAGED = 9252, // question: keep the damaged log aside and start a new one?
    IDS_STORE_KEPT_DAMAGED = 9253,
    IDS_STORE_LIST_NOT_CLEARED = 9263,
    IDS_STORE_DELETES_WAIT = 9264,

    // strings_transport.inc: the exchange and its connection
    IDS_SSL_LAYER_STATE = 6, // trace: "... SSL layer changed state from %1 to %2"
    IDS_LAYER_STATE = 9,
    IDS_PROXY_LAYER_STATE = 61205,
    IDS_CANNOT_CONNECT = 10, // "... unable to connect to the ... server: %1 ..."
    IDS_PROXY_NOT_RESOLVED = 11,
    IDS_PROXY_NOT_CONNECTED = 12,
    IDS_PROXY_NOT_AUTHENTICATED = 13, // "... unable to be authenticated by the proxy server ..."
    IDS_UNEXPECTED_CONTENT_TYPE = 14,
    IDS_CANNOT_SEND_REQUEST = 15,
    IDS_CANNOT_READ_RESPONSE = 16, // "... unable to read HTTP response from server: %1 ..."
    IDS_CANNOT_CONNECT_SERVER = 17, // 10 without a reason
    IDS_SOCKS5_SEND_FAILED = 18,
    IDS_SOCKS5_BAD_RESPONSE = 19,
    IDS_SSL_LAYER_FAILED = 20, // the text of 19, for an SSL layer failure of no known kind
    IDS_SSL_NOT_ESTABLISHED = 21,
    IDS_SSL_NO_CERTIFICATE = 22,
    IDS_PROXY_NO_CONNECTION = 28,
    IDS_PROXY_REQUEST_FAILED = 29,
    IDS_PROXY_AUTH_TYPE_UNKNOWN = 30,
    IDS_PROXY_AUTH_FAILED = 31,
    IDS_PROXY_AUTH_NOT_GIVEN = 32,
    IDS_PROXY_HOST_NOT_RESOLVED = 33,
    IDS_PROXY_UNKNOWN_ERROR = 34,
    IDS_SOCKS5_CHUNK_LENGTH = 35,
    IDS_SOCKS5_OVER_SSL = 142,
    IDS_NO_CONNECTION = 159, // "No connection made with server."
    IDS_MESSAGE_NOT_SENT = 160, // "Message not sent to server."
    IDS_NO_RESPONSE = 61206, // "No response received from server."
    IDS_REQUEST_FAILED_STATUS = 249, // "Server request failed: %1"
    IDS_PROXY_AUTH_REQUIRED = 250,
    IDS_TRANSFER_ENCODING_UNKNOWN = 251,
    IDS_PROXY_LAYER_NOT_ADDED = 254,
    IDS_CONNECTION_CLOSED = 255,
    IDS_CONNECT_TIMEOUT = 9201, // inserts of 16: why the exchange ended
    IDS_IDLE_TIMEOUT = 9202,
    IDS_EXCHANGE_TIMEOUT = 9203,
    IDS_CLOSED_BEFORE_ANSWER = 9205,
    IDS_CERTIFICATE_REFUSED = 9204,
    IDS_CLOSED_DURING_ANSWER = 9230,
    IDS_ANSWER_HOLDS_NUL = 9231,
    IDS_CHUNK_WITHOUT_LINE_END = 9232,
    IDS_CHUNK_TOO_LARGE = 9233,
    IDS_ANSWER_TOO_LARGE = 9234,
    IDS_CHUNK_SIZE_NOT_HEX = 9236,
};
