#include "player/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonvel_play {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

std::string ClockText(double seconds) {
    const auto tenths = static_cast<long long>(std::floor(seconds * 10));
    const long long h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60,
                    t = tenths % 10;
    char text[48];
    if (h > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", h, m, s, t);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", m, s, t);
    }
    return text;
}

Progress::Progress(bool enabled, const char* verb, std::uint32_t bytesPerSecond, std::int64_t total)
    : enabled_(enabled), verb_(verb), bytesPerSecond_(bytesPerSecond), total_(total) {}

void Progress::Update(std::int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < kRedrawEvery) return;
    last_ = now;
    Draw(done);
}

void Progress::Finish(std::int64_t done) {
    if (!enabled_) return;
    Draw(done);
    std::fputc('\n', stderr);
}

void Progress::Draw(std::int64_t done) {
    drawn_ = true;
    const std::string elapsed = ClockText(static_cast<double>(done) / bytesPerSecond_);
    if (total_ < 0) {
        std::fprintf(stderr, "\r%s %s (no end)\x1b[K", verb_, elapsed.c_str());
    } else {
        const double part =
            total_ > 0
                ? std::clamp(static_cast<double>(done) / static_cast<double>(total_), 0.0, 1.0)
                : 1.0;
        const int filled = static_cast<int>(part * kBarWidth);
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
        std::fprintf(stderr, "\r%s %s / %s [%s] %3d %%\x1b[K", verb_, elapsed.c_str(),
                     ClockText(static_cast<double>(total_) / bytesPerSecond_).c_str(), bar.c_str(),
                     static_cast<int>(part * 100));
    }
    std::fflush(stderr);
}

}  // namespace sonvel_play
