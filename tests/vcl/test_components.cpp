// Components: ownership and destruction order, names and the fields that follow them,
// design mode, property tables.
#include <gtest/gtest.h>

#include "probe_components.h"

namespace {

using namespace probe;

// Records its own destruction and reads a member in BeforeDestruction, which must
// still see the whole object.
class TWitness : public TComponent {
public:
    // The label is kept apart from Name(), so witnesses can stay unnamed and still be told apart
    // in the log.
    TWitness(TComponent* owner, std::string label) : TComponent(owner), label_(std::move(label)) {}
    ~TWitness() override { Log().push_back("destroy " + label_); }

protected:
    // Reads `label_`, which exists only while the TWitness part does. Calling this hook from a
    // base destructor would be too late.
    void BeforeDestruction() override { Log().push_back("before " + label_); }

private:
    std::string label_;
};

class ComponentTest : public ::testing::Test {
protected:
    // The log is shared by the whole program, so entries left by an earlier test would spoil the
    // comparison.
    void SetUp() override { Log().clear(); }
};

TEST_F(ComponentTest, OwnerDestroysItsComponentsLastCreatedFirst) {
    auto* owner = new TWitness(nullptr, "owner");
    auto* a = new TWitness(owner, "a");
    new TWitness(a, "a1");
    new TWitness(owner, "b");
    owner->Free();
    // The owner's own destructor body logs first, because its components go afterwards, in the
    // base part. Of those, b was created after a and so goes first; a1 belongs to a and follows it
    // for the same reason.
    const std::vector<std::string> expected = {"before owner", "destroy owner", "before b",
                                               "destroy b",    "before a",      "destroy a",
                                               "before a1",    "destroy a1"};
    EXPECT_EQ(Log(), expected);
}

TEST_F(ComponentTest, DestroyedComponentLeavesItsOwnerAndClearsItsField) {
    TProbeRoot root;
    auto* first = new TProbe(&root);
    first->SetName("first");  // names are case-insensitive
    EXPECT_EQ(root.First, first);
    EXPECT_EQ(root.FindComponent("FIRST"), first);

    // The probe must also leave the owner's list, or the root's destructor would destroy it a
    // second time at the end of the test.
    first->Free();
    EXPECT_EQ(root.ComponentCount(), 0);
    EXPECT_EQ(root.First, nullptr);
}

TEST_F(ComponentTest, RenamingMovesTheFieldAndRefusesBadNames) {
    TProbeRoot root;
    auto* probe = new TProbe(&root);
    probe->SetName("First");
    // One rename has to do both halves: empty the field of the old name and fill that of the new
    // one.
    probe->SetName("Second");
    EXPECT_EQ(root.First, nullptr);
    EXPECT_EQ(root.Second, probe);

    auto* other = new TProbe(&root);
    // The first name is taken by a sibling, differing just in case; the next two are not
    // identifiers, with a space and a leading digit. A refused name leaves the old, empty one.
    EXPECT_THROW(other->SetName("second"), EComponentError);
    EXPECT_THROW(other->SetName("two words"), EComponentError);
    EXPECT_THROW(other->SetName("1st"), EComponentError);
    EXPECT_EQ(other->Name(), "");

    // First has been free since the rename above, so only the class can be the reason for this
    // refusal.
    auto* wrongClass = new TOther(&root);
    EXPECT_THROW(wrongClass->SetName("First"), EComponentError);
    EXPECT_EQ(root.First, nullptr);
    EXPECT_EQ(wrongClass->Name(), "");
}

TEST_F(ComponentTest, DesignModeReachesOwnedAndLaterComponents) {
    TProbeRoot root;
    auto* before = new TProbe(&root);
    // Setting the mode reaches the component that already exists; the one created next picks it up
    // from its owner.
    root.SetDesigning(true);
    auto* after = new TProbe(&root);
    EXPECT_TRUE(before->ComponentState().Contains(csDesigning));
    EXPECT_TRUE(after->ComponentState().Contains(csDesigning));
    root.SetDesigning(false);
    EXPECT_FALSE(after->ComponentState().Contains(csDesigning));
}

TEST_F(ComponentTest, PropertyPathsWriteThroughSettersAndReadThroughGetters) {
    TProbe probe(nullptr);
    const PropertyTable& table = TProbe::Properties();
    // Property and enumerator names match without regard to case, and the dot in "Sub.Value" steps
    // into the nested object's table.
    SetPropertyValue(probe, table, "count", LayoutValue::Integer(-5));
    SetPropertyValue(probe, table, "Sub.Value", LayoutValue::Integer(9));
    SetPropertyValue(probe, table, "Mode", LayoutValue::Identifier("PMSLOW"));
    EXPECT_EQ(probe.count, -5);
    EXPECT_EQ(probe.sub.value, 9);
    EXPECT_EQ(probe.mode, pmSlow);
    EXPECT_EQ(GetPropertyValue(probe, table, "Enabled"), LayoutValue::Identifier("false"));
    EXPECT_THROW(GetPropertyValue(probe, table, "OnFire"), EPropertyError);
    // The path ends in an empty property name. The next value, 32768, is one more than a 16-bit
    // count holds, and the count keeps its -5.
    EXPECT_THROW(SetPropertyValue(probe, table, "Sub.", LayoutValue::Integer(1)), EPropertyError);
    EXPECT_THROW(SetPropertyValue(probe, table, "Count", LayoutValue::Integer(32768)),
                 EPropertyError);
    EXPECT_EQ(probe.count, -5);
}

}  // namespace
