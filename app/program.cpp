#include "app/program.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/Unit1.h"
#include "vcl/vcl.h"

namespace {

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without any display Qt cannot start at all and would abort the process.
bool DisplayReachable() {
    return EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") ||
           EnvironmentSet("WAYLAND_DISPLAY");
}

// Headless platforms have nobody to click a box away.
bool CanShowMessageBox() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

int ReportStartFailure(const std::string& message) {
    std::fprintf(stderr, "Pelkimo: %s\n", message.c_str());
    if (vcl::Application->Initialized() && CanShowMessageBox()) {
        try {
            vcl::Application->MessageBox(message);
        } catch (...) {
            // Already on standard error.
        }
    }
    return 1;
}

}  // namespace

int RunPelkimo(const std::function<void()>& started) {
    if (!DisplayReachable())
        return ReportStartFailure("no display to show the game on (DISPLAY is not set)");
    vcl::Application->Initialize();
    vcl::Application->SetTitle("Pelkimo");
    try {
        vcl::Application->CreateForm(Form1);
    } catch (const std::exception& error) {
        Form1 = nullptr;
        return ReportStartFailure(error.what());
    } catch (...) {
        Form1 = nullptr;
        return ReportStartFailure("the main form could not be created");
    }
    if (started) started();
    vcl::Application->Run();
    Form1 = nullptr;  // Run destroyed the forms
    return 0;
}
