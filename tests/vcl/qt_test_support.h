// Helpers for the tests that need Qt widgets (run with QT_QPA_PLATFORM=offscreen).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "vcl/forms.h"

namespace qt_support {

// The application object, initialized for every test (Run finalizes it) and finalized
// after the suite.
class QtTest : public ::testing::Test {
protected:
    void SetUp() override { vcl::Application->Initialize(); }
    static void TearDownTestSuite() { vcl::Application->Finalize(); }
};

// Runs the Qt event loop until `done` holds or `limitMs` passes; true when it held.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A scratch folder of the test program's own, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("vcl-test-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A BMP of one colour, written by Qt.
inline std::string WriteBmp(const ScratchFolder& folder, const std::string& name, int width,
                            int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    const std::string path = folder.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    return path;
}

}  // namespace qt_support
