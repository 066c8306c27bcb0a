/*
 * Tests for a reader that turns a text description into a live component tree: a header line
 * "Name: Class" names the root or creates a child from a registered class, and indented "Property
 * = value" lines set published properties. The test classes publish their properties through
 * chained TClassInfo builders and log reference binding and StreamingCompleted calls into gEvents,
 * so tests can check the order in which loading finishes. The fixture registers the child classes
 * before each test, unregisters them afterwards, and gives each test a fresh root. Tests cover
 * values, forward references, held objects, collections, binary streamed values, and errors that
 * carry the line number without leaving anything in csLoading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/FormReader.h"
#include "tests/support/CommaLocale.h"

using namespace platform;

namespace {

// Shared log of binding and loading events. SetUp clears it, and the first test compares it as an
// exact sequence, so any new push_back in these classes changes that expected vector.
std::vector<std::string> gEvents;

class TTestRoot : public TComponent {
public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo() {
        // Built once on first call. The parent info passed in lets inherited properties resolve:
        // TTestTable never declares Tag, yet kForm's "Tag = $10" sets it.
        static const TClassInfo info = TClassInfo::Of<TTestRoot>("TTestRoot", &TComponent::StaticClassInfo())
                                           .Property("Width", &TTestRoot::Width, &TTestRoot::SetWidth);
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // The base runs first, then the name is logged; for Form1 this entry comes first in the
    // expected list.
    void StreamingCompleted() override {
        TComponent::StreamingCompleted();
        gEvents.push_back("loaded " + Name());
    }
    int Width() const { return width_; }
    void SetWidth(int w) { width_ = w; }

private:
    int width_ = 0;
};

// Enumerators take 0, 1 and 2, so kForm's "OpenMode = 2" selects omExclusive by number rather than
// by name.
enum TOpenMode { omReadWrite, omReadOnly, omExclusive };

class TTestTable : public TComponent {
public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo() {
        // EnumProperty accepts either a listed name or a plain number, and reads back as the name
        // (see the "omReadOnly" check). ComponentProperty has only a setter and takes the name of
        // a sibling component, or nil.
        static const TClassInfo info =
            TClassInfo::Of<TTestTable>("TTestTable", &TComponent::StaticClassInfo())
                .Property("TableName", &TTestTable::TableName, &TTestTable::SetTableName)
                .Property("Active", &TTestTable::Active, &TTestTable::SetActive)
                .Property("Ratio", &TTestTable::Ratio, &TTestTable::SetRatio)
                .Property("Options", &TTestTable::Options, &TTestTable::SetOptions)
                .EnumProperty("OpenMode", &TTestTable::OpenMode, &TTestTable::SetOpenMode,
                              {{"omReadWrite", omReadWrite}, {"omReadOnly", omReadOnly}, {"omExclusive", omExclusive}})
                .ComponentProperty("MasterTable", &TTestTable::SetMasterTable);
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    const AnsiString& TableName() const { return tableName_; }
    void SetTableName(const AnsiString& n) { tableName_ = n; }
    bool Active() const { return active_; }
    // Opening waits for the end of loading, as datasets do.
    void SetActive(bool a) {
        // During loading the value is only remembered. StreamingCompleted applies it once every
        // other property, such as TableName, has been set, whatever order the lines came in.
        if (InState(csLoading)) activeWhenLoaded_ = a;
        else active_ = a;
    }
    double Ratio() const { return ratio_; }
    void SetRatio(double r) { ratio_ = r; }
    const AnsiString& Options() const { return options_; }
    void SetOptions(const AnsiString& o) { options_ = o; }
    TOpenMode OpenMode() const { return mode_; }
    void SetOpenMode(TOpenMode m) { mode_ = m; }
    TTestTable* MasterTable() const { return master_; }
    void SetMasterTable(TTestTable* t) { master_ = t; }
    void StreamingCompleted() override {
        TComponent::StreamingCompleted();
        gEvents.push_back("loaded " + Name());
        // The deferred value can only switch the table on; a loaded "Active = False" leaves
        // active_ as it was.
        if (activeWhenLoaded_) active_ = true;
    }

private:
    AnsiString tableName_, options_;
    bool active_ = false, activeWhenLoaded_ = false;
    double ratio_ = 0;
    TOpenMode mode_ = omReadWrite;
    TTestTable* master_ = nullptr;
};

class TTestField : public TComponent {
public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info = TClassInfo::Of<TTestField>("TTestField", &TComponent::StaticClassInfo())
                                           .Property("FieldName", &TTestField::FieldName, &TTestField::SetFieldName)
                                           .ComponentProperty("DataSet", &TTestField::SetDataSet);
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    const AnsiString& FieldName() const { return fieldName_; }
    void SetFieldName(const AnsiString& n) { fieldName_ = n; }
    TTestTable* DataSet() const { return dataSet_; }
    void SetDataSet(TTestTable* t) {
        dataSet_ = t;
        // The " while loading" suffix records that references are resolved while csLoading is
        // still set. In kForm, Table1 is declared after Table1ID, yet the bind happens before any
        // "loaded" entry.
        gEvents.push_back("bind " + Name() + (InState(csLoading) ? " while loading" : ""));
    }

private:
    AnsiString fieldName_;
    TTestTable* dataSet_ = nullptr;
};

// An object a component holds, set through "Sorting.Key = ...".
class TTestSorting : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo() {
        // SetProperty maps each name to a bit. "[sfDescending, sfNullsFirst]" reads as 1 | 4 = 5
        // and writes back as the same bracketed list, while "[]" gives 0.
        static const TClassInfo info = TClassInfo("TTestSorting", &TPersistent::StaticClassInfo())
                                           .Property("Key", &TTestSorting::Key, &TTestSorting::SetKey)
                                           .SetProperty("Flags", &TTestSorting::Flags, &TTestSorting::SetFlags,
                                                        {{"sfDescending", 1}, {"sfCaseless", 2}, {"sfNullsFirst", 4}});
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    const AnsiString& Key() const { return key_; }
    void SetKey(const AnsiString& k) { key_ = k; }
    int Flags() const { return flags_; }
    void SetFlags(int f) { flags_ = f; }

private:
    AnsiString key_;
    int flags_ = 0;
};

class TTestColumn : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info = TClassInfo("TTestColumn", &TCollectionItem::StaticClassInfo())
                                           .Property("Title", &TTestColumn::Title, &TTestColumn::SetTitle)
                                           .Property("Width", &TTestColumn::Width, &TTestColumn::SetWidth)
                                           .ObjectProperty("Sorting", &TTestColumn::Sorting);
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    const AnsiString& Title() const { return title_; }
    void SetTitle(const AnsiString& t) { title_ = t; }
    int Width() const { return width_; }
    void SetWidth(int w) { width_ = w; }
    TTestSorting& Sorting() { return sorting_; }

private:
    AnsiString title_;
    int width_ = 0;
    TTestSorting sorting_;
};

// Collections notice each batch of changes once, at its end.
class TTestColumns : public TCollection {
public:
    // ItemsOf fixes the item class that Add creates, which is what makes the static_cast in Column
    // valid.
    TTestColumns() : TCollection(ItemsOf<TTestColumn>()) {}
    TTestColumn& Column(int i) const { return static_cast<TTestColumn&>(Item(i)); }
    // Counts Update calls. Tests expect 1 after a two-item block and also after an item that
    // fails.
    int Updates = 0;
    std::function<void()> OnUpdate;

protected:
    void Update(TCollectionItem*) override {
        ++Updates;
        if (OnUpdate) OnUpdate();
    }
};

// A grid with a published collection, a held object, a list of lines, and two streamed
// values: "Layout" (the columns, or a binary block of titles in their older form) and
// the binary "Marks".
class TTestGrid : public TComponent {
public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info = TClassInfo::Of<TTestGrid>("TTestGrid", &TComponent::StaticClassInfo())
                                           .Property("Lines", &TTestGrid::Lines, &TTestGrid::SetLines)
                                           .ObjectProperty("Sorting", &TTestGrid::Sorting)
                                           .ObjectProperty("Columns", &TTestGrid::Columns);
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // The base declarations come first, so components keep their own streamed values. "Layout"
    // takes either an <item ... end> block or a {hex} block handed as bytes to the lambda, while
    // "Marks" takes only {hex}, and "<>" for it is an invalid value.
    void DeclareStreamedValues(TStreamedValues& values) override {
        TComponent::DeclareStreamedValues(values);
        values.DefineCollection("Layout", layout_, [this](const std::string& bytes) {
            // Older form: one title per byte-counted entry.
            layout_.Clear();
            for (size_t i = 0; i < bytes.size();) {
                // The cast keeps counts of 128 to 255 from going negative. For {03616263 017A}:
                // count 3 gives "abc" and i becomes 4, then count 1 gives "z" and i becomes 6,
                // which ends the loop.
                const size_t n = static_cast<unsigned char>(bytes[i]);
                // An entry running past the end fails. For {05 61}, 0 + 1 + 5 = 6 exceeds 2 bytes,
                // and the reader reports it as "Error reading G.Layout: Stream read error".
                if (i + 1 + n > bytes.size()) throw EReadError("Stream read error");
                static_cast<TTestColumn&>(layout_.Add()).SetTitle(bytes.substr(i + 1, n));
                i += 1 + n;
            }
        });
        values.DefineBinary("Marks", [this](const std::string& bytes) { marks_ = bytes; });
    }
    const AnsiString& Lines() const { return lines_; }
    void SetLines(const AnsiString& l) { lines_ = l; }
    TTestSorting& Sorting() { return sorting_; }
    TTestColumns& Columns() { return columns_; }
    TTestColumns& Layout() { return layout_; }
    const std::string& Marks() const { return marks_; }

private:
    AnsiString lines_;
    TTestSorting sorting_;
    TTestColumns columns_;
    TTestColumns layout_;
    std::string marks_;
};

class FormReaderTest : public ::testing::Test {
protected:
    // Only child classes are registered, because headers create them by class name; the root is
    // supplied, not created. A header naming an unregistered class fails with "Class ... not
    // found".
    void SetUp() override {
        gEvents.clear();
        RegisterComponentClass(TTestTable::StaticClassInfo());
        RegisterComponentClass(TTestField::StaticClassInfo());
        RegisterComponentClass(TTestGrid::StaticClassInfo());
        // Each test gets a fresh root, so components created by one test never meet another test's
        // names.
        root_ = NewUnownedComponent<TTestRoot>();
    }
    void TearDown() override {
        UnregisterComponentClass(TTestTable::StaticClassInfo());
        UnregisterComponentClass(TTestField::StaticClassInfo());
        UnregisterComponentClass(TTestGrid::StaticClassInfo());
    }
    // Looks up a direct child by name; EXPECT_NE records a missing name but lets the test
    // continue.
    template <class T>
    T& Child(const char* name) {
        TComponent* c = root_->FindComponent(name);
        EXPECT_NE(c, nullptr) << name;
        return dynamic_cast<T&>(*c);
    }

    std::unique_ptr<TTestRoot> root_;
};

// Mixes \r\n and \n line ends, a '#' comment and a blank line. It also holds forward references
// (DataSet, MasterTable), a doubled quote for an apostrophe, a $ hex number (16), an exponent
// (-150) and character codes after quoted text. Options is a plain string property, so its
// bracketed text is kept verbatim.
const char kForm[] =
    "# the main form\r\n"
    "Form1: TTestRoot\r\n"
    "  Width = 104\r\n"
    "\r\n"
    "Table1ID: TTestField\r\n"
    "  DataSet = Table1\r\n"  // declared further down
    "  FieldName = 'ID '#253#236#232#242#229#237#242#224\r\n"
    "Table1: TTestTable\r\n"
    "  TableName = 'ecfil003.dat'\r\n"
    "  Active = True\r\n"
    "  Ratio = -1.5e2\r\n"
    "  OpenMode = omReadOnly\r\n"
    "  Options = [ioFirst, ioSecond]\r\n"
    "  MasterTable = Table2\r\n"
    "Table2: TTestTable\n"
    "  TableName = 'it''s'\n"
    "  Tag = $10\n"
    "  OpenMode = 2\n"
    "  MasterTable = nil\n";

}  // namespace

TEST_F(FormReaderTest, CreatesComponentsSetsPropertiesAndFinishesLoadingInOrder) {
    ReadComponentText(*root_, kForm);
    EXPECT_EQ(root_->Name(), "Form1");
    EXPECT_EQ(root_->Width(), 104);
    ASSERT_EQ(root_->ComponentCount(), 3);

    auto& field = Child<TTestField>("Table1ID");
    auto& table1 = Child<TTestTable>("Table1");
    auto& table2 = Child<TTestTable>("Table2");
    EXPECT_EQ(field.FieldName(), "ID \xFD\xEC\xE8\xF2\xE5\xED\xF2\xE0");
    EXPECT_EQ(field.DataSet(), &table1);
    EXPECT_EQ(table1.TableName(), "ecfil003.dat");
    EXPECT_TRUE(table1.Active());
    EXPECT_DOUBLE_EQ(table1.Ratio(), -150.0);
    EXPECT_EQ(table1.OpenMode(), omReadOnly);
    EXPECT_EQ(table1.Options(), "[ioFirst, ioSecond]");
    EXPECT_EQ(table1.MasterTable(), &table2);
    EXPECT_EQ(table2.TableName(), "it's");
    EXPECT_EQ(table2.Tag(), 16);
    EXPECT_EQ(table2.OpenMode(), omExclusive);
    EXPECT_EQ(table2.MasterTable(), nullptr);
    EXPECT_EQ(table1.GetPropertyValue("OpenMode").AsString(), "omReadOnly");

    // Binding happens during loading, before every "loaded" entry. Loading then finishes root
    // first, then children in declaration order; TTestField does not override StreamingCompleted,
    // so it logs nothing.
    const std::vector<std::string> expected = {"bind Table1ID while loading", "loaded Form1", "loaded Table1",
                                               "loaded Table2"};
    EXPECT_EQ(gEvents, expected);
    // Once reading returns, no child keeps the csLoading or csReading state.
    for (int i = 0; i < root_->ComponentCount(); ++i) {
        EXPECT_FALSE(root_->Components(i)->InState(csLoading));
        EXPECT_FALSE(root_->Components(i)->InState(csReading));
    }
}

// Descriptions write numbers with a full stop, whatever locale the C runtime of the
// process was given.
using FormReaderConversions = FormReaderTest;
TEST_F(FormReaderConversions, NumbersReadTheSameWhateverTheRuntimesLocale) {
    // Switches the C runtime to a comma-decimal locale for this scope. The assertion stops the
    // test from passing vacuously when that locale is unavailable.
    testsupport::ScopedCommaLocale runtimeLocale;
    ASSERT_TRUE(runtimeLocale.InEffect());
    ReadComponentText(*root_, "Form1: TTestRoot\nTable1: TTestTable\n  Ratio = 2.5\n");
    EXPECT_EQ(Child<TTestTable>("Table1").Ratio(), 2.5);
}

// Each case must throw EFormReadError whose message holds the "Line N:" part. Property failures
// read "Error reading Component.Property: reason". A duplicate header is reported against T.Name,
// and binding G's DataSet to F, a field rather than a table, is an invalid value.
TEST_F(FormReaderTest, BadDescriptionsNameTheLineAndLeaveNothingLoading) {
    struct Case {
        const char* text;
        const char* messagePart;
    };
    const Case cases[] = {
        {"", "empty"},
        {"Form1: TOther\n", "Line 1: the description is for TOther"},
        {"  Width = 1\n", "Line 1: a component header must come first"},
        {"Form1: TTestRoot\nT: TNoSuchClass\n", "Line 2: Class TNoSuchClass not found"},
        {"Form1: TTestRoot\n  Height = 5\n", "Line 2: Error reading Form1.Height: Property Height does not exist"},
        {"Form1: TTestRoot\n  Width = 'wide'\n", "Line 2: Error reading Form1.Width: "},
        {"Form1: TTestRoot\n  Width = 5 6\n", "Line 2: unexpected text"},
        {"Form1: TTestRoot\n  Width = 'open\n", "Line 2: unterminated text"},
        {"Form1: TTestRoot\nT: TTestTable\n  OpenMode = omWrong\n", "Line 3: Error reading T.OpenMode: Invalid property value"},
        {"Form1: TTestRoot\nF: TTestField\n  DataSet = Missing\n", "Line 3: Error reading F.DataSet: no component named Missing"},
        {"Form1: TTestRoot\nF: TTestField\nG: TTestField\n  DataSet = F\n", "Line 4: Error reading G.DataSet: Invalid property value"},
        {"Form1: TTestRoot\nT: TTestTable\nT: TTestTable\n", "Line 3: Error reading T.Name: A component named T already exists"},
        {"Form1: TTestRoot\nWidth 5\n", "Line 2: ':' or '=' expected"},
    };
    for (const Case& c : cases) {
        // A new root per case, because a failed read may leave already created children behind.
        auto root = NewUnownedComponent<TTestRoot>();
        try {
            ReadComponentText(*root, c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EFormReadError& e) {
            EXPECT_NE(e.Message().find(c.messagePart), AnsiString::npos) << e.Message();
        }
        // Even after a failure, the root and every child created so far must have left csLoading.
        EXPECT_FALSE(root->InState(csLoading));
        for (int i = 0; i < root->ComponentCount(); ++i) EXPECT_FALSE(root->Components(i)->InState(csLoading));
    }
}

TEST_F(FormReaderTest, ReadsTheDescriptionFromAnRcdataResource) {
    // GetModuleHandleA(nullptr) is the test executable, so the RCDATA resource TESTFORM is read
    // from it. The checks expect the same content as kForm.
    ReadComponentResource(*root_, GetModuleHandleA(nullptr), "TESTFORM");
    EXPECT_EQ(root_->Width(), 104);
    EXPECT_EQ(Child<TTestTable>("Table1").TableName(), "ecfil003.dat");
    auto other = NewUnownedComponent<TTestRoot>();
    // By default the resource is named after the root's class.
    EXPECT_THROW(ReadComponentResource(*other, GetModuleHandleA(nullptr)), EResNotFound);
}

TEST_F(FormReaderTest, ReadsHeldObjectsListsCollectionsAndStreamedValues) {
    // Dotted held-object lines, a "( ... )" list of texts, "< item ... end >" blocks with a
    // comment between items, and a {hex} block spread over two lines in mixed case. Grid2 writes
    // Columns twice; the later "<>" wins.
    const char form[] =
        "Form1: TTestRoot\n"
        "Grid: TTestGrid\n"
        "  Sorting.Key = 'NAME'\n"
        "  Sorting.Flags = [sfDescending, sfNullsFirst]\n"
        "  Lines = (\n"
        "    'select *'\n"
        "    'from t where a = ''x'''#9\n"
        "  )\n"
        "  Columns = <\n"
        "    item\n"
        "      Title = 'Id'\n"
        "      Width = 40\n"
        "      Sorting.Flags = []\n"
        "    end\n"
        "    # a comment between items\n"
        "    item\n"
        "      Title = 'Name'\n"
        "      Sorting.Key = 'N'\n"
        "    end>\n"
        "  Layout = <item\n"
        "      Title = 'one'\n"
        "    end>\n"
        "  Marks = {00 0a FF\n"
        "           7f}\n"
        "Grid2: TTestGrid\n"
        "  Columns = <\n"
        "    item\n"
        "      Title = 'dropped'\n"
        "    end>\n"
        "  Columns = <>\n"
        "  Layout = {03616263 017A}\n"
        "  Lines = ()\n"
        "  Marks = {}\n";
    ReadComponentText(*root_, form);

    auto& grid = Child<TTestGrid>("Grid");
    EXPECT_EQ(grid.Sorting().Key(), "NAME");
    EXPECT_EQ(grid.Sorting().Flags(), 5);
    EXPECT_EQ(grid.Sorting().GetPropertyValue("Flags").AsString(), "[sfDescending, sfNullsFirst]");
    // List entries are joined with \r\n; #9 appends a tab after the doubled-quote text.
    EXPECT_EQ(grid.Lines(), "select *\r\nfrom t where a = 'x'\t");
    ASSERT_EQ(grid.Columns().Count(), 2);
    EXPECT_EQ(grid.Columns().Column(0).Title(), "Id");
    EXPECT_EQ(grid.Columns().Column(0).Width(), 40);
    EXPECT_EQ(grid.Columns().Column(0).Sorting().Flags(), 0);
    EXPECT_EQ(grid.Columns().Column(1).Title(), "Name");
    EXPECT_EQ(grid.Columns().Column(1).Sorting().Key(), "N");
    // One batch: the collection heard of its new items once.
    EXPECT_EQ(grid.Columns().Updates, 1);
    ASSERT_EQ(grid.Layout().Count(), 1);
    EXPECT_EQ(grid.Layout().Column(0).Title(), "one");
    EXPECT_EQ(grid.Marks(), std::string("\x00\x0a\xff\x7f", 4));

    auto& grid2 = Child<TTestGrid>("Grid2");
    EXPECT_EQ(grid2.Columns().Count(), 0);  // a collection holds exactly the items last written
    ASSERT_EQ(grid2.Layout().Count(), 2);   // the older, binary form of the same value
    EXPECT_EQ(grid2.Layout().Column(0).Title(), "abc");
    EXPECT_EQ(grid2.Layout().Column(1).Title(), "z");
    EXPECT_EQ(grid2.Lines(), "");
    EXPECT_EQ(grid2.Marks(), "");
}

TEST_F(FormReaderTest, BadObjectListCollectionAndBinaryValuesNameTheLine) {
    struct Case {
        const char* body;  // under "Form1: TTestRoot\nG: TTestGrid\n"
        const char* messagePart;
    };
    const Case cases[] = {
        {"  Sorting.Nope = 1\n", "Line 3: Error reading G.Sorting.Nope: Property Nope does not exist"},
        {"  Nope.Key = 1\n", "Line 3: Error reading G.Nope.Key: Property Nope does not exist"},
        {"  Lines.Key = 1\n", "Line 3: Error reading G.Lines.Key: Invalid property value"},
        {"  Sorting = 5\n", "Line 3: Error reading G.Sorting: Invalid property value"},
        {"  Sorting.Flags = [sfWrong]\n", "Line 3: Error reading G.Sorting.Flags: Invalid property value"},
        {"  Sorting.Flags = [sfCaseless,]\n", "Line 3: Error reading G.Sorting.Flags: Invalid property value"},
        {"  Lines = ('a'\n  'b'\n", "Line 5: ')' expected"},
        {"  Lines = ('a' 5)\n", "Line 3: text expected"},
        {"  Lines = ('a') 'b'\n", "Line 3: unexpected text after the value"},
        {"  Marks = {0G}\n", "Line 3: hexadecimal digit expected"},
        {"  Marks = {01\n 2}\n", "Line 4: odd number of hexadecimal digits"},
        {"  Lines = {01}\n", "Line 3: Error reading G.Lines: Invalid property value"},
        {"  Nope = {01}\n", "Line 3: Error reading G.Nope: Property Nope does not exist"},
        {"  Marks = <>\n", "Line 3: Error reading G.Marks: Invalid property value"},
        {"  Layout = {05 61}\n", "Line 3: Error reading G.Layout: Stream read error"},
        {"  Columns = < item Title = 'x'\n", "Line 3: unexpected text after 'item'"},
        {"  Columns = <\n    thing\n", "Line 4: 'item' expected"},
        {"  Columns = <\n    item\n      Title = 'x'\n", "Line 6: 'end' expected"},
        {"  Columns = <\n    item\n      Nope = 1\n    end>\n",
         "Line 5: Error reading G.Columns[0].Nope: Property Nope does not exist"},
        {"  Columns = <\n    item\n    end\n", "Line 6: '>' expected"},
    };
    // A fresh root per case, since a failed read leaves G created on the root.
    for (const Case& c : cases) {
        auto root = NewUnownedComponent<TTestRoot>();
        const std::string text = std::string("Form1: TTestRoot\nG: TTestGrid\n") + c.body;
        try {
            ReadComponentText(*root, text);
            ADD_FAILURE() << "no error for: " << c.body;
        } catch (const EFormReadError& e) {
            EXPECT_NE(e.Message().find(c.messagePart), AnsiString::npos) << c.body << " -> " << e.Message();
        }
        EXPECT_FALSE(root->InState(csLoading));
    }
}

TEST_F(FormReaderTest, AFailedCollectionStillEndsItsBatch) {
    try {
        ReadComponentText(*root_,
                          "Form1: TTestRoot\nG2: TTestGrid\n  Columns = <\n    item\n      Width = 'wide'\n    end>\n");
        ADD_FAILURE() << "no error";
    } catch (const EFormReadError& e) {
        EXPECT_NE(e.Message().find("Line 5: Error reading G2.Columns[0].Width"), AnsiString::npos) << e.Message();
    }
    auto& columns = Child<TTestGrid>("G2").Columns();
    EXPECT_EQ(columns.UpdateCount(), 0);
    EXPECT_EQ(columns.Updates, 1);
}
