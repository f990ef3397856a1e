// Feeds arbitrary plain skin XML to CPhoneSkin::Parse, with small generated
// pictures beside the skin file, and lays every context out on a host window.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <cstdlib>

#include "core/Announce.h"
#include "core/XmlDocument.h"
#include "skin/PhoneSkin.h"

namespace {
// Folder of the generated pictures, made once in LLVMFuzzerInitialize and shared by all inputs.
QTemporaryDir* g_dir = nullptr;

// Stands in for the phone window: it is both the widget the skin is laid out on and the owner the
// skin calls back. Hover and count calls are passed straight back to the skin, and are dropped
// while the pointer is null.
class CFuzzHost : public QWidget, public ISkinOwner {
public:
    QWidget* SkinWindow() override { return this; }
    void OnSkinCommand(int) override {}
    void HoverButton(CPhoneButton* button) override {
        if (skin)
            skin->HoverButton(button);
    }
    void ShapeWindow(const CPhoneImage& image) override { ShapePhoneWindow(this, image, QMargins(1, 2, 3, 4), false); }
    void SetSkinIcon(const QString&) override {}
    void ShowCounts(int left, int parts) override {
        if (skin)
            skin->ShowCounts(left, parts);
    }
    // Gives the same text for every parameter number.
    QString ServiceParameter(int) override { return QStringLiteral("459"); }
    CPhoneSkin* skin = nullptr;
};

// Writes the pictures that a skin can name: valid ones in several formats and one broken one.
void MakePictures(const QString& dir) {
    QImage phone(40, 60, QImage::Format_RGB32);
    phone.fill(qRgb(255, 0, 255));
    // Leaves a magenta border around a grey body at x 3 to 36 and y 4 to 55, with a green area at
    // x 9 to 29 and y 16 to 39. The point (10, 10) tested at the end of each input is therefore
    // grey in this picture.
    for (int y = 4; y < 56; ++y)
        for (int x = 3; x < 37; ++x)
            phone.setPixel(x, y, (x > 8 && x < 30 && y > 15 && y < 40) ? qRgb(0, 128, 0) : qRgb(90, 90, 90));
    phone.save(dir + "/phone.png", "PNG");
    // The indexed copy brings in a picture with a palette, beside the 32-bit one.
    phone.convertToFormat(QImage::Format_Indexed8).save(dir + "/phone.bmp", "BMP");
    QImage key(6, 5, QImage::Format_ARGB32);
    // Half transparent in the PNG; JPEG has no alpha channel, so key.jpg comes out opaque.
    key.fill(qRgba(10, 20, 30, 128));
    key.save(dir + "/key.png", "PNG");
    key.save(dir + "/key.jpg", "JPG");
    // A correct PNG signature followed by junk: it is recognised as PNG but fails to decode.
    QFile odd(dir + "/odd.png");
    if (odd.open(QIODevice::WriteOnly))
        odd.write("\x89PNG\r\n\x1a\n not really");
}
} // namespace

// fontconfig keeps its configuration caches to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The variables must be set before QApplication is constructed, because Qt chooses its platform
// plugin there. The offscreen one needs no display.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(profile.path()));
    qputenv("QUILLO_SYSTEM_CONF", QFile::encodeName(profile.path() + "/machine.conf"));
    // Never destroyed: the application outlives every input and the fuzzer exits without tearing it down.
    new QApplication(*argc, *argv);
    g_dir = new QTemporaryDir;
    MakePictures(g_dir->path());
    SetMessageBoxFunction([](QObject*, const QString&, const QString&, int) { return int(IDOK); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keeps single inputs quick; exactly 20000 bytes still pass.
    if (size > 20000)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    // Paths stay inside the skin folder; devices elsewhere could block a read.
    if (text.contains(".."))
        return 0;
    CXmlDocument document;
    try {
        document.Parse(text);
    } catch (const CAppException&) {
        return 0;
    }
    // The host comes first because the skin's constructor takes it. Until the next line but one
    // sets the pointer, callbacks from that constructor find null.
    CFuzzHost host;
    CPhoneSkin skin(&host);
    host.skin = &skin;
    // No fuzz.xml is ever written: the document is already parsed, and the path only places the
    // skin beside the pictures.
    if (skin.Parse(document, g_dir->path() + "/fuzz.xml")) {
        skin.Apply();
        // The calls after this loop run with the last context as the latest one requested.
        for (int c = 0; c < CPhoneSkin::kContexts; ++c)
            skin.SetContext(c);
        skin.HoverButton(skin.Button(BUTTON_SEND));
        skin.MessageArea()->RecomputeLimits();
        skin.SetIndicatorState(1);
        (void)skin.Image()->Contains(CPhoneImage::BODY, 10, 10);
    }
    // Locals are destroyed in reverse order, the skin before the host, so a callback during the
    // skin's destruction must not find a pointer to it.
    host.skin = nullptr;
    return 0;
}
