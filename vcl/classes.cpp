/*
 * Implements ownership, naming and name bindings for components. An owner lists its components in
 * the order they were inserted and frees them from the back, and a dying component takes itself
 * off that list. A rename goes through the owner, which rules out duplicates and updates the bound
 * field before the new name is stored. Fields and handlers are keyed by lower-case name, so
 * lookups ignore case.
 */
#include "vcl/classes.h"

#include <algorithm>
#include <cctype>

#include "vcl/properties.h"

namespace vcl {

namespace {
bool IsValidIdent(const std::string& name) {
    if (name.empty()) return false;
    const auto alpha = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    // A digit may follow but not lead: "Button1" passes, "1Button" fails. The casts matter because
    // std::isalpha is undefined for negative char values.
    if (!alpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) {
        return alpha(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    });
}
}  // namespace

std::string LowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Bound fields are members of a derived class, already gone at this point. Without this,
    // RemoveComponent on an owned component would write null through a dangling reference.
    ClearBindings();
    state_.Include(csDestroying);
    DestroyComponents();
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

const PropertyTable& TComponent::Properties() {
    static const PropertyTable table(
        nullptr, {
                     StringProperty("Name", &TComponent::Name, &TComponent::SetName),
                     IntegerProperty("Tag", &TComponent::Tag, &TComponent::SetTag),
                 });
    return table;
}

// A std::exception from BeforeDestruction is reported and does not stop the deletion. The object
// must come from new.
void TComponent::Free() {
    try {
        BeforeDestruction();
    } catch (const std::exception& error) {
        HandleException(error);
    }
    delete this;
}

void TComponent::DestroyComponents() {
    // Each component removes itself from the list as it goes; destroying one may
    // destroy others of ours too (a control takes its child controls with it).
    while (!components_.empty()) components_.back()->Free();
}

void TComponent::InsertComponent(TComponent* component) {
    component->owner_ = this;
    components_.push_back(component);
    if (state_.Contains(csDesigning)) component->SetDesigning(true);
}

void TComponent::RemoveComponent(TComponent* component) {
    // The field is cleared while the name, which is its key, is still known.
    if (!component->name_.empty()) UpdateField(component->name_, nullptr);
    std::erase(components_, component);
    component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* component : components_) {
        if (SameText(component->name_, name)) return component;
    }
    return nullptr;
}

void TComponent::SetName(const std::string& name) {
    if (name == name_) return;
    if (!name.empty() && !IsValidIdent(name)) {
        throw EComponentError("'" + name + "' is not a valid component name");
    }
    if (owner_ != nullptr && !name.empty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other != nullptr && other != this) {
            throw EComponentError("A component named " + name + " already exists");
        }
        // Binding comes before any change to this component, so a misfit throws with the old name
        // and the old field intact.
        if (!owner_->UpdateField(name, this)) {
            throw EComponentError("Component " + name +
                                  " does not fit the field of the same name in its owner");
        }
    }
    // Going from "edit1" to "Edit1" keeps the same key, so clearing the old field would undo the
    // binding just made above.
    if (owner_ != nullptr && !name_.empty() && !SameText(name_, name)) {
        owner_->UpdateField(name_, nullptr);
    }
    name_ = name;
}

void TComponent::SetDesigning(bool designing) {
    SetState(csDesigning, designing);
    for (TComponent* component : components_) component->SetDesigning(designing);
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
    if (on) {
        state_.Include(flag);
    } else {
        state_.Exclude(flag);
    }
}

void TComponent::Loaded() { SetState(csLoading, false); }

// Binding a name again replaces the earlier binding. An owned component that already has the name
// is bound at once; if its class does not fit, the new binding is dropped before the throw.
void TComponent::AddFieldBinding(const std::string& name, FieldBinder binder) {
    auto& binding = fields_[LowerCase(name)];
    binding = {name, std::move(binder)};
    if (TComponent* component = FindComponent(name)) {
        if (!binding.bind(component)) {
            fields_.erase(LowerCase(name));
            throw EComponentError("Component " + name +
                                  " does not fit the field of the same name in its owner");
        }
    }
}

void TComponent::AddHandlerBinding(const std::string& name, TNotifyEvent handler) {
    handlers_[LowerCase(name)] = std::move(handler);
}

bool TComponent::UpdateField(const std::string& name, TComponent* component) {
    const auto found = fields_.find(LowerCase(name));
    // A name without a bound field counts as success, so components need no matching field.
    return found == fields_.end() || found->second.bind(component);
}

void TComponent::ClearBindings() {
    fields_.clear();
    handlers_.clear();
}

TNotifyEvent TComponent::FindHandler(const std::string& name) const {
    const auto found = handlers_.find(LowerCase(name));
    return found == handlers_.end() ? TNotifyEvent() : found->second;
}

// Returns the names as spelled in the binding, ordered by their lower-case keys.
std::vector<std::string> TComponent::UnboundFields() const {
    std::vector<std::string> unbound;
    for (const auto& [key, binding] : fields_) {
        if (FindComponent(binding.name) == nullptr) unbound.push_back(binding.name);
    }
    return unbound;
}

}  // namespace vcl
