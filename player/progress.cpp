/*
 * Keeps one line on stderr up to date as a play or render advances, given only byte counts. Update
 * and Finish both pass the count to Draw, which turns it into seconds and a fraction, and
 * StatusLine picks the fullest text that the current terminal width can hold. Update skips calls
 * that come too soon after its last drawing, while Finish always draws when enabled and must come
 * last, since it ends the line.
 */
#include "player/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "player/host.h"

namespace sonvel_play {
namespace {

constexpr int kBarWidth = 30;
// A bar narrower than this says too little to be worth the columns.
constexpr int kNarrowestBar = 10;
constexpr int kDefaultWidth = 80;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The part must lie in 0 to 1, or one of the two lengths turns negative and its cast makes it
// huge; 0.5 of 30 gives 15 of each.
std::string Bar(double part, int width) {
    const int filled = static_cast<int>(part * width);
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '-');
}

}  // namespace

std::string ClockText(double seconds) {
    // Cut to whole tenths before the split, so that no field rounds up to 60: 59.97 s is 599
    // tenths and reads 0:59.9, not 0:60.0.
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

std::string StatusLine(const std::string& verb, double doneSeconds, double totalSeconds,
                       double part, int width) {
    // The last column stays free: a line that fills it makes some terminals wrap.
    const auto room = static_cast<std::size_t>(std::max(width - 1, 1));
    const std::string elapsed = ClockText(doneSeconds);
    std::vector<std::string> forms;
    if (totalSeconds < 0) {
        forms = {verb + " " + elapsed + " (no end)", elapsed + " (no end)", elapsed};
    } else {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d %%", static_cast<int>(part * 100));
        const std::string times = elapsed + " / " + ClockText(totalSeconds);
        // With a bar: as wide as the room leaves, up to kBarWidth.
        for (const std::string& head : {verb + " " + times, times}) {
            // Everything but the bar, with four characters for the brackets and spaces. A
            // 20-character head and a 5-character percent make 29, so a width of 50 leaves a bar
            // of 20.
            const std::size_t fixed = head.size() + 3 + std::string(percent).size() + 1;
            if (fixed + kNarrowestBar <= room) {
                const int bar = static_cast<int>(std::min<std::size_t>(kBarWidth, room - fixed));
                forms.push_back(head + " [" + Bar(part, bar) + "] " + percent);
            }
        }
        forms.insert(forms.end(), {verb + " " + times + " " + percent, times + " " + percent,
                                   elapsed + " " + percent, elapsed});
    }
    for (const std::string& form : forms) {
        if (form.size() <= room) return form;
    }
    return forms.back().substr(0, room);
}

int TerminalWidth(int fd) {
    if (const int columns = host::TerminalColumns(fd); columns > 0) return columns;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) return value;
    }
    return kDefaultWidth;
}

Progress::Progress(bool enabled, const char* verb, std::uint32_t bytesPerSecond, std::int64_t total)
    : enabled_(enabled), verb_(verb), bytesPerSecond_(bytesPerSecond), total_(total) {}

void Progress::Update(std::int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call always draws, since last_ holds no real time yet.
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
    // An empty total counts as done; with no end the value goes unused. The clamp keeps Bar's
    // lengths from going negative.
    const double part =
        total_ > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total_), 0.0, 1.0)
                   : 1.0;
    const double totalSeconds = total_ < 0 ? -1 : static_cast<double>(total_) / bytesPerSecond_;
    // Asked each time, so that a resized terminal gets a line that fits it.
    const std::string line = StatusLine(verb_, static_cast<double>(done) / bytesPerSecond_,
                                        totalSeconds, part, TerminalWidth(STDERR_FILENO));
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
}

}  // namespace sonvel_play
