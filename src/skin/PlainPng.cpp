#include "skin/PlainPng.h"

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace {
const char kSignature[] = "\x89PNG\r\n\x1a\n";

// Up to limit bytes from the start of the file (plain system calls: a skin reads
// a hundred headers on its way to the first paint); empty when it cannot be read
// or, with whole, when it is longer than limit.
QByteArray ReadStart(const QString& path, qint64 limit, bool whole) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat st {};
    if (whole && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)) {
        ::close(fd);
        return QByteArray();
    }
    bytes.resize(whole ? qsizetype(st.st_size) + 1 : qsizetype(limit));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // A file that grew past its size since fstat is not taken.
    if (whole && got > qsizetype(st.st_size))
        return QByteArray();
    bytes.truncate(got);
    return bytes;
}

bool Is(const uchar* kind, const char* name) { return std::memcmp(kind, name, 4) == 0; }

// The CRC of a chunk at pos (its kind and body) against the one written after it.
bool CrcRight(const uchar* bytes, qsizetype pos, quint32 length) {
    const uLong crc = crc32(0, bytes + pos + 4, uInt(4 + length));
    return crc == qFromBigEndian<quint32>(bytes + pos + 8 + length);
}

struct Header {
    quint32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
};

// The IHDR as the PNG reader takes it (its limit is a million pixels a side); false otherwise.
bool ReadHeader(const uchar* b, qsizetype size, Header* header) {
    if (size < 33 || std::memcmp(b, kSignature, 8) != 0 || qFromBigEndian<quint32>(b + 8) != 13 ||
        !Is(b + 12, "IHDR") || !CrcRight(b, 8, 13))
        return false;
    header->width = qFromBigEndian<quint32>(b + 16);
    header->height = qFromBigEndian<quint32>(b + 20);
    header->depth = b[24];
    header->colour = b[25];
    header->interlace = b[28];
    const int depth = header->depth, colour = header->colour;
    const bool depthOk = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                         ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
    return header->width != 0 && header->height != 0 && header->width <= 1000000 && header->height <= 1000000 &&
           depthOk && b[26] == 0 && b[27] == 0 && header->interlace <= 1;
}

// The length of the chunk at pos when the chunk lies whole within size bytes and its CRC is right.
std::optional<quint32> WholeChunk(const uchar* b, qsizetype size, qsizetype pos) {
    if (pos + 12 > size)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(b + pos);
    if (length > quint32(size) || pos + 12 + qsizetype(length) > size || !CrcRight(b, pos, length))
        return std::nullopt;
    return length;
}

