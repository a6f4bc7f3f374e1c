// Command-line parsing with getopt_long: options may follow the files, long options
// take their value as "--rate 44" or "--rate=44", and "--" ends the options.
#include "player/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sonvel/sonvel.h"

namespace sonvel_play {
namespace {

// Values for the options without a short letter. They start at 256, above every character code, so
// that in the switch of ParseCommandLine none can be mistaken for a letter such as 'o' or 'k'.
enum LongOnly : int {
    kQueue = 256,
    kLoops,
    kStereo,
    kRate,
    kBlocks,
    kBlockBytes,
    kResample,
    kBits,
    kDuration,
    kVolume,
    kPan,
    kFadeIn,
    kFadeOut,
    kVersion,
};

// With a null flag pointer, getopt_long returns the entry's last field. An option that also has a
// letter gives that letter here, so one case serves both spellings. The entry of zeros ends the
// table for getopt_long. A new option needs an entry here and a case in ParseCommandLine; a letter
// also goes into its short option string.
const option kOptions[] = {
    {"queue", no_argument, nullptr, kQueue},
    {"loops", required_argument, nullptr, kLoops},
    {"stereo", no_argument, nullptr, kStereo},
    {"rate", required_argument, nullptr, kRate},
    {"blocks", required_argument, nullptr, kBlocks},
    {"block-bytes", required_argument, nullptr, kBlockBytes},
    {"resample", no_argument, nullptr, kResample},
    {"bits", required_argument, nullptr, kBits},
    {"output", required_argument, nullptr, 'o'},
    {"duration", required_argument, nullptr, kDuration},
    {"volume", required_argument, nullptr, kVolume},
    {"pan", required_argument, nullptr, kPan},
    {"fade-in", required_argument, nullptr, kFadeIn},
    {"fade-out", required_argument, nullptr, kFadeOut},
    {"keep-going", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Messages use the long name even when the letter was typed: 'o' gives "--output". A value that
// the table lacks falls through to the "-x" form.
std::string OptionName(int value) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == value) return std::string("--") + o.name;
    }
    return std::string("-") + static_cast<char>(value);
}

// The long options that `abbreviation` (a "--name" without its value) could stand for.
std::vector<std::string> Candidates(const std::string& abbreviation) {
    std::vector<std::string> found;
    if (abbreviation.rfind("--", 0) != 0) return found;
    const std::string prefix = abbreviation.substr(2);
    for (const option& o : kOptions) {
        // rfind with position 0 tests the start of the name only: "--blo" finds "--blocks" and
        // "--block-bytes".
        if (o.name != nullptr && std::string(o.name).rfind(prefix, 0) == 0)
            found.push_back(std::string("--") + o.name);
    }
    return found;
}

// The whole text must be a decimal number that fits a long; strtol also takes leading blanks and a
// sign.
std::optional<long> WholeNumber(const char* text) {
    // On empty text strtol stops at the terminator and returns 0, which the test of `end` below
    // would accept as a number.
    if (*text == '\0') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12x" stops at the 'x' and is refused. strtol sets errno only on failure, hence the reset
    // before the call; without it an old ERANGE would refuse a good number.
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return value;
}

// Either spelling gives the session's short code: "44100" and "44" both become 44. The text is
// compared exactly, so "044" is refused.
std::optional<int> RateCode(const std::string& text) {
    if (text == "11" || text == "11025") return 11;
    if (text == "22" || text == "22050") return 22;
    if (text == "44" || text == "44100") return 44;
    return std::nullopt;
}

std::optional<std::uint16_t> Loops(const std::string& text) {
    if (text == "forever") return kLoopForever;
    const auto n = WholeNumber(text.c_str());
    // The engine's loop count is 16 bits, and its top value already means endless.
    if (!n || *n < 0 || *n >= kLoopForever) return std::nullopt;
    // The range check above leaves 0..65534, so the cast loses nothing. "65535" is refused, which
    // leaves "forever" as the one way to ask for endless play.
    return static_cast<std::uint16_t>(*n);
}

// Only the limits of int are checked, not the ranges in the help. "--blocks 9" passes here, and
// the player warns when the session settles on another value. The comparison matters where long is
// wider than int; elsewhere strtol's ERANGE already covers it.
std::optional<int> AnyInt(const std::string& text) {
    const auto n = WholeNumber(text.c_str());
    if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<double> Seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away. Zero is refused too, as a
    // duration has to be above 0.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// A decimal number within [low, high].
std::optional<double> Within(const std::string& text, double low, double high) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Both bounds are accepted. A NaN is neither below `low` nor above `high`, so without isfinite
    // it would pass.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// Milliseconds of a fade: a whole number up to an hour.
constexpr long kLongestFadeMs = 3600000;
std::optional<int> FadeMs(const std::string& text) {
    const auto n = WholeNumber(text.c_str());
    // 0 is accepted, and so is 3600000; 3600001 is not.
    if (!n || *n < 0 || *n > kLongestFadeMs) return std::nullopt;
    return static_cast<int>(*n);
}

// Starts from a fresh result, so options read before the error are dropped and the caller gets
// only the outcome and the message.
ParsedCommandLine Usage(std::string error) {
    ParsedCommandLine parsed;
    parsed.outcome = Outcome::Usage;
    parsed.error = std::move(error);
    return parsed;
}

// Gives, for instance, "--bits: bad value '12' (8 or 16)". `value` must not be null:
// ParseCommandLine passes optarg, and only for options that require a value.
ParsedCommandLine BadValue(int option, const char* value, const char* expected) {
    return Usage(OptionName(option) + ": bad value '" + value + "' (" + expected + ")");
}

}  // namespace

// The limits and defaults below are plain text, not built from the constants. A change to a
// parser's bounds or to the channel count has to be repeated here.
const char* HelpText() {
    return R"(usage: sonvel-play [OPTIONS] FILE...
Plays audio files through the Sonvel mixer, or renders them to a WAV file.

The files play together, each on a channel of its own (at most 8), all starting
at the same sample; with --queue they play one after another on one channel,
without gaps. WAV of every kind, AIFF, FLAC, Ogg Vorbis, Opus and MP3 at 1000 to
768000 Hz are converted to the session's format as they load (more than two
channels averaged to mono). A FILE of "-" reads one file from standard input.

Playing:
      --queue              play the files one after another
      --loops N|forever    play each file N more times (0..65534), or endlessly
      --stereo             stereo output, when the device has two channels
      --rate R             output rate: 11, 22 or 44 (or 11025, 22050, 44100)
      --resample           convert files at other rates exactly, not by whole
                           ratios
      --bits 8|16          output samples: 8-bit unsigned or 16-bit signed
                           (default: BitsPerSample in SONVEL.INI, else 8)
      --duration SECONDS   stop after SECONDS (rendering endless loops needs it)
      --volume V           every file's volume, 0..1 (1: as loaded)
      --pan P              every file's balance, -1 (left) .. 1 (right): moving
                           left lowers the right side by 1 + P, moving right the
                           left side by 1 - P
      --fade-in MS         rise from silence over MS milliseconds at the start
      --fade-out MS        fall to silence over MS milliseconds, ending where
                           the last play ends (or at --duration)
Tuning (limited as in SONVEL.INI; a value out of range is brought in and said):
      --blocks N           output blocks kept at the device, 2..6
      --block-bytes N      bytes per output block, 512..4096 (0: from the rate)
Rendering:
  -o, --output FILE.wav    render to FILE.wav as fast as the machine allows, the
                           very bytes the device would be given; "-" writes to
                           standard output
Messages:
  -k, --keep-going         play the files that loaded when others did not
  -q, --quiet              print nothing but errors
  -v, --verbose            print the session: INI file, device, format (rate,
                           channels, bits), blocks
  -h, --help               print this help and exit
      --version            print the version and exit

Tuning not given here comes from SONVEL.INI ($SONVEL_INI, else
$XDG_CONFIG_HOME/SONVEL.INI or ~/.config/SONVEL.INI). Ctrl+C stops.
Exit status: 0 done; 1 a file did not load, the mixer failed or the render could
not be written (a file it made is removed); 2 bad command line (an output that is
also an input among them); 130 Ctrl+C; 143 SIGTERM.
)";
}

