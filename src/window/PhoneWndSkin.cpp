// The phone window's skin side: creation with the skin fallback, the context
// machine, enabling, replacing the skin, shaping and painting.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTimer>
#include <QTime>
#include <cstdio>

#include "core/Announce.h"
#include "core/DebugLog.h"
#include "core/Settings.h"
#include "core/StartSwitches.h"
#include "core/Sound.h"
#include "dialogs/WndDebug.h"
#include "resources/Commands.h"
#include "skin/PhoneSkin.h"
#include "window/PhoneWnd.h"
#include "window/PositionKeeper.h"

namespace {
// Used where no "SkinName" is stored, and as the second skin Create() tries when the chosen one
// does not load.
const char* const kDefaultSkin = "Norvane - Default";

// The lists refer to their elements without owning them. That works for the static table below,
// whose arrays live as long as it does; a row copied out of a temporary would be left dangling.
struct EnableEntry {
    int context;
    std::initializer_list<int> areas;
    std::initializer_list<int> buttons;
};

// The controls that a running request of a context disables.
const EnableEntry kEnableTable[] = {
    {SCREEN_LOGIN, {AREA_PASSWORD, AREA_MOBILE}, {BUTTON_LOGIN, BUTTON_RESEND}},
    {SCREEN_MAIN, {}, {BUTTON_EDIT_MSG, BUTTON_EDIT_ADDRS_BOOK, BUTTON_OPTIONS, BUTTON_LOGOUT}},
    {SCREEN_MESSAGE,
     {AREA_MSG_ENTRY, AREA_RECIPIENTS},
     {BUTTON_SEND, BUTTON_CANCEL, BUTTON_BOOK_RECIPIENTS, BUTTON_RECENT_RECIPIENTS, BUTTON_EDIT_ADDRS_BOOK,
      BUTTON_OPTIONS, BUTTON_LOGOUT}},
};
} // namespace

// Returns false when no skin could be loaded, with m_skin empty again. A configuration start
// returns true without a skin, which is one reason the methods below test m_skin.
bool CPhoneWnd::Create() {
    SetDebugMode(GetSettingInt(kOptions, "DebugMode", 0) != 0);
    if (GetStartSwitch(SWITCH_CONFIG)) {
        // A configuration start ends after the configuration, through the normal exit path.
        RunConfigurationStart();
        PostCommand(ID_APP_CLOSE);
        return true;
    }
    QTRACE("CPhoneWnd::OnCreate\n");
    if (WindowSystemPlacesWindows())
        QTRACE("CPhoneWnd::OnCreate: the compositor places the window; the saved position is not applied\n");
    // Hidden in the tray is not closed: only the shutdown path ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    CSound::Play(SOUND_STARTUP);
    SetPlayedStartupSound(true);

    const QString name = GetSettingString(kOptions, "SkinName", kDefaultSkin);
    m_skin = std::make_unique<CPhoneSkin>(this);
    // A stored name that fails leads to one more try with the default; if the name was the default
    // already, a second try would be pointless and creation fails.
    if (!m_skin->Load(name)) {
        if (name == kDefaultSkin) {
            m_skin.reset();
            return false;
        }
        m_skin = std::make_unique<CPhoneSkin>(this);
        if (!m_skin->Load(kDefaultSkin)) {
            m_skin.reset();
            return false;
        }
    }
    // After a fallback this also replaces the stored name with that of the skin in use, so the
    // next start does not begin with the one that failed.
    ApplySkin();
    SetAlwaysOnTop(m_alwaysOnTop);
    if (GetSettingInt(kOptions, "IsMenuBarDisplayed", 0))
        ToggleMenuBar();
    setAcceptDrops(GetSettingInt(kOptions, "AcceptSkins", 0) != 0);
    if (IsQuiet() && !TrayUsable()) {
        // Nothing but the task bar could give a hidden window back: a quiet
        // start on a desktop without a tray begins minimised.
        QTRACE("No application tray: starting minimised\n");
        showMinimized();
        // The native window exists now: give it the phone's shape and size.
        ShapeWindow();
    }

    // The number alone: the keyring is not asked before the first paint.
    QString mobile;
    LoadCredentials(&mobile, nullptr);
    // Both settings and a stored number are needed: with SaveDetails and AutoLogin at 1 but no
    // number, the login screen comes up.
    const bool autoLogin =
        GetSettingInt(kOptions, "SaveDetails", 0) && GetSettingInt(kOptions, "AutoLogin", 0) && !mobile.isEmpty();
    // The first paint needs only the areas of the first screen; a quiet start, which may
    // never paint, makes them all at once.
    if (!IsQuiet())
        m_skin->PutOffUnplacedAreas();
    // Has to follow the postponing above, since entering the context shows the first screen. The
    // postponed areas are made after the first paint, by the timer in paintEvent().
    SetContext(autoLogin ? SCREEN_INITIAL : SCREEN_LOGIN);
    // Placed beside the phone once the first context has shaped and shown it.
    if (IsDebugMode())
        ShowDebugWindow();
    return true;
}

