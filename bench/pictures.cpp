// A picture written as JPEG and a camera's photo made into a widget's photo text, counted in
// instructions (bench/instructions), and what counting costs a benchmark run outside valgrind.
#include "ui/Image.h"
#include "widgets/WidgetImages.h"

#include "Instructions.h"
#include "TemporaryFolder.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace ovra {
namespace {

// A photograph's stand-in: smooth gradients with a little sensor grain (`grain` levels either way).
QImage photograph(int w, int h, int grain = 3)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int noise = int(random() % unsigned(2 * grain + 1)) - grain;
            auto channel = [&](int v) { return std::clamp(v + noise, 0, 255); };
            row[x] = qRgb(channel(x * 255 / w), channel(y * 255 / h), channel(128 + (x - y) * 64 / (w + h)));
        }
    }
    return image;
}

void JpegData1080p(benchmark::State& state)
{
    Image picture(photograph(1920, 1080));
    std::size_t bytes = 0;
    for (auto _ : bench::counted(state))
        bytes = picture.jpegData(80).size();
    state.counters["kB"] = double(bytes) / 1024;
}
BENCHMARK(JpegData1080p)->Unit(benchmark::kMillisecond);

// A camera's 12-megapixel photo at quality 90; range(0) its grain: 3 a daylight photo's, 8 as much
// as a dim one's (white noise in every pixel, so every coefficient of the file is coded).
void PhotoOfA4000x3000Jpeg(benchmark::State& state)
{
    bench::TemporaryFolder folder("pictures");
    std::string path = folder.path() + "/camera.jpg";
    auto jpeg = Image(photograph(4000, 3000, int(state.range(0)))).jpegData(90);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    std::size_t characters = 0;
    for (auto _ : bench::counted(state)) {
        auto text = WidgetImages::photo(path);
        characters = text ? text->size() : 0;
    }
    if (!characters)
        state.SkipWithError("no photo text");
    state.counters["fileMB"] = double(jpeg.size()) / (1 << 20);
    state.counters["characters"] = double(characters);
}
BENCHMARK(PhotoOfA4000x3000Jpeg)->ArgName("grain")->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond);

// What wrapping one operation costs outside valgrind, per pass: a counted loop, and an Operation
// with its two clock readings.
void CountedPass(benchmark::State& state)
{
    for (auto _ : bench::counted(state))
        benchmark::ClobberMemory();
}
BENCHMARK(CountedPass);

void OperationPass(benchmark::State& state)
{
    for (auto _ : state) {
        bench::Operation op(state);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(op.stop());
    }
}
BENCHMARK(OperationPass);

} // namespace
} // namespace ovra
