// The layout reader: creation order, properties through setters in stored order while
// loading, bindings, and a clear, located error for every kind of bad layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "probe_components.h"
#include "vcl/layout.h"

namespace {

using namespace probe;

// Feeds layout text to a probe root and checks what comes out: the call log, the component tree,
// the values read back, or the error. The probes write to a shared log, which SetUp empties so
// that a test compares against its own entries. One good layout serves the first two tests and a
// table of bad ones drives the third. The last two cover an exception that is not a reading error,
// and input that comes from a file.
class LayoutReaderTest : public ::testing::Test {
protected:
    void SetUp() override { Log().clear(); }
};

constexpr const char* kGoodLayout = R"(# two probes
Root: TProbeRoot {
  Tag = 3
  First: TProbe {
    Count = -12
    Enabled = True
    Text = "スピード：\"q\" \\ end"
    Mode = pmFast
    Flags = [pfA, pfC]
    Color = clWindowText
    Sub.Value = 0x1F
    OnFire = FireHandler
  }
  Second: TProbe {   # trailing comment
    Flags = []
    Color = 12615935
  }
}
)";

TEST_F(LayoutReaderTest, CreatesInOrderAndAppliesEachPropertyThroughItsSetterWhileLoading) {
    TProbeRoot root;
    root.Read(kGoodLayout);

    // The numbers follow from the text: pmFast is the third of pmOff, pmSlow, pmFast, hence 2; pfA
    // and pfC are bits 0 and 2, hence 1 + 4 = 5; 0x1F is 31. The second "create" comes after the
    // last property of First, so an object is built when the reader reaches it. Both "loaded"
    // entries come after the whole tree has been read.
    const std::vector<std::string> expected = {
        "create",
        "First.Count=-12 loading",
        "First.Enabled=true loading",
        "First.Text=スピード：\"q\" \\ end loading",
        "First.Mode=2 loading",
        "First.Flags=5 loading",
        "First.Color=" + std::to_string(clWindowText) + " loading",
        "Sub.Value=31",
        "First.OnFire=set loading",
        "create",
        "Second.Flags=0 loading",
        "Second.Color=12615935 loading",
        "loaded First",
        "loaded Second",
    };
    // Comparing the whole vectors also catches an extra, missing or reordered call.
    EXPECT_EQ(Log(), expected);

    EXPECT_EQ(root.Name(), "Root");
    EXPECT_EQ(root.Tag(), 3);
    // An ASSERT, because the checks below index both components and follow the field pointers.
    ASSERT_EQ(root.ComponentCount(), 2);
    EXPECT_EQ(root.First, root.Components(0));
    EXPECT_EQ(root.Second, root.Components(1));
    EXPECT_EQ(root.First->Owner(), &root);
    EXPECT_EQ(root.Second->Name(), "Second");
    EXPECT_FALSE(root.ComponentState().Contains(csLoading));
    EXPECT_FALSE(root.First->ComponentState().Contains(csLoading));

    ASSERT_TRUE(root.First->onFire);
    // Calls the event with its own component as sender; firedBy then shows that the name
    // FireHandler was bound to a handler acting on this root.
    root.First->onFire(root.First);
    EXPECT_EQ(root.firedBy, root.First);
}

TEST_F(LayoutReaderTest, PropertiesReadBackThroughTheirGetters) {
    TProbeRoot root;
    root.Read(kGoodLayout);
    const PropertyTable& table = TProbe::Properties();
    EXPECT_EQ(GetPropertyValue(*root.First, table, "Count"), LayoutValue::Integer(-12));
    // The lower-case "mode" finds Mode, so the lookup ignores case, and the value comes back as
    // its name rather than as 2.
    EXPECT_EQ(GetPropertyValue(*root.First, table, "mode"), LayoutValue::Identifier("pmFast"));
    EXPECT_EQ(GetPropertyValue(*root.First, table, "Flags").ToText(), "[pfA, pfC]");
    // The setter logged a number for this colour, yet reading it back gives the named constant
    // again.
    EXPECT_EQ(GetPropertyValue(*root.First, table, "Color"),
              LayoutValue::Identifier("clWindowText"));
    EXPECT_EQ(GetPropertyValue(*root.First, table, "Sub.Value"), LayoutValue::Integer(31));
    // ToText restores the quotes and escapes, so the result matches the layout's own spelling,
    // again written as a raw string.
    EXPECT_EQ(GetPropertyValue(*root.First, table, "Text").ToText(), R"("スピード：\"q\" \\ end")");

    std::vector<std::string> names;
    for (const PropertyInfo* info : table.All()) names.push_back(info->name);
    // Sub is a single entry, although Sub.Value can be reached by path. The order counts: a
    // property added to the probe needs its place in this list.
    const std::vector<std::string> declared = {"Name", "Tag",   "Count", "Enabled", "Text",
                                               "Mode", "Flags", "Color", "Sub",     "OnFire"};
    EXPECT_EQ(names, declared);
}

