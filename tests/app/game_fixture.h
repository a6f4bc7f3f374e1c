// Shared helpers for the game's tests: the virtual device and the test clock, the
// queue of channel 0, a log of the pictures the image paints, and an answerer for the
// farewell boxes. Each test program runs from its own folder, with or without the
// media in cg/ beside it, as the game itself does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "sonvel/platform/clock.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "tests/support/message_loop.h"
#include "vcl/vcl.h"

namespace game_test {

inline std::string Folder() { return vcl::ExtractFilePath(vcl::Application->ExeName()); }
// A media path as the game joins it: the folder, then "/cg/...".
inline std::string Media(const std::string& relative) { return Folder() + relative; }

inline std::string SpeedCaption(int count) {
    return "スピード：時速" + std::to_string(count) + "Km/秒";
}

// The three sounds differ in their source formats, which the wave record keeps.
enum class Sound { Dig, Chime, Fanfare, Unknown };

inline Sound KindOf(const sonvel::WaveRecord* wave) {
    const auto& f = wave->format;
    if (f.nSamplesPerSec == 22050 && f.nChannels == 1 && f.wBitsPerSample == 16) return Sound::Dig;
    if (f.nSamplesPerSec == 11025 && f.nChannels == 2 && f.wBitsPerSample == 8) return Sound::Chime;
    if (f.nSamplesPerSec == 44100 && f.nChannels == 2 && f.wBitsPerSample == 16)
        return Sound::Fanfare;
    return Sound::Unknown;
}

inline const char* Name(Sound s) {
    switch (s) {
        case Sound::Dig: return "1.wav";
        case Sound::Chime: return "at1.wav";
        case Sound::Fanfare: return "2.wav";
        case Sound::Unknown: break;
    }
    return "?";
}

inline std::vector<sonvel::PlayEntry*> ChannelQueue(const sonvel::MixSession* session,
                                                    int channel) {
    std::vector<sonvel::PlayEntry*> entries;
    sonvel::PlayEntry* e = session->channels[channel];
    if (e == sonvel::ClosedChannel()) return entries;
    for (; e != nullptr; e = e->next) entries.push_back(e);
    return entries;
}

// Plays up to `bytes` of output on the virtual device, letting the mixer take back
// and refill its blocks as a real device would. Returns the bytes played.
inline std::size_t PlayFor(std::size_t bytes) {
    std::size_t total = 0;
    while (total < bytes) {
        const std::size_t played = platform::virtual_audio::Play(bytes - total);
        platform::DispatchPendingMessages();
        if (played == 0) break;
        total += played;
    }
    return total;
}

// Plays until the mixer has nothing more to give the device.
using test_support::PlayUntilSilent;

// Records every change of the picture that the image actually paints, with the test
// clock's time and the speed label's caption at that moment.
class PaintLog : public QObject {
public:
    struct Shown {
        std::string file;
        std::uint32_t timeMs;
        std::string speedCaption;
    };

    // Qt forgets a filter when the filter object goes.
    explicit PaintLog(TForm1& form) : form_(form) { form.cg->Widget()->installEventFilter(this); }

    // The pictures painted since the last call.
    std::vector<Shown> Take() {
        std::vector<Shown> taken;
        taken.swap(shown_);
        return taken;
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const std::string file = form_.cg->Picture().FileName();
            if (file != lastFile_) {
                shown_.push_back({file, platform::TimeGetTime(), form_.sp_l->Caption()});
                lastFile_ = file;
            }
        }
        return false;
    }

private:
    TForm1& form_;
    std::string lastFile_;
    std::vector<Shown> shown_;
};

// Answers every modal message box as it opens: `onOpen` sees it first (the box is
// open and the event loop is the box's own), then the box is accepted.
class BoxAnswerer : public QObject {
public:
    struct Box {
        std::string text;
        std::string caption;
    };

    explicit BoxAnswerer(std::function<void(const Box&)> onOpen) : onOpen_(std::move(onOpen)) {
        Poll();
    }
    const std::vector<Box>& Boxes() const { return boxes_; }

private:
    void Poll() {
        QTimer::singleShot(5, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes_.push_back({box->text().toStdString(), box->windowTitle().toStdString()});
                if (onOpen_) onOpen_(boxes_.back());
                box->accept();
            }
            Poll();
        });
    }

    std::function<void(const Box&)> onOpen_;
    std::vector<Box> boxes_;
};

// The virtual device, the test clock, the application object, and a record of any
// failure that reached the class library's handlers (the game must report none).
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::test_hooks::ResetAllFaults();
        platform::virtual_audio::Install({platform::virtual_audio::Device{}});
        platform::test_hooks::UseTestClock(1000);
        vcl::Application->Initialize();
        vcl::Application->SetTitle("Pelkimo");
        vcl::Application->OnException = [this](const std::exception& e) {
            reported_.push_back(e.what());
        };
        previousHandler_ = vcl::SetExceptionHandler(
            [this](const std::exception& e) { reported_.push_back(e.what()); });
    }

    void TearDown() override {
        vcl::SetExceptionHandler(previousHandler_);
        vcl::Application->OnException = nullptr;
        platform::test_hooks::UseRealClock();
        platform::virtual_audio::Uninstall();
        platform::test_hooks::ResetAllFaults();
    }

    const std::vector<std::string>& Reported() const { return reported_; }

private:
    std::vector<std::string> reported_;
    vcl::ExceptionHandler previousHandler_;
};

}  // namespace game_test
