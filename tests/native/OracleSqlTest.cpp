// Oracle SQL as the stand-in server runs it: functions, conversions, pseudo-columns,
// dictionary views and error codes.
#include <map>

#include "tests/native/OracleServerTestSupport.h"

namespace orastandin::testing {
namespace {

class OracleSqlTest : public ServerTest {};

// One row of the expression table: expression is spliced between SELECT and FROM DUAL, and
// expected is the exact text the single result cell must read through Scalar.
struct ScalarCase {
  const char* expression;
  const char* expected;
};

// Worked cases: ADD_MONTHS from 31 January lands on 28 February because 2001 is not a leap year.
// TRUNC(12.789, 1) cuts to 12.7, where rounding would give 12.8. SUBSTR with start 0 acts as start
// 1. INSTR finds the second comma of 'a,b,c' at position 4. 'Month' pads January to 9 characters,
// the width of September, hence the two trailing blanks.
TEST_F(OracleSqlTest, ExpressionsGiveOracleResults) {
  // The mask '9,999.99' leaves one leading blank for the sign, while FM drops it. 10 - 2 - 3 is 5
  // only with left association; right association would give 9. 2001-02-27 plus 2 days passes
  // February's 28 days to 2001-03-01, and subtracting 1/24 of a day steps back one hour.
  // 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, so the sum would read ...992
  // unless numbers keep exact digits.
  const ScalarCase cases[] = {
      {"NVL(NULL, 'x')", "x"},
      {"NVL('', 'empty is null')", "empty is null"},
      {"NVL2(1, 'a', 'b')", "a"},
      {"DECODE(2, 1, 'one', 2, 'two', 'other')", "two"},
      {"DECODE(NULL, NULL, 'null matches null', 'no')", "null matches null"},
      {"DECODE(5, 1, 'one', 'other')", "other"},
      {"'a' || NULL || 'b'", "ab"},
      {"'n=' || 12.5", "n=12.5"},
      {"7 / 2", "3.5"},
      {"TO_NUMBER('12.5') * 2", "25"},
      {"TO_CHAR(0.5)", ".5"},
      {"TO_CHAR(-0.25)", "-.25"},
      {"TO_CHAR(1234.5, '9,999.99')", " 1,234.50"},
      {"TO_CHAR(7, 'FM000')", "007"},
      {"TO_CHAR(TO_DATE('2001-01-15 12:30', 'YYYY-MM-DD HH24:MI'), 'DD.MM.YYYY HH24:MI:SS')", "15.01.2001 12:30:00"},
      {"TO_CHAR(TO_DATE('15-JAN-01'))", "15-JAN-01"},
      {"TO_CHAR(TO_DATE('03/07/1999 01:05:09 PM', 'MM/DD/YYYY HH:MI:SS AM'), 'YYYY-MM-DD HH24:MI:SS')", "1999-03-07 13:05:09"},
      {"TO_CHAR(TO_DATE('15.01.2001', 'DD.MM.YYYY'), 'Mon DY Month')", "Jan MON January  "},
      {"ADD_MONTHS(TO_DATE('31.01.2001', 'DD.MM.YYYY'), 1)", "2001-02-28 00:00:00"},
      {"TRUNC(TO_DATE('2001-05-17 10:11:12', 'YYYY-MM-DD HH24:MI:SS'), 'MM')", "2001-05-01 00:00:00"},
      {"TRUNC(12.789, 1)", "12.7"},
      {"SUBSTR('abcdef', 0, 2)", "ab"},
      {"SUBSTR('abcdef', -3)", "def"},
      {"INSTR('a,b,c', ',', 1, 2)", "4"},
      {"LPAD('7', 3, '0')", "007"},
      {"RPAD('ab', 4)", "ab  "},
      {"MOD(7, 3)", "1"},
      {"LENGTHB(CHR(65))", "1"},
      {"NVL(LENGTHB(CHR(65536)), 1)", "1"},
      {"GREATEST(3, 9, 4)", "9"},
      {"NLS_CHARSET_ID('CL8MSWIN1251')", "171"},
      {"USER", "SCOTT"},
      {"DECODE('abc' LIKE 'A%', 1, 'case-blind', 'case-sensitive')", "case-sensitive"},
      {"2 + 3 * 4 - 1", "13"},
      {"-2 * -3 + -1", "5"},
      {"10 - 2 - 3", "5"},
      {"TO_CHAR(TO_DATE('2001-02-27', 'YYYY-MM-DD') + 2, 'YYYY-MM-DD')", "2001-03-01"},
      {"TO_CHAR(TO_DATE('2001-03-01', 'YYYY-MM-DD') - 1 / 24, 'YYYY-MM-DD HH24:MI')", "2001-02-28 23:00"},
      {"TO_DATE('2001-03-01', 'YYYY-MM-DD') - TO_DATE('2001-02-01', 'YYYY-MM-DD')", "28"},
      {"9007199254740993 + 1", "9007199254740994"},
  };
  // Each expression runs as its own one-row query on the same session. Streaming the expression
  // into the failure message names the failing case, since all cases share one test.
  for (const auto& c : cases)
    EXPECT_EQ(Scalar(*session_, std::string("SELECT ") + c.expression + " FROM DUAL"), c.expected) << c.expression;
}

TEST_F(OracleSqlTest, SysdateIsADateOfToday) {
  ExecuteReply r = Exec(*session_, "SELECT SYSDATE, TO_CHAR(SYSDATE, 'YYYY') FROM DUAL");
  ASSERT_EQ(r.columns.size(), 2u);
  // An unaliased pseudo-column is named after itself and typed as a date, not text.
  EXPECT_EQ(r.columns[0].name, "SYSDATE");
  EXPECT_EQ(r.columns[0].oraType, oratype::Date);
  EXPECT_TRUE(r.rows[0][0].isDate);
  // The date cell's text begins with the four-digit year, so its first four bytes must match
  // TO_CHAR(SYSDATE, 'YYYY') taken in the same query.
  EXPECT_EQ(r.rows[0][0].bytes.substr(0, 4), r.rows[0][1].bytes);
}

TEST_F(OracleSqlTest, DateTextsAreTextAndDateExpressionsAreDates) {
  Exec(*session_, "create table t (d date)");
  Exec(*session_, "insert into t values (to_date('2001-01-15', 'YYYY-MM-DD'))");
  // Only TO_CHAR turns the date into text. ADD_MONTHS, the bare column and NVL with a date first
  // argument must all keep the date type.
  ExecuteReply r = Exec(*session_, "select to_char(d, 'YYYY-MM-DD HH24:MI:SS'), add_months(d, 1), d, nvl(d, sysdate) from t");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_FALSE(r.rows[0][0].isDate);
  EXPECT_EQ(r.columns[0].oraType, oratype::Varchar2);
  // Columns 1 to 3 are checked both per cell (isDate) and per column description (oraType), since
  // a client may read either.
  for (int c = 1; c < 4; ++c) {
    EXPECT_TRUE(r.rows[0][c].isDate) << c;
    EXPECT_EQ(r.columns[c].oraType, oratype::Date) << c;
  }
}

TEST_F(OracleSqlTest, CreateTableKeepsOracleTypesForDescribe) {
  Exec(*session_, "create table t (id number(9) not null, name varchar2(40), amt number(10,2), d date, "
                  "c char(3), l long, r raw(16), n number, v varchar(100))");
  ExecuteReply r = Exec(*session_, "select * from t");
  ASSERT_EQ(r.columns.size(), 9u);
  struct Expected { const char* name; int type, size, precision, scale; };
  // NUMBER columns report size 22 with their declared precision and scale. A plain NUMBER reports
  // precision 0 and scale -127, DATE reports size 7 and LONG reports size 0. VARCHAR is described
  // as VARCHAR2.
  const Expected expected[] = {{"ID", oratype::Number, 22, 9, 0},     {"NAME", oratype::Varchar2, 40, 0, 0},
                               {"AMT", oratype::Number, 22, 10, 2},   {"D", oratype::Date, 7, 0, 0},
                               {"C", oratype::Char, 3, 0, 0},         {"L", oratype::Long, 0, 0, 0},
                               {"R", oratype::Raw, 16, 0, 0},         {"N", oratype::Number, 22, 0, -127},
                               {"V", oratype::Varchar2, 100, 0, 0}};
  for (std::size_t i = 0; i < 9; ++i) {
    // Only ID was declared NOT NULL, so nullable must be false at index 0 and true for the other
    // eight.
    EXPECT_EQ(r.columns[i].nullable, i != 0) << expected[i].name;
    EXPECT_EQ(r.columns[i].name, expected[i].name);
    EXPECT_EQ(r.columns[i].oraType, expected[i].type) << expected[i].name;
    EXPECT_EQ(r.columns[i].size, expected[i].size) << expected[i].name;
    EXPECT_EQ(r.columns[i].precision, expected[i].precision) << expected[i].name;
    EXPECT_EQ(r.columns[i].scale, expected[i].scale) << expected[i].name;
  }
}

TEST_F(OracleSqlTest, ExpressionColumnsAreNamedAsOracleNamesThem) {
  Exec(*session_, "create table t (id number)");
  Exec(*session_, "insert into t values (1)");
  ExecuteReply r = Exec(*session_, "select count( * ), id + 1, id as \"Mixed\", t.id, nvl(id, 0) total from t");
  std::vector<std::string> names;
  for (const auto& c : r.columns) names.push_back(c.name);
  // COUNT( * ) loses its blanks and id + 1 becomes ID+1. The quoted alias keeps its case, the t.
  // prefix is dropped, and an alias given without AS is upper-cased like any identifier.
  EXPECT_EQ(names, (std::vector<std::string>{"COUNT(*)", "ID+1", "Mixed", "ID", "TOTAL"}));
  EXPECT_EQ(r.columns[0].oraType, oratype::Number);
}

TEST_F(OracleSqlTest, OracleStatementFormsRunAsWritten) {
  Exec(*session_, "create table t (id number, a varchar2(5), b varchar2(5), created date default sysdate, n number default 0)");
  Exec(*session_, "insert into t (id, a, b) values (1, 'x', 'y')");
  Exec(*session_, "insert into t (id, a, b) values (2, 'p', null)");
  // The insert listed only id, a and b, so both rows must get created from its SYSDATE default and
  // n from its 0 default.
  EXPECT_EQ(Scalar(*session_, "select count(*) from t where created is not null and n = 0"), "2");
  // For id 2, b is NULL: it drops out of the concatenation and NVL supplies 'none', giving 'p-'
  // plus 'none'.
  EXPECT_EQ(Scalar(*session_, "select a || '-' || b || nvl(b, 'none') from t where id = 2"), "p-none");
  // For id 1, (1 * 10) / 4 is 2.5, appended as text after 'X' and 'q'.
  EXPECT_EQ(Scalar(*session_, "select upper(a) || lower('Q') || (id * 10) / 4 from t where id = 1"), "Xq2.5");
  // The ids {1, 2} minus {1} leave exactly one row.
  EXPECT_EQ(Scalar(*session_, "select count(*) from (select id from t minus select 1 from dual)"), "1");
  // ROWNUM = 1 over an inline view sorted descending yields the highest id, 2.
  EXPECT_EQ(Scalar(*session_, "select id from (select id from t order by id desc) where rownum = 1"), "2");
  EXPECT_EQ(Exec(*session_, "update t x set x.a = 'z' where x.id = 1").rowsAffected, 1);
  EXPECT_EQ(Exec(*session_, "delete t where id = 2").rowsAffected, 1);
  EXPECT_EQ(Scalar(*session_, "select decode(a, 'z', 'updated', 'not') from t"), "updated");
  Exec(*session_, "drop table t cascade constraints");
  // After DROP TABLE ... CASCADE CONSTRAINTS the name is unknown again, so the select fails with
  // 942.
  EXPECT_EQ(ErrorOf(*session_, "select * from t"), 942);
}

TEST_F(OracleSqlTest, SchemaStatementsOfInstallScripts) {
  // Constraint names, tablespace, storage and logging clauses must be accepted alongside the
  // column list.
  Exec(*session_, "create table t (id number(9) constraint t_id_nn not null enable) tablespace users "
                  "pctfree 10 storage (initial 64k next 64k) logging");
  Exec(*session_, "alter table t add (name varchar2(10) default 'n/a', created date)");
  Exec(*session_, "alter table scott.t add amount number(10,2)");
  Exec(*session_, "alter table t add constraint t_pk primary key (id)");
  Exec(*session_, "insert into t (id) values (1)");
  // The primary key added after creation rejects a second row with id 1 with code 1.
  EXPECT_EQ(ErrorOf(*session_, "insert into t (id) values (1)"), 1);
  // The row inserted above gave only id, so name takes the 'n/a' default added by ALTER TABLE.
  EXPECT_EQ(Scalar(*session_, "select name from t"), "n/a");
  // Four columns result: id, then name and created from the first ALTER, then amount from the
  // schema-qualified ALTER.
  EXPECT_EQ(Exec(*session_, "select * from t").columns.size(), 4u);
  Exec(*session_, "create or replace public synonym tt for scott.t");
  EXPECT_EQ(Scalar(*session_, "select count(*) from tt"), "1");
  Exec(*session_, "create or replace view v as select id from t");
  // OR REPLACE may swap the view's column list, from id to the computed doubled.
  Exec(*session_, "create or replace view v as select id * 2 doubled from t");
  EXPECT_EQ(Scalar(*session_, "select doubled from v"), "2");
  Exec(*session_, "grant select on t to public");
  Exec(*session_, "comment on table t is 'a table'");
  Exec(*session_, "rename t to t2");
  EXPECT_EQ(Scalar(*session_, "select count(*) from t2"), "1");
  Exec(*session_, "drop public synonym tt");
  EXPECT_EQ(ErrorOf(*session_, "select * from tt"), 942);
  // Changing a column's type through MODIFY is expected to be refused with 3001.
  EXPECT_EQ(ErrorOf(*session_, "alter table t2 modify (name varchar2(20))"), 3001);
}

TEST_F(OracleSqlTest, ReturningIntoGivesValuesAndLobPlaces) {
  Exec(*session_, "create table docs (id number, body clob, data blob)");
  // Out binds come back in RETURNING order: the computed id * 2, then the CLOB and BLOB locators.
  ExecuteReply r = Exec(*session_, "insert into docs values (:id, empty_clob(), empty_blob()) returning id * 2, body, data into :twice, :body, :data",
                        {{"ID", Value::Int(21)}});
  ASSERT_EQ(r.outBinds.size(), 3u);
  EXPECT_EQ(TextOf(r.outBinds[0].value), "42");
  // A computed number has no LOB locator; the empty CLOB that follows has one and is still not
  // NULL.
  EXPECT_TRUE(r.outBinds[0].value.lob.empty());
  ASSERT_FALSE(r.outBinds[1].value.lob.empty());
  EXPECT_FALSE(r.outBinds[1].value.IsNull());  // an empty LOB is not NULL
  Value body = r.outBinds[1].value;
  body.bytes = "hello lob";
  // StoreLob writes the new bytes to the LOB named by the copied locator, so the row shows the
  // text with no further SQL.
  session_->StoreLob(body);
  EXPECT_EQ(Scalar(*session_, "select body from docs where id = 21"), "hello lob");
  r = Exec(*session_, "update docs d set d.body = empty_clob() where d.id = 21 returning body into :b");
  ASSERT_EQ(r.outBinds.size(), 1u);
  // Resetting the column to empty_clob() still hands back the same locator.
  EXPECT_EQ(r.outBinds[0].value.lob, body.lob);
  // A second session must not write a LOB whose row this session's uncommitted UPDATE holds.
  auto other = Logon();
  Value stolen = body;
  stolen.bytes = "other";
  EXPECT_THROW(other->StoreLob(stolen), OraError);  // the row is locked by the update
}

TEST_F(OracleSqlTest, BfilesNameFilesUnderDirectoryAliases) {
  // The folder is derived from the fixture's path_ so each run gets its own directory. It is
  // removed at the end with rm -rf.
  std::string folder = path_ + "-files";
  ASSERT_EQ(system(("mkdir -p " + folder + " && printf 'file body' > " + folder + "/a.txt").c_str()), 0);
  // A directory alias maps the name DOCS to the folder. BFILENAME then stores the alias and file
  // name, which read back as 'DOCS/a.txt'.
  Exec(*session_, "create or replace directory DOCS as '" + folder + "'");
  Exec(*session_, "create table f (id number, doc bfile)");
  Exec(*session_, "insert into f values (1, bfilename('DOCS', 'a.txt'))");
  ExecuteReply r = Exec(*session_, "select doc from f");
  EXPECT_EQ(r.columns[0].oraType, oratype::Bfile);
  EXPECT_EQ(TextOf(r.rows[0][0]), "DOCS/a.txt");
  std::string contents;
  // The third argument decides what a missing file does: true makes ReadFile throw, false makes it
  // return false.
  EXPECT_TRUE(session_->ReadFile("DOCS", "a.txt", true, contents));
  EXPECT_EQ(contents, "file body");
  EXPECT_FALSE(session_->ReadFile("DOCS", "missing.txt", false, contents));
  EXPECT_THROW(session_->ReadFile("DOCS", "missing.txt", true, contents), OraError);
  // An unknown alias throws 22285 even when the third argument is false, unlike a missing file.
  try {
    session_->ReadFile("NODIR", "a.txt", false, contents);
    FAIL();
  } catch (const OraError& e) {
    EXPECT_EQ(e.Code(), 22285);
  }
  EXPECT_EQ(Scalar(*session_, "select directory_path from all_directories where directory_name = 'DOCS'"), folder);
  system(("rm -rf " + folder).c_str());
}

// The listing block a client sends after ORA-24344 to read the compile errors of a unit.
const char* const kCompileErrorsBlock =
    "declare\nCURSOR Cur IS\nSELECT Line,Position,Text\nFROM User_Errors\nWHERE Name = :Name and Type = :Type\n"
    "ORDER BY Sequence;\nRec User_Errors%ROWTYPE;\nStartPos INTEGER;\nEndPos INTEGER;\nbegin\n:Res := '';\n"
    "for Rec in Cur loop\n:Res := :Res || RPad(Rec.Line || '/' || Rec.Position, 8);\nStartPos := 1;\nEndPos := 1;\n"
    "while EndPos > 0 and StartPos <= Length(Rec.Text) loop\nEndPos := InStr(Rec.Text, Chr(10), StartPos);\n"
    "if EndPos > 0 then\nif EndPos <> StartPos then\nif StartPos > 1 then\n:Res := :Res || RPad(' ', 10);\n"
    "end if;\n:Res := :Res || LTrim(SubStr(Rec.Text, StartPos, EndPos - StartPos)) || Chr(13);\nend if;\nelse\n"
    "if StartPos > 1 then\n:Res := :Res || RPad(' ', 10);\nend if;\n:Res := :Res || LTrim(SubStr(Rec.Text, StartPos)) || Chr(13);\n"
    "end if;\nStartPos := EndPos + 1;\nend loop;\nend loop;\nend;";

TEST_F(OracleSqlTest, ProgramUnitsAreKeptWithTheirCompileErrors) {
  // A procedure that compiles cleanly carries no warning, and its dictionary status is VALID.
  ExecuteReply good = Exec(*session_, "create or replace procedure touch_it(p number) is\n  n number := 0;\nbegin\n"
                                      "  n := p + 1;\nend touch_it;");
  EXPECT_EQ(good.warning.code, 0);
  EXPECT_EQ(Scalar(*session_, "select status from user_objects where object_name = 'TOUCH_IT'"), "VALID");
  // The body lacks END IF. The unit is still stored, with warning 24344 and status INVALID.
  ExecuteReply bad = Exec(*session_, "create or replace procedure broken is\nbegin\n  if 1 = 1 then\n    null;\nend;");
  EXPECT_EQ(bad.warning.code, 24344);
  EXPECT_EQ(Scalar(*session_, "select status from user_objects where object_name = 'BROKEN'"), "INVALID");
  // Because the invalid unit exists, CREATE without OR REPLACE fails with 955.
  EXPECT_EQ(ErrorOf(*session_, "create procedure broken is begin null; end;"), 955);
  // The listing block gets NAME and TYPE as inputs and RES starting NULL.
  ExecuteReply listing = Exec(*session_, kCompileErrorsBlock,
                              {{"NAME", Value::Text("BROKEN")}, {"TYPE", Value::Text("PROCEDURE")}, {"RES", Value::Null()}});
  ASSERT_EQ(listing.outBinds.size(), 1u);
  EXPECT_EQ(TextOf(listing.outBinds[0].value), "5/1     PLS-00103: Encountered the symbol \"END\"\r");
  // Replacing the unit with a valid body clears its rows from user_errors.
  Exec(*session_, "create or replace procedure broken is begin null; end;");
  EXPECT_EQ(Scalar(*session_, "select count(*) from user_errors where name = 'BROKEN'"), "0");
}

TEST_F(OracleSqlTest, StoredProceduresRunWithInAndOutParameters) {
  Exec(*session_, "create table log_t (msg varchar2(20))");
  Exec(*session_, "create or replace procedure add_up(a in number, b number default 10, total out number, note in out varchar2) is\n"
                  "begin\n  total := a + b;\n  note := note || '!';\n  insert into log_t values (note);\nend;");
  // First call: b takes its default of 10 and the rest are named, so total is 1 + 10 = 11. The
  // schema-qualified second call gives 2 + 3 = 5. Both calls share :n as IN OUT, so 'hi' becomes
  // 'hi!' and then 'hi!!'. Each call inserts one log row.
  ExecuteReply r = Exec(*session_, "begin add_up(1, total => :t, note => :n); scott.add_up(2, 3, :t2, :n); end;",
                        {{"T", Value::Null()}, {"N", Value::Text("hi")}, {"T2", Value::Null()}});
  std::map<std::string, std::string> out;
  for (const auto& b : r.outBinds) out[b.name] = TextOf(b.value);
  EXPECT_EQ(out["T"], "11");
  EXPECT_EQ(out["T2"], "5");
  EXPECT_EQ(out["N"], "hi!!");
  EXPECT_EQ(Scalar(*session_, "select count(*) from log_t"), "2");
  // The procedure is stored despite its broken body; calling it then fails with 6550.
  Exec(*session_, "create or replace procedure bad is begin if x then null; end;");
  EXPECT_EQ(ErrorOf(*session_, "begin bad; end;"), 6550);
}

TEST_F(OracleSqlTest, StoredFunctionsServeSqlAndBlocks) {
  Exec(*session_, "create or replace function twice(n number) return number is\nbegin\n  return n * 2;\nend;");
  // fact calls itself, so fact(5) must unwind to 5 * 4 * 3 * 2 * 1 = 120.
  Exec(*session_, "create function fact(n number) return number is begin if n <= 1 then return 1; end if; "
                  "return n * fact(n - 1); end;");
  EXPECT_EQ(Scalar(*session_, "select twice(21) from dual"), "42");
  EXPECT_EQ(Scalar(*session_, "select fact(5) from dual"), "120");
  auto other = Logon();
  // Functions created by one session serve another: fact(3) is 6 and twice gives 12.
  ExecuteReply r = Exec(*other, "begin :x := twice(fact(3)); end;", {{"X", Value::Null()}});
  ASSERT_EQ(r.outBinds.size(), 1u);
  EXPECT_EQ(TextOf(r.outBinds[0].value), "12");
  Exec(*session_, "drop function twice");
  // Once dropped, the function name is just an unknown identifier, hence 904.
  EXPECT_EQ(ErrorOf(*other, "select twice(1) from dual"), 904);
  // Dropping a unit that never existed fails with 4043.
  EXPECT_EQ(ErrorOf(*session_, "drop procedure nothing_here"), 4043);
}

TEST_F(OracleSqlTest, BeforeInsertRowTriggersFillNewValues) {
  Exec(*session_, "create table orders (id number not null, note varchar2(20), made date)");
  Exec(*session_, "create sequence order_ids start with 500");
  Exec(*session_, "create or replace trigger orders_bi before insert on orders for each row when (new.id is null)\n"
                  "begin\n  select order_ids.nextval into :new.id from dual;\n  :new.made := sysdate;\nend;");
  // The note-only insert leaves id NULL, so the WHEN clause lets the trigger fill id from the
  // sequence (500) and made from SYSDATE.
  ExecuteReply r = Exec(*session_, "insert into orders (note) values (:note)", {{"NOTE", Value::Text("first")}});
  EXPECT_EQ(r.rowsAffected, 1);
  // Each insert reply carries the new row's rowid as 18 characters.
  EXPECT_EQ(r.rowid.size(), 18u);
  // Here id is given, so WHEN keeps the trigger out and made stays NULL.
  Exec(*session_, "insert into orders values (7, 'given', null)");
  // Ordering by note puts 'first' before 'given'.
  ExecuteReply rows = Exec(*session_, "select id, note, made from orders order by note");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(TextOf(rows.rows[0][0]), "500");
  EXPECT_TRUE(rows.rows[0][2].isDate);
  EXPECT_EQ(TextOf(rows.rows[1][0]), "7");  // WHEN kept the trigger out
  EXPECT_TRUE(rows.rows[1][2].IsNull());
  // INSERT ... SELECT fires the row trigger once per copied row, taking 501 and 502 from the
  // sequence.
  EXPECT_EQ(Exec(*session_, "insert into orders (note) select note || '+' from orders").rowsAffected, 2);
  EXPECT_EQ(Scalar(*session_, "select count(*) from orders where id >= 501"), "2");
}

TEST_F(OracleSqlTest, BeforeUpdateRowTriggersSeeOldAndSetNew) {
  Exec(*session_, "create table stock (item varchar2(10), qty number, changes number default 0, note varchar2(40))");
  Exec(*session_, "insert into stock (item, qty) values ('bolt', 5)");
  Exec(*session_, "insert into stock (item, qty) values ('nut', 9)");
  Exec(*session_, "create or replace trigger stock_bu before update on stock for each row\nbegin\n"
                  "  :new.changes := :old.changes + 1;\n  :new.note := :old.qty || '->' || :new.qty;\nend;");
  // The unqualified qty in the SET expression reads the old value 5, giving 10. The trigger then
  // sets changes from 0 to 1 and note to '5->10'.
  ExecuteReply r = Exec(*session_, "update stock s set s.qty = qty * 2 where item = :i", {{"I", Value::Text("bolt")}});
  EXPECT_EQ(r.rowsAffected, 1);
  // Ordering by item puts 'bolt' (the updated row) before 'nut'.
  ExecuteReply rows = Exec(*session_, "select qty, changes, note from stock order by item");
  EXPECT_EQ(TextOf(rows.rows[0][0]), "10");
  EXPECT_EQ(TextOf(rows.rows[0][1]), "1");
  EXPECT_EQ(TextOf(rows.rows[0][2]), "5->10");
  EXPECT_EQ(TextOf(rows.rows[1][1]), "0");  // the other row is untouched
}

TEST_F(OracleSqlTest, ForLoopsOverRangesAndQueries) {
  Exec(*session_, "create table t (n number)");
  // Inserts the squares 1, 4, 9 and 16.
  Exec(*session_, "begin for i in 1 .. 4 loop insert into t values (i * i); end loop; end;");
  // The running total goes 1, 5, 14. EXIT WHEN fires once 14 exceeds 10, so 16 is never added.
  ExecuteReply r = Exec(*session_, "declare total number := 0; begin for r in (select n from t order by n) loop "
                                   "total := total + r.n; exit when total > 10; end loop; :total := total; end;",
                        {{"TOTAL", Value::Null()}});
  ASSERT_EQ(r.outBinds.size(), 1u);
  EXPECT_EQ(TextOf(r.outBinds[0].value), "14");
}

TEST_F(OracleSqlTest, BlocksOpenCursorsForBinds) {
  // The bind C receives an opened cursor. Its column descriptions and fetched rows come back in
  // reply.cursors, tagged with the bind's name.
  ExecuteReply r = Exec(*session_, "begin open :c for select dummy, 42 answer from dual; end;", {{"C", Value::Null()}});
  ASSERT_EQ(r.cursors.size(), 1u);
  EXPECT_EQ(r.cursors[0].bind, "C");
  ASSERT_EQ(r.cursors[0].columns.size(), 2u);
  EXPECT_EQ(r.cursors[0].columns[1].name, "ANSWER");
  ASSERT_EQ(r.cursors[0].rows.size(), 1u);
  EXPECT_EQ(TextOf(r.cursors[0].rows[0][1]), "42");
}

TEST_F(OracleSqlTest, ColumnsKeepValuesToTheirDeclaredTypes) {
  Exec(*session_, "create table t (amt number(5,2), n number(3), name varchar2(4), c char(2), d date)");
  // 1.239 into number(5,2) rounds to 1.24, and the text '12' converts to the number 12. The text
  // date '15-JAN-01' is read through the session default DD-MON-RR as 2001.
  Exec(*session_, "insert into t values (:amt, '12', 'abcd', 'x', :d)",
       {{"AMT", Value::Float(1.239)}, {"D", Value::Text("15-JAN-01")}});
  EXPECT_EQ(Scalar(*session_, "select amt from t"), "1.24");
  EXPECT_EQ(Scalar(*session_, "select n + 1 from t"), "13");
  ExecuteReply r = Exec(*session_, "select d from t");
  EXPECT_TRUE(r.rows[0][0].isDate);
  EXPECT_EQ(r.rows[0][0].bytes, "2001-01-15 00:00:00");
  // Five characters exceed varchar2(4).
  EXPECT_EQ(ErrorOf(*session_, "insert into t (name) values ('abcde')"), 1401);
  // number(3) holds at most three integer digits, so 1000 overflows.
  EXPECT_EQ(ErrorOf(*session_, "insert into t (n) values (1000)"), 1438);
  EXPECT_EQ(ErrorOf(*session_, "update t set amt = 'x'"), 1722);
  // 999.994 rounds to 999.99, the largest value number(5,2) can hold, so it is accepted.
  EXPECT_EQ(Exec(*session_, "update t set amt = 999.994").rowsAffected, 1);
  EXPECT_EQ(Scalar(*session_, "select amt from t"), "999.99");
  // A column added later enforces its own precision the same way: 100 needs three digits.
  Exec(*session_, "alter table t add (extra number(2))");
  EXPECT_EQ(ErrorOf(*session_, "update t set extra = 100"), 1438);
}

TEST_F(OracleSqlTest, LongTextStaysText) {
  Exec(*session_, "create table t (l long)");
  // Text bound into a LONG column must come back unchanged, keeping the leading zeros rather than
  // reading as the number 7.
  Exec(*session_, "insert into t values (:v)", {{"V", Value::Text("007")}});
  EXPECT_EQ(Scalar(*session_, "select l from t"), "007");
}

TEST_F(OracleSqlTest, EmptyStringIsNull) {
  Exec(*session_, "create table t (id number, name varchar2(10))");
  // The literal '' and the bound empty string must both be stored as NULL, so the count is 2.
  Exec(*session_, "insert into t values (1, '')");
  Exec(*session_, "insert into t values (2, :n)", {{"N", Value::Text("")}});
  EXPECT_EQ(Scalar(*session_, "select count(*) from t where name is null"), "2");
}

TEST_F(OracleSqlTest, BindsByNameCoverEveryOccurrenceWhateverTheirCase) {
  Exec(*session_, "create table t (a number, b number)");
  // :x and :X are one bind: the single value 4 fills both places, giving a = 4 and b = 5.
  Exec(*session_, "insert into t values (:x, :X + 1)", {{"X", Value::Int(4)}});
  EXPECT_EQ(Scalar(*session_, "select b from t where a = :x", {{"X", Value::Int(4)}}), "5");
  // A placeholder with no supplied value fails with 1008.
  EXPECT_EQ(ErrorOf(*session_, "select b from t where a = :missing"), 1008);
}

TEST_F(OracleSqlTest, ArrayDmlRunsOncePerIteration) {
  Exec(*session_, "create table t (a number)");
  // Built by hand to use iterations. Each inner list gives values for bindNames in order, the
  // statement runs once per list, and rowsAffected totals 3.
  ExecuteRequest r;
  r.sql = "insert into t values (:a)";
  r.bindNames = {"A"};
  r.iterations = {{Value::Int(1)}, {Value::Int(2)}, {Value::Int(3)}};
  EXPECT_EQ(session_->Execute(r).rowsAffected, 3);
  // The sum is 1 + 2 + 3 = 6.
  EXPECT_EQ(Scalar(*session_, "select sum(a) from t"), "6");
}

TEST_F(OracleSqlTest, SequencesServeNextAndCurrentValues) {
  // Starting at 10 with step 5 gives 10, then 15; NEXTVAL is matched without regard to case.
  Exec(*session_, "create sequence s start with 10 increment by 5");
  EXPECT_EQ(Scalar(*session_, "select s.nextval from dual"), "10");
  EXPECT_EQ(Scalar(*session_, "select s.NEXTVAL from dual"), "15");
  EXPECT_EQ(Scalar(*session_, "select s.currval from dual"), "15");
  auto other = Logon();
  // The other session has not called NEXTVAL yet, so CURRVAL fails with 8002.
  EXPECT_EQ(ErrorOf(*other, "select s.currval from dual"), 8002);
  // The counter is shared across sessions, so the other session's first value is 20.
  EXPECT_EQ(Scalar(*other, "select scott.s.nextval from dual"), "20");
  EXPECT_EQ(ErrorOf(*session_, "select nosuch.nextval from dual"), 2289);
  // The name is taken, hence 955; after DROP, NEXTVAL fails with 2289 as for an unknown sequence.
  EXPECT_EQ(ErrorOf(*session_, "create sequence s"), 955);
  Exec(*session_, "drop sequence s");
  EXPECT_EQ(ErrorOf(*session_, "select s.nextval from dual"), 2289);
}

TEST_F(OracleSqlTest, RownumFiltersLimitTheOuterQuery) {
  Exec(*session_, "create table t (a number)");
  // Five rows, a = 1 to 5.
  for (int i = 1; i <= 5; ++i) Exec(*session_, "insert into t values (" + std::to_string(i) + ")");
  EXPECT_EQ(Exec(*session_, "select * from t where rownum <= 2").rows.size(), 2u);
  // ROWNUM combines with other conditions: with a > 1, only one row passes rownum < 2.
  EXPECT_EQ(Exec(*session_, "select * from t where a > 1 and rownum < 2").rows.size(), 1u);
  // ROWNUM may sit on either side of the comparison, next to an ORDER BY.
  EXPECT_EQ(Exec(*session_, "select * from t where 3 >= rownum and a > 0 order by a").rows.size(), 3u);
  EXPECT_EQ(Exec(*session_, "select * from t where rownum = 1").rows.size(), 1u);
  // The limit can come from a bind: rownum < 4 gives 3 rows.
  EXPECT_EQ(Exec(*session_, "select * from t where rownum < :n", {{"N", Value::Int(4)}}).rows.size(), 3u);
  // Only a = 4 and 5 pass the filter, and they are numbered 1 and 2, so the second row's ROWNUM
  // reads 2.
  ExecuteReply numbered = Exec(*session_, "select rownum, a from t where a > 3");
  ASSERT_EQ(numbered.rows.size(), 2u);
  EXPECT_EQ(numbered.columns[0].name, "ROWNUM");
  EXPECT_EQ(TextOf(numbered.rows[1][0]), "2");
  EXPECT_EQ(Exec(*session_, "select * from t where rownum <= :n order by a", {{"N", Value::Int(2)}}).rows.size(), 2u);
}

TEST_F(OracleSqlTest, RowidIdentifiesTheInsertedRow) {
  Exec(*session_, "create table t (a number, b varchar2(5))");
  Exec(*session_, "insert into t values (1, 'x')");
  ExecuteReply inserted = Exec(*session_, "insert into t values (2, 'y')");
  ASSERT_EQ(inserted.rowid.size(), 18u);
  // The rowid returned by the insert equals the one SELECT reports, and binding it as text finds
  // the row again.
  EXPECT_EQ(Scalar(*session_, "select rowid from t where a = 2"), inserted.rowid);
  EXPECT_EQ(Scalar(*session_, "select b from t where rowid = :r", {{"R", Value::Text(inserted.rowid)}}), "y");
  ExecuteReply updated = Exec(*session_, "update t set b = 'z' where a = 1");
  // An update reply carries the touched row's rowid too, and the table-qualified form t.rowid must
  // match it.
  EXPECT_EQ(Scalar(*session_, "select t.rowid from t where a = 1"), updated.rowid);
}

TEST_F(OracleSqlTest, SchemaQualifiedNamesReachTheSharedTables) {
  Exec(*session_, "create table scott.t (a number)");
  // scott.t and SCOTT.T name the same table as the unqualified t.
  Exec(*session_, "insert into SCOTT.T values (1)");
  EXPECT_EQ(Scalar(*session_, "select count(*) from scott.t"), "1");
  EXPECT_EQ(Scalar(*session_, "select count(*) from sys.dual"), "1");
}

TEST_F(OracleSqlTest, DictionaryViewsDescribeTheUsersTables) {
  Exec(*session_, "create table emp (empno number(4) not null, ename varchar2(10))");
  ExecuteReply tables = Exec(*session_, "select table_name from user_tables");
  ASSERT_EQ(tables.rows.size(), 1u);
  EXPECT_EQ(TextOf(tables.rows[0][0]), "EMP");
  // The column is sized by its longest value, 'EMP', at 3 bytes.
  EXPECT_EQ(tables.columns[0].size, 3);  // sized by its values, not as a 4000-byte text
  ExecuteReply columns = Exec(*session_,
      "SELECT table_name,column_name,1 table_id,data_default,column_id FROM all_tab_columns "
      "WHERE owner = 'SCOTT' and table_name = 'EMP' ORDER BY column_id");
  ASSERT_EQ(columns.rows.size(), 2u);
  EXPECT_EQ(TextOf(columns.rows[0][1]), "EMPNO");
  // ENAME is the second column, so its column_id is 2.
  EXPECT_EQ(TextOf(columns.rows[1][4]), "2");
  // number(4) is described with data type NUMBER and precision 4.
  EXPECT_EQ(Scalar(*session_, "select data_type || '/' || data_precision from all_tab_columns where column_name = 'EMPNO'"),
            "NUMBER/4");
  EXPECT_EQ(Scalar(*session_, "select object_type from all_objects where object_name = 'EMP'"), "TABLE");
  // The banner must match what db_ reports.
  EXPECT_EQ(Scalar(*session_, "select banner from v$version"), db_->Banner());
  EXPECT_EQ(Scalar(*session_, "select count(*) from user_errors"), "0");
}

// The server version read of the OCI7 road looks for the component whose product names Oracle.
TEST_F(OracleSqlTest, ProductComponentVersionNamesTheDatabaseProduct) {
  // A block selects into :Result using the LIKE filter on Upper(Product) from the comment above.
  ExecuteReply r = Exec(*session_,
      "begin SELECT Version INTO :Result FROM SYS.PRODUCT_COMPONENT_VERSION WHERE Upper(Product) LIKE '%ORACLE%'; "
      "end;",
      {{"RESULT", Value::Null()}});
  ASSERT_EQ(r.outBinds.size(), 1u);
  EXPECT_EQ(TextOf(r.outBinds[0].value), "9.2.0.1.0");
  EXPECT_EQ(Scalar(*session_, "select product from product_component_version where version = '9.2.0.1.0' and rownum = 1"),
            "Setrix9 Oracle database stand-in");
  // Exactly one component row names the product PL/SQL.
  EXPECT_EQ(Scalar(*session_, "select count(*) from product_component_version where product = 'PL/SQL'"), "1");
}

TEST_F(OracleSqlTest, FieldOriginQueryOfTwoTables) {
  Exec(*session_, "create table emp (empno number, ename varchar2(10), deptno number)");
  Exec(*session_, "create table dept (deptno number, dname varchar2(10))");
  // EMP adds 3 column rows and DEPT adds 2, for 5 in all. Ordering by table_id, then column_id,
  // leaves DEPT's DNAME last at index 4. The second UNION branch is wrapped in parentheses.
  ExecuteReply r = Exec(*session_,
      "SELECT table_name,column_name,table_id FROM (\nSELECT table_name,column_name,1 table_id,column_id FROM "
      "all_tab_columns WHERE owner = 'SCOTT' and table_name = 'EMP'\nUNION (\nSELECT table_name,column_name,2 "
      "table_id,column_id FROM all_tab_columns WHERE owner = 'SCOTT' and table_name = 'DEPT'\n)\n)\nORDER BY "
      "table_id,column_id");
  ASSERT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(TextOf(r.rows[0][1]), "EMPNO");
  EXPECT_EQ(TextOf(r.rows[4][0]), "DEPT");
  EXPECT_EQ(TextOf(r.rows[4][1]), "DNAME");
  // The literal aliased table_id in the inner query is named TABLE_ID outside it.
  EXPECT_EQ(r.columns[2].name, "TABLE_ID");
}

TEST_F(OracleSqlTest, OuterJoinMarksKeepUnmatchedRows) {
  Exec(*session_, "create table emp (empno number, deptno number)");
  Exec(*session_, "create table dept (deptno number, dname varchar2(10), loc varchar2(10))");
  Exec(*session_, "insert into emp values (1, 10)");
  Exec(*session_, "insert into emp values (2, 20)");
  Exec(*session_, "insert into dept values (10, 'SALES', 'NY')");
  // emp 2 has deptno 20, which matches no dept, so its dname is NULL. The marked condition loc(+)
  // = 'NY' joins on the dept side instead of dropping that row.
  ExecuteReply r = Exec(*session_, "select e.empno, d.dname from emp e, dept d where e.deptno = d.deptno(+) "
                                   "and d.loc(+) = 'NY' and e.empno > 0 order by e.empno");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(TextOf(r.rows[0][1]), "SALES");
  EXPECT_TRUE(r.rows[1][1].IsNull());
  // Conditions without a mark still filter the joined rows.
  EXPECT_EQ(Exec(*session_, "select e.empno from emp e, dept d where e.deptno = d.deptno(+) and e.empno = 2").rows.size(), 1u);
}

TEST_F(OracleSqlTest, SessionNlsParametersFollowAlterSession) {
  // No blank separates the closing quote from ORDER BY, so the literal must end the token by
  // itself. Sorting puts NLS_DATE_FORMAT before NLS_DATE_LANGUAGE.
  const char* query =
      "SELECT * FROM nls_session_parameters WHERE parameter = 'NLS_DATE_FORMAT' or parameter = "
      "'NLS_DATE_LANGUAGE'ORDER BY parameter";
  ExecuteReply r = Exec(*session_, query);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.columns[1].name, "VALUE");
  EXPECT_EQ(TextOf(r.rows[0][1]), "DD-MON-RR");
  EXPECT_EQ(TextOf(r.rows[1][1]), "AMERICAN");
  Exec(*session_, "ALTER SESSION SET NLS_DATE_FORMAT = 'DD.MM.YYYY'");
  EXPECT_EQ(TextOf(Exec(*session_, query).rows[0][1]), "DD.MM.YYYY");
  // The new format also drives TO_DATE and TO_CHAR when they are given no mask.
  EXPECT_EQ(Scalar(*session_, "select to_char(to_date('05.06.2007')) from dual"), "05.06.2007");
  auto other = Logon();
  // ALTER SESSION changes only its own session; a fresh logon still sees DD-MON-RR.
  EXPECT_EQ(TextOf(Exec(*other, query).rows[0][1]), "DD-MON-RR");
}

// Pairs a statement with the error code it must fail with; used by two tests.
struct ErrorCase {
  const char* sql;
  int code;
};

TEST_F(OracleSqlTest, FailuresCarryOracleCodesAndTexts) {
  Exec(*session_, "create table t (id number primary key, name varchar2(10) not null)");
  Exec(*session_, "insert into t values (1, 'a')");
  // The table setup makes id 1 a duplicate, leaves a NOT NULL name unfilled in the second case,
  // and feeds too few, then too many, values in the next two. Month 13 is out of range.
  const ErrorCase cases[] = {
      {"select * from missing", 942},
      {"select nocol from dual", 904},
      {"create table t (a number)", 955},
      {"insert into t values (1, 'b')", 1},
      {"insert into t (id) values (2)", 1400},
      {"insert into t values (3)", 947},
      {"insert into t values (3, 'a', 'b')", 913},
      {"frobnicate the table", 900},
      {"select * from t t1 t2 t3", 933},
      {"select to_number('x') from dual", 1722},
      {"select to_date('2001-13-01', 'YYYY-MM-DD') from dual", 1843},
      {"select 1 / 0 from dual", 1476},
      {"select 'open from dual", 1756},
      {"rollback to savepoint never_set", 1086},
      {"select 1, 2 from dual union select 1 from dual", 1789},
      {"select * from t where count(*) > 1", 934},
      {"select nvl(1) from dual", 909},
      {"drop index no_such_index", 1418},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(*session_, c.sql), c.code) << c.sql;
  std::string text;
  // ErrorOf also fills the message text when given a string. It reads ORA-, the code padded to
  // five digits, the message and a newline.
  ErrorOf(*session_, "select * from missing", &text);
  EXPECT_EQ(text, "ORA-00942: table or view does not exist\n");
  ErrorOf(*session_, "select nocol from dual", &text);
  // The unknown identifier is quoted in upper case.
  EXPECT_EQ(text, "ORA-00904: \"NOCOL\": invalid identifier\n");
}

// A renamed table keeps its rows and its column types under the new name, in its schema;
// the old name is free for a new table. What stands in the way is refused as Oracle does.
TEST_F(OracleSqlTest, RenamedTablesKeepTheirRowsAndTypes) {
  Exec(*session_, "create table t (n number(3), name varchar2(4))");
  Exec(*session_, "insert into t values (1, 'a')");
  Exec(*session_, "create sequence s");
  Exec(*session_, "create view v as select n from t");
  // The schema-qualified ALTER TABLE ... RENAME form must work like the plain one.
  Exec(*session_, "alter table scott.t rename to t2");
  EXPECT_EQ(Scalar(*session_, "select count(*) from t2 where n = 1 and name = 'a'"), "1");
  EXPECT_EQ(Scalar(*session_, "select count(*) from user_tables where table_name = 'T'"), "0");
  // Once renamed, the old name is free for a new, unrelated table.
  Exec(*session_, "create table t (x varchar2(1))");
  Exec(*session_, "insert into t values ('y')");
  // The moved columns keep their limits: number(3) and varchar2(4) still refuse oversized values.
  EXPECT_EQ(ErrorOf(*session_, "insert into t2 (n) values (1000)"), 1438);
  EXPECT_EQ(ErrorOf(*session_, "update t2 set name = 'abcde'"), 1401);
  // Any existing name blocks the rename, whether table, view or sequence, with 955. A schema on
  // the new name fails differently: 14047 for ALTER TABLE and 1765 for RENAME, which also refuses
  // a schema on the old name.
  const ErrorCase cases[] = {
      {"alter table missing rename to t3", 942},
      {"alter table nobody.t2 rename to t3", 942},
      {"rename missing to t3", 4043},
      {"alter table t2 rename to t", 955},
      {"alter table t2 rename to v", 955},
      {"alter table t2 rename to s", 955},
      {"rename t2 to t", 955},
      {"alter table t2 rename to scott.t3", 14047},
      {"rename scott.t2 to t3", 1765},
      {"rename t2 to scott.t3", 1765},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(*session_, c.sql), c.code) << c.sql;
  // None of the refused renames touched the row.
  EXPECT_EQ(Scalar(*session_, "select count(*) from t2"), "1");

  // Rows another session holds keep the table's name until that session ends its transaction.
  auto other = Logon();
  Exec(*other, "select * from t2 for update");
  // While the other session holds the rows through FOR UPDATE, the rename fails with 54. The
  // commit releases them so the rename can proceed.
  EXPECT_EQ(ErrorOf(*session_, "rename t2 to t3"), 54);
  other->Commit();
  Exec(*session_, "rename t2 to t3");
  EXPECT_EQ(Scalar(*session_, "select count(*) from t3"), "1");
  // The column limits survive a second rename.
  EXPECT_EQ(ErrorOf(*session_, "insert into t3 (n) values (1000)"), 1438);
}

TEST_F(OracleSqlTest, ParseErrorOffsetPointsIntoTheCallersText) {
  try {
    Exec(*session_, "select id from   dual");
    FAIL();
  } catch (const OraError& e) {
    EXPECT_EQ(e.Code(), 904);
    // The offset is zero-based into the text as sent: 'select ' is 7 characters, so 7 points at
    // 'id'.
    EXPECT_EQ(e.Offset(), 7);
  }
}

TEST_F(OracleSqlTest, PlsqlBlocksAssignBinds) {
  Exec(*session_, "create sequence emp_seq start with 7");
  struct Case { const char* block; std::vector<BindValue> in; const char* out; const char* expected; };
  // Each case names the out bind to read and its expected text. They cover \r line breaks, loops,
  // ELSIF, NULL from '' concatenating as empty to give 'x', and a NO_DATA_FOUND handler.
  const Case cases[] = {
      {"begin SELECT NLS_CHARSET_ID(:Charset) INTO :Result FROM Dual; end;", {{"CHARSET", Value::Text("CL8MSWIN1251")}, {"RESULT", Value::Int(0)}}, "RESULT", "171"},
      {"begin SELECT Nvl(Lengthb(Chr(65536)), Nvl(Lengthb(Chr(65536)), 1)) INTO :Result FROM Dual; end;", {{"RESULT", Value::Int(0)}}, "RESULT", "1"},
      {"begin\r  SELECT EMP_SEQ.NEXTVAL INTO :EMPNO FROM Dual;\rend;", {{"EMPNO", Value::Null()}}, "EMPNO", "7"},
      {"declare i number := 0; begin while i < 5 loop i := i + 1; end loop; :r := i; end;", {{"R", Value::Null()}}, "R", "5"},
      {"declare n integer := 0; begin loop n := n + 2; exit when n >= 6; end loop; :r := n; end;", {{"R", Value::Null()}}, "R", "6"},
      {"begin if :a > 1 then :r := 'big'; elsif :a = 1 then :r := 'one'; else :r := 'small'; end if; end;", {{"A", Value::Int(1)}, {"R", Value::Null()}}, "R", "one"},
      {"begin :r := ''; :r := :r || 'x' || :r; end;", {{"R", Value::Null()}}, "R", "x"},
      {"declare v varchar2(10); begin select dummy into v from dual where 1 = 0; :r := v; exception when no_data_found then :r := 'none'; end;", {{"R", Value::Null()}}, "R", "none"},
  };
  for (const auto& c : cases) {
    ExecuteReply r = Exec(*session_, c.block, c.in);
    // The placeholder stays when the expected out bind is absent, so a missing bind fails visibly.
    std::string value = "<unassigned>";
    for (const auto& b : r.outBinds)
      if (b.name == c.out) value = TextOf(b.value);
    EXPECT_EQ(value, c.expected) << c.block;
    // Only the first character is checked: blocks opening with declare must report statement type
    // 9, and those opening with begin 8.
    EXPECT_EQ(r.statementType, c.block[0] == 'd' ? 9 : 8);
  }
  // Without a handler, SELECT INTO that finds no row fails with 1403.
  EXPECT_EQ(ErrorOf(*session_, "begin select dummy into :x from dual where 1 = 0; end;"), 1403);
  // A block declaring a table type is expected to fail with 6550.
  EXPECT_EQ(ErrorOf(*session_, "declare type list is table of number; begin null; end;"), 6550);
}

}  // namespace
}  // namespace orastandin::testing
