// Loading and parsing skin files: readers, messages, and the previous skin staying.
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "SkinFixture.h"
#include "core/Settings.h"
#include "core/DataCipher.h"
#include "core/XmlDocument.h"
#include "resources/Strings.h"
#include "skin/PlainPng.h"
#include "skin/SkinElement.h"
#include "skin/SkinPicture.h"

namespace {
// This is the CRC-32 that PNG prescribes, worked out bit by bit with the low bit first. The
// register starts as all ones and is inverted at the end, so no bytes at all give 0. Test files
// need it because a chunk with a wrong sum is refused for that alone, which would hide the defect
// a case is about.
quint32 PngCrc(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0x89 would widen to 0xFFFFFF89 and disturb the
        // upper 24 bits. The cast keeps the change to the low eight.
        c ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Builds a whole chunk: length, kind, body, CRC. The length counts the body alone, while the CRC
// covers kind and body but not the length. A body of "x" therefore gives 4 + 4 + 1 + 4 = 13 bytes
// with a length field of 1. The kind must be four bytes long.
QByteArray PngChunk(const QByteArray& kind, const QByteArray& body) {
    QByteArray out(4, 0);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(PngCrc(kind + body), crc.data());
    return out + kind + body + crc;
}

// Parses plain skin text against a skin of a host; returns Parse's result.
bool ParsePlain(CPhoneSkin& skin, const QByteArray& text, const QString& path) {
    // The path need not exist, as the text comes from memory; the huge picture test passes a
    // Huge.xml that is never written. It still matters, because picture names in the text are
    // looked up in its folder and messages quote it.
    CXmlDocument document;
    document.Parse(text);
    return skin.Parse(document, path);
}
// Watches a FIFO: whenever a reader has opened it, records that and lets the
// reader go (a writer that opens and closes gives it end of file), so that a
// test sees the open instead of hanging in it.
class FifoWatch {
public:
    // The thread uses this object through its captured pointer, so it starts in the body, when the
    // path and both flags have been built. The path is encoded once here, which keeps the pointer
    // handed to open valid for as long as the thread runs.
    explicit FifoWatch(const QString& path) : m_path(QFile::encodeName(path)) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                // With O_NONBLOCK, opening a FIFO for writing fails at once while nobody has it
                // open for reading, where a plain open would wait. A valid descriptor is thus the
                // proof that a reader is there. The loop asks about every 10 ms, so a blocked
                // reader is let go soon after.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                ::usleep(10000);
            }
        });
    }
    // The flag has to be set before the join, or the loop would never end and the join would wait
    // forever. Joining is needed as well: destroying a std::thread that is still joinable
    // terminates the program.
    ~FifoWatch() {
        m_stop = true;
        m_thread.join();
    }
    // Once true this stays true, so a test may ask after all its steps and still learn of an open
    // that happened early on.
    bool Opened() const { return m_opened; }

private:
    QByteArray m_path;
    // Both flags are written in one thread and read in the other, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};
} // namespace

// Fixture for one skin and its host. The host is declared first because the skin takes its address
// on construction; it is also destroyed after the skin. Each test gets a new pair, so a skin
// starts with its built-in values and no picture.
class SkinLoad : public SkinTest {
protected:
    CTestHost host;
    CPhoneSkin skin{&host};
    void SetUp() override {
        SkinTest::SetUp();
        // The skin already knows its host from construction; this sets the link the other way,
        // before a test loads or parses anything.
        host.skin = &skin;
    }
    // Wraps the body in a skin named "Test" whose path lies in the test's folder, so bare picture
    // names mean files there. Repeated calls go to the same skin object, one parse on top of the
    // other.
    bool Parse(const QString& body) { return ParsePlain(skin, SkinXml("Test", body), m_dir.filePath("Test.xml")); }
};

TEST_F(SkinLoad, LoadsAListedSkinWithNameIconImageAndRegions) {
    InstallSkin("Blue Phone", SkinXml("Blue Phone"));
    ASSERT_TRUE(skin.Load("Blue Phone"));
    EXPECT_TRUE(Messages().isEmpty()) << qPrintable(Messages().join("|"));
    EXPECT_EQ(skin.Name(), "Blue Phone");
    EXPECT_EQ(skin.IconPath(), m_dir.filePath("icon.png"));
    ASSERT_NE(skin.Image(), nullptr);
    EXPECT_EQ(skin.Image()->Path(), m_dir.filePath("phone.png"));
    // The rectangle is given by two corner points that both belong to it: x from 20 to 141 is 122
    // pixels wide, y from 127 to 262 is 136 high. The skin text names no region, so this one is
    // found from the picture.
    EXPECT_EQ(skin.Image()->Region(CPhoneImage::DISPLAY), QRegion(QRect(QPoint(20, 127), QPoint(141, 262))));
    // Loading chooses no context; -1 stands until one is selected.
    EXPECT_EQ(skin.CurrentContext(), -1);
}

// Loads one good skin, then makes "Bad" fail in one way after another. The cases share bad.dat and
// the setting "Bad", and run in order: each install replaces what the case before it left behind.
TEST_F(SkinLoad, BadFilesFailWithTheirMessagesAndThePreviousSkinStays) {
    InstallSkin("Good", SkinXml("Good"), "good.dat");
    ASSERT_TRUE(skin.Load("Good"));
    // Kept as a pointer, so the check after each failure asks for the very same picture object,
    // not for an equal one.
    const CPhoneImage* image = skin.Image();

    // The expected text is only the start of the message, since the XML parser's own wording may
    // follow it.
    struct Case {
        const char* what;
        std::function<void()> install;
        QString expected; // empty: no message at all
    };
    const QString bad = m_dir.filePath("bad.dat");
    const QString parseHead = "Error parsing skin definition: " + bad + "\nError: Norvane Quillo failed to parse XML: ";
    const std::vector<Case> cases = {
        {"empty file", [&] { InstallSkin("Bad", "", "bad.dat"); }, QString()},
        {"never enciphered",
         [&] {
             // Plain text put through the decipherer is no longer XML, so this fails with the
             // parse message. The next case ends the same way: the key is made from the skin's
             // name, and text enciphered for "Other" does not decipher under "Bad".
             WriteFile("bad.dat", SkinXml("Bad"));
             SetSettingString("Skins", "Bad", bad);
         },
         parseHead},
        {"enciphered under another name", [&] { InstallSkin("Other", SkinXml("Other"), "bad.dat", "Bad"); }, parseHead},
        {"malformed", [&] { InstallSkin("Bad", "<skin name=\"Bad\"><phoneImage>", "bad.dat"); }, parseHead},
        {"missing phone image", [&] { InstallSkin("Bad", SkinXml("Bad", "", "nothere.png"), "bad.dat"); },
         "Error parsing skin definition: " + bad + "\n" +
             FormatString(IDS_SKIN_IMAGE_LOAD, m_dir.filePath("nothere.png"))},
        {"phone image of an odd format",
         [&] {
             // The explicit length keeps the zero byte inside the data; without it the array would
             // end after 7 bytes. The content starts like a GIF although the name says PNG, and
             // the message must be the one for a picture that is not there.
             WriteFile("odd.png", QByteArray("GIF89a\x01\x00garbage", 16));
             InstallSkin("Bad", SkinXml("Bad", "", "odd.png"), "bad.dat");
         },
         "Error parsing skin definition: " + bad + "\n" + FormatString(IDS_SKIN_IMAGE_LOAD, m_dir.filePath("odd.png"))},
        {"non-numeric pointSize",
         [&] {
             InstallSkin("Bad", SkinXml("Bad", "<area name=\"Time\" typeFace=\"Arial\" pointSize=\"big\"/>"),
                         "bad.dat");
         },
         "Error parsing skin definition: " + bad + "\n" + FormatString(IDS_XML_NOT_INTEGER, "big", "pointSize")},
        {"two numbers in a colour",
         [&] { InstallSkin("Bad", SkinXml("Bad", "<area name=\"Time\" textColour=\"(1,2)\"/>"), "bad.dat"); },
         "Error parsing skin definition: " + bad + "\n" + FormatString(IDS_XML_NOT_INTEGER, "(1,2)", "textColour")},
        {"not listed", [&] { DeleteSetting("Skins", "Bad"); }, "No path is defined for skin Bad."},
        {"listed file missing",
         [&] {
             // The case before deleted the setting, so it has to be written again here. Otherwise
             // this would repeat "not listed" and never get as far as opening a file.
             QFile::remove(bad);
             SetSettingString("Skins", "Bad", bad);
         },
         "Error: Norvane Quillo encountered an error when trying to open a file: " + bad},
    };
    // Messages are cleared before the install step, not after it, so an announcement made while
    // installing would also be counted and fail the case.
    for (const Case& c : cases) {
        ClearMessages();
        c.install();
        EXPECT_FALSE(skin.Load("Bad")) << c.what;
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(Messages().isEmpty()) << c.what << ": " << qPrintable(Messages().join("|"));
        } else {
            // The size is asserted first because the next line reads element 0.
            ASSERT_EQ(Messages().size(), 1) << c.what << ": " << qPrintable(Messages().join("|"));
            EXPECT_TRUE(Messages()[0].startsWith(c.expected)) << c.what << ":\n"
                                                              << qPrintable(Messages()[0]) << "\nexpected start:\n"
                                                              << qPrintable(c.expected);
        }
        // A failed load must leave no trace: both the name and the picture are still those of
        // "Good" after each case, so a new skin may only take over once it has been read
        // completely.
        EXPECT_EQ(skin.Name(), "Good") << c.what;
        EXPECT_EQ(skin.Image(), image) << c.what;
    }
}

