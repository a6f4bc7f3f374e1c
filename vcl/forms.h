// Forms and the application object.
//
//   class TForm1 : public vcl::TForm {
//   public:
//       explicit TForm1(vcl::TComponent* owner) : vcl::TForm(owner) {
//           BindField("Button2", Button2);                    // fields before reading
//           BindHandler("Button2Click", &TForm1::Button2Click);
//           ReadLayout(vcl::LayoutText::FromFile(path));     // then OnCreate runs
//       }
//       vcl::TButton* Button2 = nullptr;
//       void Button2Click(vcl::TObject* Sender);
//   };
//
//   int main() {
//       vcl::Application->Initialize();
//       vcl::Application->SetTitle("Pelkimo");
//       vcl::Application->CreateForm(Form1);
//       vcl::Application->Run();
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vcl/controls.h"
#include "vcl/layout.h"
#include "vcl/set.h"

class QApplication;

namespace vcl {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};

// A top-level window. bsDialog, bsSingle, bsToolWindow and bsNone forms have a fixed
// size; poScreenCenter and poDesktopCenter centre the form on the screen each time it
// is shown. Width and Height are the client size, as ClientWidth and ClientHeight.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    // Published: BorderIcons, BorderStyle, Caption, ClientHeight, ClientWidth, Color,
    // Font, PixelsPerInch, Position, TextHeight, OnClose, OnCreate, OnDestroy.
    static const PropertyTable& Properties();

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position);
    int ClientWidth() const { return Width(); }
    void SetClientWidth(int width) { SetWidth(width); }
    int ClientHeight() const { return Height(); }
    void SetClientHeight(int height) { SetHeight(height); }
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi; }
    int TextHeight() const { return textHeight_; }
    void SetTextHeight(int height) { textHeight_ = height; }
    void SetBounds(int left, int top, int width, int height) override;

    const TNotifyEvent& OnCreate() const { return onCreate_; }
    void SetOnCreate(TNotifyEvent handler) { onCreate_ = std::move(handler); }
    // Runs at the start of Free(), before any component of the form is destroyed.
    const TNotifyEvent& OnDestroy() const { return onDestroy_; }
    void SetOnDestroy(TNotifyEvent handler) { onDestroy_ = std::move(handler); }
    // Runs each time the form closes (Close() or the window's close button).
    const TNotifyEvent& OnClose() const { return onClose_; }
    void SetOnClose(TNotifyEvent handler) { onClose_ = std::move(handler); }

    // Runs OnClose and hides the form; closing the main form ends Application->Run.
    void Close();
    // Paints the form and its controls now: everything waiting to be painted.
    void Update();

protected:
    // Reads the stored layout into the form, then runs OnCreate.
    void ReadLayout(const LayoutText& layout);
    void BeforeDestruction() override;
    void ApplyCaption() override;
    void ApplyVisibility() override;

private:
    void ApplyWindowStyle();
    void PlaceOnScreen();

    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TPosition position_ = poDesigned;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    bool closing_ = false;
    TNotifyEvent onCreate_, onDestroy_, onClose_;
};

constexpr int MB_OK = 0;
constexpr int IDOK = 1;

class QueueDispatcher;

// The application object. It owns the forms it creates; the first is the main form.
class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // Creates the Qt application object when there is none, maps the form font
    // "ＭＳ Ｐゴシック" to IPAPGothic, and makes the Qt event loop (the nested loops of
    // modal dialogs too) deliver this thread's platform messages as they are posted.
    // Runs once; later calls do nothing.
    void Initialize();
    bool Initialized() const { return initialized_; }

    // Shown as the program's display name (task bar, window titles) and as the
    // caption of message boxes.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        if (mainForm_ == nullptr) SetMainForm(form);
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until the main form closes; then
    // finalizes (below) and returns.
    void Run();
    // Destroys the forms the application owns, stops delivering platform messages from
    // Qt and destroys the Qt application object Initialize made. Initialize may run
    // again afterwards.
    void Finalize();
    // Ends Run's loop (closing the main form does this).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Delivers every pending Qt event and platform message, then returns.
    void ProcessMessages();

    // The running executable's full path.
    std::string ExeName() const;

    // A modal box with one OK button; the caption is the title unless one is given.
    // Messages keep being dispatched while it is open. Returns IDOK.
    int MessageBox(const std::string& text, const std::string& caption = {}, int flags = MB_OK);

    // Shows the message of an exception nobody caught (a message box), unless
    // OnException is set, which then gets it instead.
    void HandleException(const std::exception& error);
    std::function<void(const std::exception&)> OnException;

private:
    void SetMainForm(TForm* form);

    bool initialized_ = false;
    bool terminated_ = false;
    std::string title_;
    TForm* mainForm_ = nullptr;
    void* runningLoop_ = nullptr;
    std::unique_ptr<QApplication> ownedQtApplication_;
    std::unique_ptr<QueueDispatcher> dispatcher_;
    friend class TForm;
};

// The one application object; it lives until the process ends. Finalize (which Run
// does at its end) while main is still running: at exit the UI thread's platform state
// is already gone.
extern TApplication* Application;

// Application->MessageBox(text).
void ShowMessage(const std::string& text);

}  // namespace vcl
