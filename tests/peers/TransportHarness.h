#pragma once
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "core/AsyncAction.h"
#include "support/TestMainObject.h"
#include "core/Sound.h"
#include "protocol/OrvelXml.h"

// A main window for tests: it receives completed actions like the phone window does.
class CTestMainWindow : public CTestMainObject {
public:
    CTestMainWindow();
    ~CTestMainWindow() override;
    void OnCommand(int id) override;
    QList<int> commands;
};

// Records the sounds played (from any thread).
class CSoundRecorder : public ISoundPlayer {
public:
    void Play(const QString& path, bool wait) override;
    QStringList Played() const;
    bool PlayedFile(const QString& fileName) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    QStringList m_played;
};

// The caller of an exchange: owns one action and waits for its completion on the event loop.
class CCallerOwner : public CAsyncActionOwner {
public:
    void OnActionComplete(int action, bool ok) override;
    void OnPendingShutdown() override {}
    // Runs the event loop until the action completed or timeoutMs passed; true when completed.
    bool Wait(int timeoutMs = 20000);
    void Reset();

    std::atomic<int> completions{0};
    std::atomic<bool> ok{false};
    int lastAction = -1;

private:
    class QEventLoop* m_loop = nullptr; // the loop Wait runs, ended by the completion
};

// A small request for transport tests: its check is the plain status check of the response.
class CTestRequest : public COrvelXml {
public:
    CTestRequest(QString* transportFailure = nullptr, int padding = 0)
        : COrvelXml("user", "secret"), m_failure(transportFailure), m_padding(padding) {}
    // A body of `padding` characters makes a request larger than any socket buffer.
    QString Body() override { return m_padding ? "<pad>" + QString(m_padding, 'p') + "</pad>\n" : QString(); }
    bool Check(QString* errorText, CStatusRecord* status) override { return CheckStatus(errorText, status); }
    QString FakeResponse() override { return "<sms><authentication status=\"0\"/></sms>"; }
    RequestKind Kind() const override { return RequestKind::SCIDQuery; }
    void SetTransportFailure(const QString& text) override {
        if (m_failure)
            *m_failure = text;
    }

private:
    QString* m_failure;
    int m_padding;
};

// Runs the event loop for a while (lets posted events through).
void PumpEvents(int ms);