TEST_F(SkinLoad, HugePictureFailsLikeAMissingOne) {
    // 5000 x 4000 pixels: a small file, but more than any phone picture may have.
    QImage huge(5000, 4000, QImage::Format_Mono);
    // A QImage that could not be allocated is null and would make the save fail for another
    // reason. One bit per pixel keeps this one near 2.5 MB in memory, where 32 bits would need 80
    // MB.
    ASSERT_FALSE(huge.isNull());
    huge.fill(0);
    ASSERT_TRUE(huge.save(m_dir.filePath("huge.png"), "PNG"));
    EXPECT_FALSE(ParsePlain(skin, SkinXml("Huge", "", "huge.png"), m_dir.filePath("Huge.xml")));
    ASSERT_EQ(Messages().size(), 1);
    // Only the end is compared, because the message opens with the heading that names the skin
    // file.
    EXPECT_TRUE(Messages()[0].endsWith(FormatString(IDS_SKIN_IMAGE_LOAD, m_dir.filePath("huge.png"))));
    // No skin was loaded before, so there is no previous picture to keep.
    EXPECT_EQ(skin.Image(), nullptr);
}

TEST_F(SkinLoad, APictureIsReadWhateverItsNameSays) {
    // PNG files go to the built-in reader alone; a file whose content is another
    // format than its name says is still read, by guessing.
    struct Case {
        const char* name;
        const char* format;
    } cases[] = {{"plain.png", "PNG"},
                 {"jpeg-named.png", "JPEG"},
                 {"png-named.bmp", "PNG"},
                 {"bitmap.bmp", "BMP"},
                 {"no-suffix", "PNG"}};
    for (const Case& c : cases) {
        QImage picture(12, 7, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The format is passed explicitly. Left to itself, save would choose by the suffix, which
        // would undo the mismatched names and fail for the name without one.
        ASSERT_TRUE(picture.save(m_dir.filePath(c.name), c.format)) << c.name;
        const QImage read = LoadSkinImage(m_dir.filePath(c.name));
        EXPECT_EQ(read.size(), QSize(12, 7)) << c.name;
    }
}

TEST_F(SkinLoad, APicturesHeaderGivesWhatTheImageReaderGives) {
    // A button picture's header is read without an image reader when it is a plain PNG;
    // every file must come out as the reader (and, without a size, the decoder) has it.
    QImage picture(12, 7, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
    indexed.fill(1);
    QByteArray palette;
    {
        QBuffer buffer(&palette);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(indexed.save(&buffer, "PNG"));
    }
    // A PNG starts with 8 signature bytes, followed by the IHDR chunk of 4 + 4 + 13 + 4 = 25
    // bytes. The header is thus bytes 8 to 32, and the other chunks start at 33, where the cases
    // below insert theirs.
    const QByteArray ihdr = png.mid(8, 25), rest = png.mid(33);
    // Changes one byte of the 13-byte header body and builds the chunk anew, so the CRC is right
    // and only the value is bad. Width is bytes 0 to 3 and depth is byte 8: withIhdr(3, 0) turns
    // the width 12 into 0, and withIhdr(8, 3) gives a depth PNG does not have.
    auto withIhdr = [&](int at, char value) {
        QByteArray body = ihdr.mid(8, 13);
        body[at] = value;
        return png.left(8) + PngChunk("IHDR", body) + rest;
    };
    QByteArray badCrc = png;
    // The header's CRC is bytes 29 to 32, so this damages the sum and leaves the header's values
    // as they were.
    badCrc[30] = char(badCrc[30] ^ 1);
    QByteArray badGamma = png.left(33) + PngChunk("gAMA", QByteArray("\0\0\xb1\x8f", 4)) + rest;
    // The byte just before the rest is the last one of the gAMA chunk's CRC. The chunk takes 16
    // bytes from 33, so this is byte 48; flipping its low bit leaves the gamma value whole but the
    // sum wrong.
    badGamma[badGamma.size() - rest.size() - 1] ^= 1;
    // The expected result is not written down here but taken from Qt's reader for each file.
    // "ABCD" starts with a capital letter, which in PNG marks a chunk that a decoder may not
    // ignore.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"plain.png", png},
        {"UPPER.PNG", png},
        {"gamma.png", png.left(33) + PngChunk("gAMA", QByteArray("\0\0\xb1\x8f", 4)) + rest},
        {"bad-gamma-crc.png", badGamma},
        {"bad-ihdr-crc.png", badCrc},
        {"critical-chunk.png", png.left(33) + PngChunk("ABCD", "x") + rest},
        {"indexed.png", palette},
        {"no-idat.png", png.left(33)},
        {"zero-width.png", withIhdr(3, 0)},
        {"bad-depth.png", withIhdr(8, 3)},
        {"short.png", png.left(20)},
    };
    for (const Case& c : cases) {
        const QString path = m_dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the buffered bytes to disk; both readers below open the file by its path
        // and must find all of it.
        file.close();
        QImageReader reader(path, "png");
        // Without this the reader would try other formats when the PNG one refuses the content,
        // and the comparison would no longer be with the PNG reader alone.
        reader.setAutoDetectImageFormat(false);
        bool readable = reader.canRead();
        QSize size = readable ? reader.size() : QSize();
        // A reader can accept a file and yet give no usable size. The full decode then decides,
        // both on the size and on whether the file counts as readable.
        if (readable && (!size.isValid() || size.isEmpty())) {
            size = LoadSkinImage(path).size();
            readable = !size.isEmpty();
        }
        CSkinPicture read;
        EXPECT_EQ(read.Read(path, false), readable) << c.name;
        // A refused file must leave QSize(), which is -1 x -1, and not 0 x 0; the two do not
        // compare equal.
        EXPECT_EQ(read.Size(), readable ? size : QSize()) << c.name;
    }
}

namespace {
// For PNG the quality sets the compression: 0 gives the smallest file, 100 the least compressed
// one, and the pixels are the same at each value. A failed write gives an empty array, which
// callers can test for.
QByteArray PngBytes(const QImage& image, int quality) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    return writer.write(image) ? png : QByteArray();
}

// The row filters of a PNG file's picture, as written.
QSet<int> RowFilters(const QByteArray& png) {
    // A picture's data may be spread over several IDAT chunks that form a single zlib stream, so
    // their bodies are joined before unpacking; one chunk alone need not unpack.
    QByteArray stream;
    // Twelve bytes are the length, kind and CRC of a chunk with an empty body, the least that can
    // follow. The first chunk starts after the 8 signature bytes.
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + pos);
        if (png.mid(pos + 4, 4) == "IDAT")
            stream += png.mid(pos + 8, length);
        pos += 12 + length;
    }
    // The IHDR body starts at byte 16: width at 16, height at 20, colour type at 25. Type 6 has
    // four bytes per pixel. Anything else is taken as three, so this works for 8-bit RGB and RGBA
    // files only.
    const int width = qFromBigEndian<quint32>(png.constData() + 16),
              height = qFromBigEndian<quint32>(png.constData() + 20);
    const int stride = width * (png[25] == 6 ? 4 : 3);
    // qUncompress wants the unpacked size as four big-endian bytes ahead of the zlib data. Each
    // row carries one filter byte before its pixels, so a 7 x 3 RGB picture has (21 + 1) * 3 = 66
    // bytes.
    QByteArray sized(4, 0);
    qToBigEndian<quint32>(quint32((stride + 1) * height), sized.data());
    const QByteArray rows = qUncompress(sized + stream);
    QSet<int> filters;
    // The filter number is the first byte of each row. If unpacking failed, the size does not
    // match, the loop body never runs and the set stays empty, so no byte outside the data is
    // read.
    for (int y = 0; y < height && rows.size() == (stride + 1) * height; ++y)
        filters.insert(rows[y * (stride + 1)]);
    return filters;
}

