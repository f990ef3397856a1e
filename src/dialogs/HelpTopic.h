#pragma once
#include <QString>

class QWidget;

// Ties a window to a help topic page (help/<topic>).
class CHelpTopic {
public:
    explicit CHelpTopic(QWidget* owner = nullptr, const QString& topic = QString()) : m_owner(owner), m_topic(topic) {}
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetTopic(const QString& topic) { m_topic = topic; }
    const QString& Topic() const { return m_topic; }
    // Shows the topic, or the default topic for a null one.
    void ShowTopic(const QString& topic = QString()) const;
    // The help index page.
    static void ShowIndex(QWidget* owner = nullptr);
    // Folder of the installed help pages.
    static QString HelpFolder();

private:
    QWidget* m_owner;
    QString m_topic;
};
