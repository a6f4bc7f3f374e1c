#include "app/program.h"

#include <xcb/xcb.h>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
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

// Qt aborts the process when its platform cannot start. For the X11 platform the
// usual cause, a display that is not there, is found first by opening it. Only when
// Qt is sure to take X11: a chosen platform, or a Wayland session, is left to Qt.
std::optional<std::string> UnreachableXDisplay() {
    if (EnvironmentSet("QT_QPA_PLATFORM")) {
        const char* platformName = std::getenv("QT_QPA_PLATFORM");
        if (platformName == nullptr || std::strcmp(platformName, "xcb") != 0) return std::nullopt;
    } else if (EnvironmentSet("WAYLAND_DISPLAY")) {
        return std::nullopt;
    }
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == '\0') return std::nullopt;
    const std::string display = displayName;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (!failed) return std::nullopt;
    return display;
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
    if (const auto display = UnreachableXDisplay())
        return ReportStartFailure("cannot open display " + *display);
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
