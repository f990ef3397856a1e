/*
 * Builds the parts of a phone window from fixed tables, lays a skin file over them and shows one
 * screen at a time. The constructor makes the part objects, their keyboard links and a built-in
 * layout; Load finds and deciphers a file, and Parse writes its images, colours, fonts and
 * positions into those same parts. SetContext picks a screen, and Layout creates the windows and
 * places or hides them for it. A skin loaded while a screen is up takes its new places with Apply.
 * EncryptSkinFile runs Parse on a plain file before it writes the enciphered one.
 */
#include "skin/PhoneSkin.h"

#include <QFile>
#include <QSaveFile>
#include <QWidget>
#include <algorithm>
#include <new>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/DataCipher.h"
#include "core/Sound.h"
#include "core/XmlDocument.h"
#include "resources/Strings.h"
#include "skin/ButtonAccessible.h"
#include "skin/SkinFolderScope.h"
#include "resources/StringIds.h"

namespace {
// The position is the screen index that SetContext takes, and the text is what a skin's context
// element must carry as its name.
const char* const kContextNames[CPhoneSkin::kContexts] = {"Initial", "Login", "Main", "Message", "Recipient"};

struct ButtonDefinition {
    const char* name;
    int command;
    const char* tooltip;
    const char* helpTopic;
    int fallback;
};

// Rows must follow the BUTTON_ constants: ReadContext and Layout pair row i with entry i of a
// screen's button positions. The name is what a skin file uses to address the button. Command
// numbers may repeat, as 187 does. Rows without a tooltip get theirs from string resources in the
// constructor.
const ButtonDefinition kButtonTable[CPhoneSkin::kButtons] = {
    {"Close", 101, nullptr, nullptr, 150},
    {"Minimise", 102, nullptr, nullptr, 151},
    {"ContextHelp", 57669, nullptr, nullptr, 152},
    {"FindHelp", 57667, "Display application help", "bt_help.htm", 146},
    {"EditMsg", 32771, "Send a New Message", "bt_edit_msg.htm", 144},
    {"ViewMsgs", 32772, "View Sent Items", "bt_view_msgs.htm", 147},
    {"EditAddrsBook", 32809, "Address Book", "bt_edit_book.htm", 148},
    {"Options", 32776, "Options", "bt_options.htm", 153},
    {"Cancel", 104, "Cancel this message", "bt_cancel_msg.htm", 154},
    {"Send", 103, "Send this message", "bt_send_msg.htm", 155},
    {"BookRecipients", 142, "Address book recipients", "bt_recipients_book.htm", 191},
    {"RecentRecipients", 143, "Recent recipients", "bt_recipients_recent.htm", 156},
    {"Login", 181, "Attempt to login", "bt_login.htm", 158},
    {"Resend", 120, "Request SMS message containing Password", "bt_resend.htm", 182},
    {"RecipientsOk", 185, "Accept Recipient Selection", "bt_recipients_ok.htm", 158},
    {"CancelRecipients", 187, "Close Recipient list without change", "bt_recipients_cancel.htm", 154},
    {"CloseRecipients", 187, "Close Recipient list without change", "bt_recipients_cancel.htm", 162},
    {"FileMenu", 122, nullptr, "bt_file_menu.htm", 186},
    {"ActionsMenu", 123, nullptr, "bt_actions_menu.htm", 186},
    {"ToolsMenu", 124, nullptr, "bt_tools_menu.htm", 186},
    {"HelpMenu", 126, nullptr, "bt_help_menu.htm", 186},
    {"Logout", 152, "Logout Current User", "bt_logout.htm", 232},
    {"Exit", 153, "Exit application", "bt_exit.htm", 233},
    {"Register", 158, "Register mobile number", "bt_register.htm", 266},
};

constexpr ColourRef kBlack = RgbColour(0x000000);
constexpr ColourRef kWhite = RgbColour(0xFFFFFF);
// ColourRef keeps red in the low byte, so this value is 0x0000FF.
constexpr ColourRef kRed = RgbColour(0xFF0000);

// The first field must equal the row number: the constructor picks the class by it, while the
// screens find an area by its place in the list. Control number 0 marks the labels, which
// TooltipForId skips. A null font face sets no font at construction; the last field is the size in
// tenths of a point, so 100 is 10 points.
const CAreaDefinition kAreaTable[CPhoneSkin::kAreas] = {
    {0, "MsgEntry", 144, "Message Text", "txt_message.htm", kBlack, kWhite, AREA_STYLE_MULTI_LINE,
     "[Enter Message Text]", nullptr, 0},
    {1, "Recipients", 145, "Message Recipients", "txt_recipients_entry.htm", kBlack, kWhite, AREA_STYLE_SINGLE_LINE,
     "[Enter Recipients]", nullptr, 0},
    {2, "RecipientCount", 146, "Number of Recipients", "txt_recipients_count.htm", kBlack, kWhite, AREA_STYLE_READ_ONLY,
     nullptr, nullptr, 0},
    {3, "CharCount", 147, "Number of characters in message", "txt_char_count.htm", kWhite, kBlack,
     AREA_STYLE_READ_ONLY | AREA_STYLE_RIGHT_ALIGNED, nullptr, "Arial Bold", 100},
    {4, "PartCount", 148, "Number of message parts", "txt_part_count.htm", kWhite, kBlack, AREA_STYLE_READ_ONLY,
     nullptr, "Arial Italic", 100},
    {5, "Mobile", 157, "Mobile Number", "txt_mobile.htm", kBlack, kWhite, AREA_STYLE_SINGLE_LINE, nullptr, "Arial",
     100},
    {6, "MobileLabel", 0, nullptr, nullptr, kWhite, kBlack, AREA_STYLE_READ_ONLY, "Mobile Number:", nullptr, 0},
    {7, "Password", 149, "Security password", "txt_password.htm", kBlack, kWhite, AREA_STYLE_PASSWORD, nullptr, nullptr,
     0},
    {8, "PasswordLabel", 0, nullptr, nullptr, kWhite, kBlack, AREA_STYLE_READ_ONLY, "Password:", nullptr, 0},
    {9, "Time", 150, "Current Time", "txt_time.htm", kWhite, kBlack, AREA_STYLE_READ_ONLY | AREA_STYLE_RIGHT_ALIGNED,
     nullptr, nullptr, 0},
    {10, "RecipientsLabel", 0, nullptr, nullptr, kWhite, kBlack, AREA_STYLE_READ_ONLY, "Prev. Used", nullptr, 0},
};

CPhoneSkin::AreaFactory& RecipientsAreaFactory() {
    static CPhoneSkin::AreaFactory factory;
    return factory;
}
CPhoneSkin::ChecklistFactory& RecipientsListFactory() {
    static CPhoneSkin::ChecklistFactory factory;
    return factory;
}

// Finds the first part of a list whose name equals the text exactly.
template <class T>
T* FindByName(const std::vector<std::unique_ptr<T>>& parts, const QString& name, int* index = nullptr) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (name == parts[i]->Name()) {
            if (index)
                *index = int(i);
            return parts[i].get();
        }
    }
    return nullptr;
}

