// TSonvel against the engine on the virtual device: the Channels transitions and their
// failure, Activated and design mode, construction refusals, destruction, reading it
// from a layout, and plays with and without a notify control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "component/sonvel_component.h"
#include "sonvel/platform/clock.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/virtual_wave_out.h"
#include "sonvel/platform/window.h"
#include "sonvel/engine_state.h"
#include "tests/support/message_loop.h"
#include "tests/support/riff.h"
#include "vcl/controls.h"
#include "vcl/forms.h"
#include "vcl/layout.h"

namespace {

using namespace sonvel;
namespace va = platform::virtual_audio;

std::uint8_t OpenMask(const MixSession* session) {
    std::uint8_t mask = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        if (session->channels[i] != ClosedChannel())
            mask = static_cast<std::uint8_t>(mask | (1u << i));
    }
    return mask;
}

// The packed request's fields, unpacked so that tests can compare them in place.
struct Request {
    std::uint16_t size;
    MixSession* session;
    std::int32_t channel;
    WaveRecord* wave;
    platform::HWND notifyWindow;
    std::uint32_t flags;
    std::uint16_t loops;
};
Request Unpacked(const PlayParams& p) {
    return {p.size, p.session, p.channel, p.wave, p.notifyWindow, p.flags, p.loops};
}

// An 8-bit mono PCM wave file of `samples` bytes of `value`.
void WriteWave(const std::string& path, std::uint32_t samples, std::uint8_t value = 200) {
    const test_support::Bytes bytes(samples, value);
    test_support::WriteFile(path, test_support::WaveImage({1, 1, 22050, 8}, bytes));
}

class SonvelComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vcl::Application->Initialize(); }
    static void TearDownTestSuite() { vcl::Application->Finalize(); }

    void SetUp() override {
        platform::test_hooks::ResetAllFaults();
        platform::test_hooks::UseTestClock(1000);
        va::Install({va::Device{}});
        windowsBefore_ = platform::test_hooks::LiveWindows();
    }

    void TearDown() override {
        ASSERT_EQ(CurrentSession, nullptr) << "a test left its component alive";
        platform::DispatchPendingMessages();
        va::Uninstall();
        platform::test_hooks::UseRealClock();
        platform::test_hooks::ResetAllFaults();
        std::filesystem::remove_all(folder_);
    }

    std::string File(const std::string& name) {
        std::filesystem::create_directories(folder_);
        return (folder_ / name).string();
    }

    int windowsBefore_ = 0;
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("sonvel-component-" + std::to_string(::getpid()));
};

TEST_F(SonvelComponentTest, CreationMakesTheSessionOnly) {
    auto* mixer = new TSonvel(nullptr);
    ASSERT_NE(mixer->Session(), nullptr);
    EXPECT_EQ(CurrentSession, mixer->Session());
    EXPECT_FALSE(mixer->Activated());
    EXPECT_EQ(mixer->Channels(), 0);
    EXPECT_EQ(OpenMask(mixer->Session()), 0);
    EXPECT_FALSE(va::GetState().open);
    EXPECT_EQ(Unpacked(mixer->LastPlayParams()).size, sizeof(PlayParams));
    EXPECT_EQ(Unpacked(mixer->LastPlayParams()).session, mixer->Session());
    mixer->Free();
}

TEST_F(SonvelComponentTest, ChannelMaskTransitionsMatchTheEngine) {
    struct Transition {
        std::uint8_t from, to;
    };
    const Transition transitions[] = {
        {0, 5},     // opens 0 and 2
        {5, 6},     // closes 0, opens 1
        {255, 15},  // closes 4 to 7 one at a time
        {15, 255},  // opens 4 to 7 at once, passing over the open ones
        {0, 255},  {5, 0}, {255, 0}, {128, 1}, {1, 254},
    };
    for (const Transition& t : transitions) {
        SCOPED_TRACE(std::to_string(t.from) + " -> " + std::to_string(t.to));
        auto* mixer = new TSonvel(nullptr);
        mixer->SetChannels(t.from);
        ASSERT_EQ(OpenMask(mixer->Session()), t.from);
        mixer->SetChannels(t.to);
        EXPECT_EQ(OpenMask(mixer->Session()), t.to);
        EXPECT_EQ(mixer->Channels(), t.to);
        mixer->Free();
    }
}

TEST_F(SonvelComponentTest, FailurePartWayLeavesTheShiftedMaskAndTheRestUntouched) {
    auto* mixer = new TSonvel(nullptr);
    mixer->SetChannels(1);
    SonvelOpenChannel(mixer->Session(), 1, OpenOneChannel);  // behind the component's back
    try {
        mixer->SetChannels(0b0111);
        ADD_FAILURE() << "no error";
    } catch (const ESonvelError& error) {
        EXPECT_STREQ(error.what(), "The channel has already been opened");
    }
    EXPECT_EQ(mixer->Channels(), 1 >> 1);           // channel 0 examined, failed on channel 1
    EXPECT_EQ(OpenMask(mixer->Session()), 0b0011);  // channel 2 never reached
    mixer->Free();
}

