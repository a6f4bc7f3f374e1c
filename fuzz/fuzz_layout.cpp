// The input as a stored form layout, read into a form with Qt's offscreen platform:
// any text gives a form or a located read error, never undefined behaviour.
#include <cstdint>
#include <string>

#include "component/sonvel_component.h"
#include "fuzz_support.h"
#include "vcl/class_registry.h"
#include "vcl/vcl.h"

namespace {

// A form that knows the game's handler names, so that event properties bind; its
// components are created from the registry without fields of their own.
class TFuzzForm : public vcl::TForm {
public:
    explicit TFuzzForm(vcl::TComponent* owner) : vcl::TForm(owner) {
        for (const char* name :
             {"FormCreate", "FormDestroy", "FormClose", "Button2Click", "Timer3Timer", "cgClick"}) {
            BindHandler(name, &TFuzzForm::Ignore);
        }
    }
    void Read(const std::uint8_t* data, std::size_t size) {
        ReadLayout(vcl::LayoutText::FromString(
            std::string(reinterpret_cast<const char*>(data), size), "fuzz"));
    }

private:
    void Ignore(vcl::TObject*) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sonvel::fuzzing::SetUpProcess();
    vcl::RegisterClass<sonvel::TSonvel>("TSonvel");
    vcl::Application->Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 13) return -1;
    sonvel::fuzzing::SetUpRun();
    auto* form = new TFuzzForm(vcl::Application);
    try {
        form->Read(data, size);
    } catch (const vcl::Exception&) {
    } catch (const sonvel::ESonvelError&) {
        // A second mixer in one layout finds the session taken.
    }
    form->Free();
    platform::DispatchPendingMessages();
    platform::virtual_audio::Uninstall();
    return 0;
}
