/*
 * Picks the topic page to show, the caller's or the object's own, and hands it to the shared help
 * window.
 */
#include "dialogs/HelpTopic.h"

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "dialogs/HelpWindow.h"
#include "platform/Paths.h"

void CHelpTopic::ShowTopic(const QString& topic) const {
    SetActivity(QStringLiteral("CHelpTopic::ShowTopic"), false);
    const QString chosen = topic.isEmpty() ? m_topic : topic;
    // With neither topic set, no window opens.
    if (chosen.isEmpty())
        return;
    LogMessage(LOG_TRACE, "HelpTopic", __LINE__, " helpTopic: %s\n", qPrintable(chosen));
    CHelpWindow::ShowPage(chosen, m_owner);
}

void CHelpTopic::ShowIndex(QWidget* owner) {
    // Passing no topic makes ShowTopic fall back to the index page given here.
    CHelpTopic(owner, QStringLiteral("index.htm")).ShowTopic();
}

QString CHelpTopic::HelpFolder() {
    return ResourceFolder(QStringLiteral("help"));
}
