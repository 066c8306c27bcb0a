// Log-on, transactions, and row and table locks across sessions of the stand-in server.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/native/OracleServerTestSupport.h"

namespace orastandin::testing {
namespace {

// Every test starts from table t with rows 1 'one' and 2 'two', committed by session_. The commit
// matters: uncommitted rows would be invisible to other sessions, and they would keep t locked in
// row exclusive mode against DDL and the stronger lock modes. Count returns the row count as the
// text Scalar gives back.
class OracleSessionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Exec(*session_, "create table t (id number primary key, name varchar2(20))");
    Exec(*session_, "insert into t values (1, 'one')");
    Exec(*session_, "insert into t values (2, 'two')");
    Exec(*session_, "commit");
  }
  std::string Count(Session& s) { return Scalar(s, "select count(*) from t"); }
};

// Each case logs on a new Session. Code 0 means the logon must succeed; otherwise the OraError's
// code must match and its text must end in a newline. LoggedOn must agree with success either way.
// For example, " sys " with LogonSysDba succeeds because the blanks around the name are dropped,
// while "SC OTT" keeps its inner blank and gets 1017.
TEST_F(OracleSessionTest, LogonChecksAccountServiceAndPrivilege) {
  struct Case { const char* user; const char* password; const char* service; int mode; int code; };
  const Case cases[] = {
      {"scott", "tiger", "setrix", LogonDefault, 0},
      {"SCOTT", "wrong", "SETRIX", LogonDefault, 1017},
      {"NOBODY", "x", "SETRIX", LogonDefault, 1017},
      {"SCOTT", "", "SETRIX", LogonDefault, 1005},
      {"SCOTT", "TIGER", "OTHER", LogonDefault, 12514},
      {"SCOTT", "TIGER", "SETRIX", LogonSysDba, 1031},
      {"SYS", "change_on_install", "SETRIX", LogonSysDba, 0},
      // SYS logs on only with its privilege.
      {"SYS", "change_on_install", "SETRIX", LogonDefault, 28009},
      {" sys ", "change_on_install", "SETRIX", LogonDefault, 28009},
      // The name is taken without the blanks around it, not without those inside.
      {" sys ", "change_on_install", "SETRIX", LogonSysDba, 0},
      {"  scott ", "TIGER", "SETRIX", LogonSysDba, 1031},
      {"SC OTT", "TIGER", "SETRIX", LogonDefault, 1017},
      {"   ", "TIGER", "SETRIX", LogonDefault, 1017},
  };
  // A new session for each case, so a logon that succeeded or failed in one case leaves nothing
  // behind for the next.
  for (const auto& c : cases) {
    Session s(*db_);
    int code = 0;
    try {
      s.Logon(c.user, c.password, c.service, c.mode, false);
    } catch (const OraError& e) {
      code = e.Code();
      EXPECT_EQ(e.Text().back(), '\n');
    }
    EXPECT_EQ(code, c.code) << c.user << "/" << c.password << "@" << c.service;
    EXPECT_EQ(s.LoggedOn(), c.code == 0);
  }
  // A session that never logged on gets 1012 for any statement, even one on dual.
  Session notLoggedOn(*db_);
  EXPECT_EQ(ErrorOf(notLoggedOn, "select * from dual"), 1012);
}

// An account's whole life. A plain user cannot create accounts (1031), and only SYS logged on with
// its privilege can. The password is matched without regard to case: "SECRET" opens an account
// created with "secret", and "CHANGE_ON_INSTALL" opens SYS.
TEST_F(OracleSessionTest, PrivilegedUsersManageAccounts) {
  EXPECT_EQ(ErrorOf(*session_, "create user orvel identified by secret"), 1031);
  auto sys = Logon("SYS", "CHANGE_ON_INSTALL", LogonSysDba);
  Exec(*sys, "create user orvel identified by secret default tablespace users");
  EXPECT_EQ(ErrorOf(*sys, "create user orvel identified by other"), 1920);
  auto orvel = Logon("orvel", "SECRET");
  EXPECT_TRUE(orvel->LoggedOn());
  EXPECT_EQ(Scalar(*sys, "select count(*) from all_users where username = 'ORVEL'"), "1");
  Exec(*sys, "alter user orvel identified by changed");
  EXPECT_THROW(Logon("ORVEL", "SECRET"), OraError);
  Exec(*sys, "grant sysdba to orvel");
  // Logon throws OraError when it fails, so this logon with LogonSysDba passing is what shows the
  // grant took effect.
  Session privileged(*db_);
  privileged.Logon("ORVEL", "changed", "SETRIX", LogonSysDba, false);
  Exec(*sys, "drop user orvel cascade");
  EXPECT_EQ(ErrorOf(*sys, "drop user orvel"), 1918);
  EXPECT_THROW(Logon("ORVEL", "changed"), OraError);
}