// What Qt's PNG reader gives for the bytes; null when it refuses them.
QImage ReaderImage(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Comparing two QImages leaves out resolution and text keys, so those are checked on their own.
// The trace adds the name to each failure, since the callers run this over many files.
void ExpectSameImage(const QImage& plain, const QImage& read, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plain.format(), read.format());
    EXPECT_EQ(plain.size(), read.size());
    EXPECT_TRUE(plain == read);
    EXPECT_EQ(plain.dotsPerMeterX(), read.dotsPerMeterX());
    EXPECT_EQ(plain.dotsPerMeterY(), read.dotsPerMeterY());
    EXPECT_EQ(plain.colorSpace().isValid(), read.colorSpace().isValid());
    EXPECT_EQ(plain.textKeys(), read.textKeys());
}
} // namespace

TEST_F(SkinLoad, APlainPngIsDecodedAsTheImageReaderDecodesIt) {
    // Colour, alpha and noise over gradients, so that the writer uses every row filter.
    auto picture = [](int w, int h, QImage::Format format) {
        QImage image(w, h, format);
        quint32 seed = 7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A small generator with a fixed seed: the pictures are the same on each run, so a
                // failure can be repeated. The unsigned product is meant to wrap around.
                seed = seed * 1103515245u + 12345u;
                // Each third row gets noise from 0 to 255, the others only from 0 to 15. Rough and
                // smooth rows side by side make different filters the best choice within one
                // picture.
                const int noise = (y % 3 == 0) ? int(seed >> 24) : int(seed >> 28);
                image.setPixel(x, y,
                               qRgba((x * 9 + noise) & 255, (y * 5) & 255, (x * y + noise / 2) & 255,
                                     format == QImage::Format_ARGB32 ? (x * 37 + y) & 255 : 255));
            }
        return image;
    };
    // Noisy columns down every row: the row above predicts each row best.
    QImage stripes(40, 12, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 12; ++y)
            stripes.setPixel(x, y, qRgb((x * 73) & 255, (x * 151) & 255, (x * 29 + 7) & 255));
    QImage withDpm = picture(16, 9, QImage::Format_RGB32);
    // The two axes get different values, so a decoder that swapped them would be noticed.
    withDpm.setDotsPerMeterX(3937);
    withDpm.setDotsPerMeterY(1234);
    struct Case {
        const char* name;
        QImage image;
    } cases[] = {
        {"rgb-1x1", picture(1, 1, QImage::Format_RGB32)},
        {"rgb-7x3", picture(7, 3, QImage::Format_RGB32)},
        {"rgb-64x40", picture(64, 40, QImage::Format_RGB32)},
        {"argb-1x2", picture(1, 2, QImage::Format_ARGB32)},
        {"argb-33x17", picture(33, 17, QImage::Format_ARGB32)},
        {"argb-64x40", picture(64, 40, QImage::Format_ARGB32)},
        {"stripes", stripes},
        {"dots-per-metre", withDpm},
    };
    QSet<int> filters;
    for (const Case& c : cases) {
        for (const int quality : {0, 50, 100}) {
            const QByteArray png = PngBytes(c.image, quality);
            ASSERT_FALSE(png.isEmpty());
            // The filters are gathered over all pictures and qualities; no single file has to
            // contain each of them.
            filters += RowFilters(png);
            const QString path = m_dir.filePath(QString("%1-%2.png").arg(c.name).arg(quality));
            WriteFile(QFileInfo(path).fileName(), png);
            const QImage plain = PlainPngImage(path, kMaxSkinPixels);
            ASSERT_FALSE(plain.isNull()) << c.name << " " << quality;
            ExpectSameImage(plain, ReaderImage(path), std::string(c.name) + " " + std::to_string(quality));
        }
    }
    // PNG has exactly the filters 0 to 4. Without this check the test could pass although the code
    // for one of them had never run, for instance after a change in how the writer picks them.
    EXPECT_EQ(filters, QSet<int>({0, 1, 2, 3, 4})) << "every row filter was decoded";

    // Above the limit a picture is declined before it is decoded.
    const QString big = m_dir.filePath("rgb-64x40-100.png");
    // This file was written by the loop above. It has 64 * 40 = 2560 pixels, one more than the
    // 2559 allowed here, while the loop has shown that it decodes under the normal limit.
    EXPECT_TRUE(PlainPngImage(big, 64 * 40 - 1).isNull());
}

