// Unit1: the dig game's main form. Each press of the dig button plays the dig sound,
// shows the current stage's two-picture animation and counts the press; fixed counts add
// sounds and end pictures, and the last one says goodbye and closes the program.
#pragma once

#include <cstdint>
#include <string>

#include "component/sonvel_component.h"
#include "vcl/vcl.h"

class TForm1 : public vcl::TForm {
public:
    // Reads the stored layout, which creates the components (the mixer takes the
    // device and opens channel 0) and then runs FormCreate.
    explicit TForm1(vcl::TComponent* Owner);

    // Published components, in declaration order.
    sonvel::TSonvel* Sonvel1 = nullptr;
    vcl::TMediaPlayer* mid_p = nullptr;  // hidden; nothing uses it
    vcl::TButton* Button2 = nullptr;
    vcl::TImage* cg = nullptr;
    vcl::TLabel* sp_l = nullptr;
    vcl::TTimer* Timer3 = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void FormDestroy(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
    void Timer3Timer(vcl::TObject* Sender);
    void cgClick(vcl::TObject* Sender);

    // The wave the form loaded last (null before any load succeeded).
    sonvel::WaveRecord* LastWave() const { return lastWave; }

private:
    void PlayCgSound(const std::string& name);
    void ShowSpeed();
    void RunStageAction(std::int32_t count);
    void ShowPicturePair(const char* first, const char* second);
    void ShowPicture(const char* path);
    void Farewell();

    sonvel::WaveRecord* lastWave = nullptr;
};

extern TForm1* Form1;

// Presses handled so far; 0 at program start and never reset.
extern std::int32_t DigCount;
