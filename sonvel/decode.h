// Sources the RIFF path does not read (FLAC, Ogg Vorbis, Opus, MP3, AIFF, WAV of every
// other kind), decoded through libsndfile in pieces straight into the conversion chain
// (convert_stream.h). decode.cpp is the one file of the engine that knows libsndfile;
// a build without it replaces that file with one whose DecodeWave reads nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sonvel/engine_state.h"

namespace sonvel {

// Where the decoder finds the source: a file by name, or an image in memory.
struct DecodeSource {
    const char* path = nullptr;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Decodes the whole source into `target`'s format. On success returns a new block of
// global memory holding `length` bytes and sets `format` to PCM with the source's
// channel count and rate and 16 bits (what the decoder hands on). Returns null, with
// nothing held, when the decoder does not know the source; DecoderReason() then says
// why in the decoder's words. Raises, keeping nothing:
// - "Failed to read data chunk": the source fails part way, holds fewer frames than it
//   claims, or its length cannot be told (a stream whose end is missing);
// - "The data chunk has no data": it holds no frames;
// - "File format not supported": a rate the rate steps refuse;
// - the out-of-memory text.
// What a load reserves up front is bounded by the source's size; a claim beyond that
// bound is counted by a first decoding pass before anything is reserved for it.
std::uint8_t* DecodeWave(const DecodeSource& source, const PCMWAVEFORMAT& target,
                         RateConversion rate, PCMWAVEFORMAT& format, std::int32_t& length);

// The decoder's own reason for the last refusal or failure of DecodeWave; empty after
// ForgetDecoderReason (each load begins with it) or a success.
const char* DecoderReason();
void ForgetDecoderReason();

namespace test_hooks {
// The n-th decoder library call from now (1 = the next one: an open or a read) fails
// as the library reports a failure; 0 disarms.
void FailNthDecoderCall(int n);
// Decoders opened and not yet closed.
int OpenDecoders();
}  // namespace test_hooks

}  // namespace sonvel
