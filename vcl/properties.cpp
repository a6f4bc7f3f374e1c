/*
 * Moves values between their layout form and the properties of live objects. Setting and getting
 * both resolve a dotted path through the property tables to one entry and the object that holds
 * it, then call that entry's write or read function. One group of helpers turns a layout value
 * into a C++ value and throws EPropertyError naming the property when kind, range or name does not
 * fit; the other turns C++ values back into layout values.
 */
#include "vcl/properties.h"

#include <utility>

namespace vcl {

// Like the three factories after it, sets kind together with the one field that belongs to that
// kind; readers must check kind before using a field.
LayoutValue LayoutValue::Integer(std::int64_t value) {
    LayoutValue v;
    v.kind = Kind::Integer;
    v.integer = value;
    return v;
}

LayoutValue LayoutValue::Identifier(std::string name) {
    LayoutValue v;
    v.kind = Kind::Identifier;
    v.text = std::move(name);
    return v;
}

LayoutValue LayoutValue::String(std::string text) {
    LayoutValue v;
    v.kind = Kind::String;
    v.text = std::move(text);
    return v;
}

LayoutValue LayoutValue::Set(std::vector<std::string> elements) {
    LayoutValue v;
    v.kind = Kind::Set;
    v.elements = std::move(elements);
    return v;
}

// Writes the value in layout syntax, with the same four escapes the scanner accepts, so the text
// a"b becomes "a\"b". Mismatch uses it to show the offending value.
std::string LayoutValue::ToText() const {
    switch (kind) {
        case Kind::Integer: return std::to_string(integer);
        case Kind::Identifier: return text;
        case Kind::String: {
            std::string quoted = "\"";
            for (char c : text) {
                switch (c) {
                    case '"': quoted += "\\\""; break;
                    case '\\': quoted += "\\\\"; break;
                    case '\n': quoted += "\\n"; break;
                    case '\t': quoted += "\\t"; break;
                    default: quoted += c;
                }
            }
            return quoted + "\"";
        }
        case Kind::Set: {
            std::string list = "[";
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (i > 0) list += ", ";
                list += elements[i];
            }
            return list + "]";
        }
    }
    return {};
}

// The inherited table is kept by pointer and must outlive this one.
PropertyTable::PropertyTable(const PropertyTable* inherited, std::vector<PropertyInfo> own)
    : inherited_(inherited), own_(std::move(own)) {}

// Own entries are searched before inherited ones, so a class can replace a property of its base.
// The result points into the table and is null for an unknown name.
const PropertyInfo* PropertyTable::Find(std::string_view name) const {
    const std::string wanted(name);
    for (const PropertyInfo& info : own_) {
        if (SameText(info.name, wanted)) return &info;
    }
    return inherited_ != nullptr ? inherited_->Find(name) : nullptr;
}

// Inherited entries come first, and a redefined one gives way to the own entry at its later place:
// inherited Left, Top with own Top, Width gives Left, own Top, Width.
std::vector<const PropertyInfo*> PropertyTable::All() const {
    std::vector<const PropertyInfo*> all =
        inherited_ != nullptr ? inherited_->All() : std::vector<const PropertyInfo*>();
    for (const PropertyInfo& info : own_) {
        std::erase_if(all, [&](const PropertyInfo* p) { return SameText(p->name, info.name); });
        all.push_back(&info);
    }
    return all;
}

namespace {

std::string ExpectedNames(NameTable names) {
    std::string list;
    for (const NamedValue& named : names) {
        if (!list.empty()) list += ", ";
        list += named.name;
    }
    return list;
}

const NamedValue* FindName(NameTable names, const std::string& name) {
    for (const NamedValue& named : names) {
        if (SameText(named.name, name)) return &named;
    }
    return nullptr;
}

// Being noreturn, it lets the converters below end with a call to it instead of a return.
[[noreturn]] void Mismatch(const LayoutValue& value, const std::string& property,
                           const std::string& expected) {
    throw EPropertyError("Property " + property + " expects " + expected + ", not " +
                         value.ToText());
}

// Walks "Font.Name" down to the object that holds the last property.
const PropertyInfo& Resolve(TPersistent*& target, const PropertyTable*& table,
                            std::string_view path) {
    // For "Font.Height" the first pass finds Font and moves target and table to the font; the
    // second finds Height, sees no further dot and returns its entry, leaving target at the font.
    std::string_view rest = path;
    std::string walked;
    for (;;) {
        const auto dot = rest.find('.');
        const std::string part(rest.substr(0, dot));
        walked += walked.empty() ? part : "." + part;
        const PropertyInfo* info = table->Find(part);
        // The empty part covers paths such as "Font." or ".Height".
        if (info == nullptr || part.empty()) {
            throw EPropertyError("Unknown property " + std::string(path));
        }
        if (dot == std::string_view::npos) return *info;
        if (!info->object) {
            throw EPropertyError("Property " + walked + " has no sub-properties");
        }
        // Object and table must advance together, since an entry's functions expect an object of
        // the class its table describes.
        target = &info->object(*target);
        table = info->objectProperties;
        rest = rest.substr(dot + 1);
    }
}

}  // namespace

