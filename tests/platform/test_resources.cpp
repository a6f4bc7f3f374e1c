// Resource tables: lookups by name and by id, the program's own table, each step's
// failure, and the loaded count.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sonvel/platform/resources.h"
#include "sonvel/platform/test_hooks.h"

using namespace platform;
using test_hooks::ResourceStep;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixture gives each test a fresh module in which "Dig" exists under two types, so a lookup
// that ignored the type would return the wrong bytes, and in which one entry has no bytes at all.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        test_hooks::ResetAllFaults();
        module_ = CreateResourceModule();
        AddResource(module_, "Dig", "WAVE", {1, 2, 3});
        AddResource(module_, MakeIntResource(101), "WAVE", {4, 5});
        AddResource(module_, "Dig", "OTHER", {9});
        AddResource(module_, "Empty", "WAVE", {});
        // The count is compared as a difference from this baseline, so loads still held from
        // before the test do not disturb it.
        loadedBefore_ = test_hooks::LoadedResources();
    }
    void TearDown() override {
        test_hooks::ResetAllFaults();
        DestroyResourceModule(module_);
        EXPECT_EQ(test_hooks::LoadedResources(), loadedBefore_);
    }
    // Find, load and lock, giving the bytes (or nothing when a step fails).
    std::optional<Bytes> Read(HMODULE module, const char* name, const char* type = "WAVE") {
        HRSRC found = FindResource(module, name, type);
        if (found == nullptr) return std::nullopt;
        HGLOBAL loaded = LoadResource(module, found);
        if (loaded == nullptr) return std::nullopt;
        const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
        std::optional<Bytes> result;
        // A null pointer means the lock failed, while a resource of length zero must still lock to
        // a non-null pointer. That is how "Empty" gives an empty vector and a failed step gives
        // nullopt.
        if (bytes != nullptr) result = Bytes(bytes, bytes + SizeofResource(module, found));
        // The bytes have been copied by now, so the result does not depend on the loaded resource.
        // Freeing after a failed lock as well keeps the count that TearDown checks level.
        EXPECT_TRUE(FreeResource(loaded));
        return result;
    }

    HMODULE module_ = nullptr;
    int loadedBefore_ = 0;
};

TEST_F(Resources, FindsByNameWithoutRegardToCaseAndById) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"Dig", "WAVE", Bytes{1, 2, 3}}, {"dIG", "wave", Bytes{1, 2, 3}},
        {"Dig", "Other", Bytes{9}},      {MakeIntResource(101), "WAVE", Bytes{4, 5}},
        {"Empty", "WAVE", Bytes{}},      {MakeIntResource(102), "WAVE", std::nullopt},
        {"101", "WAVE", std::nullopt},  // text is not an id
        {"Digs", "WAVE", std::nullopt},  {"Dig", "BMP", std::nullopt},
    };
    for (const Case& c : cases) {
        // An id travels in the pointer itself, so building a string from 101 would read memory at
        // address 101. The check has to come before any use as text.
        SCOPED_TRACE(IsIntResource(c.name)
                         ? std::to_string(reinterpret_cast<std::uintptr_t>(c.name))
                         : c.name);
        EXPECT_EQ(Read(module_, c.name, c.type), c.expected);
    }
    EXPECT_EQ(Read(nullptr, "Dig"), std::nullopt) << "the program's table is another table";
}

TEST_F(Resources, NullModuleIsTheProgramsOwnTable) {
    // The name is absent from the fixture's module, so finding it through module_ would mean that
    // the two tables are mixed.
    AddResource(nullptr, "ProgramOwnSound", "WAVE", {7, 7});
    EXPECT_EQ(Read(nullptr, "programownsound"), (Bytes{7, 7}));
    EXPECT_EQ(Read(module_, "ProgramOwnSound"), std::nullopt);
    DestroyResourceModule(nullptr);  // ignored: the program's table stays
    EXPECT_EQ(Read(nullptr, "ProgramOwnSound"), (Bytes{7, 7}));
}

TEST_F(Resources, EachStepCanBeMadeToFail) {
    const ResourceStep steps[] = {ResourceStep::Find, ResourceStep::Load, ResourceStep::Lock};
    // Arming a step replaces the one before: in the Load round the lookup must succeed again
    // although Find was armed a round earlier. Each round goes on until its armed step gives null.
    for (ResourceStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        test_hooks::FailResourceStep(step);
        HRSRC found = FindResource(module_, "Dig", "WAVE");
        EXPECT_EQ(found == nullptr, step == ResourceStep::Find);
        if (found == nullptr) continue;
        HGLOBAL loaded = LoadResource(module_, found);
        EXPECT_EQ(loaded == nullptr, step == ResourceStep::Load);
        if (loaded == nullptr) continue;
        // Only the Lock round gets this far, since the other two have left through continue.
        EXPECT_EQ(LockResource(loaded), nullptr);
        EXPECT_EQ(test_hooks::LoadedResources(), loadedBefore_ + 1)
            << "a failed lock leaves it loaded";
        EXPECT_TRUE(FreeResource(loaded));
    }
    test_hooks::FailResourceStep(ResourceStep::None);
    EXPECT_EQ(Read(module_, "Dig"), (Bytes{1, 2, 3}));
}

TEST_F(Resources, HandlesAreCheckedAndLockedBytesOutliveTheirModule) {
    HRSRC found = FindResource(module_, "Dig", "WAVE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(LoadResource(nullptr, found), nullptr) << "the entry belongs to another module";
    EXPECT_EQ(SizeofResource(nullptr, found), 0u);

    HGLOBAL first = LoadResource(module_, found);
    // Two loads of one entry count as two and are freed separately, which the frees at the end
    // rely on.
    HGLOBAL second = LoadResource(module_, found);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(test_hooks::LoadedResources(), loadedBefore_ + 2);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(first));
    ASSERT_NE(bytes, nullptr);

    AddResource(module_, "Dig", "WAVE", {8});  // replaces the bytes for later loads only
    EXPECT_EQ(Read(module_, "Dig"), (Bytes{8}));
    DestroyResourceModule(module_);
    // TearDown destroys whatever module_ holds, so the destroyed handle must not stay in it.
    module_ = nullptr;
    // The pointer dates from before the replacement by {8} and before the module was destroyed,
    // and it must still show the first three bytes.
    EXPECT_EQ(std::memcmp(bytes, "\1\2\3", 3), 0);

    EXPECT_TRUE(FreeResource(first));
    EXPECT_FALSE(FreeResource(first));
    EXPECT_EQ(LockResource(first), nullptr);
    // Freeing the first handle twice must not have used up the load that belongs to the second.
    EXPECT_TRUE(FreeResource(second));
    EXPECT_FALSE(FreeResource(nullptr));
    module_ = CreateResourceModule();  // for TearDown
}

}  // namespace