void CPhoneWnd::ApplySkin() {
    if (!m_skin)
        return;
    m_skin->Apply();
    // Deferred: the first start of a profile records the skin before its first paint.
    if (GetSettingString(kOptions, "SkinName") != m_skin->Name())
        SetSettingStringDeferred(kOptions, "SkinName", m_skin->Name());
    if (CWndDebug* debug = CWndDebug::Instance())
        debug->RefreshIcon();
}

// Returns true once the skin is replaced, false when the stored name is already in use or the new
// skin does not load. The state of the old parts is carried over by kind and name.
bool CPhoneWnd::ChangeSkin() {
    const QString name = GetSettingString(kOptions, "SkinName", kDefaultSkin);
    if (m_skin && name == m_skin->Name())
        return false;
    // Read before the swap, because the skin itself keeps the current context.
    const int context = CurrentContext();
    QList<CPartStateRecord> records;
    if (m_skin) {
        for (IPartState* part : m_skin->StatefulParts()) {
            CPartStateRecord record;
            record.kind = part->Kind();
            record.name = part->Name();
            part->Get(record);
            records.append(record);
        }
    }
    auto skin = std::make_unique<CPhoneSkin>(this);
    // Loading goes into a local object, so a failure leaves m_skin, its context and its parts
    // untouched.
    if (!skin->Load(name))
        return false; // announced by the load; the old skin stays
    m_skin = std::move(skin);
    ApplySkin();
    if (context >= 0)
        SetContext(context);
    // Restored after SetContext(), because entering SCREEN_MAIN resets the recipients and message
    // areas and would wipe out restored text. A part without a matching record keeps the state the
    // new skin gave it.
    for (IPartState* part : m_skin->StatefulParts())
        for (const CPartStateRecord& record : records)
            if (record.kind == part->Kind() && record.name == part->Name())
                part->Set(record);
    update();
    return true;
}

int CPhoneWnd::CurrentContext() const {
    return m_skin ? m_skin->CurrentContext() : SCREEN_NONE;
}

// The skin switches first, so that what EnterContext() enables, resets or plays acts on the new
// context.
void CPhoneWnd::SetContext(int index) {
    if (!m_skin)
        return;
    m_skin->SetContext(index);
    EnterContext(index);
}

// Plays the animation if the context places it or it has a default rectangle of its own. There is
// no test of m_skin here: SetContext() has made it before EnterContext() gets this far.
void CPhoneWnd::PlayIfPlaced(int context, int animation) {
    CAnimation* a = m_skin->Animation(animation);
    if (m_skin->Context(context).animations[animation] || a->Element().GetDefaultRect())
        a->Play();
}

