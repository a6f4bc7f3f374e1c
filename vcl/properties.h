// Published properties: per class a table of typed properties in declaration order,
// each read through its field or getter and written through its setter. A class's
// table chains to its parent's; a lookup by name finds the most derived one.
//
//   const vcl::PropertyTable& TSonvel::Properties() {
//       static const vcl::PropertyTable table(&TComponent::Properties(), {
//           vcl::BooleanProperty("Activated", &TSonvel::FActivated, &TSonvel::SetActivated),
//           vcl::IntegerProperty("Channels", &TSonvel::FChannels, &TSonvel::SetChannels),
//       });
//       return table;
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vcl/classes.h"
#include "vcl/set.h"

namespace vcl {

// A value as a layout writes it.
struct LayoutValue {
    enum class Kind { Integer, Identifier, String, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text;                   // Identifier, String
    std::vector<std::string> elements;  // Set

    static LayoutValue Integer(std::int64_t value);
    static LayoutValue Identifier(std::string name);
    static LayoutValue String(std::string text);
    static LayoutValue Set(std::vector<std::string> elements);

    // The value in layout syntax: 12, bsDialog, "text", [biSystemMenu, biMinimize].
    std::string ToText() const;
    friend bool operator==(const LayoutValue&, const LayoutValue&) = default;
};

// The names of an enumeration's elements (value = ordinal) or of an integer's named
// constants (colours, charsets, cursors).
struct NamedValue {
    const char* name;
    std::int64_t value;
};
using NameTable = std::span<const NamedValue>;

// Resolves a handler name of the layout root to the handler (empty when unknown).
using HandlerLookup = std::function<TNotifyEvent(const std::string& name)>;

struct PropertyInfo {
    std::string name;
    // Converts the value and calls the setter; EPropertyError when it does not fit.
    std::function<void(TPersistent&, const LayoutValue&, const HandlerLookup&)> write;
    // Reads through the field or getter; empty for events.
    std::function<LayoutValue(const TPersistent&)> read;
    // Sub-object properties (Font): the object and its table; write/read are empty.
    std::function<TPersistent&(TPersistent&)> object;
    const PropertyTable* objectProperties = nullptr;
};

class PropertyTable {
public:
    PropertyTable(const PropertyTable* inherited, std::vector<PropertyInfo> own);
    // Case-insensitive; the most derived declaration wins. Null when unknown.
    const PropertyInfo* Find(std::string_view name) const;
    // Inherited properties first, each table in declaration order.
    std::vector<const PropertyInfo*> All() const;

private:
    const PropertyTable* inherited_;
    std::vector<PropertyInfo> own_;
};

// Writes and reads a property by path ("Font.Name"). EPropertyError when the path
// names no property or the value does not fit.
void SetPropertyValue(TPersistent& target, const PropertyTable& table, std::string_view path,
                      const LayoutValue& value, const HandlerLookup& handlers = {});
LayoutValue GetPropertyValue(TPersistent& target, const PropertyTable& table,
                             std::string_view path);

// Conversions used by the property builders; each throws EPropertyError naming the
// property.
std::int64_t IntegerFromValue(const LayoutValue& value, const std::string& property,
                              std::int64_t min, std::int64_t max, NameTable names);
bool BooleanFromValue(const LayoutValue& value, const std::string& property);
std::string StringFromValue(const LayoutValue& value, const std::string& property);
std::int64_t EnumFromValue(const LayoutValue& value, const std::string& property, NameTable names);
std::uint32_t SetBitsFromValue(const LayoutValue& value, const std::string& property,
                               NameTable names);
TNotifyEvent HandlerFromValue(const LayoutValue& value, const std::string& property,
                              const HandlerLookup& handlers);
LayoutValue IntegerToValue(std::int64_t value, NameTable names);
LayoutValue EnumToValue(std::int64_t value, NameTable names);
LayoutValue SetBitsToValue(std::uint32_t bits, NameTable names);

namespace detail {
template <class C, class G>
decltype(auto) ReadThrough(const TPersistent& object, G getter) {
    return std::invoke(getter, static_cast<const C&>(object));
}
}  // namespace detail

// The values an integer property takes, both ends included.
struct IntegerRange {
    std::int64_t min;
    std::int64_t max;
};

// An integer (any integral setter parameter) within `range`, which must lie inside the
// parameter's type, optionally also written as one of `names` (clWindowText,
// SHIFTJIS_CHARSET, crHandPoint).
template <class C, class V, class G>
PropertyInfo IntegerProperty(std::string name, G getter, void (C::*setter)(V), IntegerRange range,
                             NameTable names = {}) {
    using T = std::remove_cvref_t<V>;
    static_assert(std::is_integral_v<T>);
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter, names, range](TPersistent& object, const LayoutValue& value,
                                              const HandlerLookup&) {
        const auto number = IntegerFromValue(value, name, range.min, range.max, names);
        (static_cast<C&>(object).*setter)(static_cast<T>(number));
    };
    info.read = [getter, names](const TPersistent& object) {
        return IntegerToValue(static_cast<std::int64_t>(detail::ReadThrough<C>(object, getter)),
                              names);
    };
    return info;
}

// An integer taking every value of the setter's parameter type.
template <class C, class V, class G>
PropertyInfo IntegerProperty(std::string name, G getter, void (C::*setter)(V),
                             NameTable names = {}) {
    using T = std::remove_cvref_t<V>;
    static_assert(std::is_integral_v<T>);
    return IntegerProperty(
        std::move(name), getter, setter,
        IntegerRange{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()}, names);
}

// true / false.
template <class C, class G>
PropertyInfo BooleanProperty(std::string name, G getter, void (C::*setter)(bool)) {
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter](TPersistent& object, const LayoutValue& value,
                                const HandlerLookup&) {
        (static_cast<C&>(object).*setter)(BooleanFromValue(value, name));
    };
    info.read = [getter](const TPersistent& object) {
        return LayoutValue::Identifier(detail::ReadThrough<C>(object, getter) ? "true" : "false");
    };
    return info;
}