// Moves or resizes a rectangle the built-in layout gave the part in a context.
void ReadContextRect(OptRect& rect, const XmlNode& element) {
    // A rectangle that the built-in layout left empty stays empty: a file cannot add a part to a
    // screen.
    if (!rect)
        return;
    // Taken before the move, so that a position alone keeps the size. The built-in (25, 150, 108,
    // 21) runs from 25 to 132 and from 150 to 170, thus 107 by 20; moved to (30, 160) it ends at
    // 137 and 180. A size from the file is used as written, without the pixel taken off.
    const int width = rect->Width();
    const int height = rect->Height();
    if (auto pos = ReadPos(element)) {
        rect->left = pos->x();
        rect->top = pos->y();
    }
    int w = width, h = height;
    if (auto size = ReadSize(element)) {
        w = size->width();
        h = size->height();
    }
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
}
} // namespace

// Takes effect for skins constructed afterwards, since the constructor is what asks for the
// factory.
void CPhoneSkin::SetRecipientsAreaFactory(AreaFactory factory) { RecipientsAreaFactory() = std::move(factory); }

void CPhoneSkin::SetRecipientsListFactory(ChecklistFactory factory) { RecipientsListFactory() = std::move(factory); }

const CAreaDefinition& CPhoneSkin::AreaDefinition(int area) { return kAreaTable[area]; }

const char* CPhoneSkin::ContextName(int index) { return index >= 0 && index < kContexts ? kContextNames[index] : ""; }

