// Component classes by name, for the layout reader.
#pragma once

#include <functional>
#include <string>

#include "vcl/classes.h"
#include "vcl/properties.h"

namespace vcl {

struct ComponentClass {
    std::string name;
    std::function<TComponent*(TComponent* owner)> create;
    const PropertyTable* properties;
};

// Registers (or replaces) a class under `name`. The class library's own classes
// (TButton, TImage, TLabel, TTimer, TMediaPlayer, TWinControl) are always registered.
void RegisterComponentClass(ComponentClass componentClass);

template <class T>
void RegisterClass(const std::string& name) {
    RegisterComponentClass(
        {name, [](TComponent* owner) -> TComponent* { return new T(owner); }, &T::Properties()});
}

// Case-insensitive; null when no class has that name.
const ComponentClass* FindClass(const std::string& name);

}  // namespace vcl
