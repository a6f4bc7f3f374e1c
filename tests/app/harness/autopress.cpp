// Test harness: starts the game exactly as the program does, presses the dig button
// the number of times given (default 1), lets the last sound play out in real time and
// closes the form, which ends the program.
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "app/Unit1.h"
#include "app/program.h"

namespace {

constexpr int kFirstPressMs = 300;
constexpr int kBetweenPressesMs = 350;
constexpr int kPlayOutMs = 900;

void PressThenClose(int remaining) {
    if (remaining == 0) {
        QTimer::singleShot(kPlayOutMs, [] {
            if (Form1 != nullptr) Form1->Close();
        });
        return;
    }
    if (Form1 != nullptr) Form1->Button2->Click();
    QTimer::singleShot(kBetweenPressesMs, [remaining] { PressThenClose(remaining - 1); });
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 1;
    return RunPelkimo([presses] {
        QTimer::singleShot(kFirstPressMs, [presses] { PressThenClose(presses); });
    });
}
