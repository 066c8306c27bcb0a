// oci.dll: types by name and their describe. Both read the server's type catalogue
// (ALL_TYPES, ALL_TYPE_ATTRS, ALL_COLL_TYPES) as the client's own queries.
#include <windows.h>

#include <cstdlib>

#include "standins/oracle/client/OciCalls.h"
#include "standins/oracle/client/OciTypes.h"

using namespace orastandin;
using namespace orastandin::oci;

namespace {

// A type name as SQL reads it: "[SCHEMA.]NAME", upper-cased unless quoted.
struct QualifiedName {
  std::string schema, name;
};

// A part in double quotes keeps its case and loses the quotes; any other part is upper-cased. So
// scott gives SCOTT, while a quoted Emp gives Emp.
std::string NamePart(std::string part) {
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"') return part.substr(1, part.size() - 2);
  for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return part;
}

// Splits at the first dot only, so a.b.c gives schema A and name B.C; text with no dot gives an
// empty schema.
QualifiedName ParseName(const std::string& text) {
  std::size_t dot = text.find('.');
  if (dot == std::string::npos) return {"", NamePart(text)};
  return {NamePart(text.substr(0, dot)), NamePart(text.substr(dot + 1))};
}

// Binds the type name as :NAME and runs the query through ServerQuery, which throws on a server
// error.
ExecuteReply CatalogQuery(SvcCtxHandle* svc, const std::string& sql, const std::string& typeName) {
  return ServerQuery(svc, sql, {{"NAME", Value::Text(typeName)}});
}

// Reads a catalogue cell as text. Null gives an empty string, a real is cut to its whole part
// (4000.0 gives "4000"), and any other kind gives its bytes.
std::string CellText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return {};
    case Value::Kind::Integer: return std::to_string(v.integer);
    case Value::Kind::Real: return std::to_string(static_cast<long long>(v.real));
    default: return v.bytes;
  }
}

// Null gives nullValue. Text goes through atoi, so a non-numeric text gives 0 and "12abc" gives
// 12.
int CellInt(const Value& v, int nullValue) {
  if (v.IsNull()) return nullValue;
  if (v.kind == Value::Kind::Integer) return static_cast<int>(v.integer);
  if (v.kind == Value::Kind::Real) return static_cast<int>(v.real);
  return std::atoi(v.bytes.c_str());
}

// The type code of a catalogued type; ORA-04043 when there is none. All users share the
// server's one name space, so the schema does not narrow the search.
std::string TypeCodeOf(SvcCtxHandle* svc, const QualifiedName& type) {
  ExecuteReply r = CatalogQuery(svc, "SELECT TYPECODE FROM ALL_TYPES WHERE TYPE_NAME = :NAME", type.name);
  // The error text names the schema only when one was given, as SCOTT.T or just T.
  if (r.rows.empty()) throw OraError(4043, type.schema.empty() ? type.name : type.schema + "." + type.name);
  return CellText(r.rows[0][0]);
}

// Fills an attribute or element from its catalogue cells: modifier, type owner, type name,
// length, precision, scale.
void DescribeAttributeType(ParamDescriptor& p, const std::vector<Value>& row, std::size_t first) {
  // The six cells start at first. Attributes pass 1, after ATTR_NAME; collection elements pass 2,
  // after COLL_TYPE and UPPER_BOUND.
  const std::string modifier = CellText(row[first]), owner = CellText(row[first + 1]), type = CellText(row[first + 2]);
  ColumnInfo& c = p.column;
  // Null length, precision and scale read as 0 here; for NUMBER, precision is checked for null
  // again below.
  c.size = CellInt(row[first + 3], 0);
  c.precision = CellInt(row[first + 4], 0);
  c.scale = CellInt(row[first + 5], 0);
  // A REF modifier or any type owner marks a user-defined type, which is described by name and
  // owner only and keeps its catalogued sizes.
  if (modifier == "REF" || !owner.empty()) {
    c.oraType = modifier == "REF" ? SQLT_REF : SQLT_NTY;
    p.typeName = type;
    p.schemaName = owner;
    return;
  }
  static const struct {
    const char* name;
    int oraType;
    int size;  // 0: the declared length
  } builtIns[] = {
      {"VARCHAR2", oratype::Varchar2, 0}, {"NVARCHAR2", oratype::Varchar2, 0}, {"CHAR", oratype::Char, 0},
      {"RAW", oratype::Raw, 0},           {"NUMBER", oratype::Number, 22},     {"FLOAT", oratype::Number, 22},
      {"DATE", oratype::Date, 7},         {"CLOB", oratype::Clob, 4000},      {"BLOB", oratype::Blob, 4000},
      {"BFILE", oratype::Bfile, 530},
  };
  for (const auto& b : builtIns)
    if (type == b.name) {
      c.oraType = b.oraType;
      // A fixed size replaces the catalogued length, so NUMBER is always 22 and BFILE 530, while
      // VARCHAR2(30) keeps 30.
      if (b.size) c.size = b.size;
      p.typeName = type;
      if (b.oraType == oratype::Number && row[first + 4].IsNull()) c.scale = -127;  // NUMBER without precision
      return;
    }
  // A type that is neither user-defined nor in the table fails with ORA-03001, so a single such
  // attribute, for example TIMESTAMP, ends the whole describe.
  throw OraError(3001);
}

