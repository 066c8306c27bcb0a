// Schema statements a session runs that SQLite has no form of, or another form, and the
// rules that keep typed columns to their declared types.
#pragma once
#include <string>
#include <vector>

#include "standins/oracle/server/Session.h"

namespace orastandin {

class SchemaCommands {
 public:
  explicit SchemaCommands(Session& session) : session_(session) {}
  // False when the statement is none of these (it then runs as translated).
  bool Execute(const std::vector<Token>& tokens);
  // Keeps the table's typed columns (NUMBER(p,s), VARCHAR2(n), CHAR(n), DATE) to their types
  // on every insert and update, as Oracle stores them.
  void EnforceColumnTypes(const std::string& table);
  // Whether a table of the users' (not the dictionary's) has the name.
  bool TableExists(const std::string& name);

 private:
  void RunDdl(std::vector<Token> tokens);
  // ALTER TABLE [schema.]name RENAME TO name, and RENAME name TO name (the session's own
  // objects only); false for any other statement.
  bool Rename(const std::vector<Token>& tokens);
  // Gives a table of the schema a new name, as the server does: the new name must be free
  // among the schema's objects (that no other session holds a lock on the table the session
  // checked before), and what hangs on the table (its column type rules, an object table's
  // entries) goes with it.
  // missingCode: the error for a table that is not there.
  void RenameTable(const std::string& from, const std::string& to, int missingCode);
  // Whether a table, view, sequence, type or stored program unit of the schema has the name.
  bool NameInUse(const std::string& name);
  Session& session_;
};

}  // namespace orastandin
