/*
 * Keeps one process-wide list of component classes, pairing a name with a factory and a property
 * table, so that objects can be created by class name. The list is filled with the library's own
 * classes on first use, and both public functions go through it. Names match without regard to
 * case, and registering a known name overwrites its entry.
 */
#include "vcl/class_registry.h"

#include <deque>

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/mplayer.h"
#include "vcl/stdctrls.h"

namespace vcl {

namespace {
// A deque leaves its elements in place on push_back, so pointers handed out by FindClass survive
// later registrations.
std::deque<ComponentClass>& Registry() {
    // The class library's own classes are always there, whatever the link order.
    static std::deque<ComponentClass> classes = [] {
        std::deque<ComponentClass> own;
        // The null pointer argument only carries the type T and is not dereferenced.
        const auto add = [&own]<class T>(const char* name, T*) {
            own.push_back({name, [](TComponent* owner) -> TComponent* { return new T(owner); },
                           &T::Properties()});
        };
        add("TButton", static_cast<TButton*>(nullptr));
        add("TImage", static_cast<TImage*>(nullptr));
        add("TLabel", static_cast<TLabel*>(nullptr));
        add("TTimer", static_cast<TTimer*>(nullptr));
        add("TMediaPlayer", static_cast<TMediaPlayer*>(nullptr));
        add("TWinControl", static_cast<TWinControl*>(nullptr));
        return own;
    }();
    return classes;
}
}  // namespace

void RegisterComponentClass(ComponentClass componentClass) {
    auto& classes = Registry();
    for (ComponentClass& existing : classes) {
        if (SameText(existing.name, componentClass.name)) {
            existing = std::move(componentClass);
            return;
        }
    }
    classes.push_back(std::move(componentClass));
}

const ComponentClass* FindClass(const std::string& name) {
    for (const ComponentClass& componentClass : Registry()) {
        if (SameText(componentClass.name, name)) return &componentClass;
    }
    return nullptr;
}

}  // namespace vcl
