/*
 * Keeps in-memory tables of resources and hands out handles that are plain pointers to its own
 * objects. Data enters through AddResource; a reader then finds an entry, loads it to get a handle
 * that shares its bytes, locks that handle for the pointer and finally frees it. One registry,
 * guarded by one mutex, records every live module, entry and loaded handle. Handles are looked up
 * there before they are followed, so a pointer must be registered when it is created and removed
 * before its object is deleted.
 */
#include "sonvel/platform/resources.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "sonvel/platform/module.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/platform/text_compare.h"

namespace platform {

namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorResourceNameNotFound = 1814;

// A name or type: a numeric id or case-insensitive text.
struct ResourceKey {
    bool isId = false;
    std::uint16_t id = 0;
    std::string text;

    // Null would pass as the numeric id 0, so callers turn null away first. A pointer value of 101
    // becomes id 101, while the text "101" stays text.
    static ResourceKey From(const char* nameOrId) {
        ResourceKey key;
        if (IsIntResource(nameOrId)) {
            key.isId = true;
            key.id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(nameOrId));
        } else {
            key.text = nameOrId;
        }
        return key;
    }
    bool Matches(const ResourceKey& other) const {
        // An id and a text never match, even when the text spells the same number.
        if (isId != other.isId) return false;
        return isId ? id == other.id : EqualsIgnoringCase(text, other.text);
    }
};

}  // namespace

struct ResourceEntry {
    // The owning table, compared in EntryLocked so that an entry is accepted only together with
    // its own module.
    ResourceModule* module = nullptr;
    ResourceKey name;
    ResourceKey type;
    // Shared with every loaded copy, so that locked bytes stay valid until freed even
    // when the entry is replaced or its module destroyed meanwhile.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct ResourceModule {
    // Held by pointer so that an entry's address, which serves as its handle, stays the same when
    // the vector grows.
    std::vector<std::unique_ptr<ResourceEntry>> entries;
};

