// Every text the engine raises (ESonvelError::what()), in one place; sonvel.h says which
// operation raises which. A text ending in "#" or "=" is followed by a code in decimal.
#pragma once

namespace sonvel::msg {

// The adjacent literals join into one string, so the first one carries the space before "closing"
// itself. Being inline constexpr, the text can be defined in this header and included from several
// source files without a clash at link time. The type is a plain pointer, so joining two of these
// texts with + needs a std::string on one side.
inline constexpr const char* OutOfMemory =
    "Unable to allocate memory for waveform data.  Try making more memory available by "
    "closing other applications.";

// Sessions.
inline constexpr const char* ModuleFileName = "GetModuleFileName error #";
inline constexpr const char* RegisterClass = "Error registering class #";
inline constexpr const char* AlreadyInitialized = "Session already initialized";
inline constexpr const char* NoDevices = "No wave output devices available";
// The three SyncDevice pieces form one sentence when joined in order. The leading space leaves
// room for a name in front, and the spaces ending the first two pieces separate the words at the
// joins, so trimming them would run words together.
inline constexpr const char* SyncDevice1 = " is a syncronous (blocking) ";
inline constexpr const char* SyncDevice2 =
    "wave output device.  This will not permit audio to play while other ";
inline constexpr const char* SyncDevice3 = "applications are running";
// Joined with NotCompatible2 this reads " is not compatible with the realtime sonveler"; the
// leading space expects a name before it.
inline constexpr const char* NotCompatible1 = " is not compatible with ";
inline constexpr const char* NotCompatible2 = "the realtime sonveler";
inline constexpr const char* InvalidSession = "Invalid Session handle";
inline constexpr const char* UnknownDevice = "Unknown Device";

// Wave loading and conversion.
inline constexpr const char* CantPlayFormat = "The waveform device can\u00b4t play this format";
// Ends in a space so that more text can follow directly, while LockResource is complete by itself.
inline constexpr const char* OpenResource = "Failed to open \"WAVE\" resource ";
inline constexpr const char* LockResource = "Failed to lock \"WAVE\" resource";
// The code goes between this piece and the next, whose full stop ends the sentence: code 2 gives
// "mmioOpen error= 2.".
inline constexpr const char* OpenResourceMmio1 = "Failed to open resource, mmioOpen error= ";
inline constexpr const char* OpenResourceMmio2 =
    ".#13May need to make sure resource is marked read-write";
// The same two-part form as for resources, but with no space after the equals sign: code 2 gives
// "mmioOpen error=2.".
inline constexpr const char* OpenMemoryMmio1 = "Failed to open memory file, mmioOpen error=";
inline constexpr const char* OpenMemoryMmio2 = ".#13May need to make sure memory is read-write";
inline constexpr const char* OpenWaveFile = "Failed to open wave file ";
inline constexpr const char* NotWave = "This is not a WAVE file";
inline constexpr const char* Corrupted = "WAVE file is corrupted";
inline constexpr const char* ReadFormat = "Failed to read format chunk";
inline constexpr const char* NotPcm = "The file is not a PCM file";
// Three separate data chunk failures: this one is for a chunk that is absent, EmptyData for one
// that holds nothing, ReadData for one that could not be read.
inline constexpr const char* NoDataChunk = "WAVE file has no data chunk";
inline constexpr const char* EmptyData = "The data chunk has no data";
inline constexpr const char* ReadData = "Failed to read data chunk";
inline constexpr const char* ConvertFailed = "Failed to convert wave format";
inline constexpr const char* FormatNotSupported = "File format not supported";
// Only in a build without libsoxr (the Windows build).
inline constexpr const char* ExactRateUnavailable =
    "Exact-rate conversion is not available in this build (no libsoxr)";

// Mixing and the device.
inline constexpr const char* WriteBlock = "Failed to write block to device";
inline constexpr const char* DeviceTaken = "Resource is already allocated to a process";
inline constexpr const char* CreateWindow = "Failed to create callback window";
inline constexpr const char* OpenDevice = "Failed to open waveform output device #";
inline constexpr const char* PrepareHeader = "Unable to prepare wave header #";

// Channels and plays.
inline constexpr const char* InvalidFlags = "Invalid Flags";
inline constexpr const char* InvalidChannel = "Invalid channel number";
inline constexpr const char* InvalidChannelCount = "Invalid number of channels";
inline constexpr const char* ChannelAlreadyOpen = "The channel has already been opened";
// Differs from InvalidFlags by a capital and one letter, so telling the two apart by text takes an
// exact comparison.
inline constexpr const char* InvalidFlag = "Invalid flag";
inline constexpr const char* NilParams = "nil parameters pointer passed to SonvelPlay";
inline constexpr const char* NilWave = "nil wave pointer passed to SonvelPlay!";
inline constexpr const char* NotActivated =
    "Wave device not allocated, call SonvelActivate(hMixSession,TRUE)";
inline constexpr const char* NoChannelOpen = "You must open a channel before you can play a wave";
// Concerns one given channel, where NoChannelOpen concerns having none open.
inline constexpr const char* ChannelNotOpen = "The specified channel was not open";
inline constexpr const char* NoEntry = "Not enough memory";
inline constexpr const char* InvalidPointer = "The given pointer was not valid";

// Gains, fades and pauses.
inline constexpr const char* InvalidGain = "Invalid gain";
inline constexpr const char* InvalidBalance = "Invalid balance";

// Pulling.
inline constexpr const char* NotPullSession = "Not a pull session";

}  // namespace sonvel::msg
