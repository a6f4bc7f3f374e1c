// Writes the game's pictures and sounds into the folder given on the command line.
// Runs at build time; the output is the same byte for byte on every run.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/media/bmp_writer.h"
#include "app/media/pictures.h"
#include "app/media/sounds.h"
#include "app/media/wav_writer.h"

namespace {

using namespace pelkimo::media;

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_media: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WritePicture(const std::string& folder, const char* name, const std::vector<Rgb>& pixels) {
    return WriteFile(folder + "/" + name, EncodeBmp24(kPictureSize, kPictureSize, pixels));
}

bool WriteSound(const std::string& folder, const char* name, const Sound& sound) {
    return WriteFile(folder + "/" + name, EncodeWav(sound.format, sound.frames));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    // Each stage is a pair: the even picture is the quick shovel-down frame, the odd one
    // the rest pose that stays on screen.
    for (int stage = 1; stage <= 4; ++stage) {
        const std::string rest = std::to_string(2 * stage - 1) + ".bmp";
        const std::string down = std::to_string(2 * stage) + ".bmp";
        ok &= WritePicture(folder, rest.c_str(), DrawDigPicture(stage, false));
        ok &= WritePicture(folder, down.c_str(), DrawDigPicture(stage, true));
    }
    ok &= WritePicture(folder, "end.bmp", DrawTreasurePicture());
    ok &= WritePicture(folder, "end2.bmp", DrawCelebrationPicture());
    ok &= WritePicture(folder, "p.bmp", DrawFlashPicture());
    ok &= WriteSound(folder, "1.wav", SynthesizeDigThud());
    ok &= WriteSound(folder, "at1.wav", SynthesizeChime());
    ok &= WriteSound(folder, "2.wav", SynthesizeFanfare());
    return ok ? 0 : 1;
}