ParamDescriptor* NewParam(const void* owner) { return Handles().Create<ParamDescriptor>(OCI_DTYPE_PARAM, owner); }

// The describe of a type: its code and either its attributes or its collection's element.
ParamDescriptor* DescribeType(SvcCtxHandle* svc, const void* owner, const QualifiedName& type) {
  // The type code is read first, so an unknown name fails with ORA-04043 before any handle is
  // created.
  const std::string typeCode = TypeCodeOf(svc, type);
  // Each parameter is registered under its parent: the root under the caller's owner, the
  // attribute list or element under the root, and each attribute under the list.
  ParamDescriptor* root = NewParam(owner);
  root->column.name = type.name;
  // The root's schema is the session user, not the schema named with the type; with no session it
  // is empty.
  root->schemaName = svc->session ? svc->session->user : std::string();
  if (typeCode == "OBJECT") {
    root->typeCode = OCI_TYPECODE_OBJECT;
    root->attributeList = NewParam(root);
    // Attributes come in ATTR_NO order, so the list keeps the declared order; a type with no
    // attributes gets an empty list.
    ExecuteReply r = CatalogQuery(svc,
        "SELECT ATTR_NAME, ATTR_TYPE_MOD, ATTR_TYPE_OWNER, ATTR_TYPE_NAME, LENGTH, PRECISION, SCALE FROM ALL_TYPE_ATTRS "
        "WHERE TYPE_NAME = :NAME ORDER BY ATTR_NO", type.name);
    for (const auto& row : r.rows) {
      ParamDescriptor* attribute = NewParam(root->attributeList);
      attribute->column.name = CellText(row[0]);
      DescribeAttributeType(*attribute, row, 1);
      root->attributeList->list.push_back(attribute);
    }
    return root;
  }
  // Any type code other than OBJECT is described as a named collection.
  root->typeCode = OCI_TYPECODE_NAMEDCOLLECTION;
  ExecuteReply r = CatalogQuery(svc,
      "SELECT COLL_TYPE, UPPER_BOUND, ELEM_TYPE_MOD, ELEM_TYPE_OWNER, ELEM_TYPE_NAME, LENGTH, PRECISION, SCALE "
      "FROM ALL_COLL_TYPES WHERE TYPE_NAME = :NAME", type.name);
  // A type found in ALL_TYPES but missing from ALL_COLL_TYPES fails as unknown.
  if (r.rows.empty()) throw OraError(4043, type.name);
  const auto& row = r.rows[0];
  // TABLE gives a nested table; every other COLL_TYPE is taken as a varray.
  root->collectionTypeCode = CellText(row[0]) == "TABLE" ? OCI_TYPECODE_TABLE : OCI_TYPECODE_VARRAY;
  root->element = NewParam(root);
  // A null UPPER_BOUND, as a nested table has, gives 0 elements.
  root->element->numElems = static_cast<ub4>(CellInt(row[1], 0));
  DescribeAttributeType(*root->element, row, 2);
  return root;
}

}  // namespace

