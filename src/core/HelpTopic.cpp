/*
 * Picks the help page to show and hands it, with the owning object, to one viewer shared by the
 * whole process.
 */
#include "core/HelpTopic.h"

#include "core/AsyncAction.h"
#include "core/DebugLog.h"
#include "platform/Paths.h"

namespace {
// Built on first use, so a registration made during another file's start-up cannot meet an
// unconstructed viewer.
CHelpTopic::Viewer& TheViewer() {
    static CHelpTopic::Viewer viewer;
    return viewer;
}
} // namespace

void CHelpTopic::SetViewer(Viewer viewer) { TheViewer() = std::move(viewer); }

void CHelpTopic::ShowTopic(const QString& topic) const {
    SetActivity(QStringLiteral("CHelpTopic::ShowTopic"), false);
    // An empty topic falls back like a null one.
    const QString chosen = topic.isEmpty() ? m_topic : topic;
    if (chosen.isEmpty())
        return;
    LogMessage(LOG_TRACE, "HelpTopic", __LINE__, " helpTopic: %s\n", qPrintable(chosen));
    if (TheViewer())
        TheViewer()(chosen, m_owner);
}

void CHelpTopic::ShowIndex(QObject* owner) { CHelpTopic(owner, QStringLiteral("index.htm")).ShowTopic(); }

QString CHelpTopic::HelpFolder() { return ResourceFolder(QStringLiteral("help")); }
