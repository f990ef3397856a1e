#pragma once
#include <QWidget>

class QTextBrowser;

// The help viewer: one window for the program that shows the pages in the
// help folder by topic file name.
class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the topic in the (single) help window, creating it when needed.
    static CHelpWindow* ShowPage(const QString& topic, QWidget* owner = nullptr);
    // The window when one exists.
    static CHelpWindow* Current();

    void Show(const QString& topic);
    // The topic file shown, empty when the topic was not found.
    QString ShownFile() const { return m_shownFile; }
    QTextBrowser* Browser() const { return m_browser; }

    // A topic is a plain file name inside the help folder; anything else is refused.
    static bool IsValidTopic(const QString& topic);

private:
    explicit CHelpWindow(QWidget* parent = nullptr);
    // "<page title> - Norvane Quillo", or the product title for a page without one.
    void UpdateTitle();

    QTextBrowser* m_browser;
    QString m_shownFile;
};
