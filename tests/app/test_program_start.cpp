// The real executable's start: a failure while the main form is created ends the
// program with the message on standard error and status 1, never with a crash.
#include <gtest/gtest.h>

#include <chrono>

#include "run_program.h"

namespace {

using namespace game_test;
using std::chrono::seconds;

struct StartCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> environment;
    const char* message;
};

TEST(ProgramStart, AFailedStartShowsItsMessageAndEndsWithStatusOne) {
    const StartCase cases[] = {
        {"no audio output at all",
         {{"SDL_AUDIODRIVER", "no-such-driver"}, {"QT_QPA_PLATFORM", "offscreen"}},
         "Pelkimo: No wave output devices available"},
        {"no display at all",
         {{"QT_QPA_PLATFORM", std::nullopt},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}},
         "Pelkimo: no display"},
        {"a display that is not there",
         {{"QT_QPA_PLATFORM", std::nullopt},
          {"DISPLAY", ":987"},
          {"WAYLAND_DISPLAY", std::nullopt}},
         "Pelkimo: cannot open display :987\n"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = RunProgram(PELKIMO_EXE, {}, c.environment, seconds(30));
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errorOutput.find(c.message), std::string::npos) << r.errorOutput;
    }
}

}  // namespace
