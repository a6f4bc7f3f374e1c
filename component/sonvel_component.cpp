#include "component/sonvel_component.h"

#include "vcl/class_registry.h"

namespace sonvel {

namespace {
// Here, beside the constructor, so that every program using TSonvel has it registered.
const bool kRegistered = (vcl::RegisterClass<TSonvel>("TSonvel"), true);
}  // namespace

TSonvel::TSonvel(vcl::TComponent* owner) : vcl::TComponent(owner) {
    FSession = SonvelInit();
    if (FSession == nullptr) throw ESonvelError("Initialization failed (SonvelInit)");
    FPlayParams.size = sizeof(PlayParams);
    FPlayParams.session = FSession;
}

TSonvel::~TSonvel() {
    // A destructor cannot pass a failure on; each step still runs so that the device
    // and the session are given back whatever happened before.
    const auto step = [](auto&& action) {
        try {
            action();
        } catch (const std::exception& error) {
            vcl::HandleException(error);
        }
    };
    step([this] { SetChannels(0); });
    step([this] { SetActivated(false); });
    if (FSession != nullptr) step([this] { SonvelCloseSession(FSession); });
}

const vcl::PropertyTable& TSonvel::Properties() {
    static const vcl::PropertyTable table(
        &vcl::TComponent::Properties(),
        {
            vcl::BooleanProperty("Activated", &TSonvel::FActivated, &TSonvel::SetActivated),
            vcl::IntegerProperty("Channels", &TSonvel::FChannels, &TSonvel::SetChannels),
        });
    return table;
}

WaveRecord* TSonvel::OpenWave(const char* fileName) {
    return SonvelOpenWave(FSession, fileName, nullptr, WaveFromFile);
}

void TSonvel::FreeWave(WaveRecord* wave) { SonvelFreeWave(FSession, wave); }

void TSonvel::Play(std::int32_t channel, WaveRecord* wave, vcl::TWinControl* notifyControl,
                   std::uint32_t flags, std::uint16_t loops) {
    FPlayParams.channel = channel;
    FPlayParams.wave = wave;
    FPlayParams.flags = flags;
    FPlayParams.notifyWindow = notifyControl != nullptr ? notifyControl->Handle() : nullptr;
    FPlayParams.loops = loops;
    SonvelPlay(&FPlayParams);
}

void TSonvel::SetActivated(bool value) {
    if (value == FActivated) return;
    if (!ComponentState().Contains(vcl::csDesigning)) SonvelActivate(FSession, value);
    FActivated = value;
}

void TSonvel::SetChannels(std::uint8_t value) {
    if (value == FChannels) return;
    if (value == 255) {
        SonvelOpenChannel(FSession, 0, OpenAllChannels);
    } else if (value == 0) {
        SonvelCloseChannel(FSession, 0, EveryChannel);
    } else {
        // FChannels itself is the working copy: after a failure it reads the old mask
        // shifted by the channels already examined.
        std::uint8_t wanted = value;
        for (std::int32_t channel = 0; channel < kChannelCount; ++channel) {
            if ((FChannels & 1) != (wanted & 1)) {
                if ((wanted & 1) != 0) {
                    SonvelOpenChannel(FSession, channel, OpenOneChannel);
                } else {
                    SonvelCloseChannel(FSession, channel, 0);
                }
            }
            FChannels = static_cast<std::uint8_t>(FChannels >> 1);
            wanted = static_cast<std::uint8_t>(wanted >> 1);
        }
    }
    FChannels = value;
}

}  // namespace sonvel
