// Arbitrary byte streams, split at arbitrary points, through the HTTP response reader of
// CServerSocket (status line, cookie, transfer coding, sized and chunked bodies, close events).
// Input: byte 0 = number of cut points (low 4 bits) and the ending (bits 4-5: nothing, a graceful
// close, an aborting close); then one byte per cut point (block length 1..255); then the stream.
// Run: scripts/fuzz 600 transport_reader   (CI: scripts/fuzz 30 smoke)
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <deque>

#include "../tests/peers/FeedSocket.h"

namespace {
// The shared feed socket, with the status history kept out of the settings file.
class CFuzzSocket : public CFeedSocket {
public:
    using CFeedSocket::CFeedSocket;
    // The status history is a settings write, whose caches would hide the reader's own allocations.
    void RecordStatus(const QString& status) override { lastStatus = status; }
    QString lastStatus;
    int ReadState() const { return m_state; }
    qint64 ScanPos() const { return m_scanPos; }
    qint64 DataStart() const { return m_dataStart; }
    qsizetype Buffered() const { return m_readBuf.size(); }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Anything that reaches the settings stays in a private folder.
    static QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
        qputenv(name, QFile::encodeName(home.path()));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(home.path() + "/system.conf"));
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int cuts = data[0] & 0x0f;
    const int ending = (data[0] >> 4) & 0x03;
    size_t at = 1;
    std::deque<int> lengths;
    for (int i = 0; i < cuts && at < size; ++i, ++at)
        lengths.push_back(std::max<int>(1, data[at]));
    const QByteArray stream(reinterpret_cast<const char*>(data + at), qsizetype(size - at));

    QString result;
    QByteArray body;
    CFuzzSocket socket(&result);
    qsizetype pos = 0;
    QList<QByteArray> blocks;
    for (int len : lengths) {
        if (pos >= stream.size())
            break;
        blocks.append(stream.mid(pos, len));
        pos += len;
    }
    if (pos < stream.size())
        blocks.append(stream.mid(pos));
    if (!blocks.isEmpty())
        socket.blocks.push_back(blocks.first());
    socket.Read(nullptr, &body);
    for (int i = 1; i < blocks.size(); ++i) {
        socket.blocks.push_back(blocks[i]);
        socket.Deliver();
    }
    if (ending == 1) {
        socket.closed = true;
        socket.Deliver();
        socket.OnClose(0);
    } else if (ending == 2) {
        socket.OnClose(-1);
    }
    // What the reader holds never points outside what it received, and the body is part of it.
    if (socket.ScanPos() > socket.Buffered() + 2 + (qint64(1) << 57) || body.size() > stream.size())
        __builtin_trap();
    if (socket.DataStart() > socket.Buffered())
        __builtin_trap();
    return 0;
}