// Undoes a row's filter in place; prior is the previous row undone (zeros for the first).
bool Unfilter(int filter, uchar* row, const uchar* prior, qsizetype stride, int bpp) {
    switch (filter) {
    case 0: return true;
    case 1:
        for (qsizetype x = bpp; x < stride; ++x)
            row[x] = uchar(row[x] + row[x - bpp]);
        return true;
    case 2:
        for (qsizetype x = 0; x < stride; ++x)
            row[x] = uchar(row[x] + prior[x]);
        return true;
    case 3:
        for (qsizetype x = 0; x < stride; ++x)
            row[x] = uchar(row[x] + ((x >= bpp ? row[x - bpp] : 0) + prior[x]) / 2);
        return true;
    case 4:
        for (qsizetype x = 0; x < stride; ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0, b = prior[x], c = x >= bpp ? prior[x - bpp] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            row[x] = uchar(row[x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default: return false;
    }
}
} // namespace

std::optional<QSize> PlainPngSize(const QString& path) {
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || path.startsWith(QLatin1Char(':')))
        return std::nullopt;
    const QByteArray head = ReadStart(path, 4096, false);
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    Header header;
    if (!ReadHeader(b, head.size(), &header))
        return std::nullopt;
    static const char* const kAncillary[] = {"gAMA", "cHRM", "sRGB", "bKGD", "pHYs", "tIME", "tEXt"};
    for (qsizetype pos = 33; pos + 8 <= head.size();) {
        // The pictures may run past what was read: their kind is enough.
        if (Is(b + pos + 4, "IDAT"))
            return QSize(int(header.width), int(header.height));
        const std::optional<quint32> length = WholeChunk(b, head.size(), pos);
        if (!length || std::none_of(std::begin(kAncillary), std::end(kAncillary),
                                    [&](const char* k) { return Is(b + pos + 4, k); }))
            return std::nullopt;
        pos += 12 + qsizetype(*length);
    }
    return std::nullopt;
}

QImage PlainPngImage(const QString& path, qint64 maxPixels) {
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) || path.startsWith(QLatin1Char(':')))
        return QImage();
    // Room for the largest picture's rows stored uncompressed and their framing; a larger
    // file is left to the reader.
    const QByteArray data = ReadStart(path, maxPixels * 5 + (1 << 20), true);
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    Header header;
    if (!ReadHeader(b, size, &header) || header.depth != 8 || (header.colour != 2 && header.colour != 6) ||
        header.interlace != 0 || qint64(header.width) * header.height > maxPixels)
        return QImage();
    const int bpp = header.colour == 6 ? 4 : 3;
    const qsizetype stride = qsizetype(header.width) * bpp;

    // The chunks: IDATs in one run, IEND last; beside them only kinds the reader ignores.
    std::vector<std::pair<qsizetype, quint32>> idat; // body offset, length
    bool ended = false, idatDone = false;
    qsizetype phys = -1; // the pHYs body, once and before the pictures
    for (qsizetype pos = 33; !ended;) {
        const std::optional<quint32> whole = WholeChunk(b, size, pos);
        if (!whole)
            return QImage();
        const quint32 length = *whole;
        const uchar* kind = b + pos + 4;
        if (Is(kind, "IDAT")) {
            if (idatDone)
                return QImage();
            idat.emplace_back(pos + 8, length);
        } else {
            idatDone = !idat.empty();
            if (Is(kind, "IEND"))
                ended = true;
            else if (Is(kind, "pHYs") && length == 9 && phys < 0 && idat.empty())
                phys = pos + 8;
            else if (!Is(kind, "bKGD") && !Is(kind, "tIME"))
                return QImage();
        }
        pos += 12 + qsizetype(length);
    }
    if (idat.empty())
        return QImage();
    // The resolution, in pixels a metre, as the reader sets it: only in that unit.
    quint32 dpmX = 0, dpmY = 0;
    if (phys >= 0 && b[phys + 8] == 1) {
        dpmX = qFromBigEndian<quint32>(b + phys);
        dpmY = qFromBigEndian<quint32>(b + phys + 4);
        if (dpmX > quint32(INT_MAX) || dpmY > quint32(INT_MAX))
            return QImage();
    }

    QImage image(int(header.width), int(header.height),
                 header.colour == 6 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    if (dpmX)
        image.setDotsPerMeterX(int(dpmX));
    if (dpmY)
        image.setDotsPerMeterY(int(dpmY));

    // Row by row, each with its filter byte, the one above kept for the filters; the
    // stream must hold exactly the rows and end with the last chunk.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return QImage();
    size_t chunk = 0;
    int status = Z_OK;
    // Inflates into the free output space until it is full, the stream ends or fails,
    // or the chunks run out.
    auto fill = [&] {
        while (zs.avail_out > 0 && status == Z_OK) {
            while (zs.avail_in == 0 && chunk < idat.size()) {
                zs.next_in = const_cast<Bytef*>(b + idat[chunk].first);
                zs.avail_in = idat[chunk].second;
                ++chunk;
            }
            if (zs.avail_in == 0)
                return;
            status = inflate(&zs, Z_NO_FLUSH);
        }
    };
    std::vector<uchar> rows(2 * size_t(stride + 1), 0);
    uchar* row = rows.data();
    uchar* above = row + stride + 1;
    bool whole = true;
    for (int y = 0; y < int(header.height) && whole; ++y) {
        zs.next_out = row;
        zs.avail_out = uInt(stride + 1);
        fill();
        if (zs.avail_out > 0 || !Unfilter(row[0], row + 1, above + 1, stride, bpp)) {
            whole = false;
            break;
        }
        const uchar* p = row + 1;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (bpp == 4) {
            for (quint32 x = 0; x < header.width; ++x, p += 4)
                out[x] = qRgba(p[0], p[1], p[2], p[3]);
        } else {
            for (quint32 x = 0; x < header.width; ++x, p += 3)
                out[x] = qRgb(p[0], p[1], p[2]);
        }
        std::swap(row, above);
    }
    if (whole) {
        // Past the last row: the stream's end (its check value) and no more data.
        uchar extra = 0;
        zs.next_out = &extra;
        zs.avail_out = 1;
        fill();
        whole = status == Z_STREAM_END && zs.avail_out == 1 && zs.avail_in == 0 && chunk == idat.size();
    }
    inflateEnd(&zs);
    if (!whole)
        return QImage();
    return image;
}