// Sends one Execute with a single iteration. bindNames[i] and iterations[0][i] come from the same
// bind, so names and values stay paired by position.
ExecuteReply orastandin::oci::ServerQuery(SvcCtxHandle* svc, const std::string& sql, const std::vector<BindValue>& binds) {
  ExecuteRequest request;
  request.sql = sql;
  request.iterations.emplace_back();
  for (const BindValue& b : binds) {
    request.bindNames.push_back(b.name);
    request.iterations[0].push_back(b.value);
  }
  WireWriter w = RequestOf(Request::Execute);
  w.Execute(request);
  return WireReader(svc->server->connection->Call(w)).Reply();
}

// The whole text is taken as the type name with no schema; ParseName is not applied, so the name
// is neither split nor upper-cased.
ParamDescriptor* orastandin::oci::DescribeTypeNamed(SvcCtxHandle* svc, const void* owner, const std::string& name) {
  return DescribeType(svc, owner, {"", name});
}

// Describes types by name only: other objects and other ways to name them are not offered.
OCI_EXPORT sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, dvoid* objptr, ub4 objnmLen, ub1 objptrTyp, ub1,
                                ub1 objtyp, OCIDescribe* dschp) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* describe = Handles().Find<DescribeHandle>(dschp, OCI_HTYPE_DESCRIBE);
    SvcCtxHandle* svc = SessionService(svchp);
    if (!describe || !svc || !objptr) return OCI_INVALID_HANDLE;
    // Only a type named by text is described; any other object or pointer kind fails with
    // ORA-03001 once the handles have been checked.
    if (objptrTyp != OCI_OTYPE_NAME || objtyp != OCI_PTYPE_TYPE) throw OraError(3001);
    // The old root is freed and the field cleared before the new describe, so a describe that
    // throws leaves no root rather than a freed one.
    if (describe->root) Handles().Free(describe->root, OCI_DTYPE_PARAM);
    describe->root = nullptr;
    const std::string text = TextArg(static_cast<const OraText*>(objptr), static_cast<sb4>(objnmLen));
    describe->root = DescribeType(svc, describe, ParseName(text));
    return OCI_SUCCESS;
  });
}

OCI_EXPORT sword OCITypeByName(OCIEnv* env, OCIError* err, const OCISvcCtx* svc, const OraText* schemaName, ub4 sLength,
                               const OraText* typeName, ub4 tLength, const OraText*, ub4, ub2, ub4, OCIType** tdo) {
  return Guard(err, [&](ErrorHandle*) -> sword {
    SvcCtxHandle* service = SessionService(const_cast<OCISvcCtx*>(svc));
    if (!env || !service || !tdo || !typeName) return OCI_INVALID_HANDLE;
    // The names are taken as they are given (OCI does not upper-case them here).
    QualifiedName name{TextArg(schemaName, static_cast<sb4>(sLength)), TextArg(typeName, static_cast<sb4>(tLength))};
    // The key keeps the names as given, so SCOTT.T and scott.T are cached apart, and an empty
    // schema gives ".T".
    const std::string key = name.schema + "." + name.name;
    auto cached = service->types.find(key);
    // A cached entry is used only while it is still a registered type descriptor; one freed since
    // then is replaced by a new one.
    if (cached != service->types.end() && Handles().Is(cached->second, StandinTypeDescriptor)) {
      *tdo = reinterpret_cast<OCIType*>(cached->second);
      return OCI_SUCCESS;
    }
    // The type is looked up by name alone, so the schema affects neither which type is found nor
    // whether it exists.
    const std::string typeCode = TypeCodeOf(service, name);
    auto* descriptor = Handles().Create<TypeDescriptor>(StandinTypeDescriptor, service);
    descriptor->service = service;
    descriptor->schema = name.schema;
    descriptor->name = name.name;
    // As in DescribeType, every code other than OBJECT is taken as a named collection.
    descriptor->typeCode = typeCode == "OBJECT" ? OCI_TYPECODE_OBJECT : OCI_TYPECODE_NAMEDCOLLECTION;
    service->types[key] = descriptor;
    *tdo = reinterpret_cast<OCIType*>(descriptor);
    return OCI_SUCCESS;
  });
}
