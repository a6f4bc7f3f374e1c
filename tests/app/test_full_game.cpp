// A whole game, run by the application's own message loop: 91 presses of the dig
// button, each checked for the pictures it paints, the pause between them, the sounds
// it queues on channel 0 and the count; then the two farewell boxes with their chimes
// playing while each is open, and the end of the program.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace {

using namespace game_test;

struct Press {
    std::vector<std::string> painted;  // media paths, in order
    std::uint32_t pauseMs;
    std::vector<Sound> sounds;  // queued on channel 0, in order
    std::string stays;          // the picture on show afterwards
};

// What the press at count n must do, written out from the game's rules.
Press Expected(int n) {
    struct Stage {
        int first, last;
        const char *quick, *rest;
    };
    static const Stage stages[] = {{0, 15, "/cg/2.bmp", "/cg/1.bmp"},
                                   {16, 30, "/cg/4.bmp", "/cg/3.bmp"},
                                   {31, 46, "/cg/6.bmp", "/cg/5.bmp"},
                                   {47, 60, "/cg/8.bmp", "/cg/7.bmp"}};
    for (const Stage& s : stages) {
        if (n < s.first || n > s.last) continue;
        Press p{{s.quick, s.rest}, 40, {Sound::Dig}, s.rest};
        if (n == s.first && n > 0) p.sounds.push_back(Sound::Chime);
        return p;
    }
    if (n == 61) return {{"/cg/end.bmp"}, 0, {Sound::Dig, Sound::Fanfare}, "/cg/end.bmp"};
    if (n == 76) return {{"/cg/end2.bmp"}, 0, {Sound::Dig, Sound::Fanfare}, "/cg/end2.bmp"};
    return {{}, 0, {Sound::Dig}, n < 76 ? "/cg/end.bmp" : "/cg/end2.bmp"};
}

// Consecutive plays of a channel follow one another and never overlap. A play may
// start later than the one before it ends when the mixer had already mixed past that
// point (the new play then starts where the mixed output ends).
void ExpectOneAfterAnother(const std::vector<sonvel::PlayEntry*>& queue, int n) {
    for (std::size_t i = 1; i < queue.size(); ++i)
        EXPECT_GE(queue[i]->startPos, queue[i - 1]->endPos) << "press " << n << ", entry " << i;
}

std::size_t Audible(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    return static_cast<std::size_t>(
        std::count_if(bytes.begin() + static_cast<long>(from), bytes.end(),
                      [](std::uint8_t b) { return b < 128 - 8 || b > 128 + 8; }));
}

class FullGame : public GameTest {};

