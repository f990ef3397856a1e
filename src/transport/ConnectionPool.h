#pragma once
#include <QByteArray>

#include <curl/curl.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>

class CServerSocket;

// The connections kept open between exchanges, shared by every CServer of the program while
// one exists, each under the digest of the connection options that made it. An exchange takes
// an idle connection of its options or makes a new one, and gives it back when it ended with the
// connection still open; two exchanges at once therefore use two connections.
// libcurl path: an easy handle with the multi handle whose connection cache holds the open
// connection (a cache that only one thread uses at a time); the TLS sessions and the resolved
// names are shared by the handles of the same options, so a second connection resumes the
// first one's session, and never one made under other trust.
// Own socket path: the sockets, used on the thread that made them.
class CConnectionPool {
public:
    struct CurlHandles {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };

    // The pool of the CServers that exist now; a new one when there are none.
    static std::shared_ptr<CConnectionPool> Shared();

    CConnectionPool();
    ~CConnectionPool();
    CConnectionPool(const CConnectionPool&) = delete;
    CConnectionPool& operator=(const CConnectionPool&) = delete;

    // Idle handles of these options, or new ones (null members when libcurl cannot make them).
    CurlHandles TakeCurl(const QByteArray& key);
    void PutCurl(const QByteArray& key, CurlHandles handles);
    static void FreeCurl(CurlHandles handles);

    // An idle socket of these options that is still open and of this thread, or null.
    CServerSocket* TakeSocket(const QByteArray& key);
    // Takes ownership of a socket whose connection stays open for another request.
    void PutSocket(const QByteArray& key, CServerSocket* socket);

    // Idle connections kept (both paths).
    int IdleCount() const;

    // Idle connections kept of one set of options; changed options leave the others useless.
    static constexpr int kMaxIdlePerKey = 2;

private:
    template <typename T>
    struct Entry {
        QByteArray key;
        T item;
    };
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void Unlock(CURL*, curl_lock_data data, void* user);

    mutable std::mutex m_lock;
    std::list<Entry<CurlHandles>> m_curl;
    std::list<Entry<CServerSocket*>> m_sockets;
    std::map<QByteArray, CURLSH*> m_shares; // by connection options

    std::mutex m_shareLocks[CURL_LOCK_DATA_LAST];
};
