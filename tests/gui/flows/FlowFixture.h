#pragma once
#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <gtest/gtest.h>

#include "core/Sound.h"
#include "window/PhoneWnd.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }

// Records the sounds played.
class CFlowSounds : public ISoundPlayer {
public:
    void Play(const QString& path, bool) override { played << path.section(u'/', -1); }
    QStringList played;
};

// One message box as the flows showed it.
struct CShownBox {
    QString text;
    int style;
};

// The phone window on the default skin, offscreen, against the simulated
// service. Message boxes are recorded and answered from a queue (yes/OK when
// it is empty); modal dialogs are handled by queued scripts.
class FlowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CPhoneWnd* Create();
    CPhoneWnd* W() { return m_window.get(); }
    CPhoneSkin* Skin() { return m_window->Skin(); }
    void Command(int id);
    // Runs the event loop until no exchange is outstanding and nothing is posted.
    void Drain();
    void SetArea(int area, const QString& text);
    QString AreaText(int area);
    // Types the text into the area as the keyboard would.
    void Type(int area, const QString& text);
    // Logs in through the Login button and waits for the end.
    void LoginAs(const QString& mobile, const QString& password = QStringLiteral("secret"));
    // The Message screen with a text and recipients typed.
    void Compose(const QString& text, const QString& recipients);
    // The next modal dialog is handed to the script (which accepts or rejects it).
    void OnDialog(std::function<void(QDialog*)> script) { m_dialogs.push_back(std::move(script)); }
    // Answers for the next questions (true = yes).
    void Answer(std::initializer_list<bool> answers) { m_answers.insert(m_answers.end(), answers); }
    QStringList BoxTexts() const;
    void ClearBoxes() {
        m_boxes.clear();
        m_sounds.played.clear();
    }
    int DialogsShown() const { return m_dialogsShown; }

    CFlowSounds m_sounds;
    std::vector<CShownBox> m_boxes;
    std::deque<bool> m_answers;
    std::deque<std::function<void(QDialog*)>> m_dialogs;
    int m_dialogsShown = 0;
    std::unique_ptr<CPhoneWnd> m_window;
};

// Fills a dialog's edit named "control<id>".
void SetDialogEdit(QDialog* dialog, int id, const QString& text);
