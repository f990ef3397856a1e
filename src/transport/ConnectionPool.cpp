#include "transport/ConnectionPool.h"

#include <QThread>

#include "transport/ServerSocket.h"

namespace {
std::mutex s_sharedLock;
std::weak_ptr<CConnectionPool> s_shared;
} // namespace

std::shared_ptr<CConnectionPool> CConnectionPool::Shared() {
    std::lock_guard<std::mutex> lock(s_sharedLock);
    std::shared_ptr<CConnectionPool> pool = s_shared.lock();
    if (!pool) {
        pool = std::make_shared<CConnectionPool>();
        s_shared = pool;
    }
    return pool;
}

CConnectionPool::CConnectionPool() = default;

CConnectionPool::~CConnectionPool() {
    for (Entry<CurlHandles>& e : m_curl)
        FreeCurl(e.item);
    for (Entry<CServerSocket*>& e : m_sockets)
        delete e.item;
    // Every easy handle that used the shares is gone.
    for (auto& [key, share] : m_shares)
        curl_share_cleanup(share);
}

void CConnectionPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CConnectionPool*>(user)->m_shareLocks[data].lock();
}

void CConnectionPool::Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CConnectionPool*>(user)->m_shareLocks[data].unlock();
}

void CConnectionPool::FreeCurl(CurlHandles handles) {
    if (handles.multi)
        curl_multi_cleanup(handles.multi);
    if (handles.easy)
        curl_easy_cleanup(handles.easy);
}

CConnectionPool::CurlHandles CConnectionPool::TakeCurl(const QByteArray& key) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (auto it = m_curl.begin(); it != m_curl.end(); ++it) {
        if (it->key == key) {
            const CurlHandles handles = it->item;
            m_curl.erase(it);
            return handles;
        }
    }
    // One share per set of options: a TLS session is resumed only under the trust that verified
    // it (libcurl does not see the extra authorities added to its store). Made at the first
    // libcurl exchange, not with the first CServer: libcurl opens at its first use.
    CURLSH*& share = m_shares[key];
    if (!share && (share = curl_share_init())) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CConnectionPool::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CConnectionPool::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    CURLSH* const made = share;
    lock.unlock();
    CurlHandles handles{curl_easy_init(), curl_multi_init()};
    // The share stays with the handle through curl_easy_reset.
    if (handles.easy && made)
        curl_easy_setopt(handles.easy, CURLOPT_SHARE, made);
    return handles;
}

void CConnectionPool::PutCurl(const QByteArray& key, CurlHandles handles) {
    std::list<Entry<CurlHandles>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int same = 0;
        for (auto it = m_curl.begin(); it != m_curl.end();) {
            auto next = std::next(it);
            if (it->key != key || ++same >= kMaxIdlePerKey)
                dropped.splice(dropped.end(), m_curl, it);
            it = next;
        }
        m_curl.push_front({key, handles});
    }
    // Closing a connection may wait for the network: outside the lock.
    for (Entry<CurlHandles>& e : dropped)
        FreeCurl(e.item);
}

CServerSocket* CConnectionPool::TakeSocket(const QByteArray& key) {
    std::list<Entry<CServerSocket*>> dropped;
    CServerSocket* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_sockets.begin(); it != m_sockets.end() && !found;) {
            auto next = std::next(it);
            if (it->key == key && it->item->Thread() == QThread::currentThread()) {
                if (it->item->Reusable()) {
                    found = it->item;
                    m_sockets.erase(it);
                } else {
                    // Closed while idle, or idle too long.
                    dropped.splice(dropped.end(), m_sockets, it);
                }
            }
            it = next;
        }
    }
    for (Entry<CServerSocket*>& e : dropped)
        delete e.item;
    return found;
}

void CConnectionPool::PutSocket(const QByteArray& key, CServerSocket* socket) {
    socket->SetResult(nullptr);
    std::list<Entry<CServerSocket*>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int same = 0;
        for (auto it = m_sockets.begin(); it != m_sockets.end();) {
            auto next = std::next(it);
            // Sockets of another thread cannot be deleted here; they go with the pool.
            if ((it->key != key || ++same >= kMaxIdlePerKey) && it->item->Thread() == QThread::currentThread())
                dropped.splice(dropped.end(), m_sockets, it);
            it = next;
        }
        m_sockets.push_front({key, socket});
    }
    for (Entry<CServerSocket*>& e : dropped)
        delete e.item;
}

int CConnectionPool::IdleCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_curl.size() + m_sockets.size());
}