struct BadLayout {
    const char* what;
    const char* text;
    int line;
    // A fragment looked up inside the reason, so a row can leave out the variable rest, as "does
    // not fit the field" does.
    const char* message;
};

// Each layout is wrong in one place; `line` is where the reader must say it is.
const BadLayout kBadLayouts[] = {
    {"unknown class", "R: TProbeRoot {\n  First: TNoSuch {\n  }\n}\n", 2, "Unknown class TNoSuch"},
    {"unknown property", "R: TProbeRoot {\n  First: TProbe {\n    Nope = 1\n  }\n}\n", 3,
     "Unknown property Nope (in First: TProbe)"},
    {"unknown sub-property", "R: TProbeRoot {\n  First: TProbe {\n    Sub.Nope = 1\n  }\n}\n", 3,
     "Unknown property Sub.Nope"},
    {"path into a plain property", "R: TProbeRoot {\n  First: TProbe {\n    Count.X = 1\n  }\n}\n",
     3, "Property Count has no sub-properties"},
    {"object property given a value", "R: TProbeRoot {\n  First: TProbe {\n    Sub = 1\n  }\n}\n",
     3, "Property Sub is an object"},
    {"malformed integer", "R: TProbeRoot {\n  First: TProbe {\n    Count = 12abc\n  }\n}\n", 3,
     "Malformed integer"},
    {"integer out of the setter's range",
     "R: TProbeRoot {\n  First: TProbe {\n    Count = 40000\n  }\n}\n", 3,
     "Value 40000 is out of range for property Count (-32768..32767)"},
    {"integer beyond 64 bits",
     "R: TProbeRoot {\n  First: TProbe {\n    Count = 99999999999999999999\n  }\n}\n", 3,
     "Integer out of range"},
    {"boolean written as a number", "R: TProbeRoot {\n  First: TProbe {\n    Enabled = 1\n  }\n}\n",
     3, "Property Enabled expects true or false, not 1"},
    {"string written bare", "R: TProbeRoot {\n  First: TProbe {\n    Text = hello\n  }\n}\n", 3,
     "Property Text expects a quoted string"},
    {"unknown enumeration name", "R: TProbeRoot {\n  First: TProbe {\n    Mode = pmNope\n  }\n}\n",
     3, "Property Mode expects one of pmOff, pmSlow, pmFast, not pmNope"},
    {"unknown named constant", "R: TProbeRoot {\n  First: TProbe {\n    Color = clNoSuch\n  }\n}\n",
     3, "Unknown value clNoSuch for property Color"},
    {"unknown set element", "R: TProbeRoot {\n  First: TProbe {\n    Flags = [pfA, pfZ]\n  }\n}\n",
     3, "Unknown element pfZ in property Flags"},
    {"unclosed set", "R: TProbeRoot {\n  First: TProbe {\n    Flags = [pfA\n  }\n}\n", 3,
     "Expected ',' or ']'"},
    {"unterminated string", "R: TProbeRoot {\n  First: TProbe {\n    Text = \"abc\n  }\n}\n", 3,
     "Unterminated string"},
    {"unknown escape", "R: TProbeRoot {\n  First: TProbe {\n    Text = \"a\\qb\"\n  }\n}\n", 3,
     "Unknown escape \\q"},
    {"missing value", "R: TProbeRoot {\n  First: TProbe {\n    Count =\n  }\n}\n", 3,
     "Missing value"},
    {"text after a value", "R: TProbeRoot {\n  First: TProbe {\n    Count = 1 2\n  }\n}\n", 3,
     "Unexpected text at '2'"},
    {"unknown handler", "R: TProbeRoot {\n  First: TProbe {\n    OnFire = NoSuchHandler\n  }\n}\n",
     3, "Unknown handler NoSuchHandler for event OnFire"},
    {"handler given as a string",
     "R: TProbeRoot {\n  First: TProbe {\n    OnFire = \"FireHandler\"\n  }\n}\n", 3,
     "Property OnFire expects a handler name"},
    {"statement that is neither", "R: TProbeRoot {\n  First TProbe {\n  }\n}\n", 2,
     "Expected '=' or ':' after the name"},
    {"object without its brace", "R: TProbeRoot {\n  First: TProbe\n  }\n}\n", 2,
     "Expected '{' after the class name"},
    {"object never closed", "R: TProbeRoot {\n  First: TProbe {\n    Count = 1\n}\n", 1,
     "Object R is not closed (missing '}')"},
    {"closing brace too many", "R: TProbeRoot {\n  First: TProbe {\n  }\n  }\n}\n", 5,
     "'}' without an open object"},
    {"second root object", "R: TProbeRoot {\n}\nS: TProbeRoot {\n}\n", 3,
     "Unexpected object S after the end of the layout"},
    {"property outside any object", "Count = 1\n", 1, "Property Count outside an object"},
    {"empty layout", "# nothing here\n\n", 2, "The layout holds no object"},
    {"duplicate component name",
     "R: TProbeRoot {\n  First: TProbe {\n  }\n  First: TProbe {\n  }\n}\n", 4,
     "A component named First already exists"},
    {"invalid component name", "R: TProbeRoot {\n  First: TProbe {\n    Name = \"9x\"\n  }\n}\n", 3,
     "'9x' is not a valid component name"},
    {"component of the wrong class for its field", "R: TProbeRoot {\n  First: TOther {\n  }\n}\n",
     2, "does not fit the field"},
    {"field that no component fills", "R: TProbeRoot {\n  First: TProbe {\n  }\n}\n", 4,
     "The layout has no component for the field Second"},
};

