// The stand-in ociw32.dll under Wine: the version 7 functions over the same server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "standins/oracle/client/StandinControl.h"
#include "tests/standins/oracle/OciLibrary.h"

namespace orastandin::testing {
namespace {

struct Oci7Library {
  Oci7Library() {
    module = LoadLibraryA("ociw32.dll");
    EXPECT_NE(module, nullptr);
  }
  ~Oci7Library() { FreeLibrary(module); }
  template <class F>
  F Bind(const char* name) const {
    // Goes through void* so the lookup result converts to any function pointer type F; a name the
    // module does not export yields a null pointer.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  HMODULE module;
};

TEST(Oci7Client, ExportsTheVersion7Functions) {
  const char* const names[] = {"obindps", "obndra", "obndrn", "obndrv", "obreak", "ocan", "oclose", "ocof", "ocom",
                               "ocon", "odefin", "odefinps", "odescr", "odessp", "oerhms", "oermsg", "oexec",
                               "oexfet", "oexn", "ofen", "ofetch", "oflng", "ognfd", "olog", "ologof", "onbclr",
                               "onbset", "onbtst", "oopen", "oopt", "oparse", "opinit", "orol", "ogetpi", "osetpi",
                               "sqllda", "sqlld2"};
  Oci7Library oci7;
  // Streaming the name makes each failure report exactly which export is absent, and every name is
  // checked even after one fails.
  for (const char* name : names) EXPECT_NE(GetProcAddress(oci7.module, name), nullptr) << name;
}

// The oci7 member loads the library when the fixture is built, before SetUp runs, so the library
// is loaded even for tests that are skipped for lack of a server; SetUp then resolves only the
// functions these tests call directly, and other entry points such as ocan and obreak are bound
// where they are used.
class Oci7ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SERVER();
    olog = oci7.Bind<ologProc>("olog");
    ologof = oci7.Bind<ologofProc>("ologof");
    oerhms = oci7.Bind<oerhmsProc>("oerhms");
    oopen = oci7.Bind<oopenProc>("oopen");
    oparse = oci7.Bind<oparseProc>("oparse");
    obndrv = oci7.Bind<obndrvProc>("obndrv");
    oexn = oci7.Bind<oexnProc>("oexn");
    odescr = oci7.Bind<odescrProc>("odescr");
    odefin = oci7.Bind<odefinProc>("odefin");
    ofen = oci7.Bind<ofenProc>("ofen");
    oclose = oci7.Bind<ocloseProc>("oclose");
    ocom = oci7.Bind<ocomProc>("ocom");
    obindps = oci7.Bind<obindpsProc>("obindps");
    odefinps = oci7.Bind<odefinpsProc>("odefinps");
    ogetpi = oci7.Bind<ogetpiProc>("ogetpi");
    osetpi = oci7.Bind<osetpiProc>("osetpi");
  }
  sword Logon(const char* user, const char* password) {
    return olog(&lda, hda, reinterpret_cast<const OraText*>(user), -1, reinterpret_cast<const OraText*>(password), -1,
                reinterpret_cast<const OraText*>("SETRIX_TEST"), -1, 0);
  }
  sword Parse(const std::string& sql) {
    // The length passed counts the terminating null as well, one more than sql.size().
    return oparse(&cda, reinterpret_cast<const OraText*>(sql.c_str()), static_cast<sb4>(sql.size() + 1), 0, 2);
  }

