// Small non-visual components for the layout and component tests: every setter logs
// what it was given and whether its component was loading at the time.
#pragma once

#include <string>
#include <vector>

#include "vcl/class_registry.h"
#include "vcl/classes.h"
#include "vcl/graphics.h"
#include "vcl/layout.h"
#include "vcl/properties.h"

namespace probe {

using namespace vcl;

// One log for the whole test program, shared by the classes below. It outlives a test, so a
// fixture has to clear it before comparing its contents.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

enum TProbeMode { pmOff, pmSlow, pmFast };
enum TProbeFlag { pfA, pfB, pfC };
using TProbeFlags = TSet<TProbeFlag>;
// Pairs the spelling used in a layout with the enumerator's value; the property tables below use
// these lists to turn identifiers into values.
inline constexpr NamedValue kModeNames[] = {
    {"pmOff", pmOff}, {"pmSlow", pmSlow}, {"pmFast", pmFast}};
inline constexpr NamedValue kFlagNames[] = {{"pfA", pfA}, {"pfB", pfB}, {"pfC", pfC}};

// A nested object with properties of its own, reached through a path such as "Sub.Value". Its
// table has no parent table to inherit from.
class TProbeSub : public TPersistent {
public:
    static const PropertyTable& Properties() {
        static const PropertyTable table(
            nullptr, {
                         IntegerProperty("Value", &TProbeSub::value, &TProbeSub::SetValue),
                     });
        return table;
    }
    void SetValue(int newValue) {
        value = newValue;
        // Carries no component name, because this object does not know which probe holds it.
        Log().push_back("Sub.Value=" + std::to_string(newValue));
    }
    int value = 0;
};

class TProbe : public TComponent {
public:
    explicit TProbe(TComponent* owner) : TComponent(owner) { Log().push_back("create"); }
    // The TComponent part is still alive while this body runs, so Name() can be read here.
    ~TProbe() override { Log().push_back("destroy " + Name()); }

    static const PropertyTable& Properties() {
        // Built once, on the first call, and chained to TComponent's table so that inherited
        // properties resolve too. OnFire is given a setter and no getter, which makes reading it
        // an error.
        static const PropertyTable table(
            &TComponent::Properties(),
            {
                IntegerProperty("Count", &TProbe::count, &TProbe::SetCount),
                BooleanProperty("Enabled", &TProbe::enabled, &TProbe::SetEnabled),
                StringProperty("Text", &TProbe::text, &TProbe::SetText),
                EnumProperty("Mode", &TProbe::mode, &TProbe::SetMode, kModeNames),
                SetProperty("Flags", &TProbe::flags, &TProbe::SetFlags, kFlagNames),
                IntegerProperty("Color", &TProbe::color, &TProbe::SetColor, ColorNames()),
                ObjectProperty("Sub", &TProbe::Sub, TProbeSub::Properties()),
                EventProperty("OnFire", &TProbe::SetOnFire),
            });
        return table;
    }

    // The 16-bit parameter sets the property's range: 32767 fits, while 32768 is refused before
    // this setter runs.
    void SetCount(std::int16_t value) {
        count = value;
        Note("Count", std::to_string(value));
    }
    void SetEnabled(bool value) {
        enabled = value;
        Note("Enabled", value ? "true" : "false");
    }
    void SetText(const std::string& value) {
        text = value;
        Note("Text", value);
    }
    void SetMode(TProbeMode value) {
        mode = value;
        // Logged as the enumerator's number, so pmSlow appears as "Mode=1".
        Note("Mode", std::to_string(value));
    }
    void SetFlags(TProbeFlags value) {
        flags = value;
        Note("Flags", std::to_string(value.Bits()));
    }
    void SetColor(TColor value) {
        color = value;
        Note("Color", std::to_string(value));
    }
    void SetOnFire(TNotifyEvent handler) {
        onFire = std::move(handler);
        Note("OnFire", "set");
    }
    // Returns the member itself, not a copy, so a write to "Sub.Value" lands in this probe.
    TProbeSub& Sub() { return sub; }

    std::int16_t count = 0;
    bool enabled = false;
    std::string text;
    TProbeMode mode = pmOff;
    TProbeFlags flags;
    TColor color = clBlack;
    TProbeSub sub;
    TNotifyEvent onFire;

protected:
    void Loaded() override {
        // Logged ahead of the base call, so this entry comes before anything the base class does
        // on loading.
        Log().push_back("loaded " + Name());
        TComponent::Loaded();
    }

private:
    // Setters store the value first and then log it, for example "First.Count=5 loading" during a
    // layout read and "First.Count=5" afterwards. A probe without a name logs ".Count=5".
    void Note(const std::string& property, const std::string& value) {
        Log().push_back(Name() + "." + property + "=" + value +
                        (ComponentState().Contains(csLoading) ? " loading" : ""));
    }
};

// Another class, to show a field refusing a component of the wrong class.
class TOther : public TComponent {
public:
    using TComponent::TComponent;
    static const PropertyTable& Properties() { return TComponent::Properties(); }
};

// Its constructor fails the way a component's own failure would.
class TRefusing : public TComponent {
public:
    // The TComponent constructor has finished by the time this throws, so C++ runs the base
    // destructor but not one for TRefusing.
    explicit TRefusing(TComponent* owner) : TComponent(owner) {
        throw std::logic_error("refused by its constructor");
    }
    static const PropertyTable& Properties() { return TComponent::Properties(); }
};

// Runs again for each TProbeRoot, so registering the same class under the same name must stay
// harmless.
inline void RegisterProbeClasses() {
    RegisterClass<TProbe>("TProbe");
    RegisterClass<TOther>("TOther");
    RegisterClass<TRefusing>("TRefusing");
}

// A layout root with two fields and one handler.
class TProbeRoot : public TComponent {
public:
    // Classes, fields and handlers have to be known before Read, which looks them up by the names
    // in the layout.
    TProbeRoot() : TComponent(nullptr) {
        RegisterProbeClasses();
        BindField("First", First);
        BindField("Second", Second);
        BindHandler("FireHandler", &TProbeRoot::FireHandler);
    }
    void Read(const std::string& text) {
        // The root adds no properties, so TComponent's table is enough. The second argument of
        // FromString names the text in error messages.
        ReadComponentLayout(*this, TComponent::Properties(),
                            LayoutText::FromString(text, "probe.layout"));
    }
    void FireHandler(TObject* sender) { firedBy = sender; }

    // Null until a component takes the matching name, and null again once that component is
    // renamed or destroyed.
    TProbe* First = nullptr;
    TProbe* Second = nullptr;
    TObject* firedBy = nullptr;
};

}  // namespace probe
