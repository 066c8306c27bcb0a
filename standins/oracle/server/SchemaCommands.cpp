/*
 * Takes schema statements that cannot run through SQLite as written and rewrites them into SQLite
 * DDL or bookkeeping rows. Execute is the entry point and returns false when a statement should
 * instead run through ordinary translation. It handles account DDL, directories, synonyms (turned
 * into views), OR REPLACE views, table renames through Rename and RenameTable, and ALTER TABLE
 * ADD. EnforceColumnTypes keeps a pair of per-table triggers that rewrite typed columns after each
 * insert or update. Both ADD COLUMN and a rename rebuild these triggers, and the rename first
 * moves them off the old name. Most branches commit the open transaction before changing the
 * schema.
 */
#include "standins/oracle/server/SchemaCommands.h"

#include "standins/oracle/protocol/OraError.h"
#include "standins/oracle/server/ObjectTables.h"
#include "standins/oracle/server/OracleTypes.h"

namespace orastandin {

namespace {
// The trigger that keeps the table's typed columns to their types on an insert or update.
std::string TypeRuleTrigger(const std::string& table, const char* when) {
  // For table EMP and INSERT this gives the quoted name "SETRIX$EMP$INSERT".
  return "\"SETRIX$" + table + "$" + when + "\"";
}
}  // namespace

// Rebuilds both triggers from the table's current columns, so it has to run again after any column
// is added or the table is renamed.
void SchemaCommands::EnforceColumnTypes(const std::string& table) {
  std::string sets;
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(session_.Connection(), "SELECT name, type FROM pragma_table_info(?1)", -1, &raw, nullptr);
  StatementHandle columns(raw);
  sqlite3_bind_text(columns.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  // If the prepare fails, the handle is empty and no columns are read.
  while (columns && sqlite3_step(columns.get()) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0));
    std::string declared = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1));
    int type = ParseDeclaredType(declared).oraType;
    const char* function = type == oratype::Named || type == oratype::Ref ? "ORA_OBJECT_COLUMN" : "ORA_COLUMN_VALUE";
    // Columns whose declared types are not among these kinds get no rewrite.
    if (type != oratype::Named && type != oratype::Ref && type != oratype::Number && type != oratype::Varchar2 && type != oratype::Char && type != oratype::Date) continue;
    std::string quotedDecl;
    // Single quotes are doubled so the declared type can sit in a SQL string; a column SAL
    // NUMBER(8,2) becomes `"SAL" = ORA_COLUMN_VALUE(NEW."SAL", 'NUMBER(8,2)')`.
    for (char c : declared) quotedDecl += c == '\'' ? std::string("''") : std::string(1, c);
    sets += std::string(sets.empty() ? "" : ", ") + "\"" + name + "\" = " + function + "(NEW.\"" + name + "\", '" +
            quotedDecl + "')";
  }
  for (const char* when : {"INSERT", "UPDATE"}) {
    std::string trigger = TypeRuleTrigger(table, when);
    // The old trigger is always dropped; a new one is created only if at least one column
    // qualifies.
    ExecOrThrow(session_.Connection(), "DROP TRIGGER IF EXISTS " + trigger);
    if (!sets.empty())
      ExecOrThrow(session_.Connection(), "CREATE TRIGGER " + trigger + " AFTER " + when + " ON \"" + table + "\" BEGIN UPDATE \"" +
                                 table + "\" SET " + sets + " WHERE rowid = NEW.rowid; END");
  }
}

bool SchemaCommands::Rename(const std::vector<Token>& t) {
  auto word = [&](std::size_t i, const char* w) { return i < t.size() && t[i].Is(w); };
  auto name = [&](std::size_t i) {
    return i < t.size() && (t[i].kind == Token::Kind::Word || t[i].kind == Token::Kind::Quoted);
  };
  auto dot = [&](std::size_t i) { return i < t.size() && t[i].IsSymbol("."); };
  if (t[0].Is("RENAME")) {
    // Only the session's own objects: an owner's name on either side is refused.
    if (dot(2) || dot(4)) throw OraError(1765);
    if (!name(1) || !word(2, "TO") || !name(3)) throw OraError(905);
    // Anything after the new name is refused.
    if (t.size() > 4) throw OraError(933);
    RenameTable(t[1].text, t[3].text, 4043);
    return true;
  }
  // Returns false for anything that is neither RENAME nor ALTER TABLE, so Execute can go on.
  if (!t[0].Is("ALTER") || !word(1, "TABLE") || !name(2)) return false;
  std::size_t table = 2;
  if (dot(3)) {
    // All schemas share one name space here: a user's name goes, any other owner has no tables.
    if (!name(4)) throw OraError(903);
    // An owner that is not a known user name is treated as owning no tables.
    if (!session_.Db().IsUserName(t[2].text)) throw OraError(942);
    table = 4;
  }
  // RENAME COLUMN and RENAME CONSTRAINT are not learnt: they run as translated.
  if (!word(table + 1, "RENAME") || !word(table + 2, "TO")) return false;
  const std::size_t to = table + 3;
  if (!name(to)) throw OraError(903);
  // The table stays in its schema: the new name takes no owner.
  if (dot(to + 1)) throw OraError(14047);
  if (t.size() > to + 1) throw OraError(933);
  RenameTable(t[table].text, t[to].text, 942);
  return true;
}

