// The root classes: TObject, TPersistent and TComponent (ownership, names, state,
// the bindings of a layout root's fields and handlers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vcl/exceptions.h"
#include "vcl/set.h"

namespace vcl {

class PropertyTable;

class TObject {
public:
    virtual ~TObject() = default;
};

// Every event handler takes the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// An object with published properties (their table is the class's static Properties()).
class TPersistent : public TObject {};

enum TComponentStateFlag { csLoading, csDesigning, csDestroying };
using TComponentState = TSet<TComponentStateFlag>;

// A component belongs to its owner, which destroys it when it is destroyed itself
// (last created first). Destroy components with Free() (or through their owner): it
// runs BeforeDestruction while the object is still whole.
//
// A component that serves as a layout root (a form) declares its fields and handlers
// with BindField and BindHandler before it reads its layout. A field follows the
// owned component of the same name: it is set when such a component gets the name and
// cleared when it loses it or is destroyed.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Published: Name, Tag.
    static const PropertyTable& Properties();

    void Free();

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const {
        return components_.at(static_cast<std::size_t>(index));
    }
    // Case-insensitive, like every identifier of the class library.
    TComponent* FindComponent(const std::string& name) const;

    const std::string& Name() const { return name_; }
    // Throws EComponentError for an invalid or duplicate name or a name whose field in
    // the owner has another class.
    void SetName(const std::string& name);
    std::int32_t Tag() const { return tag_; }
    void SetTag(std::int32_t tag) { tag_ = tag; }

    TComponentState ComponentState() const { return state_; }
    // Design mode (the component's form is open in a form designer); passed on to the
    // owned components and to components created later with this owner.
    void SetDesigning(bool designing);

    // The handler bound under `name` (case-insensitive), or an empty function.
    TNotifyEvent FindHandler(const std::string& name) const;
    // Names of bound fields that no owned component fills.
    std::vector<std::string> UnboundFields() const;

protected:
    // Runs once reading a layout is over, with csLoading still set; clears it.
    virtual void Loaded();
    // Runs at the start of Free(), while the whole object still exists.
    virtual void BeforeDestruction() {}

    template <class T>
    void BindField(const std::string& name, T*& field) {
        AddFieldBinding(name, [&field](TComponent* component) {
            if (component == nullptr) {
                field = nullptr;
                return true;
            }
            T* typed = dynamic_cast<T*>(component);
            if (typed == nullptr) return false;
            field = typed;
            return true;
        });
    }
    template <class F>
    void BindHandler(const std::string& name, void (F::*method)(TObject*)) {
        F* self = static_cast<F*>(this);
        AddHandlerBinding(name, [self, method](TObject* sender) { (self->*method)(sender); });
    }
    // Drops every binding; the base destructors call it before they destroy anything.
    void ClearBindings();
    void DestroyComponents();

private:
    friend class LayoutReader;
    using FieldBinder = std::function<bool(TComponent*)>;
    struct FieldBinding {
        std::string name;
        FieldBinder bind;
    };

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void AddFieldBinding(const std::string& name, FieldBinder binder);
    void AddHandlerBinding(const std::string& name, TNotifyEvent handler);
    // False when `component` does not fit the field bound under `name`.
    bool UpdateField(const std::string& name, TComponent* component);
    void SetState(TComponentStateFlag flag, bool on);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    std::int32_t tag_ = 0;
    TComponentState state_;
    std::map<std::string, FieldBinding> fields_;    // keys lower-case
    std::map<std::string, TNotifyEvent> handlers_;  // keys lower-case
};

// Identifier comparison of the class library: ASCII case-insensitive.
bool SameText(const std::string& a, const std::string& b);
std::string LowerCase(std::string text);

}  // namespace vcl