// The order matters: contexts and parts must exist before the keyboard links and the built-in
// layout refer to them. The parts get no windows here; that waits for Layout.
CPhoneSkin::CPhoneSkin(ISkinOwner* owner) : m_owner(owner) {
    CButtonAccessible::Install();
    for (const char* name : kContextNames)
        m_contexts.push_back(std::make_unique<CSkinContext>(name));

    for (const auto& b : kButtonTable)
        m_buttons.push_back(std::make_unique<CPhoneButton>(b.command, b.name, b.tooltip, b.helpTopic, b.fallback));
    // Layout falls back on the element's position when a screen gives a button none. The built-in
    // screens list none of these four, so they depend on it.
    Button(BUTTON_CLOSE)->Element().SetDefaultPosition(114, 72);
    Button(BUTTON_MINIMISE)->Element().SetDefaultPosition(100, 63);
    Button(BUTTON_CONTEXT_HELP)->Element().SetDefaultPosition(128, 81);
    Button(BUTTON_FIND_HELP)->Element().SetDefaultPosition(105, 282);
    for (auto [button, tip] :
         {std::pair{BUTTON_CLOSE, IDS_TIP_CLOSE}, std::pair{BUTTON_MINIMISE, IDS_TIP_MINIMISE},
          std::pair{BUTTON_CONTEXT_HELP, IDS_TIP_CONTEXT_HELP}, std::pair{BUTTON_FILE_MENU, IDS_TIP_FILE_MENU},
          std::pair{BUTTON_ACTIONS_MENU, IDS_TIP_ACTIONS_MENU}, std::pair{BUTTON_TOOLS_MENU, IDS_TIP_TOOLS_MENU},
          std::pair{BUTTON_HELP_MENU, IDS_TIP_HELP_MENU}})
        Button(button)->Element().SetTooltipText(LoadString(tip));

    for (const auto& d : kAreaTable) {
        std::unique_ptr<CPhoneArea> area;
        // MessageArea casts this part to CMessageArea, so the class made here and that cast must
        // change together.
        if (d.index == AREA_MSG_ENTRY)
            area = std::make_unique<CMessageArea>(d);
        else if (d.index == AREA_RECIPIENTS && RecipientsAreaFactory())
            area = RecipientsAreaFactory()(d, this);
        // Without a factory, or when it returns nothing, the plain class serves, so that each
        // table row has its area.
        if (!area)
            area = std::make_unique<CPhoneArea>(d);
        area->SetOwner(owner);
        if (d.fontFace) {
            auto font = MakeSkinFont(QString::fromUtf8(d.fontFace), d.fontTenths);
            if (font)
                area->SetFont(*font);
            else
                AnnounceWarning(IDS_SKIN_FONT_MISSING, OwnerWindow(), QString::fromUtf8(d.fontFace),
                                QString::number(d.fontTenths));
        }
        m_areas.push_back(std::move(area));
    }

    if (RecipientsListFactory())
        m_checklist = RecipientsListFactory()(this);
    if (!m_checklist)
        m_checklist = std::make_unique<CChecklist>("RecentRecipientList", 1002, "Recent Recipients", "scr_recent.htm");

    m_checks.push_back(std::make_unique<CPhoneCheck>("SaveDetails", 1022, "Remember login details?",
                                                     "ck_save_details.htm", "Save details"));
    m_checks.push_back(
        std::make_unique<CPhoneCheck>("AutoLogin", 1122, "Login automatically?", "ck_auto_login.htm", "Auto-login"));
    Check(CHECK_SAVE_DETAILS)->SetDependant(Check(CHECK_AUTO_LOGIN));

    // The two lists run in parallel: entry 0 is for not connected, entry 1 for connected.
    m_indicator = std::make_unique<CIndicator>(
        "ConnectStatus", 1044, "ind_connect.htm", kBlack, kWhite,
        std::vector<CIndicatorElement::StateInfo>{{161, "notConnectedImage"}, {160, "connectedImage"}},
        std::vector<const char*>{"Not connected", "Connected"}, 0);

    m_animations.push_back(std::make_unique<CAnimation>("Login", 186, kBlack, kBlack));
    m_animations.push_back(std::make_unique<CAnimation>("Idle", 186, kBlack, kBlack));
    m_animations.push_back(std::make_unique<CAnimation>("Sending", 186, kBlack, kWhite));

    Area(AREA_CHAR_COUNT)->SetTooltipText(LoadString(IDS_TIP_CHAR_COUNT));
    // With the skin as focus chain, SpecialKey moves by the order on the screen and no longer uses
    // the Next and Previous links for Tab.
    for (const auto& button : m_buttons)
        button->SetFocusChain(this);
    for (const auto& area : m_areas)
        area->SetFocusChain(this);
    for (const auto& check : m_checks)
        check->SetFocusChain(this);
    m_checklist->SetFocusChain(this);
    m_indicator->SetFocusChain(this);

    SetKeyboardLinks();
    SetBuiltInLayout();
}

CPhoneSkin::~CPhoneSkin() { delete m_focusFrame.data(); }

// SetNext also sets the way back, so each ring closes in both directions: the four login parts
// form one, the recipients and the message text the other.
void CPhoneSkin::SetKeyboardLinks() {
    CPhonePart* mobile = Area(AREA_MOBILE);
    CPhonePart* password = Area(AREA_PASSWORD);
    CPhonePart* save = Check(CHECK_SAVE_DETAILS);
    CPhonePart* autoLogin = Check(CHECK_AUTO_LOGIN);
    mobile->SetNext(password);
    password->SetNext(save);
    save->SetNext(autoLogin);
    autoLogin->SetNext(mobile);
    Area(AREA_RECIPIENTS)->SetNext(Area(AREA_MSG_ENTRY));
    Area(AREA_MSG_ENTRY)->SetNext(Area(AREA_RECIPIENTS));

    // Enter in a login part clicks Login. The recipients and message areas get no default button,
    // so there SpecialKey leaves Enter to the widget.
    for (CPhonePart* part : {mobile, password, save, autoLogin})
        part->SetDefaultButton(Button(BUTTON_LOGIN));
    m_checklist->SetDefaultButton(Button(BUTTON_RECIPIENTS_OK));
    Area(AREA_MSG_ENTRY)->SetCancelButton(Button(BUTTON_CANCEL));
    Area(AREA_RECIPIENTS)->SetCancelButton(Button(BUTTON_CANCEL));
    m_checklist->SetCancelButton(Button(BUTTON_CANCEL_RECIPIENTS));

    // The screens not listed here have no first part, and SetContext leaves the focus on the
    // window.
    Context(SCREEN_LOGIN).initialFocus = mobile;
    Context(SCREEN_MESSAGE).initialFocus = Area(AREA_RECIPIENTS);
    Context(SCREEN_RECIPIENT).initialFocus = m_checklist.get();
}

