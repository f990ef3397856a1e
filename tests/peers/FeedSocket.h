#pragma once
// A CServerSocket whose network is a list of blocks: each Deliver() is one read
// event, and Receive takes what the next block holds. Header-only, so that the
// fuzz targets can use it without the test support library.
#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <deque>

#include "transport/ServerSocket.h"

class CFeedSocket : public CServerSocket {
public:
    explicit CFeedSocket(QString* result) : CServerSocket(result) { m_state = STATE_CONNECTED; }
    std::deque<QByteArray> blocks;
    bool closed = false; // the peer closed after the last block

    int Receive(void* buf, int len) override {
        if (blocks.empty()) {
            if (closed)
                return 0;
            SetLastError(KIT_EWOULDBLOCK);
            return -1;
        }
        QByteArray& b = blocks.front();
        const int n = std::min<int>(len, int(b.size()));
        memcpy(buf, b.constData(), size_t(n));
        b.remove(0, n);
        if (b.isEmpty())
            blocks.pop_front();
        return n;
    }
    void Deliver() { OnReceive(0); }
    void PeerClosed() { OnClose(0); }
};