TEST_F(OracleSessionTest, OtherSessionsSeeOnlyCommittedWork) {
  auto other = Logon();
  Exec(*session_, "insert into t values (3, 'three')");
  EXPECT_EQ(Count(*session_), "3");
  EXPECT_EQ(Count(*other), "2");
  session_->Commit();
  EXPECT_EQ(Count(*other), "3");
}

// The rollback brings row 1 back, so the count is 2. Rolling back to LOCK_Q1 drops row 4 but keeps
// row 3, and the statements after it leave the transaction open. After the commit, t holds ids 1,
// 2 and 3: a count of 3.
TEST_F(OracleSessionTest, RollbackDiscardsAndSavepointsUndoPart) {
  Exec(*session_, "delete from t where id = 1");
  session_->Rollback();
  EXPECT_EQ(Count(*session_), "2");
  Exec(*session_, "insert into t values (3, 'three')");
  Exec(*session_, "SAVEPOINT LOCK_Q1");
  Exec(*session_, "insert into t values (4, 'four')");
  Exec(*session_, "ROLLBACK TO SAVEPOINT LOCK_Q1");
  Exec(*session_, "set transaction read write");
  Exec(*session_, "lock table t in exclusive mode nowait");
  session_->Commit();
  EXPECT_EQ(Count(*session_), "3");
}

// Destroying the other session before it commits throws away its insert.
TEST_F(OracleSessionTest, UncommittedWorkIsLostWhenTheSessionEnds) {
  auto other = Logon();
  Exec(*other, "insert into t values (3, 'three')");
  other.reset();
  EXPECT_EQ(Count(*session_), "2");
}

// The DDL commits the insert before it runs, so the rollback finds nothing to undo and the count
// stays 3.
TEST_F(OracleSessionTest, DdlCommitsTheOpenTransaction) {
  Exec(*session_, "insert into t values (3, 'three')");
  Exec(*session_, "create table u (a number)");
  session_->Rollback();
  EXPECT_EQ(Count(*session_), "3");
}

// NOWAIT on a row another session holds gives 54 with the exact text shown, and WAIT 0 gives 30006
// instead. Row 2 is free. The other's rollback gives back row 2, and session_'s commit frees row
// 1.
TEST_F(OracleSessionTest, RowLocksHoldUntilCommit) {
  auto other = Logon();
  Exec(*session_, "select * from t where id = 1 for update nowait");
  std::string text;
  EXPECT_EQ(ErrorOf(*other, "SELECT * FROM t\nWHERE id = 1\nFOR UPDATE NOWAIT", &text), 54);
  EXPECT_EQ(text, "ORA-00054: resource busy and acquire with NOWAIT specified\n");
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 2 for update nowait"), 0);
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 1 for update wait 0"), 30006);
  other->Rollback();
  session_->Commit();
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 1 for update nowait"), 0);
}