// These entries do more than give defaults: ReadContext changes only places that are filled here,
// so they also settle which parts a skin can position on each screen. BuiltInRect takes one pixel
// off width and height.
void CPhoneSkin::SetBuiltInLayout() {
    CSkinContext& initial = Context(SCREEN_INITIAL);
    initial.animations[ANIMATION_LOGIN] = BuiltInRect(22, 185, 115, 75);

    CSkinContext& login = Context(SCREEN_LOGIN);
    login.buttons[BUTTON_LOGIN] = QPoint(40, 263);
    login.buttons[BUTTON_RESEND] = QPoint(65, 263);
    login.buttons[BUTTON_REGISTER] = QPoint(53, 50);
    login.areas[AREA_MOBILE_LABEL] = BuiltInRect(25, 132, 108, 15);
    login.areas[AREA_MOBILE] = BuiltInRect(25, 150, 108, 21);
    login.areas[AREA_PASSWORD_LABEL] = BuiltInRect(25, 173, 108, 15);
    login.areas[AREA_PASSWORD] = BuiltInRect(25, 191, 108, 21);
    login.checks[CHECK_SAVE_DETAILS] = BuiltInRect(25, 218, 108, 15);
    login.checks[CHECK_AUTO_LOGIN] = BuiltInRect(25, 239, 108, 15);

    CSkinContext& main = Context(SCREEN_MAIN);
    main.buttons[BUTTON_EDIT_MSG] = QPoint(22, 153);
    main.buttons[BUTTON_VIEW_MSGS] = QPoint(46, 153);
    main.buttons[BUTTON_EDIT_ADDRS_BOOK] = QPoint(70, 153);
    main.buttons[BUTTON_OPTIONS] = QPoint(118, 153);
    main.buttons[BUTTON_LOGOUT] = QPoint(60, 282);
    main.buttons[BUTTON_EXIT] = QPoint(82, 282);
    main.areas[AREA_TIME] = BuiltInRect(78, 133, 60, 18);
    main.indicator = BuiltInRect(38, 282, 20, 20);
    main.animations[ANIMATION_IDLE] = BuiltInRect(22, 185, 115, 75);

    CSkinContext& message = Context(SCREEN_MESSAGE);
    message.buttons[BUTTON_EDIT_ADDRS_BOOK] = QPoint(26, 238);
    message.buttons[BUTTON_CANCEL] = QPoint(23, 209);
    message.buttons[BUTTON_SEND] = QPoint(110, 208);
    message.buttons[BUTTON_RECENT_RECIPIENTS] = QPoint(121, 132);
    message.buttons[BUTTON_BOOK_RECIPIENTS] = QPoint(115, 238);
    // Placed far off the picture and so out of sight, yet filled, which lets a skin bring it into
    // view with a pos element.
    message.areas[AREA_RECIPIENT_COUNT] = BuiltInRect(9999, 9999, 97, 18);
    message.areas[AREA_RECIPIENTS] = BuiltInRect(23, 132, 97, 18);
    message.areas[AREA_MSG_ENTRY] = BuiltInRect(23, 151, 117, 55);
    message.areas[AREA_CHAR_COUNT] = BuiltInRect(60, 220, 30, 18);
    message.areas[AREA_PART_COUNT] = BuiltInRect(91, 220, 30, 18);
    message.indicator = BuiltInRect(38, 282, 20, 20);
    message.animations[ANIMATION_SENDING] = BuiltInRect(57, 157, 48, 45);

    CSkinContext& recipient = Context(SCREEN_RECIPIENT);
    recipient.buttons[BUTTON_RECIPIENTS_OK] = QPoint(40, 258);
    recipient.buttons[BUTTON_CANCEL_RECIPIENTS] = QPoint(70, 258);
    // This button takes the spot that RecentRecipients has on the message screen, and the
    // recipients area below keeps its rectangle from there.
    recipient.buttons[BUTTON_CLOSE_RECIPIENTS] = QPoint(121, 132);
    recipient.areas[AREA_RECIPIENTS] = BuiltInRect(23, 132, 97, 18);
    recipient.areas[AREA_RECIPIENTS_LABEL] = BuiltInRect(23, 150, 117, 15);
    recipient.checklist = BuiltInRect(23, 165, 117, 88);
}

QWidget* CPhoneSkin::OwnerWindow() const { return m_owner ? m_owner->SkinWindow() : nullptr; }

// With m_putOffAreas set, Layout makes no windows for areas that the screen does not place. A
// caller that asks for such an area gets its window made on the spot, provided a screen is up;
// before that only the object is returned.
CPhoneArea* CPhoneSkin::Area(int i) const {
    CPhoneArea* area = m_areas[size_t(i)].get();
    if (m_putOffAreas && !area->IsCreated() && m_current >= 0)
        CreateArea(area);
    return area;
}

void CPhoneSkin::CreateArea(CPhoneArea* area) const {
    area->Create(OwnerWindow());
    if (!area->InitialText().isEmpty())
        area->SetText(area->InitialText());
    // Made late, it goes where it would have been made: under the parts made after the areas.
    if (m_putOffAreas && area->Window()) {
        QWidget* above = nullptr;
        // Check boxes are the first to be made after the areas, then the check list and the
        // indicator, so the first window found in that order is the lowest one.
        for (const auto& check : m_checks)
            if (!above && check->Window())
                above = check->Window();
        if (!above)
            above = m_checklist->Window() ? m_checklist->Window() : m_indicator->Window();
        // stackUnder needs two widgets with the same parent. During the first layout no later part
        // has a window yet, so there is nothing to go under.
        if (above && above->parentWidget() == area->Window()->parentWidget())
            area->Window()->stackUnder(above);
    }
}

void CPhoneSkin::CreatePutOffAreas() {
    if (!m_putOffAreas)
        return;
    for (const auto& area : m_areas)
        if (!area->IsCreated() && m_current >= 0)
            CreateArea(area.get());
    // Cleared after the loop, because CreateArea looks at the flag to decide whether to restack.
    // From here on Layout creates each area, placed or not.
    m_putOffAreas = false;
}

CMessageArea* CPhoneSkin::MessageArea() const { return static_cast<CMessageArea*>(Area(AREA_MSG_ENTRY)); }

// ---------------------------------------------------------------- loading

qsizetype ReadWholeFile(const QString& path, QByteArray& bytes, QWidget* owner) {
    // Returns the number of bytes, which is 0 for an empty file as well as for one that cannot be
    // opened or held in memory; the latter two are announced. Callers stop at 0.
    bytes.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AnnounceWarning(IDS_FILE_OPEN_FAILED, owner, path, file.errorString());
        return 0;
    }
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        bytes.clear();
        AnnounceWarning(IDS_NO_MEMORY, owner, path, SystemErrorText(ENOMEM));
        return 0;
    }
    return bytes.size();
}