void CPhoneWnd::EnterContext(int index) {
    switch (index) {
    case SCREEN_INITIAL:
        PlayIfPlaced(index, ANIMATION_LOGIN);
        m_session.EnterInitialScreen();
        break;
    case SCREEN_LOGIN:
        EnterLoginContext();
        break;
    case SCREEN_MAIN:
        // Zero means no timer is running, so returning to this screen does not start a second one.
        // The time is shown at once because the first tick comes a second later.
        if (!m_tickTimer) {
            ShowTime();
            m_tickTimer = startTimer(1000);
            QTRACE("m_tickTimer = %d\n", m_tickTimer);
        }
        m_skin->ResetArea(AREA_RECIPIENTS);
        m_skin->ResetArea(AREA_MSG_ENTRY);
        if (CMessageArea* message = m_skin->MessageArea())
            message->RecomputeLimits();
        PlayIfPlaced(index, ANIMATION_IDLE);
        break;
    case SCREEN_MESSAGE:
        m_skin->CheckRecipientCount(RecipientCount(), false);
        m_view.ShowRecipientsText();
        // Undoes the disabling done on entering SCREEN_RECIPIENT, from which both OK and Cancel
        // lead back here.
        m_skin->EnableArea(AREA_RECIPIENTS, true);
        break;
    case SCREEN_RECIPIENT:
        m_skin->EnableArea(AREA_RECIPIENTS, false);
        m_skin->ClearChecklist();
        FillRecentRecipients();
        break;
    default:
        break;
    }
}

// Shows or ends the wait cursor and switches the controls listed for the context. Calls are not
// counted: after two disabling calls, one enabling call restores the cursor and the controls. A
// context without a row, such as SCREEN_RECIPIENT, changes just the focus and cursor.
void CPhoneWnd::EnableControls(int context, bool enable) {
    QTRACE("CPhoneWnd::EnableControls: context: %d, enable: %d\n", context, enable ? 1 : 0);
    setFocus();
    bool done = false;
    if (m_waitCursor) {
        unsetCursor();
        m_waitCursor = false;
        done = enable;
    }
    // When enabling has already ended a wait, nothing is left to do. A repeated disabling call
    // arrives here with the cursor unset and sets it again.
    if (!done) {
        if (enable) {
            unsetCursor();
        } else {
            setCursor(Qt::WaitCursor);
            m_waitCursor = true;
        }
    }
    if (!m_skin)
        return;
    for (const EnableEntry& entry : kEnableTable) {
        if (entry.context != context)
            continue;
        for (int area : entry.areas)
            m_skin->EnableArea(area, enable);
        for (int button : entry.buttons)
            m_skin->EnableButton(button, enable);
    }
}

void CPhoneWnd::ShapeWindow() {
    if (m_skin && m_skin->Image())
        ShapeWindow(*m_skin->Image());
}

void CPhoneWnd::ShapeWindow(const CPhoneImage& image) {
    ShapePhoneWindow(this, image, QMargins(), !IsQuiet());
    // Kept for paintEvent(), which clips its drawing to this region; a new image needs a new
    // region before the repaint.
    m_shape = image.Region(CPhoneImage::WHOLE);
    update();
}

void CPhoneWnd::HoverButton(CPhoneButton* button) {
    if (m_skin)
        m_skin->HoverButton(button);
}

CPhoneButton* CPhoneWnd::HoveredButton() const {
    return m_skin ? m_skin->HoveredButton() : nullptr;
}

void CPhoneWnd::ShowCounts(int charactersLeft, int parts) {
    if (m_skin)
        m_skin->ShowCounts(charactersLeft, parts);
}

QString CPhoneWnd::ServiceParameter(int index) {
    // The range is tested before the cast, since -1 as size_t would become a huge index. Anything
    // outside 0 to PARAM_COUNT - 1 gives an empty string.
    return index >= 0 && index < PARAM_COUNT ? m_session.Credentials().params[size_t(index)] : QString();
}

void CPhoneWnd::ShowTime() {
    if (m_skin)
        m_skin->ShowTime(QTime::currentTime());
}

bool CPhoneWnd::InBody(const QPoint& pos) const {
    return m_skin && m_skin->Image() && m_skin->Image()->Contains(CPhoneImage::BODY, pos.x(), pos.y());
}

// Gives nothing when there is no skin, the index is outside 0 to kButtons - 1, or the button has
// no window.
std::optional<QRect> CPhoneWnd::ButtonScreenRect(int index) const {
    if (!m_skin || index < 0 || index >= CPhoneSkin::kButtons)
        return std::nullopt;
    QWidget* button = m_skin->Button(index)->Window();
    if (!button)
        return std::nullopt;
    return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
}

