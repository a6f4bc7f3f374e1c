// TSonvel: a non-visual component that owns one mixing session for its whole life.
// Its stored properties say whether the session holds the wave-out device
// (Activated) and which of the eight channels are open (Channels, bit i = channel i).
// Engine failures reach the caller unchanged as sonvel::ESonvelError.
#pragma once

#include <cstdint>
#include <string>

#include "sonvel/sonvel.h"
#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/properties.h"

namespace sonvel {

class TSonvel : public vcl::TComponent {
public:
    // Creates the session (SonvelInit); every refusal of SonvelInit passes through.
    explicit TSonvel(vcl::TComponent* owner);
    // Closes every channel, gives the device back, closes the session.
    ~TSonvel() override;

    // Published, in this order: Activated, Channels. Registered as "TSonvel".
    static const vcl::PropertyTable& Properties();

    WaveRecord* OpenWave(const char* fileName);
    WaveRecord* OpenWave(const std::string& fileName) { return OpenWave(fileName.c_str()); }
    void FreeWave(WaveRecord* wave);
    // The end-of-play message goes to `notifyControl`'s window (created now if need
    // be); a null control gets none.
    void Play(std::int32_t channel, WaveRecord* wave, vcl::TWinControl* notifyControl,
              std::uint32_t flags, std::uint16_t loops);

    bool Activated() const { return FActivated; }
    // In design mode only the stored value changes.
    void SetActivated(bool value);
    std::uint8_t Channels() const { return FChannels; }
    void SetChannels(std::uint8_t value);

    HMixSession Session() const { return FSession; }
    // The request record of the last Play (the channel the engine chose stays in it).
    const PlayParams& LastPlayParams() const { return FPlayParams; }

private:
    PlayParams FPlayParams{};
    HMixSession FSession = nullptr;
    bool FActivated = false;
    std::uint8_t FChannels = 0;
};

}  // namespace sonvel