TEST_F(FullGame, NinetyOnePressesFromTheFirstDigToTheFarewellAndTheEnd) {
    ASSERT_EQ(DigCount, 0);
    vcl::Application->CreateForm(Form1);
    TForm1& form = *Form1;
    sonvel::MixSession* session = form.Sonvel1->Session();
    ASSERT_NE(session, nullptr);

    // Created from the layout: the device taken, channel 0 open and empty, 1.wav
    // loaded but not played, the start picture on show.
    EXPECT_TRUE(platform::virtual_audio::GetState().open);
    EXPECT_EQ(session->channels[0], nullptr);
    ASSERT_NE(form.LastWave(), nullptr);
    EXPECT_EQ(KindOf(form.LastWave()), Sound::Dig);
    EXPECT_EQ(form.cg->Picture().FileName(), Media("/cg/1.bmp"));

    // A press every 0.15 s of output: faster than the 0.25 s dig sound lasts.
    const std::size_t betweenPresses = session->format.nAvgBytesPerSec * 15 / 100;

    struct FarewellBox {
        std::size_t audibleBytes = 0;
        bool chimeQueuedWhenOpened = false;
        bool queueDrainedWhileOpen = false;
    };
    std::vector<FarewellBox> farewell;
    BoxAnswerer answerer([&](const BoxAnswerer::Box&) {
        FarewellBox box;
        const auto queue = ChannelQueue(session, 0);
        box.chimeQueuedWhenOpened = !queue.empty() && KindOf(queue.back()->wave) == Sound::Chime &&
                                    queue.back()->wave == form.LastWave();
        const std::size_t before = platform::virtual_audio::Played().size();
        PlayUntilSilent();
        box.audibleBytes = Audible(platform::virtual_audio::Played(), before);
        box.queueDrainedWhileOpen = ChannelQueue(session, 0).empty();
        farewell.push_back(box);
    });

    bool driverFinished = false;
    auto pressAll = [&] {
        QApplication::processEvents();
        PaintLog paints(form);
        for (int n = 0; n < 90; ++n) {
            SCOPED_TRACE("press at count " + std::to_string(n));
            const Press want = Expected(n);
            const auto before = ChannelQueue(session, 0);
            const std::uint32_t startMs = platform::TimeGetTime();

            form.Button2->Click();

            EXPECT_EQ(DigCount, n + 1);
            EXPECT_EQ(platform::TimeGetTime() - startMs, want.pauseMs);
            EXPECT_EQ(form.cg->Picture().FileName(), Media(want.stays));

            const auto shown = paints.Take();
            std::vector<std::string> files;
            for (const auto& s : shown) files.push_back(s.file);
            std::vector<std::string> wantFiles;
            for (const auto& p : want.painted) wantFiles.push_back(Media(p));
            EXPECT_EQ(files, wantFiles);
            if (shown.size() == 2 && want.painted.size() == 2) {
                EXPECT_EQ(shown[1].timeMs - shown[0].timeMs, 40u);
                EXPECT_EQ(shown[0].speedCaption, SpeedCaption(n));
            }

            // The new plays sit behind everything still queued, one after another.
            const auto after = ChannelQueue(session, 0);
            ASSERT_EQ(after.size(), before.size() + want.sounds.size());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
            for (std::size_t i = 0; i < want.sounds.size(); ++i)
                EXPECT_EQ(KindOf(after[before.size() + i]->wave), want.sounds[i])
                    << "sound " << i << " should be " << Name(want.sounds[i]);
            EXPECT_EQ(after.back()->wave, form.LastWave());
            ExpectOneAfterAnother(after, n);

            // The label shows the count of the press until the timer refreshes it.
            if (want.painted.size() == 2) {
                EXPECT_EQ(form.sp_l->Caption(), SpeedCaption(n));
            }
            form.Timer3->OnTimer()(form.Timer3);
            EXPECT_EQ(form.sp_l->Caption(), SpeedCaption(n + 1));

            PlayFor(betweenPresses);
        }

        // The last press: farewell boxes, then the form closes.
        const auto before = ChannelQueue(session, 0);
        form.Button2->Click();
        EXPECT_EQ(DigCount, 91);
        EXPECT_FALSE(form.Visible());
        // The third chime waits on channel 0; it is the wave the form frees at the end.
        const auto after = ChannelQueue(session, 0);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(KindOf(after.back()->wave), Sound::Chime);
        EXPECT_EQ(after.back()->wave, form.LastWave());
        driverFinished = true;
    };
    QTimer::singleShot(0, [&] {
        pressAll();
        if (!driverFinished) form.Close();  // a failed check must not leave the loop running
    });

    vcl::Application->Run();  // returns once the form has closed, the forms destroyed

    EXPECT_TRUE(driverFinished);
    ASSERT_EQ(answerer.Boxes().size(), 2u);
    EXPECT_EQ(answerer.Boxes()[0].text, "おしまいですよ");
    EXPECT_EQ(answerer.Boxes()[1].text, "バイバイ☆");
    for (const auto& box : answerer.Boxes()) EXPECT_EQ(box.caption, "Pelkimo");
    ASSERT_EQ(farewell.size(), 2u);
    for (const FarewellBox& box : farewell) {
        EXPECT_TRUE(box.chimeQueuedWhenOpened);
        EXPECT_TRUE(box.queueDrainedWhileOpen);
        EXPECT_GT(box.audibleBytes, 0u);
    }
    // Destroying the form gave the device back and closed the session.
    EXPECT_FALSE(platform::virtual_audio::GetState().open);
    EXPECT_EQ(sonvel::ActiveSession, nullptr);
    EXPECT_EQ(sonvel::CurrentSession, nullptr);
    EXPECT_TRUE(Reported().empty()) << Reported().front();
}

}  // namespace