// Besides drawing, the first paint sets off the work postponed at the start. It goes through zero
// timers, so that it runs from the event loop after this paint has returned.
void CPhoneWnd::paintEvent(QPaintEvent*) {
    SetActivity("CPhoneWnd::OnPaint", false);
    QPainter painter(this);
    // Source mode overwrites the pixels with transparency; blending a transparent colour over them
    // would leave the old picture in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Only the outline is drawn: where the mask shapes input alone (Wayland),
    // the picture's key colour around the phone would otherwise show.
    if (!m_shape.isEmpty())
        painter.setClipRegion(m_shape);
    if (m_skin && m_skin->Image())
        m_skin->Image()->Draw(painter);
    if (m_activateWhenExposed)
        QTimer::singleShot(0, this, [this] {
            // Tested again because the flag may have been cleared between the paint and the timer.
            if (m_activateWhenExposed)
                Activate();
        });
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        QTimer::singleShot(0, this, [this] {
            if (m_skin)
                m_skin->CreatePutOffAreas();
        });
        if (m_trayPending)
            QTimer::singleShot(0, this, [this] { CreatePendingTrayIcon(); });
        // The start-up benchmark waits for this line.
        if (qEnvironmentVariableIsSet("QUILLO_REPORT_FIRST_PAINT")) {
            std::fputs("first-paint\n", stdout);
            // Output to a pipe is buffered, so without the flush a waiting reader might not get
            // the line until much later.
            std::fflush(stdout);
        }
    }
    // Reached at the end of each paint, not just the first.
    m_session.AfterFirstPaint();
}

void CPhoneWnd::OnEncryptSkins() {
    SetActivity("CPhoneWnd::OnEncryptSkins", false);
    // Copied and cleared before the call, so files dropped while it runs form a new list instead
    // of being lost with the old one.
    const QStringList files = m_droppedFiles;
    m_droppedFiles.clear();
    EncryptSkinFiles(files, this);
}

void CPhoneWnd::OnActionsSendMsg() {
    SetActivity("CPhoneWnd::OnActionsSendMsg", false);
    // Emptied before the context is entered, because entering it checks the recipient count and
    // shows the recipients text.
    m_session.Recipients().clear();
    SetContext(SCREEN_MESSAGE);
}

void CPhoneWnd::OnRecentRecipients() {
    m_view.ReadRecipientsEntry();
    if (m_skin)
        m_skin->CheckRecipientCount(RecipientCount(), true);
    // The flag pairs one started activity with one EndActivity(): opening the list twice in a row
    // must not start a second that nobody ends.
    if (!m_recipientsBusy) {
        SetActivity("CPhoneWnd::OnRecentRecipients", true);
        m_recipientsBusy = true;
    }
    SetContext(SCREEN_RECIPIENT);
}

// Does nothing unless OnRecentRecipients() has started the activity, so each way out of the list
// can call it.
void CPhoneWnd::EndRecipientsActivity() {
    if (m_recipientsBusy) {
        m_recipientsBusy = false;
        EndActivity();
    }
}

void CPhoneWnd::OnCancelRecipients() {
    SetActivity("CPhoneWnd::OnCancelRecipients", false);
    SetContext(SCREEN_MESSAGE);
    EndRecipientsActivity();
}

// The changes are applied before the context is entered, as entering it checks the count and shows
// the text; the other way round the former recipients would appear. OnCancelRecipients() leaves
// this step out.
void CPhoneWnd::OnRecipientsOk() {
    SetActivity("CPhoneWnd::OnRecipientsOk", false);
    ApplyRecipientChanges();
    SetContext(SCREEN_MESSAGE);
    EndRecipientsActivity();
}

void CPhoneWnd::ApplyLookAndFeel() {
    SetAlwaysOnTop(GetSettingInt(kOptions, QStringLiteral("IsAlwaysOnTop"), 0) != 0);
    ChangeSkin();
}

void CPhoneWnd::ApplyMessageSending() {
    if (m_skin)
        if (CMessageArea* message = m_skin->MessageArea())
            message->RecomputeLimits();
}