// A quoted UTF-8 string.
template <class C, class G>
PropertyInfo StringProperty(std::string name, G getter, void (C::*setter)(const std::string&)) {
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter](TPersistent& object, const LayoutValue& value,
                                const HandlerLookup&) {
        (static_cast<C&>(object).*setter)(StringFromValue(value, name));
    };
    info.read = [getter](const TPersistent& object) {
        return LayoutValue::String(std::string(detail::ReadThrough<C>(object, getter)));
    };
    return info;
}

// One element name of an enumeration.
template <class C, class E, class G>
PropertyInfo EnumProperty(std::string name, G getter, void (C::*setter)(E), NameTable names) {
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter, names](TPersistent& object, const LayoutValue& value,
                                       const HandlerLookup&) {
        (static_cast<C&>(object).*setter)(static_cast<E>(EnumFromValue(value, name, names)));
    };
    info.read = [getter, names](const TPersistent& object) {
        return EnumToValue(static_cast<std::int64_t>(detail::ReadThrough<C>(object, getter)),
                           names);
    };
    return info;
}

// A set of element names: [biSystemMenu, biMinimize].
template <class C, class E, class G>
PropertyInfo SetProperty(std::string name, G getter, void (C::*setter)(TSet<E>), NameTable names) {
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter, names](TPersistent& object, const LayoutValue& value,
                                       const HandlerLookup&) {
        (static_cast<C&>(object).*setter)(TSet<E>::FromBits(SetBitsFromValue(value, name, names)));
    };
    info.read = [getter, names](const TPersistent& object) {
        return SetBitsToValue(detail::ReadThrough<C>(object, getter).Bits(), names);
    };
    return info;
}

// The name of a handler of the layout root: OnClick = Button2Click.
template <class C>
PropertyInfo EventProperty(std::string name, void (C::*setter)(TNotifyEvent)) {
    PropertyInfo info;
    info.name = name;
    info.write = [name, setter](TPersistent& object, const LayoutValue& value,
                                const HandlerLookup& handlers) {
        (static_cast<C&>(object).*setter)(HandlerFromValue(value, name, handlers));
    };
    return info;
}

// A sub-object whose own properties are written by path: Font.Name = "...".
template <class C, class O>
PropertyInfo ObjectProperty(std::string name, O& (C::*object)(), const PropertyTable& table) {
    PropertyInfo info;
    info.name = std::move(name);
    info.object = [object](TPersistent& owner) -> TPersistent& {
        return (static_cast<C&>(owner).*object)();
    };
    info.objectProperties = &table;
    return info;
}

}  // namespace vcl
