/*
 * Keeps one help window for the whole program and loads a topic file or a not-found page into it.
 * ShowPage is the way in: it creates the window or moves it under the asking window, lets Show
 * load the topic and then brings the window to the front. The shared s_window pointer clears
 * itself when closing deletes the window, so the next call builds a new one.
 */
#include "dialogs/HelpWindow.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/HelpTopic.h"
#include "resources/Strings.h"
#include "resources/StringIds.h"

namespace {
QPointer<CHelpWindow> s_window;
}

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LoadString(IDS_APP_TITLE));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_browser->setOpenExternalLinks(true);
    // The title follows the page, also when a link leads to another one.
    connect(m_browser, &QTextBrowser::sourceChanged, this, &CHelpWindow::UpdateTitle);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    resize(640, 520);
}

void CHelpWindow::UpdateTitle() {
    const QString app = LoadString(IDS_APP_TITLE);
    const QString page = m_browser->documentTitle().trimmed();
    // Page and app go into one arg call, so a "%1" inside a page title is not taken for a
    // placeholder.
    setWindowTitle(page.isEmpty() ? app : QStringLiteral("%1 - %2").arg(page, app));
}

CHelpWindow* CHelpWindow::Current() { return s_window.data(); }

bool CHelpWindow::IsValidTopic(const QString& topic) {
    if (topic.isEmpty() || topic.contains(QLatin1Char('/')) || topic.contains(QLatin1Char('\\')) ||
        topic.contains(QLatin1Char('\0')))
        return false;
    return topic != QLatin1String(".") && topic != QLatin1String("..");
}

void CHelpWindow::Show(const QString& topic) {
    const QString folder = CHelpTopic::HelpFolder();
    m_browser->setSearchPaths({folder});
    const QString path = folder + QLatin1Char('/') + topic;
    // The name is checked before the file is looked up, so a refused topic goes straight to the
    // not-found page.
    if (IsValidTopic(topic) && QFileInfo(path).isFile()) {
        m_shownFile = path;
        m_browser->setSource(QUrl::fromLocalFile(path));
    } else {
        m_shownFile.clear();
        m_browser->setHtml(QStringLiteral("<h3>%1</h3><p>Help topic not found: %2</p>")
                               .arg(LoadString(IDS_APP_TITLE).toHtmlEscaped(), topic.toHtmlEscaped()));
    }
    // setHtml emits no sourceChanged, so the not-found page needs this call to get its title.
    UpdateTitle();
}

CHelpWindow* CHelpWindow::ShowPage(const QString& topic, QWidget* owner) {
    QWidget* parent = owner ? owner->window() : nullptr;
    if (!s_window) {
        s_window = new CHelpWindow(parent);
    } else if (parent && s_window->parentWidget() != parent && parent != s_window.data()) {
        // Owned by the asking window, so that a modal dialog does not block its help.
        const QRect geometry = s_window->geometry();
        // setParent hides the window and can move it, hence the saved geometry here and the show()
        // below. From now on the window is also destroyed together with its new parent.
        s_window->setParent(parent, Qt::Window);
        s_window->setGeometry(geometry);
    }
    s_window->Show(topic);
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
    return s_window.data();
}