bool CPhoneSkin::Load(const QString& skinName) {
    const QString path = FindSkinPath(skinName);
    if (path.isEmpty()) {
        AnnounceWarning(IDS_SKIN_NO_PATH, OwnerWindow(), skinName);
        return false;
    }
    CXmlDocument document;
    QByteArray bytes;
    if (ReadWholeFile(path, bytes, OwnerWindow()) == 0)
        return false;
    // EncryptSkinFile builds the same text from the root's name attribute, so the name asked for
    // must match the one written in the file. The bytes are deciphered in place, and the parser
    // then reads the same buffer.
    CDataCipher cipher(QStringLiteral("skin-") + skinName);
    if (!cipher.ok() || !cipher.Decipher(bytes.data(), bytes.size()))
        return false;
    try {
        document.Parse(bytes);
    } catch (const CAppException& e) {
        AnnounceWarning(IDS_SKIN_PARSE_ERROR, OwnerWindow(), path, e.Text());
        return false;
    }
    return Parse(document, path);
}

// Writes into the parts while it walks the file, so elements and attributes left out keep their
// earlier values. The phone picture, the icon path and the skin's name are taken over last. A
// CAppException raised on the way ends the parse with a warning and false; parts read by then keep
// what they were given.
bool CPhoneSkin::Parse(CXmlDocument& document, const QString& filePath) {
    const QString folder = SkinFolder(filePath);
    const CSkinFolderScope folderScope;
    try {
        const XmlNode root = document.Root();
        const QString newName = AttributeText(root, "name");
        QString icon = Xml::NodeText(Xml::SelectNode(root, QStringLiteral("phoneIcon")));
        // A refused icon becomes empty here, which further down leaves the previous icon path in
        // place.
        if (!icon.isEmpty())
            icon = SkinFilePath(folder, icon);
        const XmlNode imageElement = Xml::SelectNode(root, QStringLiteral("phoneImage"));
        // An empty phoneImage text gives the folder itself, which is refused because it is not a
        // regular file. A picture that is merely missing passes the check below and fails at the
        // end, when CPhoneImage raises.
        const QString imagePath = folder + Xml::NodeText(imageElement);
        // Checked before anything is read, so that no picture outside the folder is opened.
        if (CheckSkinFile(folder, imagePath) == SkinFileState::Refused)
            throw CAppException(FormatString(IDS_SKIN_IMAGE_LOAD, imagePath));
        std::optional<QRect> display;
        const XmlNode region = Xml::SelectNode(imageElement, QStringLiteral("displayRegion"));
        if (!region.IsNull()) {
            // Without a pos the size is not even read; half a region counts as none.
            auto pos = ReadPos(region);
            auto size = pos ? ReadSize(region) : std::nullopt;
            if (pos && size)
                display = QRect(pos->x(), pos->y(), size->width(), size->height());
        }

        const CXmlNodeList children = Xml::Children(root);
        for (const XmlNode& child : children.Items()) {
            if (!child.IsElement())
                continue;
            const QString tag = Xml::NodeName(child);
            const QString name = AttributeText(child, "name");
            if (tag == u"button") {
                // Names outside the fixed set are ignored, so a skin cannot add parts.
                if (CPhoneButton* button = FindByName(m_buttons, name)) {
                    button->ReadSkin(child, folder);
                    button->ApplyImages(false);
                }
            } else if (tag == u"indicator") {
                if (name == m_indicator->Name()) {
                    m_indicator->ReadSkin(child, folder);
                    m_indicator->SetState(m_indicator->State());
                    // The window exists when a skin is read after a screen has been laid out; the
                    // indicator then moves at once, though a later Layout prefers the screen's own
                    // rectangle.
                    if (m_indicator->Window()) {
                        if (auto rect = m_indicator->Element().GetDefaultRect())
                            m_indicator->Window()->setGeometry(rect->left, rect->top, rect->Width(), rect->Height());
                    }
                }
            } else if (tag == u"area") {
                if (CPhoneArea* area = FindByName(m_areas, name)) {
                    area->ReadColours(child);
                    area->ReadFont(child);
                }
            } else if (tag == u"checkbox") {
                if (CPhoneCheck* check = FindByName(m_checks, name)) {
                    check->ReadColours(child);
                    check->ReadFont(child);
                }
            } else if (tag == u"checklist") {
                if (name == m_checklist->Name()) {
                    m_checklist->ReadColours(child);
                    m_checklist->ReadFont(child);
                }
            } else if (tag == u"animation") {
                if (CAnimation* animation = FindByName(m_animations, name))
                    animation->ReadSkin(child, folder);
            } else if (tag == u"context") {
                for (auto& context : m_contexts) {
                    if (name == context->name) {
                        ReadContext(*context, child);
                        break;
                    }
                }
            }
        }

        XmlNode focusColour = Xml::AttributeNode(root, QStringLiteral("focusColour"));
        if (!focusColour.IsNull())
            m_focusColour = ToQColor(ColourRef(Xml::NodeColour(focusColour)) & 0xFFFFFF);

        // Goes into a local first: when loading raises, the skin keeps its old picture and name.
        auto image = std::make_unique<CPhoneImage>(imagePath, display);
        if (!icon.isEmpty())
            m_iconPath = icon;
        m_image = std::move(image);
        m_name = newName;
        return true;
    } catch (const CAppException& e) {
        AnnounceWarning(IDS_SKIN_PARSE_ERROR, OwnerWindow(), filePath, e.Text());
        return false;
    }
}

