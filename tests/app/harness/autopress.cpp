// Test harness: starts the game exactly as the program does, presses the dig button
// the number of times given (default 1), waits until the device has played every
// queued sound (in real time) and closes the form, which ends the program.
#include <QTimer>

#include <cstdlib>

#include "app/Unit1.h"
#include "app/program.h"

namespace {

constexpr int kFirstPressMs = 300;
constexpr int kBetweenPressesMs = 350;
constexpr int kPollMs = 50;
constexpr int kPlayOutLimitMs = 10000;
constexpr int kSettleMs = 200;  // lets the device pass the silence after the last sound

bool Channel0Played() {
    const sonvel::MixSession* session = Form1->Sonvel1->Session();
    return session->channels[0] == nullptr;  // open, every play retired
}

void CloseWhenPlayedOut(int waitedMs) {
    if (Form1 == nullptr) return;
    if (Channel0Played() || waitedMs >= kPlayOutLimitMs) {
        QTimer::singleShot(kSettleMs, [] {
            if (Form1 != nullptr) Form1->Close();
        });
        return;
    }
    QTimer::singleShot(kPollMs, [waitedMs] { CloseWhenPlayedOut(waitedMs + kPollMs); });
}

void PressThenClose(int remaining) {
    if (Form1 == nullptr) return;
    if (remaining == 0) {
        CloseWhenPlayedOut(0);
        return;
    }
    Form1->Button2->Click();
    QTimer::singleShot(kBetweenPressesMs, [remaining] { PressThenClose(remaining - 1); });
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 1;
    return RunPelkimo(
        [presses] { QTimer::singleShot(kFirstPressMs, [presses] { PressThenClose(presses); }); });
}