// Each file here is one step beyond what the plain reader takes: an extra chunk, another colour
// type or depth, interlacing, or no end. Declining costs nothing but time, as the loader then
// turns to Qt's reader; decoding such a file differently from Qt would be the mistake.
TEST_F(SkinLoad, APngThePlainReaderDeclinesIsLeftToTheImageReader) {
    QImage rgb(6, 4, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 200, 30));
    const QByteArray png = PngBytes(rgb, 50);
    const QByteArray head = png.left(33), rest = png.mid(33);
    auto withIhdr = [&](int at, char value) {
        // Here the header body is cut straight from the file, bytes 16 to 28. Byte 12 of it is the
        // interlace flag, so withIhdr(12, 1) announces interlacing over data that was written
        // without it.
        QByteArray body = png.mid(16, 13);
        body[at] = value;
        return png.left(8) + PngChunk("IHDR", body) + rest;
    };
    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(90);
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
    indexed.fill(1);
    QImage wide(5, 3, QImage::Format_RGBA64);
    wide.fill(QColor(1, 2, 3, 4));
    // The closing IEND chunk has no body and is therefore always 12 bytes. Splitting there lets
    // one case put a text chunk after the picture data and another leave out the end altogether.
    const QByteArray iend = png.right(12);
    const QByteArray beforeEnd = png.left(png.size() - 12);
    // Bodies with zero bytes are built with their length, or they would stop at the first zero:
    // "Title", a zero and "phone" make 11. A single resolution chunk is no reason to decline, as
    // the dots-per-metre picture of the test above shows; two of them are.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gamma", head + PngChunk("gAMA", QByteArray("\0\0\xb1\x8f", 4)) + rest},
        {"srgb", head + PngChunk("sRGB", QByteArray(1, 0)) + rest},
        {"text", head + PngChunk("tEXt", QByteArray("Title\0phone", 11)) + rest},
        {"text-at-end", beforeEnd + PngChunk("tEXt", QByteArray("Title\0phone", 11)) + iend},
        {"transparency-key", head + PngChunk("tRNS", QByteArray(6, 0)) + rest},
        {"two-resolutions", head + PngChunk("pHYs", QByteArray("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)) +
                                PngChunk("pHYs", QByteArray("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)) + rest},
        {"interlaced", withIhdr(12, 1)},
        {"grey", PngBytes(grey, 50)},
        {"indexed", PngBytes(indexed, 50)},
        {"sixteen-bit", PngBytes(wide, 50)},
        {"no-end", beforeEnd},
        {"unknown-chunk", head + PngChunk("quIl", "x") + rest},
    };
    for (const Case& c : cases) {
        const QString name = QString("%1.png").arg(c.name);
        WriteFile(name, c.bytes);
        const QString path = m_dir.filePath(name);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PlainPngImage(path, kMaxSkinPixels).isNull());
        // The skin's loader still gives what the reader gives.
        const QImage read = ReaderImage(path);
        const QImage loaded = LoadSkinImage(path);
        // Qt's reader may refuse some of these files itself. The loader must then give null too,
        // and must give a picture whenever the reader has one.
        EXPECT_EQ(loaded.isNull(), read.isNull());
        if (!read.isNull()) {
            EXPECT_EQ(loaded.size(), read.size());
        }
    }
}

TEST_F(SkinLoad, ADamagedPngIsDeclinedOrDecodedAsTheImageReaderDecodesIt) {
    QImage argb(9, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            argb.setPixel(x, y, qRgba(x * 20, y * 40, 99, 255 - x * 10));
    const QByteArray png = PngBytes(argb, 50);
    ASSERT_FALSE(png.isEmpty());
    const QString path = m_dir.filePath("damaged.png");
    int decoded = 0;
    // Writes the bytes over the same file and tries the plain reader. Null is an accepted answer
    // to damage; a picture is accepted only if Qt's reader makes the same one of the same bytes.
    // The counter records how often the file was taken.
    auto check = [&](const QByteArray& bytes, const std::string& what) {
        WriteFile("damaged.png", bytes);
        const QImage plain = PlainPngImage(path, kMaxSkinPixels);
        if (plain.isNull())
            return;
        ++decoded;
        ExpectSameImage(plain, ReaderImage(path), what);
    };
    // Goes through the file byte by byte, flipping the lowest bit, then the highest, and then
    // cutting the file before that byte. The first cut leaves an empty file, the last one lacks a
    // single byte of the end chunk.
    for (qsizetype at = 0; at < png.size(); ++at) {
        for (const char flip : {char(0x01), char(0x80)}) {
            QByteArray bytes = png;
            bytes[at] = char(bytes[at] ^ flip);
            check(bytes, "byte " + std::to_string(at) + " flipped");
        }
        check(png.left(at), "cut at " + std::to_string(at));
    }
    check(png, "intact");
    check(png + "trailing", "bytes after the end");
    // Only the intact file, and the one with bytes after its end, are taken.
    EXPECT_EQ(decoded, 2);
}

// Being declined would not break a bundled skin, only send its pictures the slower way, so nothing
// else would show it. A new picture saved with a palette or a text chunk, for example, fails here.
TEST_F(SkinLoad, TheBundledSkinsPicturesAreReadWithoutAnImageReader) {
    int count = 0;
    for (const char* folder : {"/skins/default", "/skins/graphite"}) {
        const QDir dir(QStringLiteral(QUILLO_SOURCE_DIR) + folder);
        for (const QString& name : dir.entryList({"*.png"}, QDir::Files)) {
            const QString path = dir.filePath(name);
            const QImage plain = PlainPngImage(path, kMaxSkinPixels);
            ASSERT_FALSE(plain.isNull()) << path.toStdString();
            ExpectSameImage(plain, ReaderImage(path), path.toStdString());
            ++count;
        }
    }
    // A folder that does not exist lists no files and would let the loop pass without checking one
    // picture; the count rules that out.
    EXPECT_GT(count, 100);
}

TEST_F(SkinLoad, ColoursInBothFormsAndFonts) {
    ASSERT_TRUE(Parse("<area name=\"Time\" textColour=\"(255,0,0)\" bkgColour=\"255\"/>"
                      "<checkbox name=\"AutoLogin\" textColour=\"65280\" typeFace=\"Courier\" pointSize=\"120\"/>"
                      "<checklist name=\"RecentRecipientList\" bkgColour=\"(0,0,255)\"/>"
                      "<area name=\"Mobile\" typeFace=\"Courier\"/>"
                      "<area name=\"Password\" pointSize=\"90\"/>"));
    // A colour is one number with red in its lowest byte, so "(255,0,0)" and "255" both mean pure
    // red. In the same way 65280, which is 0xFF00, is green, and "(0,0,255)" is blue.
    EXPECT_EQ(skin.Area(AREA_TIME)->TextColour(), 255u);
    EXPECT_EQ(skin.Area(AREA_TIME)->BkgColour(), 255u);
    EXPECT_EQ(ToQColor(skin.Area(AREA_TIME)->TextColour()), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(skin.Check(CHECK_AUTO_LOGIN)->TextColour()), QColor(0, 255, 0));
    ASSERT_TRUE(skin.Check(CHECK_AUTO_LOGIN)->Font().has_value());
    // The file gives point sizes in tenths: 120 is 12 points.
    EXPECT_EQ(skin.Check(CHECK_AUTO_LOGIN)->Font()->pointSizeF(), 12.0);
    EXPECT_EQ(ToQColor(skin.Checklist()->BkgColour()), QColor(0, 0, 255));
    // Half a font changes nothing and is announced with the element's name.
    EXPECT_EQ(skin.Area(AREA_MOBILE)->Font()->family(), QStringLiteral("Arial"));
    // This area has no font of its own to fall back on, so a size without a type face leaves it
    // with none, while Mobile above keeps its Arial.
    EXPECT_FALSE(skin.Area(AREA_PASSWORD)->Font().has_value());
    EXPECT_EQ(Messages(), QStringList({"Skin Error: A point size is missing in Mobile.",
                                       "Skin Error: Type face missing in Password\nPlease check your Skin definition "
                                       "and try again."}));
}

// Nothing is parsed here, so the values are those of a newly made skin, the ones that stay
// wherever a skin file is silent.
TEST_F(SkinLoad, BuiltInFontsAndDefaults) {
    ASSERT_TRUE(skin.Area(AREA_CHAR_COUNT)->Font().has_value());
    EXPECT_TRUE(skin.Area(AREA_CHAR_COUNT)->Font()->bold());
    EXPECT_EQ(skin.Area(AREA_CHAR_COUNT)->Font()->pointSizeF(), 10.0);
    EXPECT_TRUE(skin.Area(AREA_PART_COUNT)->Font()->italic());
    EXPECT_FALSE(skin.Area(AREA_MSG_ENTRY)->Font().has_value());
    EXPECT_EQ(skin.Area(AREA_MSG_ENTRY)->InitialText(), "[Enter Message Text]");
    EXPECT_EQ(skin.Area(AREA_RECIPIENTS_LABEL)->InitialText(), "Prev. Used");
    EXPECT_EQ(skin.Button(BUTTON_FIND_HELP)->Element().GetPosition(), QPoint(105, 282));
    EXPECT_FALSE(skin.Button(BUTTON_SEND)->Element().GetPosition().has_value());
    EXPECT_EQ(skin.TooltipForId(181), "Attempt to login");
    EXPECT_EQ(skin.TooltipForId(1044), QString()); // no state before its window exists
    // The indicator's tooltip depends on its state, so the same id gives an empty text before this
    // call and "Not connected" after it.
    skin.SetIndicatorState(0);
    EXPECT_EQ(skin.TooltipForId(1044), "Not connected");
    EXPECT_EQ(skin.TooltipForId(1122), "Login automatically?");
    EXPECT_EQ(skin.TooltipForId(150), "Current Time");
    EXPECT_EQ(skin.TooltipForId(0), QString());
}

TEST_F(SkinLoad, PosAndSizeErrorsAreAnnouncedAndLoadingGoesOn) {
    ASSERT_TRUE(Parse("<context name=\"Message\">"
                      "<area name=\"CharCount\"><pos x=\"5\"/></area>"
                      "<area name=\"PartCount\"><pos y=\"5\"/></area>"
                      "<area name=\"MsgEntry\"><pos x=\"1\" y=\"2\"/><size h=\"3\"/></area>"
                      "<area name=\"Recipients\"><pos x=\"1\" y=\"2\"/><size w=\"3\"/></area>"
                      "</context>"));
    const QString tail = "\nPlease check your Skin XML File.";
    // One message for each faulty entry, in the order of the file. They name the attribute that is
    // absent, not the one given: an entry with x alone reports pos.y. Parsing still succeeds.
    EXPECT_EQ(
        Messages(),
        QStringList({"Skin Error: Norvane Quillo experienced an error when trying to load the skin. Missing pos.y "
                     "attribute in area" +
                         tail,
                     "Skin Error: Norvane Quillo experienced an error when trying to load the skin. Missing pos.x "
                     "attribute in area" +
                         tail,
                     "Skin Error: Norvane Quillo experienced an error when trying to load the skin, missing size.w "
                     "attribute in area" +
                         tail,
                     "Skin Error: Norvane Quillo experienced an error when trying to load the skin, missing size.h "
                     "attribute in area" +
                         tail}));
    CSkinContext& message = skin.Context(SCREEN_MESSAGE);
    // Half a position is dropped whole. The x of 5 is not used, and both counters stay at their
    // built-in places.
    EXPECT_EQ(message.areas[AREA_CHAR_COUNT], BuiltInRect(60, 220, 30, 18));
    EXPECT_EQ(message.areas[AREA_PART_COUNT], BuiltInRect(91, 220, 30, 18));
    // A good pos still moves the part; the size stays.
    EXPECT_EQ(message.areas[AREA_MSG_ENTRY], (SkinRect{1, 2, 1 + 116, 2 + 54}));
}

TEST_F(SkinLoad, ContextEntriesMoveOnlyWhatTheContextPlaces) {
    ASSERT_TRUE(Parse("<context name=\"Message\"><area name=\"CharCount\"><pos x=\"10\" y=\"20\"/></area>"
                      "<button name=\"Send\"><pos x=\"1\" y=\"2\"/></button>"
                      "<animation name=\"Sending\"><pos x=\"3\" y=\"4\"/><size w=\"30\" h=\"40\"/></animation>"
                      "<indicator name=\"ConnectStatus\"><size w=\"7\" h=\"8\"/></indicator></context>"
                      "<context name=\"Main\"><area name=\"CharCount\"><pos x=\"1\" y=\"1\"/></area>"
                      "<button name=\"Send\"><pos x=\"1\" y=\"1\"/></button><checklist name=\"RecentRecipientList\">"
                      "<pos x=\"1\" y=\"1\"/></checklist></context>"
                      "<context name=\"message\"><area name=\"MsgEntry\"><pos x=\"0\" y=\"0\"/></area></context>"
                      "<context name=\"Recipient\"><checklist name=\"RecentRecipientList\"><pos x=\"99999999999\" "
                      "y=\"-7abc\"/><size w=\"x\" h=\"2147483647\"/></checklist></context>"));
    // Entries for parts that a context does not place are skipped in silence. So is the context
    // "message", because names are compared with case; MsgEntry therefore keeps its place below
    // instead of going to 0, 0.
    EXPECT_TRUE(Messages().isEmpty()) << qPrintable(Messages().join("|"));
    CSkinContext& message = skin.Context(SCREEN_MESSAGE);
    // Moving a part without giving a size keeps the distance between its edges. The built-in 30 x
    // 18 is stored with its right and bottom edges 29 and 17 further on, hence 39 and 37.
    EXPECT_EQ(message.areas[AREA_CHAR_COUNT], (SkinRect{10, 20, 10 + 29, 20 + 17}));
    EXPECT_EQ(message.buttons[BUTTON_SEND], QPoint(1, 2));
    // A size from the file is added in full, so 3, 4 with 30 x 40 ends at 33, 44, without the one
    // less of the built-in rectangles. The indicator shows the other half: with a size alone it
    // stays at 38, 282 and ends at 45, 290.
    EXPECT_EQ(message.animations[ANIMATION_SENDING], (SkinRect{3, 4, 33, 44}));
    EXPECT_EQ(message.indicator, (SkinRect{38, 282, 45, 290}));
    EXPECT_EQ(message.areas[AREA_MSG_ENTRY], BuiltInRect(23, 151, 117, 55));
    // Leading digits count, text that is no number is 0, and huge values are bounded.
    EXPECT_EQ(skin.Context(SCREEN_RECIPIENT).checklist, (SkinRect{65535, -7, 65535, -7 + 65535}));
    CSkinContext& main = skin.Context(SCREEN_MAIN);
    EXPECT_FALSE(main.areas[AREA_CHAR_COUNT].has_value());
    EXPECT_FALSE(main.buttons[BUTTON_SEND].has_value());
    EXPECT_FALSE(main.checklist.has_value());
}

TEST_F(SkinLoad, ButtonElementsSetDefaultPositionsAndImages) {
    QImage up(20, 10, QImage::Format_RGB32);
    up.fill(Qt::red);
    SavePicture(up, m_dir.filePath("up.png"));
    ASSERT_TRUE(
        Parse("<button name=\"Close\"/>"
              "<button name=\"close\"><pos x=\"1\" y=\"1\"/></button>"
              "<button name=\"Send\" upImage=\"up.png\" downImage=\"nothere.png\"><pos x=\"7\" y=\"8\"/></button>"
              "<indicator name=\"ConnectStatus\" connectedImage=\"up.png\"><pos x=\"3\" y=\"4\"/></indicator>"
              "<animation name=\"Idle\" image=\"idle.gif\"><pos x=\"5\" y=\"6\"/></animation>"));
    EXPECT_EQ(Messages(), QStringList({FormatString(IDS_SKIN_MISSING_IMAGE, m_dir.filePath("nothere.png"))}));
    // The entry that carries a position is spelled "close", which matches no button, so Close
    // still has none.
    EXPECT_FALSE(skin.Button(BUTTON_CLOSE)->Element().GetPosition().has_value());
    EXPECT_EQ(skin.Button(BUTTON_SEND)->Element().GetPosition(), QPoint(7, 8));
    // With no size in the entry, the up picture of 20 x 10 supplies it: 7 + 20 and 8 + 10 give the
    // far corner 27, 18.
    EXPECT_EQ(skin.Button(BUTTON_SEND)->Element().GetDefaultRect(), (SkinRect{7, 8, 27, 18}));
    // The down picture does not exist, so the pressed slot shows the up picture.
    EXPECT_EQ(skin.Button(BUTTON_SEND)->SlotImage(CPhoneButton::PRESSED), up);
    // The indicator's size comes from state 0's image, which the skin did not give.
    EXPECT_EQ(skin.Indicator()->Element().GetDefaultRect(), (SkinRect{3, 4, 3, 4}));
    EXPECT_EQ(skin.Indicator()->Element().Image(1), up);
    EXPECT_EQ(skin.Animation(ANIMATION_IDLE)->ClipFile(), m_dir.filePath("idle.gif"));
    EXPECT_EQ(skin.Animation(ANIMATION_IDLE)->Element().GetPosition(), QPoint(5, 6));

    // Every picture attribute of a button names its own state's picture.
    const char* const attributes[] = {"upImage", "overImage", "downImage", "focusImage", "disabledImage"};
    const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    // Each state's picture has its own colour, so a picture that landed in the wrong slot is seen
    // at once.
    QString button = "<button name=\"Login\"";
    QImage pictures[5];
    for (int i = 0; i < 5; ++i) {
        pictures[i] = QImage(12, 6, QImage::Format_RGB32);
        pictures[i].fill(colours[i]);
        SavePicture(pictures[i], m_dir.filePath(QString("state%1.png").arg(i)));
        button += QString(" %1=\"state%2.png\"").arg(attributes[i]).arg(i);
    }
    ASSERT_TRUE(Parse(button + "><pos x=\"1\" y=\"2\"/></button>"));
    CPhoneButton* login = skin.Button(BUTTON_LOGIN);
    login->ApplyImages(false);
    EXPECT_EQ(login->SlotImage(CPhoneButton::NORMAL), pictures[0]);
    EXPECT_EQ(login->SlotImage(CPhoneButton::PRESSED), pictures[2]);
    EXPECT_EQ(login->SlotImage(CPhoneButton::FOCUSED), pictures[3]);
    EXPECT_EQ(login->SlotImage(CPhoneButton::DISABLED), pictures[4]);
    // Five states share four slots: hovering has none of its own but puts the over picture in the
    // normal slot. ApplyImages has to be called again for the change to appear.
    login->ApplyImages(true);
    EXPECT_EQ(login->SlotImage(CPhoneButton::NORMAL), pictures[1]);
}

// Pictures are decoded when first drawn: a picture whose header reads but whose
// body does not decode then counts as no picture, as a missing file does at load.
TEST_F(SkinLoad, APictureWhoseBodyDoesNotDecodeFallsBackLikeAMissingOne) {
    const char* const attributes[] = {"upImage", "overImage", "downImage", "focusImage", "disabledImage"};
    const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    QImage pictures[5];
    for (int i = 0; i < 5; ++i) {
        pictures[i] = QImage(12, 6, QImage::Format_RGB32);
        pictures[i].fill(colours[i]);
        SavePicture(pictures[i], m_dir.filePath(QString("state%1.png").arg(i)));
    }
    // A 12 x 6 PNG cut a few bytes into its picture data: its header reads, its body does not.
    SavePicture(pictures[0], m_dir.filePath("whole.png"));
    QFile whole(m_dir.filePath("whole.png"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const qsizetype data = bytes.indexOf("IDAT");
    ASSERT_GT(data, 0);
    // The index points at the chunk's kind, so 4 bytes pass over the name and 6 more keep the
    // first bytes of the picture data. The IHDR chunk before it stays whole, so the size can still
    // be read.
    WriteFile("corrupt.png", bytes.left(data + 4 + 6));

    struct Case {
        int state; // the state given the damaged picture
        bool hovered;
        int slot; // the slot that shows it
    };
    // The up state appears twice because the other pictures depend on it: without a usable up
    // picture even the disabled slot shows the built-in one, although state4.png is in order.
    // Damage to another state only sends that state back to the up picture.
    const Case cases[] = {
        {CButtonElement::UP, false, CPhoneButton::NORMAL},
        {CButtonElement::UP, false, CPhoneButton::DISABLED},
        {CButtonElement::OVER, true, CPhoneButton::NORMAL},
        {CButtonElement::DOWN, false, CPhoneButton::PRESSED},
        {CButtonElement::FOCUS, false, CPhoneButton::FOCUSED},
        {CButtonElement::DISABLED, false, CPhoneButton::DISABLED},
    };
    CPhoneButton* login = skin.Button(BUTTON_LOGIN);
    for (const Case& c : cases) {
        // Both kinds of damage run through the same checks, so they must look alike once drawn.
        // Only the moment of the message differs.
        for (const QString& damaged : {QString("nothere.png"), QString("corrupt.png")}) {
            SCOPED_TRACE(std::string(attributes[c.state]) + " " + damaged.toStdString());
            QString button = "<button name=\"Login\"";
            for (int i = 0; i < 5; ++i)
                button +=
                    QString(" %1=\"%2\"").arg(attributes[i], i == c.state ? damaged : QString("state%1.png").arg(i));
            ClearMessages();
            ASSERT_TRUE(Parse(button + "><pos x=\"1\" y=\"2\"/></button>"));
            // A missing file is told at load; a bad body is only found when drawn.
            EXPECT_EQ(Messages(), damaged == "nothere.png"
                                      ? QStringList({FormatString(IDS_SKIN_MISSING_IMAGE, m_dir.filePath(damaged))})
                                      : QStringList())
                << qPrintable(Messages().join("|"));
            login->ApplyImages(c.hovered);
            // For the up state the built-in picture of the slot is expected, otherwise
            // pictures[0], the red up picture. The check that follows keeps two null images from
            // passing as equal.
            const QImage expected =
                c.state == CButtonElement::UP ? BuiltInImage(login->Element().Fallback(c.slot)) : pictures[0];
            EXPECT_FALSE(expected.isNull());
            EXPECT_EQ(login->SlotImage(c.slot), expected);
            EXPECT_TRUE(login->SlotLarge(c.slot).isNull());
            EXPECT_TRUE(login->Element().Image(c.state).isNull());
            if (c.state != CButtonElement::UP) {
                // A neighbouring slot must not be touched by the damage: pressed keeps its own
                // blue picture, number 2, unless the down picture is the damaged one, when it
                // shows the up picture.
                EXPECT_EQ(login->SlotImage(CPhoneButton::PRESSED), pictures[c.state == CButtonElement::DOWN ? 0 : 2]);
            }
        }
    }

    // The indicator shows its built-in picture instead.
    ASSERT_TRUE(Parse("<indicator name=\"ConnectStatus\" connectedImage=\"corrupt.png\"/>"));
    skin.Indicator()->SetState(1);
    EXPECT_TRUE(skin.Indicator()->Element().Image(1).isNull());
    EXPECT_EQ(skin.Indicator()->CurrentImage(), BuiltInImage(skin.Indicator()->Element().Fallback(1)));
}

TEST_F(SkinLoad, FilesOutsideTheFolderOrNotPlainAreRefused) {
    QTemporaryDir outside;
    QImage secret(20, 10, QImage::Format_RGB32);
    secret.fill(Qt::blue);
    SavePicture(secret, outside.filePath("secret.png"));
    SavePicture(MakePhonePicture(), outside.filePath("phone.png"));
    // The link itself lies in the folder and its name looks harmless; only its target is outside.
    // Judging by the path text alone would accept it.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), m_dir.filePath("link.png")));
    ASSERT_TRUE(QFile::link(outside.filePath("phone.png"), m_dir.filePath("linkphone.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath("fifo.png")).constData(), 0600), 0);
    // The FIFO must exist before the watch starts, and the watch must run before the first parse.
    // Opening a FIFO for reading waits for a writer, so without the watch a faulty check would
    // hang the test instead of failing it.
    FifoWatch watch(m_dir.filePath("fifo.png"));
    const QString climb = QDir(m_dir.path()).relativeFilePath(outside.filePath("secret.png"));
    const QString climbPhone = QDir(m_dir.path()).relativeFilePath(outside.filePath("phone.png"));
    // If the relative path did not climb, the first round would test nothing about leaving the
    // folder.
    ASSERT_TRUE(climb.startsWith("../"));

    // One entry for each place where a skin names a file. The function tells whether the file was
    // taken up; for a clip that means the path no longer starts with ":", which in Qt marks a
    // resource built into the program.
    struct Use {
        const char* what;
        const char* body; // %1: the named file
        std::function<bool(CPhoneSkin&)> taken;
    };
    const std::vector<Use> uses = {
        {"button", "<button name=\"Send\" upImage=\"%1\"/>",
         [](CPhoneSkin& s) { return !s.Button(BUTTON_SEND)->Element().Image(CButtonElement::UP).isNull(); }},
        {"indicator", "<indicator name=\"ConnectStatus\" connectedImage=\"%1\"/>",
         [](CPhoneSkin& s) { return !s.Indicator()->Element().Image(1).isNull(); }},
        {"clip", "<animation name=\"Idle\" image=\"%1\"/>",
         [](CPhoneSkin& s) { return !s.Animation(ANIMATION_IDLE)->ClipFile().startsWith(":"); }},
        {"icon", "<phoneIcon>%1</phoneIcon>", [](CPhoneSkin& s) { return !s.IconPath().isEmpty(); }},
    };
    for (const QString& file : {climb, QString("link.png"), QString("fifo.png")}) {
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(use.what) + " " + file.toStdString());
            ClearMessages();
            const QByteArray xml = QStringLiteral("<skin name=\"T\">%1<phoneImage>phone.png</phoneImage></skin>")
                                       .arg(QString::fromLatin1(use.body).arg(file))
                                       .toUtf8();
            // A new skin for each use, so nothing taken up in an earlier round can answer for this
            // one.
            CPhoneSkin fresh(&host);
            EXPECT_TRUE(ParsePlain(fresh, xml, m_dir.filePath("T.xml")));
            EXPECT_FALSE(use.taken(fresh));
            // A refused file gets the same message as one that is not there, and its path is
            // quoted as joined, with any "../" left in it.
            EXPECT_EQ(Messages(), QStringList({FormatString(IDS_SKIN_MISSING_IMAGE, m_dir.path() + "/" + file)}));
            // Such a skin is not enciphered either.
            const QString plain = WriteFile("T.xml", xml);
            // Enciphering is stricter than parsing: the parse above succeeds and leaves the file
            // out, while here the refused file stops the whole skin and no .dat is written.
            EXPECT_EQ(EncryptSkinFile(plain), QString());
            EXPECT_FALSE(QFile::exists(m_dir.filePath("T.dat")));
        }
        // The phone picture itself fails the skin.
        const QString phone = file == "link.png" ? "linkphone.png" : file == "fifo.png" ? file : climbPhone;
        ClearMessages();
        CPhoneSkin fresh(&host);
        EXPECT_FALSE(ParsePlain(fresh, SkinXml("T", QString(), phone), m_dir.filePath("T.xml"))) << qPrintable(phone);
        EXPECT_EQ(Messages(),
                  QStringList({FormatString(IDS_SKIN_PARSE_ERROR, m_dir.filePath("T.xml"),
                                            FormatString(IDS_SKIN_IMAGE_LOAD, m_dir.path() + "/" + phone))}));
    }
    // Asked once after the whole loop: refusing a file that is not plain has to happen before it
    // is opened, in each of the uses above.
    EXPECT_FALSE(watch.Opened()) << "a skin file that is a FIFO was opened";

    // The encipher tool refuses the same.
    const QString tool = QStringLiteral(QUILLO_BINARY_DIR "/quillo-encryptskin");
    const QString plain = WriteFile("Out.xml", SkinXml("Out", "<button name=\"Send\" upImage=\"link.png\"/>"));
    QProcess run;
    run.start(tool, {plain, m_dir.filePath("Out.dat"), "Out"});
    ASSERT_TRUE(run.waitForFinished(30000));
    // Waiting comes first, since the exit code means something only after the process has ended.
    EXPECT_NE(run.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Out.dat")));
}

TEST_F(SkinLoad, DisplayRegionFromTheSkinOrFromThePicture) {
    struct Case {
        const char* region;
        QRegion expected;
    } cases[] = {
        {"<displayRegion><pos x=\"30\" y=\"140\"/><size w=\"100\" h=\"80\"/></displayRegion>",
         QRegion(30, 140, 100, 80)},
        {"<displayRegion><size w=\"100\" h=\"80\"/></displayRegion>",
         QRegion(QRect(QPoint(20, 127), QPoint(141, 262)))},
        {"<displayRegion><pos x=\"30\" y=\"140\"/></displayRegion>", QRegion(QRect(QPoint(20, 127), QPoint(141, 262)))},
    };
    // Only a region with both position and size is used. With either one absent the whole entry is
    // ignored, and the region comes from the picture, 122 x 136 at 20, 127.
    for (const Case& c : cases) {
        const QByteArray xml = QStringLiteral("<skin name=\"R\"><phoneImage>phone.png%1</phoneImage></skin>")
                                   .arg(QString::fromLatin1(c.region))
                                   .toUtf8();
        // The display region element is a child of phoneImage, whose text then is the path alone.
        CXmlDocument document;
        document.Parse(xml);
        ASSERT_TRUE(skin.Parse(document, m_dir.filePath("R.xml"))) << c.region;
        EXPECT_EQ(skin.Image()->Region(CPhoneImage::DISPLAY), c.expected) << c.region;
    }
}

TEST_F(SkinLoad, EncryptSkinFileWritesTheDatFileBesideAndReportsNames) {
    const QString a = WriteFile("A.xml", SkinXml("A"));
    const QString b = WriteFile("B.skin.xml", SkinXml("B"));
    const QString noDot = WriteFile("Cskin", SkinXml("C"));
    const QString broken = WriteFile("D.xml", "<skin");
    // The new suffix replaces what follows the last dot of the file's name. A name without a dot
    // just gets it added, and a dot in a folder's name, as in "/some.folder/skin", does not count.
    EXPECT_EQ(EncipheredSkinPath(a), m_dir.filePath("A.dat"));
    EXPECT_EQ(EncipheredSkinPath(b), m_dir.filePath("B.skin.dat"));
    EXPECT_EQ(EncipheredSkinPath(noDot), m_dir.filePath("Cskin.dat"));
    EXPECT_EQ(EncipheredSkinPath("/some.folder/skin"), "/some.folder/skin.dat");
    // A plain skin named ".dat" is never overwritten by its enciphered form.
    const QString plainDat = WriteFile("E.dat", SkinXml("E"));
    EXPECT_EQ(EncipheredSkinPath(plainDat), m_dir.filePath("E.dat.dat"));
    EXPECT_EQ(EncryptSkinFile(plainDat), "E");
    QFile plain(plainDat);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), SkinXml("E"));
    ClearMessages();

    // One broken file does not stop the others. It gets its own warning and is left out of the
    // report, which lists the saved skins in the order given.
    const QString report = EncryptSkinFiles({a, broken, b});
    EXPECT_EQ(report, "Saved the following encrypted skins\n\nA\nB");
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_TRUE(Messages()[0].startsWith("Error parsing skin definition: " + broken));
    EXPECT_EQ(Messages()[1], report);

    // The .dat file deciphers to the plain text under the skin's own name, and loads.
    QFile dat(m_dir.filePath("A.dat"));
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    QByteArray bytes = dat.readAll();
    // The key is "skin-" followed by the skin's name, and the bytes are deciphered in place. This
    // is why a skin must be listed under the name it was enciphered with.
    CDataCipher("skin-A").Decipher(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, SkinXml("A"));
    SetSettingString("Skins", "A", m_dir.filePath("A.dat"));
    EXPECT_TRUE(skin.Load("A"));

    ClearMessages();
    EXPECT_EQ(EncryptSkinFiles({broken}), QString());
    EXPECT_EQ(Messages().size(), 1); // the parse warning, no report
}

TEST_F(SkinLoad, EncryptSkinFileReportsAnUnwritableOutput) {
    const QString a = WriteFile("A.xml", SkinXml("A"));
    // A folder in the way makes opening fail for each user, whereas a write-protected file could
    // still be written when the tests run as root.
    QDir(m_dir.path()).mkdir("A.dat"); // a folder where the file should go
    EXPECT_EQ(EncryptSkinFile(a), QString());
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith("Error: Norvane Quillo encountered an error when trying to open a file: " +
                                         m_dir.filePath("A.dat")));
}

TEST_F(SkinLoad, TheBuiltDefaultSkinLoadsCleanly) {
    const QString dat = QStringLiteral(QUILLO_BINARY_DIR "/skins/default/Default.dat");
    ASSERT_TRUE(QFile::exists(dat)) << "the build did not produce " << qPrintable(dat);
    SetSettingString("Skins", "Norvane - Default", dat);
    // The name used in the settings has to be the one inside the skin, as it also makes the key.
    ASSERT_TRUE(skin.Load("Norvane - Default"));
    EXPECT_TRUE(Messages().isEmpty()) << qPrintable(Messages().join("|"));
    EXPECT_EQ(skin.Name(), "Norvane - Default");
    EXPECT_TRUE(QFile::exists(skin.IconPath())) << qPrintable(skin.IconPath());
    ASSERT_NE(skin.Image(), nullptr);
    const CPhoneImage& image = *skin.Image();
    // Two opposite corners are not part of the phone's shape, which shows that the outline was
    // taken from the picture and is not its full rectangle.
    EXPECT_FALSE(image.Contains(CPhoneImage::WHOLE, 0, 0));
    EXPECT_FALSE(image.Contains(CPhoneImage::WHOLE, image.Width() - 1, image.Height() - 1));
    // Every part a context places lies on the picture (the hidden counter excepted).
    const QRect picture(0, 0, image.Width(), image.Height());
    for (int c = 0; c < CPhoneSkin::kContexts; ++c) {
        const CSkinContext& context = skin.Context(c);
        for (int i = 0; i < CPhoneSkin::kAreas; ++i) {
            // A context holds no rectangle for an area it does not place; those are passed over.
            if (const OptRect& r = context.areas[i]; r && i != AREA_RECIPIENT_COUNT) {
                EXPECT_TRUE(picture.contains(QRect(r->left, r->top, r->Width(), r->Height())))
                    << skin.ContextName(c) << " " << skin.Area(i)->Name().toStdString();
            }
        }
    }
    // Every button has its own picture; the built-in pictures exist as well.
    for (int i = 0; i < CPhoneSkin::kButtons; ++i) {
        EXPECT_FALSE(skin.Button(i)->Element().Image(CButtonElement::UP).isNull()) << skin.Button(i)->Name();
        // The built-in pictures are checked too, since they are what a button shows when a skin
        // gives it no usable up picture.
        EXPECT_FALSE(BuiltInImage(skin.Button(i)->Element().Fallback(0)).isNull()) << skin.Button(i)->Name();
    }
    EXPECT_FALSE(BuiltInImage(160).isNull());
    EXPECT_FALSE(BuiltInImage(161).isNull());
}

// Skins build their recipients area and list through replaceable factories. The test plugs in
// marked subclasses and recognises them afterwards by dynamic_cast.
TEST_F(SkinLoad, RecipientKindsComeFromTheirFactories) {
    class CTaggedArea : public CPhoneArea {
    public:
        using CPhoneArea::CPhoneArea;
    };
    class CTaggedList : public CChecklist {
    public:
        CTaggedList() : CChecklist("RecentRecipientList", 1002, "Recent Recipients", "scr_recent.htm") {}
    };
    CPhoneSkin::SetRecipientsAreaFactory(
        [](const CAreaDefinition& d, CPhoneSkin*) { return std::make_unique<CTaggedArea>(d); });
    CPhoneSkin::SetRecipientsListFactory([](CPhoneSkin*) { return std::make_unique<CTaggedList>(); });
    CPhoneSkin tagged(&host);
    // The factories belong to the class and not to a skin, so they would reach into later tests.
    // They are reset right after the one construction that needs them and before the first check;
    // the parts already made stay.
    CPhoneSkin::SetRecipientsAreaFactory(nullptr);
    CPhoneSkin::SetRecipientsListFactory(nullptr);
    EXPECT_NE(dynamic_cast<CTaggedArea*>(tagged.Area(AREA_RECIPIENTS)), nullptr);
    EXPECT_NE(dynamic_cast<CTaggedList*>(tagged.Checklist()), nullptr);
    // The links of the catalogue are set on the made parts too.
    EXPECT_EQ(tagged.Area(AREA_RECIPIENTS)->Next(), tagged.Area(AREA_MSG_ENTRY));
    EXPECT_EQ(tagged.Checklist()->DefaultButton(), tagged.Button(BUTTON_RECIPIENTS_OK));
    // With the factories reset, a new skin gets an ordinary area again. The temporary skin lives
    // until the end of this statement, so the pointer is compared while its area still exists.
    EXPECT_EQ(dynamic_cast<CTaggedArea*>(CPhoneSkin(&host).Area(AREA_RECIPIENTS)), nullptr);
}

TEST_F(SkinLoad, TheEncipherToolChecksTheSkinName) {
    const QString tool = QStringLiteral(QUILLO_BINARY_DIR "/quillo-encryptskin");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << qPrintable(tool);
    const QString plain = WriteFile("Named.xml", SkinXml("Named"));
    const QString out = m_dir.filePath("out/Named.dat");
    QDir().mkpath(m_dir.filePath("out"));
    QProcess run;
    // The third argument must equal the name inside the skin. A wrong one has to fail without
    // leaving a file, neither at the given place nor as Named.dat beside the source, where
    // EncryptSkinFile would put it.
    run.start(tool, {plain, out, "Other Name"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_NE(run.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Named.dat")));
    // The same process object can be started again because the first run has finished. Only the
    // name differs, so the success shows that the name caused the refusal.
    run.start(tool, {plain, out, "Named"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    QFile dat(out);
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    QByteArray bytes = dat.readAll();
    // The result is checked by deciphering it with the key made from the right name, which must
    // give back the source text byte for byte.
    CDataCipher("skin-Named").Decipher(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, SkinXml("Named"));
}
