#include "app/Unit1.h"

#include <vector>

#include "app/unit1_layout.h"
#include "sonvel/platform/clock.h"

TForm1* Form1 = nullptr;
std::int32_t DigCount = 0;

namespace {

// The game never reports its own failures: a missing picture or sound only leaves
// the screen or the speaker as they were.
template <class Action>
void SwallowFailures(Action&& action) {
    try {
        action();
    } catch (...) {}
}

// The executable's folder with its trailing '/'. Relative paths below begin with '/'
// themselves, so joined paths hold "//", which the file system accepts.
std::string Folder() { return vcl::ExtractFilePath(vcl::Application->ExeName()); }

enum class Stage { Pair, Picture, Nothing, Farewell };

// What a press does, by the count before it.
struct StageRow {
    std::int32_t first, last;
    Stage stage;
    const char* picture;      // the pair's quick frame, or the single picture
    const char* restPicture;  // the pair's picture that stays
};

constexpr StageRow kStageTable[] = {
    {0, 15, Stage::Pair, "/cg/2.bmp", "/cg/1.bmp"},
    {16, 30, Stage::Pair, "/cg/4.bmp", "/cg/3.bmp"},
    {31, 46, Stage::Pair, "/cg/6.bmp", "/cg/5.bmp"},
    {47, 60, Stage::Pair, "/cg/8.bmp", "/cg/7.bmp"},
    {61, 61, Stage::Picture, "/cg/end.bmp", nullptr},
    {62, 75, Stage::Nothing, nullptr, nullptr},
    {76, 76, Stage::Picture, "/cg/end2.bmp", nullptr},
    {77, 89, Stage::Nothing, nullptr, nullptr},
    {90, 90, Stage::Farewell, nullptr, nullptr},
};

// Sounds queued behind the dig sound at the first press of a stage and at the end
// pictures.
struct ExtraSound {
    std::int32_t count;
    const char* name;
};

constexpr ExtraSound kExtraSounds[] = {
    {16, "at1.wav"}, {31, "at1.wav"}, {47, "at1.wav"}, {61, "2.wav"}, {76, "2.wav"},
};

// The waves replaced in lastWave. The form never frees them (freeing a wave drops its
// plays still waiting on channel 0); they stay loaded until the process ends, and this
// list, never destroyed, keeps them in reach until then. A game loads at most 100.
std::vector<sonvel::WaveRecord*>& ReplacedWaves() {
    static auto* waves = [] {
        auto* list = new std::vector<sonvel::WaveRecord*>;
        list->reserve(100);
        return list;
    }();
    return *waves;
}

constexpr std::uint32_t kPairPauseMs = 40;
constexpr std::uint32_t kFlashPauseMs = 50;

}  // namespace

TForm1::TForm1(vcl::TComponent* Owner) : vcl::TForm(Owner) {
    BindField("Sonvel1", Sonvel1);
    BindField("mid_p", mid_p);
    BindField("Button2", Button2);
    BindField("cg", cg);
    BindField("sp_l", sp_l);
    BindField("Timer3", Timer3);
    BindHandler("FormCreate", &TForm1::FormCreate);
    BindHandler("FormDestroy", &TForm1::FormDestroy);
    BindHandler("FormClose", &TForm1::FormClose);
    BindHandler("Button2Click", &TForm1::Button2Click);
    BindHandler("Timer3Timer", &TForm1::Timer3Timer);
    BindHandler("cgClick", &TForm1::cgClick);
    ReadLayout(Unit1Layout());
}

void TForm1::FormCreate(vcl::TObject*) {
    SwallowFailures([this] {
        lastWave = Sonvel1->OpenWave(Folder() + "/cg/1.wav");  // loaded, not played
        cg->Picture().LoadFromFile(Folder() + "/cg/1.bmp");
    });
}

void TForm1::FormDestroy(vcl::TObject*) {
    // Freeing the wave also drops its plays still queued.
    SwallowFailures([this] { Sonvel1->FreeWave(lastWave); });
}

void TForm1::FormClose(vcl::TObject*) {}

void TForm1::PlayCgSound(const std::string& name) {
    SwallowFailures([&] {
        sonvel::WaveRecord* wave = Sonvel1->OpenWave(Folder() + "/cg/" + name);
        if (lastWave != nullptr) ReplacedWaves().push_back(lastWave);
        lastWave = wave;
        Sonvel1->Play(0, wave, nullptr, 0, 0);  // queued behind channel 0, once
    });
}

void TForm1::ShowSpeed() { sp_l->SetCaption("スピード：時速" + vcl::IntToStr(DigCount) + "Km/秒"); }

void TForm1::Timer3Timer(vcl::TObject*) { ShowSpeed(); }

void TForm1::Button2Click(vcl::TObject*) {
    const std::int32_t n = DigCount;
    PlayCgSound("1.wav");
    RunStageAction(n);
    for (const ExtraSound& extra : kExtraSounds)
        if (extra.count == n) PlayCgSound(extra.name);
    DigCount = n + 1;
}

void TForm1::RunStageAction(std::int32_t count) {
    for (const StageRow& row : kStageTable) {
        if (count < row.first || count > row.last) continue;
        switch (row.stage) {
            case Stage::Pair: ShowPicturePair(row.picture, row.restPicture); break;
            case Stage::Picture: ShowPicture(row.picture); break;
            case Stage::Nothing: break;
            case Stage::Farewell: Farewell(); break;
        }
        return;
    }
}

void TForm1::ShowPicturePair(const char* first, const char* second) {
    // A missing first picture skips the label, the pause and the second picture.
    SwallowFailures([&] {
        cg->Picture().LoadFromFile(Folder() + first);
        ShowSpeed();
        Update();
        platform::Sleep(kPairPauseMs);
        cg->Picture().LoadFromFile(Folder() + second);
        Update();
    });
}

void TForm1::ShowPicture(const char* path) {
    SwallowFailures([&] {
        cg->Picture().LoadFromFile(Folder() + path);
        Update();
    });
}

// Not guarded: the boxes and the closing always happen. The boxes are modal and keep
// the mixer's messages flowing, so each chime plays while its box is open.
void TForm1::Farewell() {
    PlayCgSound("at1.wav");
    vcl::Application->MessageBox("おしまいですよ");
    PlayCgSound("at1.wav");
    vcl::Application->MessageBox("バイバイ☆");
    PlayCgSound("at1.wav");
    Close();
}

void TForm1::cgClick(vcl::TObject*) {
    SwallowFailures([this] {
        cg->Picture().LoadFromFile(Folder() + "/cg/p.bmp");
        ShowSpeed();
        Update();
        platform::Sleep(kFlashPauseMs);
        cg->Picture().LoadFromFile(Folder() + "/cg/1.bmp");
        Update();
    });
}
