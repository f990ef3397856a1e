// Loading the default skin (decipher, parse, pictures, regions) and computing
// the regions of a phone picture and of one four times larger.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/Announce.h"
#include "core/Settings.h"
#include "skin/PhoneSkin.h"
#include "BenchProfile.h"

namespace {
const char* const kSkinName = "Norvane - Default";

// The path is put together at compile time from the build folder, so the benchmark can be started
// from any working directory.
QString DefaultSkin() { return QStringLiteral(QUILLO_BINARY_DIR "/skins/default/Default.dat"); }

// Hands out the picture by value, so it outlives the local skin. A skin that fails to load gives a
// null image, which Regions checks for.
QImage DefaultPicture() {
    CPhoneSkin skin(nullptr);
    if (!skin.Load(kSkinName) || !skin.Image())
        return QImage();
    return skin.Image()->Image();
}

void BM_SkinConstruct(benchmark::State& state) {
    // No skin file is loaded here: the time is that of making and destroying the bare object, a
    // share that the loading benchmarks below also contain.
    for (auto _ : state) {
        CPhoneSkin skin(nullptr);
        benchmark::DoNotOptimize(skin.Button(0));
    }
}
BENCHMARK(BM_SkinConstruct)->Unit(benchmark::kMicrosecond);

void BM_SkinLoadDefault(benchmark::State& state) {
    for (auto _ : state) {
        // A new skin for each pass, so that nothing loaded by the previous one can be reused from
        // the object.
        CPhoneSkin skin(nullptr);
        if (!skin.Load(kSkinName)) {
            state.SkipWithError("the default skin does not load");
            return;
        }
        benchmark::DoNotOptimize(skin.Image());
    }
}
BENCHMARK(BM_SkinLoadDefault)->Unit(benchmark::kMillisecond);

// Pictures are decoded when first drawn: loading, then what drawing every
// button in its up state decodes (more than the first screen shows), and then
// every picture of every button (what loading once decoded in full).
void LoadAndDraw(benchmark::State& state, bool everyState) {
    for (auto _ : state) {
        CPhoneSkin skin(nullptr);
        if (!skin.Load(kSkinName)) {
            state.SkipWithError("the default skin does not load");
            return;
        }
        for (int i = 0; i < CPhoneSkin::kButtons; ++i) {
            CPhoneButton* button = skin.Button(i);
            // Asking for the slot's image is what triggers the decoding. constBits() reads the
            // pixels without detaching, so no copy of the picture is added to the time.
            benchmark::DoNotOptimize(button->SlotImage(CPhoneButton::NORMAL).constBits());
            if (!everyState)
                continue;
            // Starts at PRESSED because the NORMAL picture was already fetched above.
            for (int slot = CPhoneButton::PRESSED; slot < CPhoneButton::SLOT_COUNT; ++slot)
                benchmark::DoNotOptimize(button->SlotImage(slot).constBits());
            // NORMAL is fetched a second time after this call, so that a picture it puts in that
            // slot is decoded and counted too.
            button->ApplyImages(true);
            benchmark::DoNotOptimize(button->SlotImage(CPhoneButton::NORMAL).constBits());
        }
        benchmark::DoNotOptimize(skin.Indicator()->CurrentImage());
    }
}
void BM_SkinLoadThenUpPictures(benchmark::State& state) { LoadAndDraw(state, false); }
void BM_SkinLoadThenEveryPicture(benchmark::State& state) { LoadAndDraw(state, true); }
BENCHMARK(BM_SkinLoadThenUpPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinLoadThenEveryPicture)->Unit(benchmark::kMillisecond);

// The scale applies to both sides, so the pixel count grows with its square: at scale 2 a picture
// of 200 by 400 becomes 400 by 800, or 320,000 pixels instead of 80,000.
void Regions(benchmark::State& state, int scale) {
    QImage picture = DefaultPicture();
    if (picture.isNull()) {
        state.SkipWithError("no default picture");
        return;
    }
    // Fast transformation repeats existing pixels and blends none, so the larger picture has the
    // same colours and hard edges as the original.
    picture = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (auto _ : state) {
        // The image object is built inside the loop, so each pass works out its regions from the
        // picture again.
        CPhoneImage image(picture, std::nullopt);
        benchmark::DoNotOptimize(image.Region(CPhoneImage::BODY));
    }
    // One side is converted to double before multiplying, so the product cannot overflow an int.
    // The counter lets the two region times be compared per pixel.
    state.counters["pixels"] = double(picture.width()) * picture.height();
}
void BM_RegionsDefaultPicture(benchmark::State& state) { Regions(state, 1); }
void BM_RegionsFourTimesLarger(benchmark::State& state) { Regions(state, 2); }
BENCHMARK(BM_RegionsDefaultPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionsFourTimesLarger)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv) {
    const CBenchProfile profile;
    QApplication app(argc, argv);
    SetMessageBoxFunction([](QObject*, const QString& text, const QString&, int) {
        fprintf(stderr, "%s\n", qPrintable(text));
        return int(IDOK);
    });
    // Load is given only the skin's name, so the name must be tied to its file before the
    // benchmarks run. It is written after the private profile is in place and so stays out of the
    // user's settings.
    SetSettingString("Skins", kSkinName, DefaultSkin());
    return RunBenchmarks(argc, argv);
}