// Elements are tied to parts by type and name, and just positions and sizes are read here; images,
// fonts and colours come from the elements directly under the root.
void CPhoneSkin::ReadContext(CSkinContext& context, const XmlNode& element) {
    const CXmlNodeList children = Xml::Children(element);
    for (const XmlNode& child : children.Items()) {
        if (!child.IsElement())
            continue;
        const QString tag = Xml::NodeName(child);
        const QString name = AttributeText(child, "name");
        // Among the parts this context places, the first with the name.
        auto placed = [&](const auto& parts, auto& places) -> std::remove_reference_t<decltype(places[0])>* {
            // Part i belongs to place i. An area "Time" inside the Login context finds nothing,
            // because the built-in Login screen gives it no rectangle. The pointer leads into the
            // context, so writing through it changes the layout.
            for (size_t i = 0; i < parts.size(); ++i) {
                if (places[i] && name == parts[i]->Name())
                    return &places[i];
            }
            return nullptr;
        };
        if (tag == u"button") {
            if (OptPoint* point = placed(m_buttons, context.buttons)) {
                if (auto pos = ReadPos(child))
                    *point = *pos;
            }
        } else if (tag == u"indicator") {
            if (name == m_indicator->Name())
                ReadContextRect(context.indicator, child);
        } else if (tag == u"area") {
            if (OptRect* rect = placed(m_areas, context.areas))
                ReadContextRect(*rect, child);
        } else if (tag == u"checkbox") {
            if (OptRect* rect = placed(m_checks, context.checks))
                ReadContextRect(*rect, child);
        } else if (tag == u"checklist") {
            if (name == m_checklist->Name())
                ReadContextRect(context.checklist, child);
        } else if (tag == u"animation") {
            if (OptRect* rect = placed(m_animations, context.animations))
                ReadContextRect(*rect, child);
        }
    }
}

// ---------------------------------------------------------------- contexts

void CPhoneSkin::Apply() {
    // Before the first SetContext there is no screen to lay out, but the owner gets the icon even
    // then.
    if (m_current >= 0)
        Layout();
    if (m_owner)
        m_owner->SetSkinIcon(m_iconPath);
}

void CPhoneSkin::SetContext(int index) {
    if (index < 0 || index >= kContexts)
        return;
    // The window gets the phone's shape on the way to the first screen, which is recognised by
    // m_current still being negative, so this must come before the assignment.
    if (m_current < 0 && !IsQuiet() && m_owner && m_image)
        m_owner->ShapeWindow(*m_image);
    m_current = index;
    // Goes before the focus calls, since it creates and shows the window that the first part needs
    // to take the focus.
    Layout();
    if (QWidget* window = OwnerWindow())
        window->setFocus(Qt::OtherFocusReason);
    if (CPhonePart* focus = Context(index).initialFocus)
        focus->SetFocus();
}

// Runs on each valid screen change and from Apply, so Create is called again on parts that already
// have windows and has to allow for it. The order of creation sets the stacking: buttons, areas,
// check boxes, list, indicator, animations. CreateArea counts on that order when it restacks a
// late area.
void CPhoneSkin::Layout() {
    if (m_current < 0)
        return;
    QWidget* parent = OwnerWindow();
    const CSkinContext& c = Context(m_current);
    for (int i = 0; i < kButtons; ++i) {
        CPhoneButton* button = Button(i);
        button->Create(parent, m_owner);
        button->Place(c.buttons[i] ? c.buttons[i] : button->Element().GetPosition());
    }
    for (int i = 0; i < kAreas; ++i) {
        // Reads m_areas directly, because Area would create the very windows that are being put
        // off.
        CPhoneArea* area = m_areas[size_t(i)].get();
        if (!area->IsCreated()) {
            if (m_putOffAreas && !c.areas[i])
                continue;
            CreateArea(area);
        }
        area->Place(c.areas[i]);
    }
    for (int i = 0; i < kChecks; ++i) {
        CPhoneCheck* check = Check(i);
        if (!check->IsCreated()) {
            check->Create(parent);
            if (!check->PendingLabel().isEmpty())
                check->SetLabel(check->PendingLabel());
        }
        check->Place(c.checks[i]);
    }
    m_checklist->Create(parent);
    m_checklist->Place(c.checklist);
    m_indicator->Create(parent);
    m_indicator->Place(c.indicator ? c.indicator : m_indicator->Element().GetDefaultRect());
    for (int i = 0; i < kAnimations; ++i) {
        CAnimation* animation = Animation(i);
        animation->Create(parent);
        animation->Place(c.animations[i] ? c.animations[i] : animation->Element().GetDefaultRect());
    }
    // Made once, after the parts, so that as the newest child of the window it lies above them.
    if (parent && !m_focusFrame) {
        m_focusFrame = new CFocusFrame(parent);
        if (m_focusColour)
            m_focusFrame->SetColour(*m_focusColour);
    }
    // The target is set again because this layout may have moved or hidden its widget.
    if (m_focusFrame)
        m_focusFrame->Follow(m_focusFrame->Target());
}