// Reads the options one by one, then checks the command line as a whole. The first error ends the
// parsing, and so does --help or --version, so a mistake after either goes unreported. getopt
// keeps its state in globals and may reorder `argv`, so calls must not overlap.
ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    Options& o = parsed.options;
    opterr = 0;  // our own one-line messages
    optind = 0;  // a full restart of getopt's state
    for (;;) {
        // The leading ':' makes getopt_long return ':' for a missing value and '?' for an unknown
        // option, so that the two get different messages.
        const int c = getopt_long(argc, argv, ":o:kqvh", kOptions, nullptr);
        if (c == -1) break;
        // optarg is null for an option without a value; the copy gives the cases below a string in
        // either event.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
            case kQueue: o.queue = true; break;
            case kStereo: o.stereo = true; break;
            case kResample: o.resample = true; break;
            case 'k': o.keepGoing = true; break;
            case 'q': o.verbosity = Verbosity::Quiet; break;
            case 'v': o.verbosity = Verbosity::Verbose; break;
            case 'h': parsed.outcome = Outcome::Help; return parsed;
            case kVersion: parsed.outcome = Outcome::Version; return parsed;
            case 'o':
                // "--output=" arrives here with an empty value.
                if (value.empty())
                    return BadValue(c, optarg, "a file name, or - for standard output");
                o.output = value;
                break;
            case kLoops: {
                const auto loops = Loops(value);
                if (!loops) return BadValue(c, optarg, "a count 0..65534 or forever");
                o.loops = *loops;
                break;
            }
            case kRate: {
                const auto code = RateCode(value);
                if (!code) return BadValue(c, optarg, "11, 22, 44, 11025, 22050 or 44100");
                o.rateCode = *code;
                break;
            }
            case kBits:
                if (value != "8" && value != "16") return BadValue(c, optarg, "8 or 16");
                o.bits = value == "16" ? 16 : 8;
                break;
            case kBlocks:
                // The assignment stores the optional and the test asks whether it holds a number,
                // not whether that number is nonzero. After a failure the emptied field does not
                // matter, since BadValue returns a fresh result.
                if (!(o.blocks = AnyInt(value))) return BadValue(c, optarg, "a whole number, 2..6");
                break;
            case kBlockBytes:
                // "--block-bytes 0" therefore passes: the optional holds 0, which is a value.
                if (!(o.blockBytes = AnyInt(value)))
                    return BadValue(c, optarg, "a whole number, 512..4096 or 0");
                break;
            case kVolume:
                if (!(o.volume = Within(value, 0, 1))) return BadValue(c, optarg, "0..1");
                break;
            case kPan:
                if (!(o.pan = Within(value, -1, 1))) return BadValue(c, optarg, "-1..1");
                break;
            case kFadeIn:
            case kFadeOut: {
                const auto ms = FadeMs(value);
                if (!ms) return BadValue(c, optarg, "milliseconds, 0..3600000");
                (c == kFadeIn ? o.fadeInMs : o.fadeOutMs) = *ms;
                break;
            }
            case kDuration:
                if (!(o.duration = Seconds(value))) return BadValue(c, optarg, "seconds above 0");
                break;
            // optopt holds the value of the option whose argument is missing, for a long one its
            // table value, so "--rate" at the end of the line is reported by name.
            case ':': return Usage(OptionName(optopt) + " needs a value");
            default: {
                // For an unknown letter optopt holds that letter: "-xq" is reported as "-x". For
                // an unknown or ambiguous long name it is 0, and the word is taken from argv,
                // where optind has already moved past it.
                std::string name =
                    optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
                // Cuts the value off, as in "--fade=10", so that Candidates compares the name
                // alone.
                if (const auto equals = name.find('='); equals != std::string::npos)
                    name.resize(equals);
                // Named as getopt names them when it reports.
                if (const auto candidates = Candidates(name); candidates.size() > 1) {
                    // "--fade" ends here, with '--fade-in' and '--fade-out' as its possibilities.
                    std::string text = "option '" + name + "' is ambiguous; possibilities:";
                    for (const std::string& candidate : candidates) text += " '" + candidate + "'";
                    return Usage(text);
                }
                return Usage("unknown option '" + name + "'");
            }
        }
    }
    // getopt_long has moved the options ahead of the files, which keep their order. "a.wav --queue
    // b.wav" becomes "--queue a.wav b.wav", and optind points at a.wav.
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[i]);

    // These checks wait until all options are read, because --queue, --output or --duration may
    // come after the files they affect.
    const std::size_t count = o.files.size();
    if (count == 0) return Usage("no files given (see --help)");
    // The first read takes the stream to its end or to the end of its RIFF data; a second could
    // not start it over.
    if (std::count(o.files.begin(), o.files.end(), kStandardInput) > 1) {
        return Usage("standard input (\"-\") can be read only once");
    }
    // Without --queue, PlayerRun::PlaceAll gives each file a channel of its own, so the channel
    // count is the limit.
    if (!o.queue && count > static_cast<std::size_t>(sonvel::kChannelCount)) {
        return Usage(std::to_string(count) + " files given, but at most " +
                     std::to_string(sonvel::kChannelCount) +
                     " play together (--queue plays them one after another)");
    }
    // Queued files share one channel, so the channel count does not apply and kPoolSize bounds
    // them instead.
    if (o.queue && count > static_cast<std::size_t>(sonvel::kPoolSize)) {
        return Usage(std::to_string(count) + " files given, but a queue holds at most " +
                     std::to_string(sonvel::kPoolSize));
    }
    // A render runs until the last play ends, and here no play would. Playing to a device may be
    // endless, since a stop signal ends it.
    if (o.output && o.loops == kLoopForever && !o.duration) {
        return Usage("--loops forever never ends: give --duration SECONDS to render it");
    }
    return parsed;
}

}  // namespace sonvel_play
