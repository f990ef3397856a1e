#pragma once
#include <QString>

#include <functional>

class QObject;

// Ties a window to a help topic page (help/<topic>).
class CHelpTopic {
public:
    explicit CHelpTopic(QObject* owner = nullptr, const QString& topic = QString()) : m_owner(owner), m_topic(topic) {}
    void SetOwner(QObject* owner) { m_owner = owner; }
    void SetTopic(const QString& topic) { m_topic = topic; }
    const QString& Topic() const { return m_topic; }
    // Shows the topic, or the default topic for a null one.
    void ShowTopic(const QString& topic = QString()) const;
    // The help index page.
    static void ShowIndex(QObject* owner = nullptr);
    // Folder of the installed help pages.
    static QString HelpFolder();
    // The viewer that shows a topic page for an owner, registered by the user
    // interface at start-up; without one a topic is only traced.
    using Viewer = std::function<void(const QString& topic, QObject* owner)>;
    static void SetViewer(Viewer viewer);

private:
    QObject* m_owner;
    QString m_topic;
};
