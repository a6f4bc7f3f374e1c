// The one updating status line on a terminal: elapsed / total and a bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sonvel_play {

// m:ss.t, with hours when there are any.
std::string ClockText(double seconds);

// The status line for `doneSeconds` of `totalSeconds` (negative: no end), `part` done,
// in at most `width` - 1 columns, so that the terminal never wraps it: the fullest form
// that fits, giving up the bar first, then the verb, then the total; cut below 20
// columns.
std::string StatusLine(const std::string& verb, double doneSeconds, double totalSeconds,
                       double part, int width);

// The width of the terminal on `fd`; else $COLUMNS; else 80.
int TerminalWidth(int fd);

class Progress {
public:
    // `total` in bytes of output, negative when there is no end.
    Progress(bool enabled, const char* verb, std::uint32_t bytesPerSecond, std::int64_t total);
    // Redraws at most ten times a second.
    void Update(std::int64_t done);
    // The last state, and the line ended.
    void Finish(std::int64_t done);

private:
    void Draw(std::int64_t done);

    bool enabled_;
    const char* verb_;
    double bytesPerSecond_;
    std::int64_t total_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace sonvel_play
