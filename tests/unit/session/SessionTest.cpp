// The session's exchanges on the simulated service, without any widget: a
// recording owner stands where the phone window would.
#include <QDir>
#include <QFile>

#include "SessionFixture.h"

TEST_F(SessionTest, LoginPaths) {
    const struct {
        const char* mobile;
        const char* password;
        bool loggedIn;
        int context;
        const char* box;
    } rows[] = {
        {"0412345678", "secret", true, SCREEN_MAIN, "Fake welcome..."},
        {"0412345678", "badpass", false, SCREEN_LOGIN, "Invalid password"},
        {"0419000000", "secret", false, SCREEN_LOGIN, "The nominated mobile number is not valid"},
    };
    for (const auto& row : rows) {
        boxes.clear();
        owner.loggedOut = 0;
        owner.context = SCREEN_LOGIN;
        LogIn(row.mobile, row.password);
        EXPECT_EQ(session->IsLoggedIn(), row.loggedIn) << row.password;
        EXPECT_EQ(owner.context, row.context) << row.password;
        EXPECT_TRUE(owner.connected) << row.password; // the service answered every time
        EXPECT_TRUE(owner.enabled) << row.password;
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[0].contains(row.box)) << boxes[0].toStdString();
        EXPECT_EQ(owner.loggedOut > 0, !row.loggedIn) << row.password;
        if (row.loggedIn) {
            EXPECT_EQ(GetSettingInt(kOptions, "SaveDetails", 0), 1); // the Login screen's box was ticked
            EXPECT_TRUE(CAddressBook::Instance().IsLoaded());
            EXPECT_EQ(CAddressBook::Instance().Count(), 11);
            session->Logout();
            EXPECT_FALSE(session->IsLoggedIn());
            EXPECT_FALSE(CAddressBook::Instance().IsLoaded());
        }
    }
}

TEST_F(SessionTest, ASentMessageIsLoggedAndItsRecipientBecomesRecent) {
    LogIn("0412345678", "secret");
    ASSERT_TRUE(session->IsLoggedIn());
    boxes.clear();
    owner.context = SCREEN_MESSAGE;
    session->Recipients().emplace_back(RECIPIENT_TYPED, "0412000555");
    ASSERT_TRUE(session->SendMessage("hello", 1));
    Settle();
    EXPECT_EQ(owner.context, SCREEN_MAIN);
    EXPECT_EQ(owner.animationStops, 1);
    EXPECT_EQ(boxes, QStringList{"Message sent successfully."});
    EXPECT_EQ(owner.notified, QStringList{"Message sent successfully."});
    EXPECT_EQ(session->MessageRecord().text, "hello");
    CloseMessageStore();
    CMessageStore store("0412345678");
    ASSERT_EQ(store.Count(), 1);
    CMessageRecord stored;
    ASSERT_TRUE(store.GetMessage(0, &stored));
    EXPECT_EQ(stored.text, "hello");
    ASSERT_EQ(stored.recipients.size(), 1u);
    EXPECT_EQ(stored.recipients[0].number, "0412000555");
    EXPECT_EQ(LoadRecentRecipientTexts("0412345678"), QStringList{"0412000555"});
    const QList<CRecentItem> recent = session->RecentItems();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_TRUE(recent[0].checked); // still a recipient of the message in progress
}

// The login's tidy of the message log waits for neither the Main screen nor
// the address book request: both are under way while the file is untouched.
TEST_F(SessionTest, TheLogIsTidiedAfterTheMainScreenAndTheBookRequest) {
    const QString mobile = QStringLiteral("0412345678");
    QString path;
    {
        CloseMessageStore();
        QDir(GetMessageFolder(false)).removeRecursively();
        CMessageStore* store = OpenMessageStore(mobile);
        for (int i = 0; i < 5; ++i) {
            CMessageRecord r;
            r.text = QStringLiteral("m%1").arg(i);
            ASSERT_TRUE(store->AddMessage(r));
        }
        ASSERT_TRUE(store->Save());
        ASSERT_TRUE(store->MarkDeleted(1));
        path = store->Path();
        CloseMessageStore();
    }
    auto read = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = read();
    bool onMain = false;
    owner.onContext = [&](int context) {
        if (context != SCREEN_MAIN)
            return;
        onMain = true;
        EXPECT_TRUE(session->BookServer().IsExchanging());
        EXPECT_EQ(read(), before);
    };
    LogIn(mobile, "secret");
    EXPECT_TRUE(onMain);
    CloseMessageStore(); // waits for the tidy
    CMessageStore store(mobile);
    ASSERT_EQ(store.Count(), 4);
    CMessageRecord r;
    ASSERT_TRUE(store.GetMessage(1, &r));
    EXPECT_EQ(r.text, "m2");
}

// Only the result of a send and a failed automatic login go outside the window
// (the window decides whether it is away); a failure of the user's own login
// is on screen already.
TEST_F(SessionTest, AFailedAutomaticLoginIsToldOutsideTheWindow) {
    LogIn("0412345678", "badpass");
    EXPECT_TRUE(owner.notified.isEmpty()) << owner.notified.join('|').toStdString();
    session->Login("0412345678", "badpass", LOGIN_AUTOMATIC);
    Settle();
    EXPECT_FALSE(session->IsLoggedIn());
    ASSERT_EQ(owner.notified.size(), 1);
    EXPECT_TRUE(owner.notified[0].startsWith("failed: ")) << owner.notified[0].toStdString();
    EXPECT_TRUE(owner.notified[0].contains("Invalid password")) << owner.notified[0].toStdString();
}
