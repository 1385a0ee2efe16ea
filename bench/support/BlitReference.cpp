/*
 * Gives the drawing benchmarks one Qt application and a yardstick for their times. Each benchmark
 * passes its list of times to the report, which takes percentiles and divides them by a blit timed
 * on the same machine. The application, the private-home set-up and the blit time are
 * function-local statics, so the first call does the work and later ones reuse it.
 */
#include "BlitReference.h"

#include "platform/MainLoop.h"
#include "platform/VirtualLoop.h"
#include "support/TestSetup.h"
#include "ui/QtBridge.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace ovra::bench {

QGuiApplication& app(bool xWhenDisplay)
{
    // Static because QGuiApplication keeps a reference to argc and the argv pointer for as long as
    // it lives.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", xWhenDisplay && !qEnvironmentVariableIsEmpty("DISPLAY") ? "xcb" : "offscreen");
    // Never destroyed: at exit its destructor would reach Qt's font cache, made after it and so
    // already gone.
    static QGuiApplication& application = *new QGuiApplication(argc, argv);
    return application;
}

void appInPrivateHome(const char* home)
{
    // Later calls do nothing, so the first caller's `home` stays in force whatever they pass.
    static bool done = [home] {
        testing::usePrivateHome(home, {.removeAtExit = true});
        app();
        static VirtualLoop loop;
        MainLoop::setMain(&loop);
        return true;
    }();
    (void)done;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double blitMilliseconds()
{
    static const double reference = [] {
        QImage source = makeSurface(1920, 1080), target = makeSurface(1920, 1080);
        source.fill(QColor(40, 90, 160));
        target.fill(Qt::transparent);
        std::vector<double> times;
        for (int i = 0; i < 41; ++i) {
            auto start = Clock::now();
            QPainter p(&target);
            p.drawImage(0, 0, source);
            p.end();
            benchmark::DoNotOptimize(target.constBits());
            times.push_back(msSince(start));
        }
        // Index 20 has 20 times on either side, so a few slow blits don't shift the result.
        std::nth_element(times.begin(), times.begin() + 20, times.end());
        return times[20];
    }();
    return reference;
}

double percentile(std::vector<double> times, int p)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    // With 200 times, p = 99 picks index 198; p = 100 gives 200, which the clamp brings back to
    // 199.
    return times[std::min(times.size() - 1, times.size() * std::size_t(p) / 100)];
}

void report(benchmark::State& state, std::vector<double> times)
{
    if (times.empty())
        return;
    double p50 = percentile(times, 50);
    double p99 = percentile(times, 99);
    double blit = blitMilliseconds();
    state.counters["blit_ms"] = blit;
    state.counters["ms"] = p50;
    state.counters["x_blit"] = p50 / blit;
    state.counters["p99_ms"] = p99;
    state.counters["p99_x_blit"] = p99 / blit;
}

} // namespace ovra::bench