// The locks taken after a savepoint go with a rollback to it; those taken before stay.
TEST_F(OracleSessionTest, RollbackToASavepointReleasesTheLocksTakenSince) {
  // Trace: row 1 was locked before s1 and stays locked (54). Row 2 was locked after s1 and is
  // freed (0). t has no row 3, so the update changes nothing and the select on row 3 also finds
  // nothing to collide with.
  auto other = Logon();
  Exec(*session_, "select * from t where id = 1 for update");
  Exec(*session_, "savepoint s1");
  Exec(*session_, "select * from t where id = 2 for update nowait");
  Exec(*session_, "update t set name = 'drei' where id = 3");
  Exec(*session_, "savepoint s2");
  Exec(*session_, "select * from t where id = 1 for update");  // held already: not taken again
  Exec(*session_, "rollback to savepoint s1");
  const struct {
    int id;
    int code;
  } rows[] = {{1, 54}, {2, 0}, {3, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(ErrorOf(*other, "select * from t where id = " + std::to_string(row.id) + " for update nowait"), row.code)
        << row.id;
  // The rollback to s1 also discarded s2, which was set after it.
  EXPECT_EQ(ErrorOf(*session_, "rollback to savepoint s2"), 1086);  // gone with the rollback to s1
  // Locking row 2 failed because the loop above left row 2 locked by the other session.
  EXPECT_EQ(ErrorOf(*session_, "select * from t where id = 2 for update nowait"), 54);  // the other holds it now
  other->Rollback();
  session_->Commit();
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 1 for update nowait"), 0);
}

// A table lock holds off the writers of that table alone; DDL on it fails at once, as DDL
// waits for no lock, and a writer's wait ends as its wait for a locked row does.
TEST_F(OracleSessionTest, LockTableHoldsOtherWritersOfTheTableOff) {
  // The other session creates u before t is locked, so its own DDL is not held off.
  auto other = Logon();
  Exec(*other, "create table u (a number)");
  Exec(*session_, "lock table t in exclusive mode");
  const struct {
    const char* sql;
    int code;
  } cases[] = {
      {"lock table t in exclusive mode nowait", 54},
      {"lock table t in row share mode wait 0", 54},
      {"LOCK TABLE scott.u, t IN SHARE MODE NOWAIT", 54},
      {"insert into t values (9, 'nine')", 60},
      {"select * from t where id = 1 for update nowait", 54},
      {"drop table t", 54},
      {"alter table t add (x number)", 54},
      {"alter table t rename to t2", 54},
      {"rename t to t2", 54},
      {"truncate table t", 54},
      {"select count(*) from t", 0},
  };
  // Each statement runs in the other session. A plain select reads through the table lock; every
  // write or DDL on t fails.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(*other, c.sql), c.code) << c.sql;
  // A statement that could not lock all its tables locked none of them.
  auto third = Logon();
  // The third session gets u in exclusive mode. This shows that the failed "LOCK TABLE scott.u, t"
  // above kept no lock on u.
  EXPECT_EQ(ErrorOf(*third, "lock table u in exclusive mode nowait"), 0);
  third->Rollback();
  EXPECT_EQ(ErrorOf(*other, "insert into u values (1)"), 0);
  other->Commit();
  session_->Commit();
  EXPECT_EQ(ErrorOf(*other, "insert into t values (9, 'nine')"), 0);
  EXPECT_EQ(Scalar(*session_, "select count(*) from u"), "1");
}

// Oracle's compatibility of the modes, each lock held by one session and asked for by another.
TEST_F(OracleSessionTest, TableLockModesConflictAsTheServersDo) {
  // compatible[held][wanted] follows the order of modes, and the matrix is symmetric. For example,
  // share held and row exclusive wanted gives compatible[2][1] false, so the request fails with
  // 54.
  const char* const modes[] = {"row share", "row exclusive", "share", "share row exclusive", "exclusive"};
  const bool compatible[5][5] = {
      {true, true, true, true, false},      {true, true, false, false, false},   {true, false, true, false, false},
      {true, false, false, false, false},   {false, false, false, false, false},
  };
  auto other = Logon();
  for (int held = 0; held < 5; ++held)
    for (int wanted = 0; wanted < 5; ++wanted) {
      // Each pair starts from no locks, because both sessions roll back after the check.
      Exec(*session_, std::string("lock table t in ") + modes[held] + " mode");
      EXPECT_EQ(ErrorOf(*other, std::string("lock table t in ") + modes[wanted] + " mode nowait"),
                compatible[held][wanted] ? 0 : 54)
          << modes[held] << " held, " << modes[wanted] << " wanted";
      other->Rollback();
      session_->Rollback();
    }
  // SHARE UPDATE is the old name of ROW SHARE; the session's own locks never conflict.
  Exec(*session_, "lock table t in share update mode");
  // Share update (row share) against share row exclusive is compatible[0][3], true, so the other
  // session gets its lock.
  EXPECT_EQ(ErrorOf(*other, "lock table t in share row exclusive mode nowait"), 0);
  // The 54 comes from the other session's share row exclusive lock, not from session_'s own row
  // share. Once the other commits, session_ moves up to exclusive, and asking for share on top of
  // that succeeds.
  EXPECT_EQ(ErrorOf(*session_, "lock table t in exclusive mode nowait"), 54);
  other->Commit();
  EXPECT_EQ(ErrorOf(*session_, "lock table t in exclusive mode nowait"), 0);
  EXPECT_EQ(ErrorOf(*session_, "lock table t in share mode nowait"), 0);
}

// Uncommitted changes hold their table in row exclusive mode: other writers go on, DDL and
// the stronger modes wait for the commit; a rollback to a savepoint gives back the table
// locks taken since.
TEST_F(OracleSessionTest, ChangesLockTheirTableUntilTheTransactionEnds) {
  // The insert holds t in row exclusive mode. drop and share get 54, while another row exclusive
  // lock is compatible. The rollback to before_insert gives that lock back, so exclusive then
  // succeeds.
  auto other = Logon();
  Exec(*session_, "savepoint before_insert");
  Exec(*session_, "insert into t values (3, 'three')");
  EXPECT_EQ(ErrorOf(*other, "drop table t"), 54);
  EXPECT_EQ(ErrorOf(*other, "lock table t in share mode nowait"), 54);
  EXPECT_EQ(ErrorOf(*other, "lock table t in row exclusive mode nowait"), 0);
  other->Rollback();
  Exec(*session_, "rollback to savepoint before_insert");
  EXPECT_EQ(ErrorOf(*other, "lock table t in exclusive mode nowait"), 0);
  other->Rollback();
  Exec(*session_, "delete from t where id = 2");
  session_->Commit();
  EXPECT_EQ(ErrorOf(*other, "drop table t"), 0);
}

// Each malformed LOCK TABLE has its own code. A missing table anywhere in the list gives 942, a
// missing or unknown mode word gives 1737, a missing IN gives 905 and a trailing word gives 933.
// The text checked after the loop is the last case's message.
TEST_F(OracleSessionTest, LockTableNamesExistingTablesInAKnownMode) {
  const struct {
    const char* sql;
    int code;
  } cases[] = {
      {"lock table missing in exclusive mode", 942},
      {"lock table t, missing in exclusive mode", 942},
      {"lock table t in exclusive", 1737},
      {"lock table t in sole mode", 1737},
      {"lock table t exclusive mode", 905},
      {"lock table t in exclusive mode nowait now", 933},
  };
  std::string text;
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(*session_, c.sql, &text), c.code) << c.sql;
  EXPECT_EQ(text, "ORA-00933: SQL command not properly ended\n");
  EXPECT_EQ(ErrorOf(*session_, "lock table t in sole mode", &text), 1737);
  EXPECT_EQ(text, "ORA-01737: valid modes: [ROW] SHARE, [[SHARE] ROW] EXCLUSIVE, SHARE UPDATE\n");
}

// An update locks only the rows it changed, and only until the transaction ends.
TEST_F(OracleSessionTest, UpdatedRowsAreLockedAgainstOtherSessions) {
  auto other = Logon();
  Exec(*session_, "update t set name = 'uno' where id = 1");
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 1 for update nowait"), 54);
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 2 for update nowait"), 0);
  session_->Rollback();
  EXPECT_EQ(ErrorOf(*other, "select * from t where id = 1 for update nowait"), 0);
}

// Six writers each commit 40 inserts, which gives 240 rows plus the 2 seeded rows, 242 in all. The
// distinct count shows that no two writers got the same sequence value. Any exception in a writer
// counts as a failure.
TEST_F(OracleSessionTest, ConcurrentSessionsCommitEveryRow) {
  db_->SetLockWait(std::chrono::milliseconds(5000));
  Exec(*session_, "create sequence ids");
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 6; ++w)
    writers.emplace_back([&] {
      try {
        auto s = Logon();
        for (int i = 0; i < 40; ++i) {
          Exec(*s, "insert into t values (ids.nextval + 100, 'w')");
          s->Commit();
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(*session_), "242");
  EXPECT_EQ(Scalar(*session_, "select count(distinct id) from t"), "242");
}

// A function of the session's SQL engine that a statement calls as it starts running, so
// that a test knows the statement runs before it breaks it.
class StartSignal {
 public:
  // Registers RUN_STARTED, with no arguments, on the given connection, carrying this object as its
  // user data. The object must therefore outlive every statement that calls the function.
  explicit StartSignal(sqlite3* connection) {
    sqlite3_create_function(connection, "RUN_STARTED", 0, SQLITE_UTF8, this, &Started, nullptr, nullptr);
  }
  // Waits until Started has run since the last Await, and so also returns for a call made before
  // it began waiting. It then clears the flag so the next Await waits for the next statement.
  void Await() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
    started_ = false;
  }

 private:
  // Returns 1, so both statements start from 1: the recursive row x and the PL/SQL variable n.
  static void Started(sqlite3_context* context, int, sqlite3_value**) {
    auto* self = static_cast<StartSignal*>(sqlite3_user_data(context));
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->started_ = true;
    }
    self->changed_.notify_all();
    sqlite3_result_int(context, 1);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
};

// Neither statement ends by itself: the recursive query has no limit and the block loops forever.
// Each runs on its own thread. Once the signal shows it running, Interrupt with the session's
// break key ends it with 1013.
TEST_F(OracleSessionTest, ABreakStopsTheRunningCall) {
  struct Case { const char* sql; };
  const Case cases[] = {
      {"with recursive c(x) as (select run_started() from dual union all select x + 1 from c) select count(*) from c"},
      {"declare n number := run_started(); begin loop n := n + 1; end loop; end;"},
  };
  // One signal on the session's connection serves both cases, because Await resets it each time.
  StartSignal signal(session_->Connection());
  for (const auto& c : cases) {
    std::atomic<int> code{0};
    std::thread running([&] { code = ErrorOf(*session_, c.sql); });
    signal.Await();
    EXPECT_TRUE(db_->Interrupt(session_->Id(), session_->BreakKey()));
    running.join();
    EXPECT_EQ(code.load(), 1013) << c.sql;
  }
  // A wrong break key is refused. The session then runs its next call as usual.
  EXPECT_FALSE(db_->Interrupt(session_->Id(), "wrong key"));
  EXPECT_EQ(Count(*session_), "2");  // the next call runs normally
}

// statementType is 2 for an update, 1 for a select and 0 for truncate. The first update changes
// both seeded rows, hence 2, and truncate empties t, hence the count of 0.
TEST_F(OracleSessionTest, StatementTypeAndRowCounts) {
  EXPECT_EQ(Exec(*session_, "update t set name = 'x'").rowsAffected, 2);
  EXPECT_EQ(Exec(*session_, "update t set name = 'x'").statementType, 2);
  EXPECT_EQ(Exec(*session_, "delete from t where id = 2").rowsAffected, 1);
  EXPECT_EQ(Exec(*session_, "select * from t").statementType, 1);
  EXPECT_EQ(Exec(*session_, "truncate table t").statementType, 0);
  EXPECT_EQ(Count(*session_), "0");
}

// describeOnly returns the two columns and no rows. The computed column's size is 4, the length of
// 'one!' and 'two!'. A delete sent with describeOnly does not run, so t still holds 2 rows.
TEST_F(OracleSessionTest, DescribeOnlyReturnsColumnsWithoutRows) {
  ExecuteRequest r;
  r.sql = "select id, name from t";
  r.describeOnly = true;
  ExecuteReply reply = session_->Execute(r);
  EXPECT_EQ(reply.columns.size(), 2u);
  EXPECT_TRUE(reply.rows.empty());
  r.sql = "select name || '!' from t order by id";  // computed: sized by its longest value
  EXPECT_EQ(session_->Execute(r).columns[0].size, 4);
  r.sql = "delete from t";
  session_->Execute(r);
  EXPECT_EQ(Count(*session_), "2");
}

}  // namespace
}  // namespace orastandin::testing