TEST_F(LayoutReaderTest, EachKindOfBadLayoutNamesItsLine) {
    for (const BadLayout& bad : kBadLayouts) {
        // The rows share the same assertions, so the label is what tells which row failed.
        SCOPED_TRACE(bad.what);
        // A fresh root per row, since components left by one failed read would clash with the
        // names in the next.
        TProbeRoot root;
        try {
            // An exception of another type is not caught below; it would end the test and skip the
            // remaining rows.
            root.Read(bad.text);
            ADD_FAILURE() << "read without an error";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.Line(), bad.line);
            EXPECT_EQ(error.Origin(), "probe.layout");
            // For the unknown class this gives "probe.layout:2: ", the place a reader of the
            // message sees first.
            const std::string prefix = "probe.layout:" + std::to_string(bad.line) + ": ";
            EXPECT_EQ(std::string(error.what()).substr(0, prefix.size()), prefix) << error.what();
            EXPECT_NE(error.Reason().find(bad.message), std::string::npos) << error.what();
        }
        // What was read so far stays owned by the root, no longer loading.
        EXPECT_FALSE(root.ComponentState().Contains(csLoading));
        for (int i = 0; i < root.ComponentCount(); ++i) {
            EXPECT_FALSE(root.Components(i)->ComponentState().Contains(csLoading));
        }
    }
}

TEST_F(LayoutReaderTest, FailureOfAComponentConstructorPassesThroughUnchanged) {
    TProbeRoot root;
    // The inner try checks the text and the outer macro checks the type, which must still be the
    // constructor's own and not EReadError.
    EXPECT_THROW(
        {
            try {
                root.Read(
                    "R: TProbeRoot {\n  First: TProbe {\n  }\n  Second: TRefusing {\n  }\n}\n");
            } catch (const std::logic_error& error) {
                EXPECT_STREQ(error.what(), "refused by its constructor");
                // Without this rethrow EXPECT_THROW would see no exception and fail.
                throw;
            }
        },
        std::logic_error);
    // The refused component leaves no trace, while First, completed before it, stays owned and
    // bound to its field.
    EXPECT_EQ(root.ComponentCount(), 1);
    EXPECT_EQ(root.First, root.Components(0));
}

TEST_F(LayoutReaderTest, ReadsFilesWithByteOrderMarkAndCrLf) {
    // The process id keeps test runs going on at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("vcl-layout-" + std::to_string(::getpid()) + ".layout");
    // Binary mode keeps the \r\n pairs as written. The temporary stream closes at the end of the
    // statement, so the data is on file before it is read. The R after \xBF is not a hex digit; a
    // root name starting with A to F would be swallowed by the escape.
    std::ofstream(path, std::ios::binary)
        << "\xEF\xBB\xBFR: TProbeRoot {\r\n  First: TProbe {\r\n    Count = 5\r\n  }\r\n"
           "  Second: TProbe {\r\n    Text = \"b\"\r\n  }\r\n}\r\n";
    TProbeRoot root;
    ReadComponentLayout(root, TComponent::Properties(), LayoutText::FromFile(path.string()));
    EXPECT_EQ(root.First->count, 5);
    EXPECT_EQ(root.Second->text, "b");
    // Removing the file also prepares the next check, which opens the same path and must fail.
    std::filesystem::remove(path);

    try {
        LayoutText::FromFile(path.string());
        ADD_FAILURE() << "a missing file was read";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + path.string() + "\". No such file or directory");
    }
}

}  // namespace
