/*
 * Tests of the in-memory dataset. TestDataSet sits over fixed field descriptors and counts the
 * apply calls the dataset makes. Each test drives it through one area: appending and browsing,
 * field definitions and number ranges, filters, cached updates, locate and lookup, and blob
 * streams. It then checks record order, field values and what the dataset reports. The fixtures
 * FilteredDataSet, LocateDataSet and BlobStreams build a small filled dataset before each test.
 * MessageBoxCloser watches from a second thread for the message boxes the platform shows when no
 * application exception handler is set, so those tests do not block.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "oracle/core/Assertion.h"
#include "oracle/core/MemDataSet.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/Field.h"
#include "platform/ScopeExit.h"
#include "tests/support/X87Precision.h"

namespace oracle {
namespace {

using namespace platform;
using test::FieldSpec;

// A dataset over an in-memory store with fixed descriptors; counts the built-in
// apply operations.
class TestDataSet : public TMemDataSet {
public:
    // Descriptors are added in the order given, so field numbers follow the spec list; the third
    // spec gets FieldNo 3 in FieldDefinitionsFollowTheDescriptors.
    explicit TestDataSet(const std::vector<FieldSpec>& fields) : TMemDataSet(nullptr) {
        Data()->AutoInitFields = false;
        for (const FieldSpec& f : fields) test::AddField(*Data(), f);
    }
    // Closing in the derived destructor runs while the object is still a whole TestDataSet, so any
    // override reached during the close acts on live members.
    ~TestDataSet() override { CloseDataSet(); }
    // Each counter is raised by the matching Apply override. Tests compare counts or differences
    // of counts, never absolute totals after setup.
    int updates = 0, inserts = 0, deletes = 0;
    // When set, ApplyUpdate raises after counting, so a failed apply still adds one to updates;
    // the cached-update cases expect 1 for failing rows.
    bool failApply = false;

protected:
    // The count comes before the failure check so that attempts are counted, not successes.
    void ApplyUpdate() override {
        ++updates;
        if (failApply) DatabaseError("apply failed");
    }
    void ApplyInsert() override { ++inserts; }
    void ApplyDelete() override { ++deletes; }
};

// Six columns covering integer, sized string, float with digits and scale (5 and 2 give a largest
// value of 999.99), date-time, boolean and memo.
std::vector<FieldSpec> PeopleFields() {
    return {{"ID", dtInteger}, {"NAME", dtString, 10}, {"F", dtFloat, 5, 2}, {"DT", dtDateTime}, {"OK", dtBoolean},
            {"NOTE", dtMemo}};
}

// A null name leaves NAME unwritten, so it reads as null. Each post goes through ApplyInsert, so
// five appends give inserts == 5.
void AppendPerson(TDataSet& ds, int id, const char* name) {
    ds.BeginAppend();
    ds.FieldNamed("ID")->WriteAsInteger(id);
    if (name) ds.FieldNamed("NAME")->WriteAsString(name);
    ds.PostChanges();
}

// Walks from first to Eof, so the cursor is left past the last visible record; the walk sees only
// the records the current filter lets through.
std::vector<int> IdsInOrder(TDataSet& ds) {
    std::vector<int> ids;
    for (ds.MoveToFirst(); !ds.Eof(); ds.MoveToNext()) ids.push_back(ds.FieldNamed("ID")->ReadAsInteger());
    return ids;
}

TEST(MemDataSet, AppendBrowseAndReadBack) {
    TestDataSet ds(PeopleFields());
    ds.OpenDataSet();
    EXPECT_EQ(ds.CountRecords(), 0);
    // Record 3 gets no name. The temporary string behind c_str() lives until the end of the full
    // call, so AppendPerson reads a valid pointer.
    for (int id = 1; id <= 5; ++id) AppendPerson(ds, id, id == 3 ? nullptr : ("P" + std::to_string(id)).c_str());
    EXPECT_EQ(ds.inserts, 5);
    EXPECT_EQ(ds.CountRecords(), 5);
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 2, 3, 4, 5}));

    ds.MoveToFirst();
    ds.MoveToNext();
    EXPECT_EQ(ds.FieldNamed("NAME")->ReadAsString(), "P2");
    // Record numbers count from 1: the second record is number 2.
    EXPECT_EQ(ds.CurrentRecordNumber(), 2);
    ds.MoveToNext();
    EXPECT_TRUE(ds.FieldNamed("NAME")->IsNull());
    // Bookmark of record 3, taken before moving away, so the return to it can be checked after
    // MoveToLast.
    const platform::TBookmark third = ds.CurrentBookmarkString();
    ds.MoveToLast();
    EXPECT_EQ(ds.FieldNamed("ID")->ReadAsInteger(), 5);
    ds.GotoBookmark(third);
    EXPECT_EQ(ds.FieldNamed("ID")->ReadAsInteger(), 3);
    ds.MoveToRecordNumber(4);
    EXPECT_EQ(ds.FieldNamed("ID")->ReadAsInteger(), 4);

    ds.BeginEdit();
    ds.FieldNamed("F")->WriteAsFloat(2.3456);
    ds.FieldNamed("DT")->WriteAsDateTime(36526.25);
    ds.FieldNamed("OK")->WriteAsBoolean(true);
    ds.PostChanges();
    EXPECT_EQ(ds.updates, 1);
    // F keeps two decimals, and 2.3456 reads back as 2.35, which shows the stored value is rounded
    // rather than cut to 2.34.
    EXPECT_DOUBLE_EQ(ds.FieldNamed("F")->ReadAsFloat(), 2.35);
    EXPECT_DOUBLE_EQ(ds.FieldNamed("DT")->ReadAsDateTime(), 36526.25);
    EXPECT_TRUE(ds.FieldNamed("OK")->ReadAsBoolean());

    // Deletes the current record, ID 4 (the record reached by MoveToRecordNumber), through
    // ApplyDelete.
    ds.DeleteRecord();
    EXPECT_EQ(ds.deletes, 1);
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 2, 3, 5}));
}

TEST(MemDataSet, InsertGoesBeforeTheCurrentRecordAndCancelLeavesNothing) {
    TestDataSet ds(PeopleFields());
    ds.OpenDataSet();
    for (int id = 1; id <= 3; ++id) AppendPerson(ds, id, "X");
    ds.MoveToFirst();
    ds.MoveToNext();
    // The current record is ID 2, so the new record lands before it: 1, 10, 2, 3.
    ds.BeginInsert();
    ds.FieldNamed("ID")->WriteAsInteger(10);
    ds.PostChanges();
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 10, 2, 3}));
    ds.BeginInsert();
    ds.FieldNamed("ID")->WriteAsInteger(11);
    // Cancelling an unposted insert removes the pending record; the order is the same as before
    // the insert.
    ds.CancelChanges();
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 10, 2, 3}));
}

// A persistent field of the dataset.
template <class F>
F* AddPersistentField(TDataSet& ds, const char* name, TFieldKind kind = fkData) {
    // The field is owned by the dataset as a component and bound before opening, so it becomes a
    // persistent field rather than one built from the descriptors.
    auto* field = NewComponent<F>(ds);
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    field->BindToDataSet(&ds);
    return field;
}

// The calculated field DOUBLED is twice ID.
void CalculateDoubled(TDataSet& ds) {
    ds.FieldNamed("DOUBLED")->WriteAsInteger(ds.FieldNamed("ID")->ReadAsInteger() * 2);
}

TEST(MemDataSet, CalculatedFieldsLiveBehindTheStoreRecord) {
    TestDataSet ds({{"ID", dtInteger}, {"NAME", dtString, 10}});
    auto* id = AddPersistentField<TIntegerField>(ds, "ID");
    auto* doubled = AddPersistentField<TIntegerField>(ds, "DOUBLED", fkCalculated);
    // DOUBLED has no column in the store; its value comes only from this handler each time a
    // record is loaded or changed.
    ds.OnCalcFields = CalculateDoubled;
    ds.OpenDataSet();
    for (int value = 1; value <= 3; ++value) {
        ds.BeginAppend();
        id->WriteAsInteger(value);
        ds.PostChanges();
    }
    ds.MoveToFirst();
    EXPECT_EQ(doubled->ReadAsInteger(), 2);
    ds.MoveToLast();
    EXPECT_EQ(doubled->ReadAsInteger(), 6);
    ds.BeginEdit();
    id->WriteAsInteger(21);
    // The calculation is rerun during the edit as soon as ID changes: 21 * 2 = 42, before any
    // post.
    EXPECT_EQ(doubled->ReadAsInteger(), 42);
    // Cancel brings back the stored ID 3, which shows the edit never reached the store.
    ds.CancelChanges();
    EXPECT_EQ(id->ReadAsInteger(), 3);
}

TEST(MemDataSet, FieldDefinitionsFollowTheDescriptors) {
    // A is a string of length 0, which the definitions report as size 1; B is an integer with 6
    // digits; C is both hidden and fixed.
    TestDataSet ds({{"A", dtString, 0}, {"B", dtInteger, 6}, {"C", dtString, 4}, {"D", dtFloat}});
    TFieldDescs& descs = ds.Data()->Fields();
    descs.Items(0)->Required = true;
    descs.Items(1)->ReadOnly = true;
    descs.Items(2)->Hidden = true;
    descs.Items(2)->Fixed = true;
    ds.PrepareDataSet();
    TFieldDefs& defs = ds.FieldDefs();
    ASSERT_EQ(defs.Count(), 4);
    // Length 0 becomes size 1 in the field definition.
    EXPECT_EQ(defs.Items(0).Size(), 1);
    EXPECT_TRUE(defs.Items(0).Required());
    EXPECT_EQ(defs.Items(1).DataType(), ftInteger);
    EXPECT_EQ(defs.Items(1).Precision(), 6);
    EXPECT_EQ(defs.Items(1).Attributes(), faReadonly);
    EXPECT_EQ(defs.Items(2).Attributes(), faHiddenCol | faFixed);
    EXPECT_EQ(defs.Items(2).FieldNo(), 3);
    ds.UnprepareDataSet();

    // The definitions are rebuilt only on the next prepare, hence the unprepare above. Without
    // local constraints, Required from the descriptor is no longer passed on.
    ds.LocalConstraints = false;
    ds.PrepareDataSet();
    EXPECT_FALSE(ds.FieldDefs().Items(0).Required());
}

TEST(MemDataSet, NumberRangesStayWithinTheFieldTypes) {
    // Digit counts give the integer bounds: 5 digits give ±99999, 12 digits are capped at
    // ±2147483647 (the minimum is not -2147483648), and 0 digits give no range, shown as a maximum
    // of 0.
    TestDataSet ds({{"I5", dtInteger, 5}, {"I12", dtInteger, 12}, {"I0", dtInteger, 0}, {"F", dtFloat, 5, 2}});
    ds.NumberRange = true;
    ds.OpenDataSet();
    auto* i5 = dynamic_cast<TIntegerField*>(ds.FieldNamed("I5"));
    auto* i12 = dynamic_cast<TIntegerField*>(ds.FieldNamed("I12"));
    auto* i0 = dynamic_cast<TIntegerField*>(ds.FieldNamed("I0"));
    auto* f = dynamic_cast<TFloatField*>(ds.FieldNamed("F"));
    ASSERT_TRUE(i5 && i12 && i0 && f);
    EXPECT_EQ(i5->MaxValue(), 99999);
    EXPECT_EQ(i5->MinValue(), -99999);
    EXPECT_EQ(i12->MaxValue(), 2147483647);
    EXPECT_EQ(i12->MinValue(), -2147483647);
    EXPECT_EQ(i0->MaxValue(), 0);  // no range
    EXPECT_DOUBLE_EQ(f->MaxValue(), 999.99);
    EXPECT_DOUBLE_EQ(f->MinValue(), -999.99);
}

// Runs the range cases once for each value in kX87Precisions.
class NumberRanges : public testsupport::UnderEachX87Precision {};
INSTANTIATE_TEST_SUITE_P(X87, NumberRanges, testing::ValuesIn(testsupport::kX87Precisions),
                         testing::PrintToStringParamName());

// A float column's range ends at the largest number its digits and scale hold, as the double
// read from its text: a difference of powers of ten lay a unit in the last place off, in
// doubles below that number (which the range then refused) or under one precision only.
TEST_P(NumberRanges, EndAtTheLargestNumberTheColumnHolds) {
    // Each case gives a float column's length and scale, and its largest value written as decimal
    // text.
    struct Case {
        uint16_t length;
        uint16_t scale;
        const char* largest;
    };
    const Case cases[] = {
        {5, 2, "999.99"},
        {15, 0, "999999999999999"},
        {13, 18, "0.000009999999999999"},
        {13, 20, "0.00000009999999999999"},
        {14, 23, "0.00000000099999999999999"},
        {15, 16, "0.0999999999999999"},
    };
    for (const Case& c : cases) {
        TestDataSet ds({{"F", dtFloat, c.length, c.scale}});
        ds.NumberRange = true;
        ds.OpenDataSet();
        auto* f = dynamic_cast<TFloatField*>(ds.FieldNamed("F"));
        ASSERT_TRUE(f);
        // strtod yields the double nearest the decimal text. The exact EXPECT_EQ below therefore
        // demands that the computed maximum is that same double, not one a unit in the last place
        // away.
        const double largest = std::strtod(c.largest, nullptr);
        EXPECT_EQ(f->MaxValue(), largest) << c.largest;
        EXPECT_EQ(f->MinValue(), -largest) << c.largest;
    }
}

// Only the options are copied: cached updates reach both the target and its store, and the source
// itself stays unprepared.
TEST(MemDataSet, CopiesItsOptionsToAnotherDataSet) {
    TestDataSet source(PeopleFields()), target(PeopleFields());
    source.SetCachedUpdates(true);
    source.LocalConstraints = false;
    source.LocalUpdate = true;
    target.CopyFromSource(&source);
    EXPECT_TRUE(target.CachedUpdates());
    EXPECT_TRUE(target.Data()->CachedUpdates());
    EXPECT_FALSE(target.LocalConstraints);
    EXPECT_TRUE(target.LocalUpdate);
    EXPECT_FALSE(source.Prepared());
    // CheckPrepared raises EDatabaseError on an unprepared dataset instead of returning a flag.
    EXPECT_THROW(source.CheckPrepared(), EDatabaseError);
}

TEST(MemDataSet, TypeMappings) {
    EXPECT_EQ(FieldTypeForDataType(dtString), ftString);
    EXPECT_EQ(FieldTypeForDataType(dtTable), ftDataSet);
    EXPECT_EQ(FieldTypeForDataType(dtUnknown), ftUnknown);
    // These codes have no field type; the mapping raises EAssertionFailed from unit MemDS,
    // including for the code 40, which is outside the listed ones.
    for (TDataType code : {dtSmallint, dtWord, dtLargeint, dtCurrency, TDataType{40}}) {
        try {
            FieldTypeForDataType(code);
            // Reached only when the mapping returned instead of raising.
            ADD_FAILURE() << code;
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Unit(), "MemDS");
            EXPECT_NE(std::string(e.what()).find("Unknown data type"), std::string::npos);
        }
    }
    // The reverse mapping never raises: several field types fold into one data type, and unmapped
    // ones such as ftGraphic give dtUnknown.
    EXPECT_EQ(DataTypeForFieldType(ftFixedChar), dtString);
    EXPECT_EQ(DataTypeForFieldType(ftWord), dtInteger);
    EXPECT_EQ(DataTypeForFieldType(ftTime), dtDateTime);
    EXPECT_EQ(DataTypeForFieldType(ftGraphic), dtUnknown);
}

class FilteredDataSet : public ::testing::Test {
protected:
    // Of the five names, IDs 1, 3 and 5 start with A, which is what the tests' filter text
    // selects.
    FilteredDataSet() : ds(PeopleFields()) {
        ds.OpenDataSet();
        const char* names[] = {"ANNA", "BORIS", "ALEX", "VERA", "ANTON"};
        for (int id = 1; id <= 5; ++id) AppendPerson(ds, id, names[id - 1]);
    }
    TestDataSet ds;
};

TEST_F(FilteredDataSet, FilterTextAndHandlerSelectRecords) {
    // Setting the text alone changes nothing until filtering is switched on.
    ds.SetFilter("NAME = 'A*'");
    EXPECT_EQ(IdsInOrder(ds).size(), 5u);  // not filtered yet
    ds.SetFiltered(true);
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(ds.CountRecords(), 3);
    // The handler and the text both have to accept: ID 3 passes the text but the handler rejects
    // it, leaving 1 and 5.
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldNamed("ID")->ReadAsInteger() != 3; });
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 5}));
    ds.SetFiltered(false);
    EXPECT_EQ(IdsInOrder(ds).size(), 5u);
}

TEST_F(FilteredDataSet, AFilterHandlerGetsTheBookmarkOfTheRecordUnderTest) {
    std::map<int, platform::TBookmark> seen;
    ds.SetOnFilterRecord([&](TDataSet& d, bool& accept) {
        const int id = d.FieldNamed("ID")->ReadAsInteger();
        seen[id] = d.CurrentBookmarkString();
        accept = id % 2 == 1;
    });
    ds.SetFiltered(true);
    // Every record was put to the handler when filtering started, each with its own bookmark
    // recorded.
    ASSERT_EQ(seen.size(), 5u);
    for (int id : {1, 3, 5}) {
        ds.GotoBookmark(seen[id]);
        EXPECT_EQ(ds.FieldNamed("ID")->ReadAsInteger(), id);
    }
}

// Notes and closes the message boxes the thread that made it shows, from a thread of
// its own, until it goes.
class MessageBoxCloser {
public:
    // watcher_ is declared last, so target_, stop_, the lock and the lists all exist before the
    // thread starts Watch. The target is the thread that constructs the closer.
    MessageBoxCloser() : target_(GetCurrentThreadId()), watcher_([this] { Watch(); }) {}
    // The watcher sees stop_ within one 10 ms sleep, and join waits for its last pass to end.
    ~MessageBoxCloser() {
        stop_ = true;
        watcher_.join();
    }
    // Returns a copy under the lock, since the watcher thread may be appending at the same time.
    std::vector<std::string> Texts() {
        const std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }
    std::vector<std::string> Captions() {
        const std::lock_guard<std::mutex> hold(lock_);
        return captions_;
    }

private:
    // Polls every 10 ms because the boxes are modal on the target thread and no event tells the
    // watcher when one appears.
    void Watch() {
        while (!stop_) {
            EnumThreadWindows(target_, &MessageBoxCloser::Visit, reinterpret_cast<LPARAM>(this));
            Sleep(10);
        }
    }
    static BOOL CALLBACK Visit(HWND w, LPARAM self) {
        char kind[32] = {};
        GetClassNameA(w, kind, sizeof(kind));
        // #32770 is the dialog window class that message boxes use; only visible ones count.
        if (std::string(kind) != "#32770" || !IsWindowVisible(w)) return TRUE;
        auto* closer = reinterpret_cast<MessageBoxCloser*>(self);
        // A box is noted once; answering it again until it goes does no harm.
        if (closer->answered_.insert(w).second) {
            char text[256] = {}, caption[256] = {};
            GetWindowTextA(GetDlgItem(w, 0xFFFF), text, sizeof(text));
            GetWindowTextA(w, caption, sizeof(caption));
            const std::lock_guard<std::mutex> hold(closer->lock_);
            closer->texts_.push_back(text);
            closer->captions_.push_back(caption);
        }
        // OK is posted on every pass until the box is gone, since one post may arrive before the
        // box handles input.
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        return TRUE;
    }

    DWORD target_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> texts_, captions_;
    std::set<HWND> answered_;
    std::thread watcher_;
};

TEST_F(FilteredDataSet, FailuresOfTheFilterHandlerReachTheApplicationAndTheRecordKeepsItsVerdict) {
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) {
        const int id = d.FieldNamed("ID")->ReadAsInteger();
        // Row 2 sets its verdict to reject before raising, so it stays out; row 4 raises without
        // touching accept and stays in: 1, 3, 4, 5.
        if (id == 2) {
            accept = false;
            throw EDatabaseError("row 2 is bad");
        }
        if (id == 4) throw EDatabaseError("row 4 is bad");
    });

    std::set<std::string> reported;
    std::set<platform::TComponent*> senders;
    // The handler records each message and sender; the only sender expected is the dataset itself.
    SetApplicationOnException([&](platform::TComponent* sender, const std::exception& error) {
        reported.insert(error.what());
        senders.insert(sender);
    });
    ds.SetFiltered(true);
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 3, 4, 5}));
    SetApplicationOnException(nullptr);
    EXPECT_EQ(reported, (std::set<std::string>{"row 2 is bad", "row 4 is bad"}));
    EXPECT_EQ(senders, (std::set<platform::TComponent*>{&ds}));

    // Without a handler the platform shows them.
    std::vector<std::string> texts, captions;
    {
        MessageBoxCloser closer;
        int failures = 0;
        // The handler is replaced while filtering stays on. It accepts every row and raises only
        // the first time row 4 is tested, so exactly one box appears however often the rows are
        // walked.
        ds.SetOnFilterRecord([&](TDataSet& d, bool&) {
            if (d.FieldNamed("ID")->ReadAsInteger() == 4 && failures++ == 0) throw EDatabaseError("row 4 is bad");
        });
        // The walk runs the new handler, so all five rows show, and row 4 keeps the accept it had
        // before the raise.
        EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 2, 3, 4, 5}));
        texts = closer.Texts();
        captions = closer.Captions();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"row 4 is bad"}));
    ASSERT_EQ(captions.size(), 1u);
    // The box caption is the application title, here the test program's name.
    EXPECT_EQ(captions[0], "test_oracle_core");
}

// A handler that cancels with the silent abort rejects the record and says nothing: no
// report to the program's handler, no message box waiting for a click.
TEST_F(FilteredDataSet, ASilentAbortOfTheFilterHandlerStaysSilent) {
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) {
        if (d.FieldNamed("ID")->ReadAsInteger() != 2) return;
        accept = false;
        // Abort raises the silent exception, which rejects the row like any failure but is not
        // reported.
        Abort();
    });
    int reported = 0;
    SetApplicationOnException([&](platform::TComponent*, const std::exception&) { ++reported; });
    // Clears the program-wide handler when the test leaves, so later tests do not see this
    // counter.
    const TScopeExit noHandler([] { SetApplicationOnException(nullptr); });
    ds.SetFiltered(true);
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(reported, 0);

    SetApplicationOnException(nullptr);
    std::vector<std::string> texts;
    {
        MessageBoxCloser closer;
        // The second walk runs the handler again without a program handler. Row 2 is still left
        // out and no box is shown, so the closer notes nothing.
        EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 3, 4, 5}));
        texts = closer.Texts();
    }
    EXPECT_EQ(texts, std::vector<std::string>{});
}

TEST_F(FilteredDataSet, ABadFilterLeavesTheOldOneInForce) {
    ds.SetFilter("NAME = 'A*'");
    ds.SetFiltered(true);
    // The bad text raises while being set, and the filter in force is still the old text and its
    // selection.
    EXPECT_THROW(ds.SetFilter("NAME = 'B*' AND"), Exception);
    EXPECT_EQ(ds.Filter(), "NAME = 'A*'");
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 3, 5}));
    // With case-insensitive matching, 'anna' selects ANNA only.
    ds.SetFilterOptions(foCaseInsensitive);
    ds.SetFilter("NAME = 'anna'");
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1}));
}

TEST(MemDataSetCachedUpdates, UpdateEventsChooseTheAction) {
    struct Case {
        // In the table, -1 means the event is not assigned at all, which differs from assigning
        // uaDefault.
        int eventAction;  // -1: no OnUpdateRecord
        bool failApply;
        int errorAction;  // -1: no OnUpdateError
        int updates;
        TUpdateResult result;
        bool raises;
    } cases[] = {
        {-1, false, -1, 1, urApplied, false},
        {uaFail, false, -1, 0, urFail, false},
        {uaSkip, false, -1, 0, urSkip, false},
        {uaDefault, false, -1, 1, urApplied, false},
        {-1, true, uaSkip, 1, urSkip, false},
        {-1, true, uaFail, 1, urNone, true},
        {-1, true, -1, 1, urNone, true},
    };
    for (const Case& c : cases) {
        TestDataSet ds(PeopleFields());
        ds.SetCachedUpdates(true);
        ds.OpenDataSet();
        AppendPerson(ds, 1, "A");
        // Commits the append, so the later ApplyUpdates has only the name change pending, and the
        // update status below is usModified.
        ds.Data()->CommitUpdates();
        ds.MoveToFirst();
        ds.BeginEdit();
        ds.FieldNamed("NAME")->WriteAsString("B");
        ds.PostChanges();
        EXPECT_EQ(ds.RecordUpdateStatus(), platform::usModified);
        ds.failApply = c.failApply;
        // With an OnUpdateRecord giving uaFail or uaSkip, ApplyUpdate is never reached (0
        // updates); uaDefault still goes through it.
        if (c.eventAction >= 0)
            ds.OnUpdateRecord = [&c](TDataSet&, platform::TUpdateKind kind, int& action) {
                EXPECT_EQ(kind, platform::ukModify);
                action = c.eventAction;
            };
        // When ApplyUpdate fails, uaSkip gives urSkip without raising, while uaFail, or no
        // handler, lets EDatabaseError out with the result urNone.
        if (c.errorAction >= 0)
            ds.OnUpdateError = [&c](TDataSet&, const EDatabaseError&, platform::TUpdateKind, int& action) {
                action = c.errorAction;
            };
        // Taking the difference counts only the apply calls made by ApplyUpdates, not any made
        // while posting the edit.
        const int updatesBefore = ds.updates;
        if (c.raises)
            EXPECT_THROW(ds.Data()->ApplyUpdates(), EDatabaseError);
        else
            ds.Data()->ApplyUpdates();
        EXPECT_EQ(ds.updates - updatesBefore, c.updates);
        EXPECT_EQ(ds.Data()->GetUpdateResult(), c.result);
    }
}

class LocateDataSet : public ::testing::Test {
protected:
    LocateDataSet() : ds(PeopleFields()) {
        // The date format decides how the text dates in the locate cases are read. saved is
        // declared before ds, so it holds the settings from before these changes, and the
        // destructor puts them back.
        FormatSettings().ShortDateFormat = "dd.mm.yyyy";
        FormatSettings().DateSeparator = '.';
        ds.OpenDataSet();
        const char* names[] = {"abcdef", "ABC", "xyz", nullptr, "abc"};
        for (int id = 1; id <= 5; ++id) {
            AppendPerson(ds, id, names[id - 1]);
            ds.BeginEdit();
            // Each record gets its own day plus a half-day time part; the date-only text in the
            // locate cases still finds record 3.
            ds.FieldNamed("DT")->WriteAsDateTime(36526 + id + 0.5);
            ds.PostChanges();
        }
        ds.MoveToFirst();
        // Starting on record 2 lets a failed search be told apart: the cursor has to stay on 2.
        ds.MoveToNext();  // record 2 is current
    }
    ~LocateDataSet() override { FormatSettings() = saved; }
    int CurrentId() { return ds.FieldNamed("ID")->ReadAsInteger(); }

    TFormatSettings saved = FormatSettings();
    TestDataSet ds;
};

TEST_F(LocateDataSet, FindsByKeysAndOptions) {
    struct Case {
        const char* fields;
        Variant values;
        TLocateOptions options;
        // ABC matches record 2 case-insensitively before abc at 5; a partial abc finds abcdef at 1
        // first; a null value finds the nameless record 4.
        int expected;  // 0: not found, the position stays
    } cases[] = {
        {"NAME", Variant("abc"), loPartialKey, 1},
        {"NAME", Variant("abc"), 0, 5},
        {"NAME", Variant("ABC"), loCaseInsensitive, 2},
        {"NAME", Variant("ab"), loCaseInsensitive | loPartialKey, 1},
        {"NAME", Variant::Null(), 0, 4},
        {"ID;NAME", Variant::ArrayOf({Variant(5), Variant("abc")}), 0, 5},
        {"ID;NAME", Variant::ArrayOf({Variant(4), Variant("abc")}), 0, 0},
        {"ID", Variant(3), 0, 3},
        {"DT", Variant("04.01.2000"), 0, 3},
        {"NAME", Variant("none"), 0, 0},
    };
    // Each case starts again from record 2, so one case's move does not affect the next.
    for (const Case& c : cases) {
        ds.MoveToFirst();
        ds.MoveToNext();
        const bool found = ds.LocateByValues(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expected != 0) << c.fields;
        EXPECT_EQ(CurrentId(), c.expected ? c.expected : 2) << c.fields;
    }
    // A boolean field compared with a variant raises EConvertError rather than returning not
    // found.
    EXPECT_THROW(ds.LocateByValues("OK", Variant(true), 0), EConvertError);
    try {
        ds.LocateByValues("NOPE", Variant(1), 0);
        FAIL();
    } catch (const Exception& e) {
        // The message text for an unknown field is checked exactly as the dataset spells it.
        EXPECT_STREQ(e.what(), "Filed NOPE not found");
    }
}

TEST_F(LocateDataSet, LookupAnswersValuesWithoutMoving) {
    // One result field gives a single value; a list separated by semicolons gives an array in that
    // order.
    EXPECT_EQ(ds.LookupValues("ID", Variant(3), "NAME").AsString(), "xyz");
    const Variant both = ds.LookupValues("NAME", Variant("abc"), "ID;NAME");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[0].AsInteger(), 5);
    // No match gives a null variant, not an exception, and the cursor stays on record 2.
    EXPECT_TRUE(ds.LookupValues("ID", Variant(9), "NAME").IsNull());
    EXPECT_EQ(CurrentId(), 2);
}

// The looked-up values are those the fields show for the record found: memo texts
// and calculated fields included.
TEST(MemDataSetLookup, AnswersMemoAndCalculatedFieldsOfTheRecordFound) {
    TestDataSet ds({{"ID", dtInteger}, {"NOTE", dtMemo}});
    auto* id = AddPersistentField<TIntegerField>(ds, "ID");
    auto* note = AddPersistentField<TMemoField>(ds, "NOTE");
    auto* doubled = AddPersistentField<TIntegerField>(ds, "DOUBLED", fkCalculated);
    ds.OnCalcFields = CalculateDoubled;
    ds.OpenDataSet();
    for (int value = 1; value <= 3; ++value) {
        ds.BeginAppend();
        id->WriteAsInteger(value);
        note->WriteAsString("note " + std::to_string(value));
        ds.PostChanges();
    }
    ds.MoveToFirst();

    // Looked-up memo text comes from the matching record's blob, not the current record's.
    EXPECT_EQ(ds.LookupValues("ID", Variant(3), "NOTE").AsString(), "note 3");
    EXPECT_EQ(ds.LookupValues("ID", Variant(2), "DOUBLED").AsInteger(), 4);
    const Variant both = ds.LookupValues("ID", Variant(3), "DOUBLED;NOTE");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both[0].AsInteger(), 6);
    EXPECT_EQ(both[1].AsString(), "note 3");
    // The current record and its calculated field are those from before.
    EXPECT_EQ(id->ReadAsInteger(), 1);
    EXPECT_EQ(doubled->ReadAsInteger(), 2);
    EXPECT_EQ(note->ReadAsString(), "note 1");
}

TEST_F(LocateDataSet, FindNextUsesTheFilterWithoutFiltering) {
    ds.SetFilter("NAME = 'abc*'");
    // FindFirst and FindNext search with the filter text while filtering stays off; abc* matches
    // abcdef (1) and abc (5) but not ABC.
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(CurrentId(), 1);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(CurrentId(), 5);
    EXPECT_FALSE(ds.FindNext());
    // The dataset is still unfiltered after the finds: all five records count.
    EXPECT_EQ(ds.CountRecords(), 5);
}

class BlobStreams : public ::testing::Test {
protected:
    // The fixture's record starts with the posted note "Hello, world", 12 characters.
    BlobStreams() : ds(PeopleFields()) {
        ds.OpenDataSet();
        AppendPerson(ds, 1, "A");
        ds.BeginEdit();
        Write(bmWrite, 0, "Hello, world");
        ds.PostChanges();
    }
    // The stream exists only for this call; the change notice for the field fires when it is
    // released at the end of the call.
    void Write(TBlobStreamMode mode, int64_t position, const std::string& text) {
        auto stream = ds.OpenBlobStream(ds.FieldNamed("NOTE"), mode);
        stream->SetPosition(position);
        stream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    }
    std::string Read() {
        auto stream = ds.OpenBlobStream(ds.FieldNamed("NOTE"), bmRead);
        std::string text(static_cast<size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        // The string is cut to the number of bytes actually read.
        text.resize(static_cast<size_t>(stream->StreamRead(text.data(), static_cast<int32_t>(text.size()))));
        return text;
    }
    TestDataSet ds;
};

TEST_F(BlobStreams, WriteModeEmptiesAndReadWriteKeepsTheRest) {
    EXPECT_EQ(Read(), "Hello, world");
    ds.BeginEdit();
    // Read-write mode keeps the existing text and writes over it from position 7: "Hello, " stays
    // and "world" becomes "WORLD".
    Write(bmReadWrite, 7, "WORLD");
    EXPECT_EQ(Read(), "Hello, WORLD");
    // Cancel drops the unposted blob change and brings back the posted text.
    ds.CancelChanges();
    EXPECT_EQ(Read(), "Hello, world");

    ds.BeginEdit();
    // Write mode empties the value first: "new", not "newlo, world".
    Write(bmWrite, 0, "new");
    ds.PostChanges();
    EXPECT_EQ(Read(), "new");
}

// The change notice runs when the stream is done with; a handler that fails there cannot
// reach the writer, so the failure goes where the dataset reports its handlers' failures.
// The written value stays in the record and is posted with it.
TEST_F(BlobStreams, AFailingChangeNoticeIsReportedAndTheWrittenValueStays) {
    ds.FieldNamed("NOTE")->OnChange = [](TField&) { throw EDatabaseError("note refused"); };
    std::vector<std::string> reported;
    std::set<platform::TComponent*> senders;
    SetApplicationOnException([&](platform::TComponent* sender, const std::exception& error) {
        reported.push_back(error.what());
        senders.insert(sender);
    });
    const TScopeExit noHandler([] { SetApplicationOnException(nullptr); });
    ds.BeginEdit();
    // The failing notice has already been reported when Write returns, because it runs as the
    // stream is released inside Write.
    Write(bmWrite, 0, "changed");
    EXPECT_EQ(reported, (std::vector<std::string>{"note refused"}));
    EXPECT_EQ(senders, (std::set<platform::TComponent*>{&ds}));
    EXPECT_EQ(Read(), "changed");
    ds.PostChanges();
    EXPECT_EQ(Read(), "changed");
}

TEST_F(BlobStreams, PositionsNeverGoNegativeAndWritesNeedEditMode) {
    auto stream = ds.OpenBlobStream(ds.FieldNamed("NOTE"), bmRead);
    // Positions below the start are clamped to 0, from the beginning or from the end.
    EXPECT_EQ(stream->Reposition(-5, soBeginning), 0);
    EXPECT_EQ(stream->Reposition(-100, soEnd), 0);
    // From the end, -1 of 12 characters gives 11, the position of the final 'd'.
    EXPECT_EQ(stream->Reposition(-1, soEnd), 11);
    char c = 0;
    EXPECT_EQ(stream->StreamRead(&c, 1), 1);
    EXPECT_EQ(c, 'd');
    // The value written before the fixture's post does not let a write by.
    try {
        // Not in edit mode, so opening for write raises, even though the value was written during
        // the fixture's edit.
        ds.OpenBlobStream(ds.FieldNamed("NOTE"), bmWrite);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
    }
}

}  // namespace
}  // namespace oracle