void SetPropertyValue(TPersistent& target, const PropertyTable& table, std::string_view path,
                      const LayoutValue& value, const HandlerLookup& handlers) {
    // Resolve changes its first two arguments, so it works on copies; afterwards object is the one
    // that holds the last property, not necessarily target.
    TPersistent* object = &target;
    const PropertyTable* objectTable = &table;
    const PropertyInfo& info = Resolve(object, objectTable, path);
    // An entry without a write function can only be passed through on the way to a sub-property.
    if (!info.write) {
        throw EPropertyError("Property " + std::string(path) +
                             " is an object; set one of its properties");
    }
    info.write(*object, value, handlers);
}

LayoutValue GetPropertyValue(TPersistent& target, const PropertyTable& table,
                             std::string_view path) {
    TPersistent* object = &target;
    const PropertyTable* objectTable = &table;
    const PropertyInfo& info = Resolve(object, objectTable, path);
    if (!info.read) throw EPropertyError("Property " + std::string(path) + " cannot be read");
    return info.read(*object);
}

std::int64_t IntegerFromValue(const LayoutValue& value, const std::string& property,
                              std::int64_t min, std::int64_t max, NameTable names) {
    if (value.kind == LayoutValue::Kind::Integer) {
        // Both ends are allowed. Named constants below skip this test, so the values in names have
        // to suit the property already.
        if (value.integer < min || value.integer > max) {
            throw EPropertyError("Value " + std::to_string(value.integer) +
                                 " is out of range for property " + property + " (" +
                                 std::to_string(min) + ".." + std::to_string(max) + ")");
        }
        return value.integer;
    }
    if (value.kind == LayoutValue::Kind::Identifier && !names.empty()) {
        if (const NamedValue* named = FindName(names, value.text)) return named->value;
        throw EPropertyError("Unknown value " + value.text + " for property " + property);
    }
    Mismatch(value, property, names.empty() ? "an integer" : "an integer or a named constant");
}

// Takes only the bare words: 1 and the quoted "true" are both refused.
bool BooleanFromValue(const LayoutValue& value, const std::string& property) {
    if (value.kind == LayoutValue::Kind::Identifier) {
        if (SameText(value.text, "true")) return true;
        if (SameText(value.text, "false")) return false;
    }
    Mismatch(value, property, "true or false");
}

std::string StringFromValue(const LayoutValue& value, const std::string& property) {
    if (value.kind != LayoutValue::Kind::String) Mismatch(value, property, "a quoted string");
    return value.text;
}

// Takes names only; a number is refused even when it equals the value of an enumerator.
std::int64_t EnumFromValue(const LayoutValue& value, const std::string& property, NameTable names) {
    if (value.kind == LayoutValue::Kind::Identifier) {
        if (const NamedValue* named = FindName(names, value.text)) return named->value;
    }
    Mismatch(value, property, "one of " + ExpectedNames(names));
}

std::uint32_t SetBitsFromValue(const LayoutValue& value, const std::string& property,
                               NameTable names) {
    if (value.kind != LayoutValue::Kind::Set) {
        Mismatch(value, property, "a set of " + ExpectedNames(names));
    }
    std::uint32_t bits = 0;
    for (const std::string& element : value.elements) {
        const NamedValue* named = FindName(names, element);
        if (named == nullptr) {
            throw EPropertyError("Unknown element " + element + " in property " + property +
                                 " (expected " + ExpectedNames(names) + ")");
        }
        // Each value is a bit position and must lie in 0..31. With btPlay 0 and btStop 2, [btPlay,
        // btStop] gives 1 | 4 = 5; a repeated element changes nothing, and an empty set gives 0.
        bits |= std::uint32_t{1} << named->value;
    }
    return bits;
}

TNotifyEvent HandlerFromValue(const LayoutValue& value, const std::string& property,
                              const HandlerLookup& handlers) {
    if (value.kind != LayoutValue::Kind::Identifier) Mismatch(value, property, "a handler name");
    // A missing lookup function counts as finding nothing, so it ends in the unknown-handler error
    // below.
    TNotifyEvent handler = handlers ? handlers(value.text) : TNotifyEvent();
    if (!handler) throw EPropertyError("Unknown handler " + value.text + " for event " + property);
    return handler;
}

// The first name with a matching value wins, so the order of the table matters where two names
// share one. A value without a name stays a number.
LayoutValue IntegerToValue(std::int64_t value, NameTable names) {
    for (const NamedValue& named : names) {
        if (named.value == value) return LayoutValue::Identifier(named.name);
    }
    return LayoutValue::Integer(value);
}

LayoutValue EnumToValue(std::int64_t value, NameTable names) {
    for (const NamedValue& named : names) {
        if (named.value == value) return LayoutValue::Identifier(named.name);
    }
    return LayoutValue::Integer(value);
}

// Elements come out in table order, not in the order a layout listed them, and bits that no name
// covers are left out.
LayoutValue SetBitsToValue(std::uint32_t bits, NameTable names) {
    std::vector<std::string> elements;
    for (const NamedValue& named : names) {
        if ((bits & (std::uint32_t{1} << named.value)) != 0) elements.emplace_back(named.name);
    }
    return LayoutValue::Set(std::move(elements));
}

}  // namespace vcl