struct LoadedResource {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

namespace {

// Handles given out and still valid; a stale or foreign handle is refused, not followed.
struct ResourceRegistry {
    std::mutex mutex;
    ResourceModule programTable;  // the null module
    // The program's table is registered from the start, so its address is accepted as a handle
    // just as null is.
    std::set<const ResourceModule*> modules{&programTable};
    std::set<const ResourceEntry*> entries;
    std::set<const LoadedResource*> loaded;
    // Atomic because StepFails reads it without taking the mutex.
    std::atomic<test_hooks::ResourceStep> failingStep{test_hooks::ResourceStep::None};
};

ResourceRegistry& TheRegistry() {
    // Never deleted, so calls made during static destruction still find it.
    static ResourceRegistry* registry = new ResourceRegistry;
    return *registry;
}

// Caller holds the registry's mutex.
ResourceModule* ModuleLocked(ResourceRegistry& registry, HMODULE module) {
    if (module == nullptr) return &registry.programTable;
    return registry.modules.count(module) != 0 ? module : nullptr;
}

// Caller holds the registry's mutex. The entry must belong to the module named.
const ResourceEntry* EntryLocked(ResourceRegistry& registry, HMODULE module, HRSRC resource) {
    const ResourceModule* owner = ModuleLocked(registry, module);
    // Membership is tested by address alone; only after that may the handle be dereferenced. A
    // null handle fails here too, as null is never registered.
    if (owner == nullptr || registry.entries.count(resource) == 0) return nullptr;
    return resource->module == owner ? resource : nullptr;
}

bool StepFails(test_hooks::ResourceStep step) {
    // The step stays armed: each call of it fails until the hook stores another value.
    if (TheRegistry().failingStep.load() != step) return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

// A zero-length resource still locks to a valid pointer; null means failure.
std::uint8_t emptyResourceByte = 0;

}  // namespace

HRSRC FindResource(HMODULE module, const char* nameOrId, const char* type) {
    if (StepFails(test_hooks::ResourceStep::Find)) return nullptr;
    if (nameOrId == nullptr || type == nullptr) {
        SetLastError(kErrorResourceNameNotFound);
        return nullptr;
    }
    const ResourceKey name = ResourceKey::From(nameOrId);
    const ResourceKey wantedType = ResourceKey::From(type);
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (ResourceModule* table = ModuleLocked(registry, module)) {
        for (const auto& entry : table->entries) {
            // At most one entry can match, since AddResource replaces instead of adding a second,
            // so the first hit is the answer.
            if (entry->name.Matches(name) && entry->type.Matches(wantedType)) return entry.get();
        }
    } else {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    SetLastError(kErrorResourceNameNotFound);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (StepFails(test_hooks::ResourceStep::Load)) return nullptr;
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const ResourceEntry* entry = EntryLocked(registry, module, resource);
    if (entry == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    // Each load makes a separate handle that needs its own FreeResource. Only the reference is
    // copied, not the bytes, so two loads of one entry lock to the same address.
    auto* loaded = new LoadedResource{entry->bytes};
    registry.loaded.insert(loaded);
    return loaded;
}

void* LockResource(HGLOBAL loaded) {
    if (StepFails(test_hooks::ResourceStep::Lock)) return nullptr;
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.loaded.count(loaded) == 0) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    // Resource bytes are read-only; the pointer is non-const only for the callers' sake.
    const std::vector<std::uint8_t>& bytes = *loaded->bytes;
    // An empty vector's data() may be null, which callers would read as failure. The pointer
    // returned remains usable after the mutex is released, for as long as the handle is not freed.
    return bytes.empty() ? &emptyResourceByte : const_cast<std::uint8_t*>(bytes.data());
}

std::uint32_t SizeofResource(HMODULE module, HRSRC resource) {
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const ResourceEntry* entry = EntryLocked(registry, module, resource);
    if (entry == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // Measures what the entry holds now; a handle loaded before the bytes were replaced still has
    // the earlier ones.
    return static_cast<std::uint32_t>(entry->bytes->size());
}

bool FreeResource(HGLOBAL loaded) {
    {
        ResourceRegistry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        // The erase decides who deletes: if two threads free the same handle, one removes it and
        // the other gets false. No last-error code is set here.
        if (registry.loaded.erase(loaded) == 0) return false;
    }
    // Done outside the mutex, as dropping the last reference also releases the bytes. Nobody else
    // can reach the handle by now, because it is no longer registered.
    delete loaded;
    return true;
}

HMODULE CreateResourceModule() {
    auto* module = new ResourceModule;
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.modules.insert(module);
    return module;
}

void DestroyResourceModule(HMODULE module) {
    ResourceRegistry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        // The program's own table lives as long as the program.
        if (module == nullptr || module == &registry.programTable) return;
        if (registry.modules.erase(module) == 0) return;
        // The entries' handles must be withdrawn while the module still exists, since deleting it
        // destroys them. Loaded handles are left alone: they share the bytes and still need
        // freeing.
        for (const auto& entry : module->entries) registry.entries.erase(entry.get());
    }
    delete module;
}

void AddResource(HMODULE module, const char* nameOrId, const char* type,
                 std::vector<std::uint8_t> bytes) {
    if (nameOrId == nullptr || type == nullptr) return;
    // The bytes and both keys are prepared before the mutex is taken, which keeps the locked part
    // short.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    const ResourceKey name = ResourceKey::From(nameOrId);
    const ResourceKey entryType = ResourceKey::From(type);
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    ResourceModule* table = ModuleLocked(registry, module);
    // An unknown or destroyed module is ignored without an error code.
    if (table == nullptr) return;
    // A table holds one resource per type and name: adding again replaces the bytes.
    for (const auto& entry : table->entries) {
        if (entry->name.Matches(name) && entry->type.Matches(entryType)) {
            // The entry itself stays, so handles already found remain valid and later loads
            // through them see the new bytes.
            entry->bytes = std::move(shared);
            return;
        }
    }
    auto entry =
        std::make_unique<ResourceEntry>(ResourceEntry{table, name, entryType, std::move(shared)});
    // Registered before the move below, which leaves this pointer null.
    registry.entries.insert(entry.get());
    table->entries.push_back(std::move(entry));
}

namespace test_hooks {

// Storing None disarms the hook.
void FailResourceStep(ResourceStep step) { TheRegistry().failingStep.store(step); }

int LoadedResources() {
    ResourceRegistry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Counts handles not yet freed, so two loads of the same entry count as 2.
    return static_cast<int>(registry.loaded.size());
}

}  // namespace test_hooks

}  // namespace platform
