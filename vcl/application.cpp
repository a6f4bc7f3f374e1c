#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>

#include "sonvel/platform/module.h"
#include "sonvel/platform/window.h"
#include "vcl/forms.h"
#include "vcl/qt_bridge.h"

namespace vcl {

TApplication* Application = new TApplication(nullptr);

// Delivers the UI thread's platform messages from the Qt event loop, nested modal loops
// included. The queue's descriptor stays readable while messages wait, so a post from
// any thread wakes the loop without Qt allocating an event on the poster's thread (the
// sound device's thread among them), and messages left behind a failed one or beyond a
// dispatch's allowance wake it again by themselves.
class QueueDispatcher {
public:
    QueueDispatcher() : notifier_(platform::MessageQueueFd(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [] { Dispatch(); });
    }

private:
    static void Dispatch() {
        try {
            platform::DispatchPendingMessages();
        } catch (const std::exception& error) {
            HandleException(error);
        }
    }

    QSocketNotifier notifier_;
};

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
    ClearBindings();
    DestroyComponents();
    // The waker and the handler Initialize installed point at this object; a post from
    // any thread or a later failure must not reach it once it is gone.
    if (initialized_) {
        platform::SetQueueWaker({});
        SetExceptionHandler({});
    }
}

void TApplication::Initialize() {
    if (initialized_) return;
    if (QCoreApplication::instance() == nullptr) {
        // Qt keeps argc and argv for its whole life.
        static std::string exeName = ExeName();
        static char* argv[] = {exeName.data(), nullptr};
        static int argc = 1;
        ownedQtApplication_ = std::make_unique<QApplication>(argc, argv);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Exception("The running Qt application object cannot show widgets");
    }
    // Run ends when the main form closes, not when Qt sees no window left.
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    if (!title_.empty()) QGuiApplication::setApplicationDisplayName(ToQString(title_));
    dispatcher_ = std::make_unique<QueueDispatcher>();
    SetExceptionHandler([this](const std::exception& error) { HandleException(error); });
    initialized_ = true;
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    if (QCoreApplication::instance() != nullptr) {
        QGuiApplication::setApplicationDisplayName(ToQString(title));
    }
}

void TApplication::SetMainForm(TForm* form) {
    mainForm_ = form;
    terminated_ = false;
}

void TApplication::Run() {
    if (mainForm_ != nullptr && !terminated_) {
        mainForm_->Show();
        QEventLoop loop;
        runningLoop_ = &loop;
        if (!terminated_) loop.exec();
        runningLoop_ = nullptr;
    }
    // The forms go now, while everything they use still exists.
    Finalize();
}

void TApplication::Finalize() {
    DestroyComponents();
    if (dispatcher_ != nullptr) {
        platform::SetQueueWaker({});
        dispatcher_.reset();
    }
    SetExceptionHandler({});
    ownedQtApplication_.reset();
    initialized_ = false;
}

void TApplication::Terminate() {
    terminated_ = true;
    if (runningLoop_ != nullptr) static_cast<QEventLoop*>(runningLoop_)->quit();
}

void TApplication::ProcessMessages() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
    GuardedCall([] { platform::DispatchPendingMessages(); });
}

std::string TApplication::ExeName() const {
    char path[4096];
    if (platform::GetModuleFileName(nullptr, path, sizeof path) == 0) return {};
    return std::string(path);  // a cut path still ends at its NUL
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Exception(
            "Message boxes need the application object: call Application->Initialize()");
    }
    QWidget* parent = mainForm_ != nullptr && mainForm_->Visible() ? mainForm_->Widget() : nullptr;
    QMessageBox box(QMessageBox::NoIcon, ToQString(caption.empty() ? title_ : caption),
                    ToQString(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}

void TApplication::HandleException(const std::exception& error) {
    if (OnException) {
        OnException(error);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        MessageBox(error.what());
    } else {
        std::fprintf(stderr, "%s\n", error.what());
    }
}

void ShowMessage(const std::string& text) { Application->MessageBox(text); }

}  // namespace vcl