// A new name is taken if it matches a SQLite object in any case, a user type, a stored procedure,
// function or package, or a sequence.
bool SchemaCommands::NameInUse(const std::string& name) {
  // SQLite's own names (tables, views, indexes) compare without case, as it keeps them.
  for (const char* sql : {"SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE",
                          "SELECT 1 FROM \"SETRIX$TYPES\" WHERE TYPE_NAME = ?1",
                          "SELECT 1 FROM \"SETRIX$SOURCE\" WHERE NAME = ?1 AND TYPE IN ('PROCEDURE', 'FUNCTION', "
                          "'PACKAGE')"}) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(session_.Connection(), sql, -1, &raw, nullptr);
    StatementHandle found(raw);
    sqlite3_bind_text(found.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (found && sqlite3_step(found.get()) == SQLITE_ROW) return true;
  }
  return session_.Db().SequenceStore().Exists(name);
}

// Only user tables count: SQLite's own tables, SETRIX$ bookkeeping tables and DUAL are excluded.
bool SchemaCommands::TableExists(const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(session_.Connection(),
                     "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 AND name NOT LIKE 'sqlite%' "
                     "AND name NOT LIKE 'SETRIX$%' AND name <> 'DUAL'",
                     -1, &raw, nullptr);
  StatementHandle table(raw);
  sqlite3_bind_text(table.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  return table && sqlite3_step(table.get()) == SQLITE_ROW;
}

void SchemaCommands::RenameTable(const std::string& from, const std::string& to, int missingCode) {
  session_.Commit();
  if (!TableExists(from)) {
    // The plain RENAME form reports the missing name with its error; the ALTER TABLE form reports
    // only the code.
    if (missingCode == 4043) throw OraError(4043, from);
    throw OraError(missingCode);
  }
  if (NameInUse(to)) throw OraError(955);
  auto tok = [](Token::Kind kind, const std::string& text) { return Token{kind, text, 0}; };
  // Both names are passed as quoted tokens, so their case is kept as given.
  RunDdl({tok(Token::Kind::Word, "ALTER"), tok(Token::Kind::Word, "TABLE"), tok(Token::Kind::Quoted, from),
          tok(Token::Kind::Word, "RENAME"), tok(Token::Kind::Word, "TO"), tok(Token::Kind::Quoted, to)});
  // The type rules went along under the old table's trigger names: they take the new ones.
  for (const char* when : {"INSERT", "UPDATE"})
    ExecOrThrow(session_.Connection(), "DROP TRIGGER IF EXISTS " + TypeRuleTrigger(from, when));
  // The new name gets fresh triggers, and ObjectTables is told of the rename.
  EnforceColumnTypes(to);
  ObjectTables(session_).TableRenamed(from, to);
}

void SchemaCommands::RunDdl(std::vector<Token> tokens) {
  // DDL runs through translation with no binds; any bind reference resolves to nothing.
  session_.Run(session_.Translate(std::move(tokens)), [](const std::string&) -> const Value* { return nullptr; });
}

// Schema statements SQLite has no form of, or another form: synonyms become views, OR REPLACE
// drops first, ALTER TABLE ADD takes one column at a time, key constraints become unique
// indexes; grants, comments and statistics have nothing to act on here.
bool SchemaCommands::Execute(const std::vector<Token>& t) {
  auto word = [&](std::size_t i, const char* w) { return i < t.size() && t[i].Is(w); };
  auto tok = [&](Token::Kind kind, const std::string& text) { return Token{kind, text, t[0].pos}; };
  auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<Token>(t.begin() + static_cast<long>(from), t.begin() + static_cast<long>(std::min(to, t.size())));
  };
  const std::string& first = t[0].text;
  // `CREATE|ALTER|DROP USER name` and `GRANT|REVOKE SYSDBA TO name`; for the grant form the
  // account name is the fourth token.
  bool userDdl = word(1, "USER") && t.size() > 2 && (first == "CREATE" || first == "ALTER" || first == "DROP");
  bool sysdbaGrant = (first == "GRANT" || first == "REVOKE") && word(1, "SYSDBA") && t.size() > 3;
  if (userDdl || sysdbaGrant) {
    auto self = session_.Db().FindAccount(session_.User());
    // Only SYS, SYSTEM or an account with the privileged flag may change accounts.
    if (session_.User() != "SYS" && session_.User() != "SYSTEM" && !(self && self->privileged)) throw OraError(1031);
    session_.Commit();
    std::string name = sysdbaGrant ? t[3].text : t[2].text;
    auto account = session_.Db().FindAccount(name);
    if (sysdbaGrant) {
      if (!account) throw OraError(1917, name);
      // A grant or revoke re-adds the account with its password kept and the privileged flag set
      // by GRANT or cleared by REVOKE.
      session_.Db().AddAccount(name, account->password, first == "GRANT", session_.Connection());
    } else if (first == "DROP") {
      if (!account) throw OraError(1918, name);
      session_.Db().DropAccount(name, session_.Connection());
    } else {
      if (first == "CREATE" && account) throw OraError(1920, name);
      if (first == "ALTER" && !account) throw OraError(1918, name);
      std::size_t by = 3;
      while (by + 1 < t.size() && !(t[by].Is("BY") && t[by - 1].Is("IDENTIFIED"))) ++by;
      if (by + 1 >= t.size()) {
        if (first == "CREATE") throw OraError(922);
        return true;  // other user options have no effect here
      }
      // ALTER keeps the account's privileged flag, while CREATE always starts unprivileged.
      session_.Db().AddAccount(name, t[by + 1].text, account && account->privileged, session_.Connection());
    }
    return true;
  }
  // These statements are committed and accepted with no other effect.
  if (first == "GRANT" || first == "REVOKE" || first == "COMMENT" || first == "ANALYZE" || first == "AUDIT") {
    session_.Commit();
    return true;
  }
  // at skips an optional OR REPLACE and an optional PUBLIC, so later tests look at the object
  // keyword.
  std::size_t at = 1;
  bool replace = word(1, "OR") && word(2, "REPLACE");
  if (replace) at = 3;
  if (word(at, "PUBLIC")) ++at;
  if ((first == "CREATE" || first == "DROP") && word(at, "DIRECTORY") && at + 1 < t.size()) {
    session_.Commit();
    std::string name = t[at + 1].text;
    if (first == "DROP") {
      ExecOrThrow(session_.Connection(), "DELETE FROM \"SETRIX$DIRECTORIES\" WHERE NAME = '" + name + "'");
      return true;
    }
    if (!word(at + 2, "AS") || at + 3 >= t.size() || t[at + 3].kind != Token::Kind::String) throw OraError(905);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(session_.Connection(), replace ? "INSERT OR REPLACE INTO \"SETRIX$DIRECTORIES\" VALUES (?1, ?2)"
                                          : "INSERT INTO \"SETRIX$DIRECTORIES\" VALUES (?1, ?2)", -1, &raw, nullptr);
    StatementHandle insert(raw);
    sqlite3_bind_text(insert.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 2, t[at + 3].text.c_str(), -1, SQLITE_TRANSIENT);
    // Without OR REPLACE, a directory name that already exists fails the insert and is reported as
    // name in use.
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throw OraError(955);
    return true;
  }
  if ((first == "CREATE" || first == "DROP") && word(at, "SYNONYM") && at + 1 < t.size()) {
    session_.Commit();
    std::string name = t[at + 1].text;
    if (first == "DROP" || replace) ExecOrThrow(session_.Connection(), "DROP VIEW IF EXISTS \"" + name + "\"");
    if (first == "CREATE") {
      std::size_t target = at + 2;
      if (!word(target, "FOR") || target + 1 >= t.size()) throw OraError(905);
      // `CREATE SYNONYM E FOR HR.EMP` becomes `CREATE VIEW E AS SELECT * FROM HR.EMP`, so the
      // synonym reads the target's rows.
      std::vector<Token> view = {tok(Token::Kind::Word, "CREATE"), tok(Token::Kind::Word, "VIEW"), t[at + 1],
                                 tok(Token::Kind::Word, "AS"), tok(Token::Kind::Word, "SELECT"), tok(Token::Kind::Symbol, "*"),
                                 tok(Token::Kind::Word, "FROM")};
      auto rest = slice(target + 1, t.size());
      view.insert(view.end(), rest.begin(), rest.end());
      RunDdl(view);
    }
    return true;
  }
  if (first == "CREATE" && replace && word(at, "VIEW") && at + 1 < t.size()) {
    session_.Commit();
    ExecOrThrow(session_.Connection(), "DROP VIEW IF EXISTS \"" + t[at + 1].text + "\"");
    // The view is created again without OR REPLACE, as `CREATE` followed by everything from VIEW
    // on.
    std::vector<Token> view = {t[0]};
    auto rest = slice(at, t.size());
    view.insert(view.end(), rest.begin(), rest.end());
    RunDdl(view);
    return true;
  }
  if (Rename(t)) return true;
  // Only ALTER TABLE statements with at least four tokens are handled below; anything else goes to
  // translation.
  if (first != "ALTER" || !word(1, "TABLE") || t.size() < 4) return false;
  std::size_t table = 2;
  // A user-name schema prefix is dropped, so each rebuilt statement names the bare table.
  if (table + 2 < t.size() && t[table + 1].IsSymbol(".") && session_.Db().IsUserName(t[table].text)) table += 2;
  std::vector<Token> prefix = {t[0], t[1], t[table]};
  std::size_t verb = table + 1;
  if (word(verb, "MODIFY")) throw OraError(3001);
  if (!word(verb, "ADD")) return false;
  session_.Commit();
  if (word(verb + 1, "CONSTRAINT") || word(verb + 1, "PRIMARY") || word(verb + 1, "UNIQUE") ||
      word(verb + 1, "FOREIGN") || word(verb + 1, "CHECK")) {
    // With CONSTRAINT the constraint name follows it and the key kind comes after that; otherwise
    // the index is named after the table plus `_KEY`.
    std::size_t kind = word(verb + 1, "CONSTRAINT") ? verb + 3 : verb + 1;
    std::string name = word(verb + 1, "CONSTRAINT") ? t[verb + 2].text : t[table].text + "_KEY";
    if (word(kind, "PRIMARY") || word(kind, "UNIQUE")) {
      // Skips PRIMARY KEY or UNIQUE; `ADD CONSTRAINT PK PRIMARY KEY (A)` becomes `CREATE UNIQUE
      // INDEX "PK" ON T (A)`.
      std::size_t open = kind + (word(kind, "PRIMARY") ? 2 : 1);
      std::vector<Token> index = {tok(Token::Kind::Word, "CREATE"), tok(Token::Kind::Word, "UNIQUE"),
                                  tok(Token::Kind::Word, "INDEX"), tok(Token::Kind::Quoted, name),
                                  tok(Token::Kind::Word, "ON"), t[table]};
      auto columns = slice(open, t.size());
      index.insert(index.end(), columns.begin(), columns.end());
      RunDdl(index);
    }
    return true;  // foreign keys and checks are not enforced on tables that exist already
  }
  // ADD column or ADD (column, column ...)
  std::size_t from = verb + 1, to = t.size();
  // The outer parentheses of `ADD (a NUMBER, b DATE)` are stripped, leaving the column list.
  if (t[from].IsSymbol("(")) {
    ++from;
    if (t[to - 1].IsSymbol(")")) --to;
  }
  int depth = 0;
  std::size_t start = from;
  // The loop runs one step past the end so the last column is emitted; each top-level comma closes
  // a column, and each column runs as its own `ALTER TABLE t ADD COLUMN ...`.
  for (std::size_t i = from; i <= to; ++i) {
    bool end = i == to;
    if (!end) {
      if (t[i].IsSymbol("(")) ++depth;
      else if (t[i].IsSymbol(")")) --depth;
      end = depth == 0 && t[i].IsSymbol(",");
    }
    if (!end) continue;
    std::vector<Token> add = prefix;
    add.push_back(tok(Token::Kind::Word, "ADD"));
    add.push_back(tok(Token::Kind::Word, "COLUMN"));
    auto column = slice(start, i);
    add.insert(add.end(), column.begin(), column.end());
    RunDdl(add);
    start = i + 1;
  }
  // Rebuilds the type triggers so the added columns are covered.
  EnforceColumnTypes(t[table].text);
  return true;
}

}  // namespace orastandin