TEST_F(SonvelComponentTest, AssigningTheCurrentValueMakesNoEngineCall) {
    auto* mixer = new TSonvel(nullptr);
    SonvelOpenChannel(mixer->Session(), 3, OpenOneChannel);
    mixer->SetChannels(0);  // a close of every channel would take channel 3 with it
    EXPECT_EQ(OpenMask(mixer->Session()), 0b1000);

    mixer->SetActivated(true);
    mixer->SetActivated(true);
    EXPECT_EQ(va::GetState().opens, 1);
    EXPECT_EQ(ActiveSession, mixer->Session());
    mixer->Free();
}

TEST_F(SonvelComponentTest, DesignModeStoresActivatedButStillOpensChannels) {
    auto* designer = new vcl::TComponent(nullptr);
    designer->SetDesigning(true);
    auto* mixer = new TSonvel(designer);
    mixer->SetActivated(true);
    EXPECT_TRUE(mixer->Activated());
    EXPECT_FALSE(va::GetState().open);
    EXPECT_EQ(ActiveSession, nullptr);
    mixer->SetChannels(6);
    EXPECT_EQ(OpenMask(mixer->Session()), 6);
    designer->Free();
    EXPECT_EQ(va::GetState().opens, 0);
}

TEST_F(SonvelComponentTest, DestructionClosesChannelsGivesTheDeviceBackAndClosesTheSession) {
    WriteWave(File("a.wav"), 20000);
    auto* mixer = new TSonvel(nullptr);
    mixer->SetActivated(true);
    mixer->SetChannels(1);
    WaveRecord* wave = mixer->OpenWave(File("a.wav"));
    mixer->Play(0, wave, nullptr, 0, kEndlessLoops);  // endless: only closing ends it
    ASSERT_GT(va::GetState().queuedBlocks, 0u);
    mixer->FreeWave(wave);
    mixer->Free();

    const va::State state = va::GetState();
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.closes, 1);
    EXPECT_EQ(state.queuedBlocks, 0u);
    EXPECT_EQ(ActiveSession, nullptr);
    EXPECT_EQ(CurrentSession, nullptr);
    EXPECT_EQ(platform::test_hooks::LiveWindows(), windowsBefore_);  // callback window gone

    auto* next = new TSonvel(nullptr);  // the one session is free again
    next->Free();
}

TEST_F(SonvelComponentTest, SecondComponentIsRefusedAndTheFirstKeepsGoing) {
    auto* owner = new vcl::TComponent(nullptr);
    auto* first = new TSonvel(owner);
    first->SetActivated(true);
    first->SetChannels(3);
    try {
        new TSonvel(owner);
        ADD_FAILURE() << "no error";
    } catch (const ESonvelError& error) {
        EXPECT_STREQ(error.what(), "Session already initialized");
    }
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(CurrentSession, first->Session());
    EXPECT_EQ(ActiveSession, first->Session());
    EXPECT_EQ(OpenMask(first->Session()), 3);
    EXPECT_TRUE(va::GetState().open);
    owner->Free();
}

TEST_F(SonvelComponentTest, EngineRefusalOfCreationPassesThrough) {
    va::Install({});
    try {
        TSonvel mixer(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const ESonvelError& error) {
        EXPECT_STREQ(error.what(), "No wave output devices available");
    }
}

class TMixerForm : public vcl::TComponent {
public:
    TMixerForm() : vcl::TComponent(nullptr) { BindField("Sonvel1", Sonvel1); }
    void Read(const std::string& text) {
        vcl::ReadComponentLayout(*this, vcl::TComponent::Properties(),
                                 vcl::LayoutText::FromString(text, "Unit1.layout"));
    }
    TSonvel* Sonvel1 = nullptr;
};

constexpr const char* kMixerLayout =
    "Form1: TForm1 {\n  Sonvel1: TSonvel {\n    Activated = true\n    Channels = 1\n  }\n}\n";

TEST_F(SonvelComponentTest, StoredPropertiesActivateThenOpenChannelZeroWhileLoading) {
    auto* form = new TMixerForm;
    form->Read(kMixerLayout);
    ASSERT_NE(form->Sonvel1, nullptr);
    EXPECT_TRUE(va::GetState().open);
    EXPECT_EQ(ActiveSession, form->Sonvel1->Session());
    EXPECT_EQ(OpenMask(form->Sonvel1->Session()), 1);
    form->Free();

    // With the device refusing to open, reading stops at Activated with the engine's
    // own error, before Channels is applied.
    form = new TMixerForm;
    va::FailOpenAt(1);
    try {
        form->Read(kMixerLayout);
        ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& error) {
        ADD_FAILURE() << "an engine failure became a layout error: " << error.what();
    } catch (const ESonvelError& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to open waveform output device #"),
                  std::string::npos);
    }
    ASSERT_NE(form->Sonvel1, nullptr);
    EXPECT_FALSE(form->Sonvel1->Activated());
    EXPECT_EQ(OpenMask(form->Sonvel1->Session()), 0);
    form->Free();
}