  Oci7Library oci7;
  Lda_Def lda{};
  ub1 hda[HdaSize] = {};
  Cda_Def cda{};
  ologProc olog;
  ologofProc ologof;
  oerhmsProc oerhms;
  oopenProc oopen;
  oparseProc oparse;
  obndrvProc obndrv;
  oexnProc oexn;
  odescrProc odescr;
  odefinProc odefin;
  ofenProc ofen;
  ocloseProc oclose;
  ocomProc ocom;
  obindpsProc obindps;
  odefinpsProc odefinps;
  ogetpiProc ogetpi;
  osetpiProc osetpi;
};

TEST_F(Oci7ServerTest, FailedLogonStatusResolvesToItsText) {
  // A wrong password must fail the log-on with -1017, and oerhms must turn that same status,
  // narrowed to sb2, into the full message text with its trailing newline.
  sword status = Logon("SCOTT", "wrong");
  EXPECT_EQ(status, -1017);
  OraText text[512];
  oerhms(&lda, static_cast<sb2>(status), text, sizeof text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ORA-01017: invalid username/password; logon denied\n");
}

TEST_F(Oci7ServerTest, StatementsRunThroughCursorDataAreas) {
  ASSERT_EQ(Logon("SCOTT", "TIGER"), 0);
  // Opens cda as a cursor on the log-on held in lda; every later call in this test uses that
  // cursor.
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  std::string table = UniqueName("SEVEN");
  ASSERT_EQ(Parse("CREATE TABLE " + table + " (ID NUMBER(5), NAME VARCHAR2(8))"), 0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  ASSERT_EQ(Parse("INSERT INTO " + table + " VALUES (:ID, :NAME)"), 0);
  // After oparse the cursor data area already holds the statement's function type, before any
  // execution.
  EXPECT_EQ(cda.functionType, 3);
  sb4 id = 7;
  char name[9] = "seven";
  obndrv(&cda, reinterpret_cast<const OraText*>(":ID"), -1, reinterpret_cast<ub1*>(&id), 4, SQLT_INT, -1, nullptr, nullptr, -1, -1);
  obndrv(&cda, reinterpret_cast<const OraText*>(":NAME"), -1, reinterpret_cast<ub1*>(name), sizeof name, SQLT_STR, -1, nullptr, nullptr, -1, -1);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  EXPECT_EQ(cda.rowsProcessed, 1u);
  ub4 row = 0;
  // The test expects the four bytes at offset 11 of the returned rowid to read 1 for the first row
  // inserted into the new table.
  std::memcpy(&row, cda.rowid + 11, 4);
  EXPECT_EQ(row, 1u);
  EXPECT_EQ(ocom(&lda), 0);

  ASSERT_EQ(Parse("SELECT ID, NAME FROM " + table), 0);
  EXPECT_EQ(cda.functionType, 4);
  sb4 size = 0, nameLength = 50, displaySize = 0;
  sb2 type = 0, precision = 0, scale = 0, nullable = 0;
  sb1 columnName[50];
  // nameLength goes in as the room in columnName (50) and comes back as the length of the name,
  // which is why the string is built from it; position 2 is NAME, a VARCHAR2(8), so size is 8.
  ASSERT_EQ(odescr(&cda, 2, &size, &type, columnName, &nameLength, &displaySize, &precision, &scale, &nullable), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(columnName), static_cast<std::size_t>(nameLength)), "NAME");
  EXPECT_EQ(type, SQLT_CHR);
  EXPECT_EQ(size, 8);
  // The select list has only two columns, so asking for position 3 must report that the position
  // lies past its end.
  EXPECT_EQ(odescr(&cda, 3, &size, &type, columnName, &nameLength, &displaySize, &precision, &scale, &nullable),
            OCI7_PAST_SELECT_LIST);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  sb4 fetchedId = 0;
  char fetchedName[9] = {};
  sb2 ind[2];
  odefin(&cda, 1, reinterpret_cast<ub1*>(&fetchedId), 4, SQLT_INT, -1, &ind[0], nullptr, -1, -1, nullptr, nullptr);
  // Nine bytes give room for the eight characters of the column and the terminating null that
  // SQLT_STR adds.
  odefin(&cda, 2, reinterpret_cast<ub1*>(fetchedName), sizeof fetchedName, SQLT_STR, -1, &ind[1], nullptr, -1, -1, nullptr, nullptr);
  EXPECT_EQ(ofen(&cda, 1), 0);
  EXPECT_EQ(fetchedId, 7);
  EXPECT_STREQ(fetchedName, "seven");
  // After the single row, the second fetch must report end of fetch, while rowsProcessed still
  // counts the one row fetched.
  EXPECT_EQ(ofen(&cda, 1), OCI7_END_OF_FETCH);
  EXPECT_EQ(cda.rowsProcessed, 1u);

  // The parse of a missing table still returns 0 here; the error appears only at execution, as the
  // negative status -942 and the positive 942 in returnCode.
  EXPECT_EQ(Parse("SELECT * FROM NO_SUCH_TABLE_SEVEN"), 0);
  sword status = oexn(&cda, 1, 0);
  EXPECT_EQ(status, -942);
  EXPECT_EQ(cda.returnCode, 942);
  EXPECT_EQ(oclose(&cda), 0);
  EXPECT_EQ(ologof(&lda), 0);
}

// Piecewise binds and defines (opcode 0): oexn asks for each piece with -3129 and ofen offers
// each with -3130; ogetpi names the piece and the program's context, osetpi answers.
TEST_F(Oci7ServerTest, PiecewiseValuesTravelThroughGetAndSetPieceInfo) {
  ASSERT_EQ(Logon("SCOTT", "TIGER"), 0);
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  const std::string table = UniqueName("SEVENLONG");
  ASSERT_EQ(Parse("CREATE TABLE " + table + " (ID NUMBER, TEXT LONG)"), 0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  ASSERT_EQ(Parse("INSERT INTO " + table + " VALUES (1, :TEXT)"), 0);
  int context = 0;
  sb2 indicator = 0;
  // In piecewise mode the value pointer carries the program's context rather than data, and ogetpi
  // must hand back that same pointer; the maximum size is the largest sb4 value.
  ASSERT_EQ(obindps(&cda, 0, reinterpret_cast<const OraText*>(":TEXT"), -1, reinterpret_cast<ub1*>(&context),
                    2147483647, SQLT_LNG, 0, &indicator, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0),
            0);
  const struct {
    ub1 asked;
    const char* data;
    ub1 given;
  } pieces[] = {{OCI_FIRST_PIECE, "ab", OCI_FIRST_PIECE}, {OCI_NEXT_PIECE, "cd", OCI_LAST_PIECE}};
  for (const auto& p : pieces) {
    ASSERT_EQ(oexn(&cda, 1, 0), OCI7_NEED_PIECE_IN);
    ub1 piece = 0;
    void* ctx = nullptr;
    // Starting at 9 proves that ogetpi overwrites iteration with 0 instead of leaving it
    // untouched.
    ub4 iteration = 9, index = 9;
    ASSERT_EQ(ogetpi(&cda, &piece, &ctx, &iteration, &index), 0);
    EXPECT_EQ(piece, p.asked);
    EXPECT_EQ(ctx, &context);
    EXPECT_EQ(iteration, 0u);
    ub4 length = 2;
    // The first round answers the asked first piece with a first piece, the second answers the
    // asked next piece with the last one, which ends the value so the following oexn can finish.
    ASSERT_EQ(osetpi(&cda, p.given, const_cast<char*>(p.data), &length), 0);
  }
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  EXPECT_EQ(cda.rowsProcessed, 1u);

  ASSERT_EQ(Parse("SELECT TEXT FROM " + table), 0);
  int defineContext = 0;
  sb2 fetchedIndicator = 5;
  ASSERT_EQ(odefinps(&cda, 0, 1, reinterpret_cast<ub1*>(&defineContext), 2147483647, SQLT_LNG, 0, &fetchedIndicator,
                     nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0),
            0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  std::string value;
  std::vector<ub1> offered;
  sword status = ofen(&cda, 1);
  while (status == OCI7_NEED_PIECE_OUT && offered.size() < 10) {
    ub1 piece = 0;
    void* ctx = nullptr;
    ub4 row = 9, index = 0;
    ASSERT_EQ(ogetpi(&cda, &piece, &ctx, &row, &index), 0);
    EXPECT_EQ(ctx, &defineContext);
    EXPECT_EQ(row, 0u);
    offered.push_back(piece);
    char chunk[3];
    ub4 length = sizeof chunk;
    // length goes in as the room in chunk and is set by the ofen that follows, so the append waits
    // until after that call; with three bytes, "abcd" arrives as "abc" and then "d", which makes
    // two pieces.
    ASSERT_EQ(osetpi(&cda, piece, chunk, &length), 0);
    status = ofen(&cda, 1);
    value.append(chunk, length);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, "abcd");
  // The indicator starts at 5, so reading 0 shows the fetch wrote it.
  EXPECT_EQ(fetchedIndicator, 0);
  EXPECT_EQ(offered, (std::vector<ub1>{OCI_FIRST_PIECE, OCI_NEXT_PIECE}));
  EXPECT_EQ(ofen(&cda, 1), OCI7_END_OF_FETCH);
  ub1 piece = 0;
  void* ctx = nullptr;
  ub4 row = 0, index = 0;
  EXPECT_EQ(ogetpi(&cda, &piece, &ctx, &row, &index), -1002);  // nothing waits for a piece

  // A block's value for a piecewise bind comes back through oexn's -3130.
  ASSERT_EQ(Parse("BEGIN :TEXT := :TEXT || 'ef'; END;"), 0);
  ASSERT_EQ(obindps(&cda, 0, reinterpret_cast<const OraText*>(":TEXT"), -1, reinterpret_cast<ub1*>(&context),
                    2147483647, SQLT_LNG, 0, &indicator, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0),
            0);
  // The block reads :TEXT as well as assigning it, so oexn first asks for the input value, which
  // goes across in one piece.
  ASSERT_EQ(oexn(&cda, 1, 0), OCI7_NEED_PIECE_IN);
  ub4 length = 4;
  ASSERT_EQ(osetpi(&cda, OCI_ONE_PIECE, const_cast<char*>("abcd"), &length), 0);
  std::string returned;
  offered.clear();
  status = oexn(&cda, 1, 0);
  while (status == OCI7_NEED_PIECE_OUT && offered.size() < 10) {
    ASSERT_EQ(ogetpi(&cda, &piece, &ctx, &row, &index), 0);
    EXPECT_EQ(ctx, &context);
    offered.push_back(piece);
    // With four bytes of room, the returned "abcdef" comes out as "abcd" and then "ef", which
    // makes the first and next pieces checked below.
    char chunk[4];
    length = sizeof chunk;
    ASSERT_EQ(osetpi(&cda, piece, chunk, &length), 0);
    status = oexn(&cda, 1, 0);
    returned.append(chunk, length);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(returned, "abcdef");
  EXPECT_EQ(offered, (std::vector<ub1>{OCI_FIRST_PIECE, OCI_NEXT_PIECE}));
  EXPECT_EQ(oclose(&cda), 0);
  EXPECT_EQ(ologof(&lda), 0);
}

// A PL/SQL table (obindps opcode 1 with a maximum size) sends its elements in use and takes
// back the block's with their count; a cursor bind's data area takes the query a block opens.
TEST_F(Oci7ServerTest, TablesAndCursorsOfABlock) {
  ASSERT_EQ(Logon("SCOTT", "TIGER"), 0);
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  ASSERT_EQ(Parse("BEGIN :TOTAL := 0; FOR i IN 1 .. :T.COUNT LOOP :TOTAL := :TOTAL + :T(i); END LOOP; "
                  ":T(4) := 40; OPEN :C FOR SELECT 'a' || DUMMY LETTERS FROM DUAL; END;"),
            0);
  sb4 numbers[5] = {10, 20, 30, 99, 99};
  sb2 numberInd[5] = {0, 0, 0, 0, 0};
  ub4 inUse = 3;
  // Opcode 1 binds :T as an array of at most 5 four-byte elements with sb2 indicators; inUse says
  // 3 are in use going in and receives the block's count coming out.
  ASSERT_EQ(obindps(&cda, 1, reinterpret_cast<const OraText*>(":T"), -1, reinterpret_cast<ub1*>(numbers), 4, SQLT_INT,
                    0, numberInd, nullptr, nullptr, 4, sizeof(sb2), 0, 0, 5, &inUse, nullptr, 0, 0),
            0);
  sb4 total = 0;
  sb2 totalInd = -1;
  obndrv(&cda, reinterpret_cast<const OraText*>(":TOTAL"), -1, reinterpret_cast<ub1*>(&total), 4, SQLT_INT, -1,
         &totalInd, nullptr, -1, -1);
  Cda_Def opened{};
  // Binding a fresh Cda_Def with SQLT_CUR lets the block's OPEN fill it, so opened works as a
  // cursor that is already executed: describe, define and fetch follow without an oexn.
  obndrv(&cda, reinterpret_cast<const OraText*>(":C"), -1, reinterpret_cast<ub1*>(&opened), -1, SQLT_CUR, -1, nullptr,
         nullptr, -1, -1);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  EXPECT_EQ(total, 60);  // the fourth element was not in use when the block began
  EXPECT_EQ(inUse, 4u);
  // The block sums the three elements in use, 10 + 20 + 30 = 60, then assigns T(4), which raises
  // the count to 4 and writes 40 into numbers[3].
  EXPECT_EQ(numbers[3], 40);

  sb4 size = 0, nameLength = 50, displaySize = 0;
  sb2 type = 0, precision = 0, scale = 0, nullable = 0;
  sb1 columnName[50];
  ASSERT_EQ(odescr(&opened, 1, &size, &type, columnName, &nameLength, &displaySize, &precision, &scale, &nullable), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(columnName), static_cast<std::size_t>(nameLength)), "LETTERS");
  char letters[8] = {};
  odefin(&opened, 1, reinterpret_cast<ub1*>(letters), sizeof letters, SQLT_STR, -1, nullptr, nullptr, -1, -1, nullptr,
         nullptr);
  EXPECT_EQ(ofen(&opened, 1), 0);
  // DUAL's DUMMY column holds 'X', so the block's query yields "aX".
  EXPECT_STREQ(letters, "aX");
  EXPECT_EQ(ofen(&opened, 1), OCI7_END_OF_FETCH);
  EXPECT_EQ(oclose(&opened), 0);

  inUse = 5;  // the block's fifth element would be the sixth: more than the room
  ASSERT_EQ(Parse("BEGIN :T(6) := 1; END;"), 0);
  ASSERT_EQ(obindps(&cda, 1, reinterpret_cast<const OraText*>(":T"), -1, reinterpret_cast<ub1*>(numbers), 4, SQLT_INT,
                    0, numberInd, nullptr, nullptr, 4, sizeof(sb2), 0, 0, 5, &inUse, nullptr, 0, 0),
            0);
  // With room for five elements, the block's write to the sixth must fail execution with -6513.
  EXPECT_EQ(oexn(&cda, 1, 0), -6513);
  EXPECT_EQ(oclose(&cda), 0);
  EXPECT_EQ(ologof(&lda), 0);
}

// After ologof every call on a cursor of the log-on fails as a call without a log-on does
// (ORA-01012), also a fetch of a row the client holds and the close, which a real client
// sends to the server; the cursor is gone afterwards.
TEST_F(Oci7ServerTest, CursorCallsAfterLogoffFailNotLoggedOn) {
  ASSERT_EQ(Logon("SCOTT", "TIGER"), 0);
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  const std::string table = UniqueName("SEVEN_OFF");
  ASSERT_EQ(Parse("CREATE TABLE " + table + " (N NUMBER)"), 0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  ASSERT_EQ(Parse("INSERT INTO " + table + " SELECT 1 FROM DUAL UNION ALL SELECT 2 FROM DUAL"), 0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  ASSERT_EQ(Parse("SELECT N FROM " + table + " ORDER BY N"), 0);
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  sb4 n = 0;
  ASSERT_EQ(odefin(&cda, 1, reinterpret_cast<ub1*>(&n), 4, SQLT_INT, -1, nullptr, nullptr, -1, -1, nullptr, nullptr), 0);
  ASSERT_EQ(ofen(&cda, 1), 0);
  ASSERT_EQ(n, 1);
  // The count of refused calls is read before the log-off so that only the calls made after it are
  // counted below.
  const ClientCensus before = ReadClientCensus();
  ASSERT_EQ(ologof(&lda), 0);

  sb4 size = 0;
  const struct {
    const char* call;
    std::function<sword()> run;
  } calls[] = {
      {"ofen of a row the client holds", [&] { return ofen(&cda, 1); }},
      {"oexn", [&] { return oexn(&cda, 1, 0); }},
      {"odescr",
       [&] { return odescr(&cda, 1, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"odefin",
       [&] {
         return odefin(&cda, 1, reinterpret_cast<ub1*>(&n), 4, SQLT_INT, -1, nullptr, nullptr, -1, -1, nullptr, nullptr);
       }},
      {"oparse", [&] { return Parse("SELECT * FROM DUAL"); }},
      {"obndrv",
       [&] {
         return obndrv(&cda, reinterpret_cast<const OraText*>(":N"), -1, reinterpret_cast<ub1*>(&n), 4, SQLT_INT, -1,
                       nullptr, nullptr, -1, -1);
       }},
      {"ocan", [&] { return oci7.Bind<ocanProc>("ocan")(&cda); }},
      {"oclose", [&] { return oclose(&cda); }},
  };
  for (const auto& c : calls) {
    // Clearing returnCode first proves that each call sets 1012 itself rather than leaving an
    // earlier value.
    cda.returnCode = 0;
    EXPECT_EQ(c.run(), -1012) << c.call;
    EXPECT_EQ(cda.returnCode, 1012) << c.call;
  }
  // obreak takes the log-on data area rather than the cursor, and it too must be refused.
  EXPECT_EQ(oci7.Bind<obreakProc>("obreak")(&lda), -1012);
  // Each of the eight cursor calls and the obreak must add one refused call: 8 + 1 = 9.
  EXPECT_EQ(ReadClientCensus().refusedCalls - before.refusedCalls, static_cast<std::int64_t>(std::size(calls) + 1));
  OraText text[512];
  oerhms(&lda, -1012, text, sizeof text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ORA-01012: not logged on\n");
  // The cursor no longer exists, so a second close reports -1001 rather than -1012.
  EXPECT_EQ(oclose(&cda), -1001);
}

}  // namespace
}  // namespace orastandin::testing