// Gives the Tab order: editable areas first, then buttons, check boxes and the list, and the three
// window buttons last. A widget counts when it is visible, enabled and accepts Tab, so the list is
// built anew for each move and follows what the screen shows.
QList<QWidget*> CPhoneSkin::FocusChain() const {
    auto takesFocus = [](QWidget* w) {
        return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    };
    QList<QWidget*> areas, parts, frame;
    for (const auto& area : m_areas) {
        if (takesFocus(area->Window()) && !area->IsReadOnly())
            areas.append(area->Window());
    }
    for (int i = 0; i < kButtons; ++i) {
        QWidget* w = Button(i)->Window();
        if (!takesFocus(w))
            continue;
        (i == BUTTON_CLOSE || i == BUTTON_MINIMISE || i == BUTTON_CONTEXT_HELP ? frame : parts).append(w);
    }
    for (const auto& check : m_checks) {
        if (takesFocus(check->Window()))
            parts.append(check->Window());
    }
    if (takesFocus(m_checklist->Window()))
        parts.append(m_checklist->Window());

    // Rows: a widget joins the row of the first one when its top lies in that
    // one's upper half; each row reads left to right.
    auto reading = [](QList<QWidget*> list) {
        std::stable_sort(list.begin(), list.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QList<QWidget*> out;
        for (qsizetype i = 0; i < list.size();) {
            // With the built-in places, Send at (110, 208) sorts before Cancel at (23, 209). If
            // Send is 20 high, its row takes in tops less than 218, so both form one row and
            // Cancel is read first.
            const QRect first = list[i]->geometry();
            qsizetype end = i + 1;
            while (end < list.size() && list[end]->y() < first.top() + qMax(1, first.height() / 2))
                ++end;
            QList<QWidget*> row = list.mid(i, end - i);
            std::stable_sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
            out += row;
            i = end;
        }
        return out;
    };
    return reading(areas) + reading(parts) + reading(frame);
}

// Climbs from the widget to the part that holds it, as the focus may sit in a child of the part's
// window. Without a match, as from a read-only label, forward starts at the first widget and
// backward at the last.
bool CPhoneSkin::MoveFocus(QWidget* from, bool forward) {
    const QList<QWidget*> chain = FocusChain();
    if (chain.isEmpty())
        return false;
    QWidget* part = from;
    while (part && !chain.contains(part))
        part = part->parentWidget();
    const qsizetype at = part ? chain.indexOf(part) : -1;
    // Stepping back adds size - 1 instead of subtracting 1, so the remainder stays positive: from
    // 0 in a chain of 5, (0 + 4) % 5 is 4, and forward from 4 gives 0.
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : chain.size() - 1;
    else
        next = (at + (forward ? 1 : chain.size() - 1)) % chain.size();
    QWidget* target = chain[next];
    // Areas are entered through Activate, which a class of area can override; the other parts just
    // get the focus.
    for (const auto& area : m_areas) {
        if (area->Window() == target) {
            area->Activate();
            return true;
        }
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---------------------------------------------------------------- window helpers

QString CPhoneSkin::TooltipForId(int id) const {
    // The first match wins, with buttons searched first. CancelRecipients and CloseRecipients
    // share 187 and the same table text, so it makes no difference which one is found.
    for (const auto& button : m_buttons) {
        if (button->Command() == id)
            return button->Tooltip();
    }
    if (m_indicator->ControlId() == id)
        return m_indicator->CurrentTooltip();
    for (const auto& check : m_checks) {
        if (check->ControlId() == id)
            return check->Tooltip();
    }
    if (m_checklist->ControlId() == id)
        return m_checklist->Tooltip();
    for (const auto& area : m_areas) {
        if (area->ControlId() != 0 && area->ControlId() == id)
            return area->Tooltip();
    }
    return QString();
}

// The order is fixed: areas, check boxes, list, indicator. The pointers belong to the skin, and
// put-off areas are listed without creating their windows.
QList<IPartState*> CPhoneSkin::StatefulParts() const {
    QList<IPartState*> parts;
    for (const auto& area : m_areas)
        parts.append(area.get());
    for (const auto& check : m_checks)
        parts.append(check.get());
    parts.append(m_checklist.get());
    parts.append(m_indicator.get());
    return parts;
}

// At most one button carries the hover images. Null clears it; the old button goes back to its
// normal images before the new one changes.
void CPhoneSkin::HoverButton(CPhoneButton* button) {
    if (button == m_hovered)
        return;
    if (m_hovered) {
        m_hovered->ApplyImages(false);
        if (m_hovered->Window())
            m_hovered->Window()->update();
    }
    m_hovered = button;
    if (m_hovered) {
        m_hovered->ApplyImages(true);
        if (m_hovered->Window())
            m_hovered->Window()->update();
    }
}

// Shows the characters left as a plain number and the parts as "(2)", the latter only with the
// LongMessages option. Asking for the areas through Area also creates them when they were put off.
void CPhoneSkin::ShowCounts(int charactersLeft, int parts) {
    Area(AREA_CHAR_COUNT)->SetText(QString::asprintf("%d", charactersLeft));
    const bool longMessages = GetSettingInt(kOptions, QStringLiteral("LongMessages"), 0) != 0;
    Area(AREA_PART_COUNT)->SetText(longMessages ? QString::asprintf("(%d)", parts) : QString());
    // Beside the figures, a small mark for a text that goes as Unicode; the tooltips say why.
    const CSmsCount& sms = MessageArea()->Sms();
    // An empty note is passed on as well, so that a text without such characters does not keep the
    // note of an earlier one.
    const QString note =
        sms.IsUnicode() ? FormatString(IDS_TIP_UNICODE_MARK, sms.culprits.join(QStringLiteral(" "))) : QString();
    Area(AREA_PART_COUNT)->SetTooltipNote(note);
    Area(AREA_CHAR_COUNT)->SetTooltipNote(note);
    // From two parts on both figures turn red; with one part or none they are white again.
    const ColourRef colour = parts < 2 ? kWhite : kRed;
    Area(AREA_CHAR_COUNT)->SetTextColour(colour);
    Area(AREA_PART_COUNT)->SetTextColour(colour);
    Area(AREA_CHAR_COUNT)->SetBadge(sms.IsUnicode() ? LoadString(IDS_UNICODE_MARK) : QString());
}

// The count is shown in either case; `check` decides whether it is held against the limit. The
// limit itself is allowed: with "20", 20 recipients pass and 21 give a sound and a warning. A
// limit text without leading digits reads as 0.
bool CPhoneSkin::CheckRecipientCount(int recipients, bool check) {
    Area(AREA_RECIPIENT_COUNT)->SetText(QString::asprintf("%d recipient%s", recipients, recipients == 1 ? "" : "s"));
    if (!check)
        return true;
    const QString limitText = m_owner ? m_owner->ServiceParameter(2) : QString();
    if (LeadingInt(limitText) < recipients) {
        CSound::Play(SOUND_MSGRECIPIENTS);
        AnnounceWarning(IDS_TOO_MANY_RECIPIENTS, OwnerWindow(), QString::asprintf("%d", recipients), limitText);
        return false;
    }
    return true;
}

// The hour is padded with a blank, the rest with zeros: five past nine gives " 9:05".
void CPhoneSkin::ShowTime(const QTime& time) {
    const bool seconds = GetSettingInt(kOptions, QStringLiteral("ShowSeconds"), 0) != 0;
    Area(AREA_TIME)->SetText(seconds ? QString::asprintf("%2d:%02d:%02d", time.hour(), time.minute(), time.second())
                                     : QString::asprintf("%2d:%02d", time.hour(), time.minute()));
}

void CPhoneSkin::ResetArea(int area) { Area(area)->SetText(Area(area)->InitialText()); }

// ---------------------------------------------------------------- enciphering

QString EncipheredSkinPath(const QString& plainPath) {
    // Only the file name's own extension is replaced; a name without one gets ".dat" added.
    // A plain file that is itself named ".dat" keeps its name: the output goes beside it.
    const qsizetype slash = plainPath.lastIndexOf(u'/');
    // Comparing with the slash keeps a dot in a folder name out of it: "skins.v2/phone" becomes
    // "skins.v2/phone.dat". "a/phone.xml" becomes "a/phone.dat", and "a/phone.dat" becomes
    // "a/phone.dat.dat".
    const qsizetype dot = plainPath.lastIndexOf(u'.');
    if (dot > slash && plainPath.mid(dot) != QStringLiteral(".dat"))
        return plainPath.left(dot) + QStringLiteral(".dat");
    return plainPath + QStringLiteral(".dat");
}

// Returns the skin's name, or an empty string when no file was written. The local skin exists just
// to try the file: text that Parse rejects is not enciphered.
QString EncryptSkinFile(const QString& filePath, ISkinOwner* owner) {
    CPhoneSkin skin(owner);
    QWidget* window = owner ? owner->SkinWindow() : nullptr;
    CXmlDocument document;
    QByteArray bytes;
    if (ReadWholeFile(filePath, bytes, window) == 0)
        return QString();
    try {
        document.Parse(bytes);
    } catch (const CAppException& e) {
        AnnounceWarning(IDS_SKIN_PARSE_ERROR, window, filePath, e.Text());
        return QString();
    }
    // A skin that names files outside its folder, or files that are not plain files, is not enciphered.
    const int refused = SkinFilesRefused();
    // Parse can succeed although a file was refused, for SkinFilePath only warns and returns an
    // empty path. An icon "../x.png" is such a case, and the counter is what shows it.
    if (!skin.Parse(document, filePath) || SkinFilesRefused() != refused)
        return QString();
    // Load must later be called with this name, as it goes into the cipher. It comes from the
    // parsed document, and Encipher then works on the plain bytes in place.
    const QString name = AttributeText(document.Root(), "name");
    CDataCipher cipher(QStringLiteral("skin-") + name);
    if (!cipher.ok() || !cipher.Encipher(bytes.data(), bytes.size()))
        return QString();
    const QString outPath = EncipheredSkinPath(filePath);
    // Written beside and renamed into place, so that a failed write never leaves half a file.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        AnnounceWarning(IDS_FILE_OPEN_FAILED, window, outPath, out.errorString());
        return QString();
    }
    const qint64 written = out.write(bytes);
    // Without commit QSaveFile drops its temporary file, so after a short write an existing output
    // file stays as it was.
    if (written != bytes.size() || !out.commit()) {
        AnnounceWarning(IDS_FILE_WRITE_FAILED, window, outPath, out.errorString());
        return QString();
    }
    return name;
}

// Files that fail are left out and the rest go on. The heading is loaded with the first success,
// so an empty report means that no name was gathered, and then no message is shown.
QString EncryptSkinFiles(const QStringList& filePaths, ISkinOwner* owner) {
    QString report;
    for (const QString& path : filePaths) {
        const QString name = EncryptSkinFile(path, owner);
        if (name.isEmpty())
            continue;
        if (report.isEmpty())
            report = LoadString(IDS_SKIN_ENCRYPT_REPORT);
        report += u'\n' + name;
    }
    if (!report.isEmpty())
        AnnounceInfoText(report, owner ? owner->SkinWindow() : nullptr);
    return report;
}