TEST_F(SonvelComponentTest, LayoutValueOutOfRangeForChannelsIsALayoutError) {
    auto* form = new TMixerForm;
    EXPECT_THROW(form->Read("F: T {\n  Sonvel1: TSonvel {\n    Channels = 256\n  }\n}\n"),
                 vcl::EReadError);
    form->Free();
}

TEST_F(SonvelComponentTest, PlayTellsTheNotifyControlWhenTheWaveHasPlayed) {
    WriteWave(File("short.wav"), 300);
    auto* mixer = new TSonvel(nullptr);
    mixer->SetActivated(true);
    mixer->SetChannels(3);
    vcl::TWinControl notify(nullptr);
    std::vector<vcl::TMessage> received;
    notify.SetOnMessage([&](vcl::TMessage& message) { received.push_back(message); });
    EXPECT_FALSE(notify.HandleAllocated());

    WaveRecord* quiet = mixer->OpenWave(File("short.wav"));
    mixer->Play(1, quiet, nullptr, 0, 0);
    WaveRecord* wave = mixer->OpenWave(File("short.wav"));
    mixer->Play(0, wave, &notify, 0, 0);
    EXPECT_TRUE(notify.HandleAllocated());  // made for the play
    EXPECT_EQ(Unpacked(mixer->LastPlayParams()).notifyWindow, notify.Handle());

    test_support::PlayUntilSilent(100);
    ASSERT_EQ(received.size(), 1u) << "one message, from the notified play only";
    EXPECT_EQ(received[0].Msg, SonvelEndOfPlay);
    EXPECT_EQ(received[0].WParam, 0u);
    EXPECT_EQ(received[0].LParam, reinterpret_cast<platform::LPARAM>(wave));

    mixer->FreeWave(quiet);
    mixer->FreeWave(wave);
    mixer->Free();
}

TEST_F(SonvelComponentTest, PlayFailuresPassThroughAndTheRequestKeepsTheirValues) {
    WriteWave(File("w.wav"), 100);
    auto* mixer = new TSonvel(nullptr);
    WaveRecord* wave = mixer->OpenWave(File("w.wav"));

    struct Case {
        bool activate;
        std::uint8_t channels;
        std::int32_t channel;
        const char* message;
    };
    const Case cases[] = {
        {false, 1, 0, "Wave device not allocated, call SonvelActivate(hMixSession,TRUE)"},
        {true, 0, 0, "You must open a channel before you can play a wave"},
        {true, 1, 2, "The specified channel was not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        mixer->SetActivated(c.activate);
        mixer->SetChannels(c.channels);
        try {
            mixer->Play(c.channel, wave, nullptr, PlayReplace, 7);
            ADD_FAILURE() << "no error";
        } catch (const ESonvelError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(Unpacked(mixer->LastPlayParams()).channel, c.channel);
        EXPECT_EQ(Unpacked(mixer->LastPlayParams()).wave, wave);
        EXPECT_EQ(Unpacked(mixer->LastPlayParams()).flags, PlayReplace);
        EXPECT_EQ(Unpacked(mixer->LastPlayParams()).loops, 7);
    }

    try {
        mixer->OpenWave(File("missing.wav"));
        ADD_FAILURE() << "no error";
    } catch (const ESonvelError& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open wave file " + File("missing.wav"));
    }
    mixer->FreeWave(wave);
    mixer->Free();
}

TEST_F(SonvelComponentTest, ChannelChosenByTheEngineStaysInTheRequest) {
    WriteWave(File("w.wav"), 100);
    auto* mixer = new TSonvel(nullptr);
    mixer->SetActivated(true);
    mixer->SetChannels(0b0110);
    WaveRecord* wave = mixer->OpenWave(File("w.wav"));
    mixer->Play(-1, wave, nullptr, PlayAnyChannel, 0);
    EXPECT_TRUE(Unpacked(mixer->LastPlayParams()).channel == 1 ||
                Unpacked(mixer->LastPlayParams()).channel == 2)
        << Unpacked(mixer->LastPlayParams()).channel;
    mixer->FreeWave(wave);
    mixer->Free();
}

}  // namespace
