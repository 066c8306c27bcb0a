// oci.dll: the OCI8, object and 8.1 entry points of the stand-in client. The calls the
// Oracle layer makes work against the stand-in server; the others answer OCI_ERROR with
// ORA-03001 on the error handle they are given.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "standins/oracle/client/OciCalls.h"
#include "standins/oracle/client/OciHandles.h"
#include "standins/oracle/client/Oci7Logon.h"
#include "standins/oracle/client/OciObjects.h"
#include "standins/oracle/client/TnsNames.h"
#include "standins/oracle/protocol/ObjectImage.h"
#include "standins/oracle/client/ValueCodec.h"
#include "standins/oracle/protocol/RowidText.h"
#include "standins/oracle/protocol/StatementKind.h"

using namespace orastandin;
using namespace orastandin::oci;


namespace {

// Bind names without the colon; unquoted names are upper-cased.
std::string BindName(std::string name) {
  // Strips one leading colon so that ":emp_id" and "emp_id" name the same bind; both end up as
  // "EMP_ID".
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  // A name in double quotes loses only its quotes and keeps its case: "\"Mixed\"" gives Mixed. A
  // single '"' character is too short for this and is upper-cased like any other name.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Placeholder names in order of appearance, for binds by position.
std::vector<std::string> Placeholders(const std::string& sql) {
  std::vector<std::string> names;
  // A single left-to-right scan that skips quoted text and comments, so a colon inside a literal
  // or comment is never taken for a placeholder.
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    // A quoted literal or quoted identifier is skipped whole, up to the next quote of the same
    // kind.
    if (c == '\'' || c == '"') {
      std::size_t end = sql.find(c, i + 1);
      // A double-quoted name directly after a colon is a quoted placeholder. Its text is kept
      // exactly as written, which matches what BindName returns for the same quoted name.
      if (c == '"' && i > 0 && sql[i - 1] == ':') {
        names.push_back(sql.substr(i + 1, end - i - 1));
      }
      // i moves onto the closing quote and the loop's ++i steps past it. With no closing quote,
      // the scan ends.
      i = end == std::string::npos ? sql.size() : end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // Line comment: i lands on the newline and the loop steps past it. With no newline, the
      // comment runs to the end of the text.
      i = sql.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == ':' && i + 1 < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      // After its first character, a name also takes '$' and '#': ":a$1 " yields "A$1".
      std::size_t b = i + 1, e = b;
      while (e < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[e])) || sql[e] == '_' || sql[e] == '$' || sql[e] == '#')) ++e;
      names.push_back(BindName(sql.substr(b, e - b)));
      // e - 1, so the loop's increment resumes at the first character after the name.
      i = e - 1;
    }
  }
  // Repeated names stay in the list, one entry per occurrence: ":a + :a" gives {"A", "A"}. Bind
  // positions count occurrences, not distinct names.
  return names;
}

// Element index of a program array whose elements are skip bytes apart; a null base gives null.
// With skip 8 and index 3 the address is base + 24. The multiply is done in size_t, so it cannot
// wrap at 32 bits.
template <class T>
T* At(void* base, ub4 skip, ub4 index) {
  return base ? reinterpret_cast<T*>(static_cast<char*>(base) + static_cast<std::size_t>(skip) * index) : nullptr;
}

// A ROWID descriptor in a program's slot (a pointer to the descriptor pointer).
RowidDescriptor* RowidIn(void* slot) {
  // With no slot, or with a slot whose pointer is not a registered ROWID descriptor, the result is
  // null.
  return slot ? Handles().Find<RowidDescriptor>(*static_cast<void**>(slot), OCI_DTYPE_ROWID) : nullptr;
}

// A missing descriptor, or one whose data is null (see FillRowid), reads as SQL null. Otherwise
// bytes 1 to 12 are read as big-endian fields and turned into text by RowidText. Byte 0 is not
// read.
Value RowidValue(const RowidDescriptor* d) {
  if (!d || !d->data) return Value::Null();
  const ub1* b = d->data;
  RowidParts p;
  // b[1] is widened to 32 bits before the shift by 24, so the top bit never lands in a signed int.
  // The shifts by 16 and 8 stay inside int range.
  p.object = (static_cast<std::uint32_t>(b[1]) << 24) | (b[2] << 16) | (b[3] << 8) | b[4];
  p.file = static_cast<std::uint16_t>((b[5] << 8) | b[6]);
  p.block = (static_cast<std::uint32_t>(b[7]) << 24) | (b[8] << 16) | (b[9] << 8) | b[10];
  p.row = static_cast<std::uint16_t>((b[11] << 8) | b[12]);
  return Value::Text(RowidText(p));
}

// A null value, or text that ParseRowidText rejects, leaves data null, which RowidValue reads back
// as null. Otherwise the bytes go into the descriptor's own buffer and data points at that buffer.
void FillRowid(RowidDescriptor* d, const Value& v) {
  if (!d) return;
  RowidParts parts;
  if (v.IsNull() || !ParseRowidText(v.bytes, parts)) {
    d->data = nullptr;
    return;
  }
  RowidBytes(parts, d->bytes);
  d->data = d->bytes;
}

// The file types count as LOB types too, so every check that needs to tell them apart must test
// IsFileType first.
bool IsLobType(ub2 dty) { return dty == SQLT_CLOB || dty == SQLT_BLOB || dty == SQLT_BFILEE || dty == SQLT_CFILEE; }
bool IsFileType(ub2 dty) { return dty == SQLT_BFILEE || dty == SQLT_CFILEE; }
bool IsObjectType(ub2 dty) { return dty == SQLT_NTY || dty == SQLT_REF; }

// The instance (or REF) slot and indicator structure slot of row or iteration i.
void** ObjectSlot(void** slots, ub4 skip, ub4 i) { return At<void*>(slots, skip ? skip : sizeof(void*), i); }

// The locator in a program's slot (a pointer to the locator pointer).
LobDescriptor* LocatorIn(void* slot) {
  // A null slot is not an error and gives null. A slot whose pointer is neither a LOB locator nor
  // a file locator fails with ORA-22275.
  if (!slot) return nullptr;
  auto* lob = AnyLocator(*static_cast<void**>(slot));
  if (!lob) throw OraError(22275);
  return lob;
}

// The locator is tied to the session that produced the value, and a null value leaves it
// uninitialized.
void FillLocator(LobDescriptor& lob, const Value& v, ub2 dty, const SessionRef& session) {
  lob.session = session;
  lob.initialized = !v.IsNull();
  if (IsFileType(dty)) {  // "DIRECTORY/file name"
    // The split is at the first slash: "DIR/a/b.txt" gives directory DIR and file "a/b.txt". Text
    // with no slash becomes the directory, with an empty file name.
    std::size_t slash = v.bytes.find('/');
    lob.directory = v.bytes.substr(0, slash);
    lob.fileName = slash == std::string::npos ? std::string() : v.bytes.substr(slash + 1);
    // BFILEE marks the locator binary and CFILEE marks it character. The file starts closed and
    // holds no data.
    lob.binary = dty == SQLT_BFILEE;
    lob.opened = false;
    lob.data.clear();
    return;
  }
  // An internal LOB takes the value's bytes and its place, so later LOB calls on the locator can
  // work from them.
  lob.binary = dty == SQLT_BLOB;
  lob.data = v.bytes;
  lob.place = v.lob;
}

// Reads bind b's value for one iteration from wherever the program supplied it. The checks run in
// this order: a table, collected pieces, the in callback, an object, then plain program memory.
// index is the bind's position in the statement's bind list, which is how the piece collector keys
// its pieces.
Value ReadBind(BindHandle& b, ub4 iteration, std::size_t index, const PieceCollector& pieces) {
  if (b.maxElements > 0 && !b.dataAtExec) {  // a PL/SQL table: its elements in use, as a collection
    ObjectImage table;
    table.kind = ObjectImage::Kind::Collection;
    // A copy with maxElements zero, so each recursive call reads one element as a plain bind,
    // using the element number as its iteration.
    BindHandle element = b;
    element.maxElements = 0;
    // The count in use is capped at the maximum: with maximum 10 and *currentElements 25, 10
    // elements are read. With no count pointer, all 10 are read.
    const ub4 count = std::min(b.currentElements ? *b.currentElements : b.maxElements, b.maxElements);
    for (ub4 e = 0; e < count; ++e) table.items.push_back(ReadBind(element, e, index, pieces));
    return table.AsValue();
  }
  if (b.dataAtExec && !b.inCallback) {  // collected piece by piece through OCIStmtSetPieceInfo
    std::string data;
    // No piece was collected for this bind and iteration, so the value is null.
    if (!pieces.ValueOf(index, iteration, data)) return Value::Null();
    return ReadExternal(data.data(), static_cast<sb4>(data.size()), b.dty);
  }
  if (b.dataAtExec && b.inCallback) {
    std::string data;
    bool isNull = false;
    ub1 piece = OCI_FIRST_PIECE;
    // Calls the in callback piece by piece until it answers the last or only piece. The cap of a
    // million calls ends the loop even if the callback never says so; the bytes gathered by then
    // are used.
    for (int guard = 0; guard < 1000000; ++guard) {
      dvoid* buffer = nullptr;
      ub4 length = 0;
      dvoid* indicator = nullptr;
      ub1 answered = piece;
      if (b.inCallback(b.inContext, reinterpret_cast<OCIBind*>(&b), iteration, 0, &buffer, &length, &answered,
                       &indicator) != OCI_CONTINUE)
        throw OraError(1013);
      // A -1 indicator on any one piece makes the whole value null.
      if (indicator && *static_cast<sb2*>(indicator) == -1) isNull = true;
      if (buffer && length) data.append(static_cast<const char*>(buffer), length);
      if (answered == OCI_LAST_PIECE || answered == OCI_ONE_PIECE) break;
      piece = OCI_NEXT_PIECE;
    }
    // Empty gathered data also reads as null, so a zero-length value sent through a callback
    // arrives as null.
    if (isNull || data.empty()) return Value::Null();
    return ReadExternal(data.data(), static_cast<sb4>(data.size()), b.dty);
  }
  if (IsObjectType(b.dty)) {
    if (!b.object.instances) throw OraError(1008);  // OCIBindObject was not called
    void** instance = ObjectSlot(b.object.instances, b.valueSkip, iteration);
    // Indicator structure pointers are always a pointer's width apart, whatever valueSkip says.
    void** indicators = b.object.indicators ? ObjectSlot(b.object.indicators, 0, iteration) : nullptr;
    return ObjectBindValue(b.dty, *instance, indicators ? *indicators : nullptr);
  }
  sb2* indicator = At<sb2>(b.indicator, b.indicatorSkip, iteration);
  // A -1 indicator makes the value null without looking at the buffer.
  if (indicator && *indicator == -1) return Value::Null();
  if (b.dty == SQLT_RSET) return Value::Null();  // a cursor the block opens
  // The value array holds pointers to ROWID descriptors; with no skip given, the stride is a
  // pointer's width.
  if (b.dty == SQLT_RDD) return RowidValue(RowidIn(At<char>(b.value, b.valueSkip ? b.valueSkip : sizeof(void*), iteration)));
  if (IsLobType(b.dty)) {
    LobDescriptor* lob = LocatorIn(At<char>(b.value, b.valueSkip ? b.valueSkip : sizeof(void*), iteration));
    // A locator that was never filled, or was filled with null, reads as null.
    if (!lob || !lob->initialized) return Value::Null();
    // File locators travel as "DIRECTORY/file" text, the form FillLocator splits apart again.
    if (IsFileType(b.dty)) return Value::Text(lob->directory + "/" + lob->fileName);
    return lob->binary ? Value::Raw(lob->data) : Value::Text(lob->data);
  }
  // With no skip given, the elements are assumed to be valueSize bytes apart, packed one after
  // another.
  ub4 skip = b.valueSkip ? b.valueSkip : static_cast<ub4>(b.valueSize);
  ub2* alen = At<ub2>(b.alen, b.alenSkip, iteration);
  // With no length array, the full valueSize is taken as the value's length.
  sb4 length = alen ? *alen : b.valueSize;
  return ReadExternal(At<char>(b.value, skip, iteration), length, b.dty);
}

// The bytes of a value handed out piece by piece.
std::string PieceData(const Value& v, ub2 dty, const std::string& dateFormat) {
  // A null value hands out no bytes; WritePieces still reports it through the indicator.
  if (v.IsNull()) return {};
  // A BLOB goes out raw only to the binary external types. Every other value, or type, is
  // formatted as text using the date format.
  if (v.kind == Value::Kind::Blob && (dty == SQLT_BIN || dty == SQLT_LBI)) return v.bytes;
  return ValueText(v, dateFormat);
}

// Hands a value to a program's callback piece by piece: each call names a buffer and its
// room; the piece passed is firstPiece, then OCI_NEXT_PIECE, until the value is out.
template <class Callback>
void WritePieces(const std::string& data, bool isNull, ub1 firstPiece, Callback&& callback) {
  // done counts the bytes already copied out; it grows with each call until it reaches the value's
  // size.
  std::size_t done = 0;
  ub1 piece = firstPiece;
  for (;;) {
    dvoid* buffer = nullptr;
    ub4* length = nullptr;
    dvoid* indicator = nullptr;
    ub2* rcode = nullptr;
    // A callback that does not answer OCI_CONTINUE aborts the call with ORA-01013.
    if (callback(&buffer, &length, &piece, &indicator, &rcode) != OCI_CONTINUE) throw OraError(1013);
    // With no length pointer the room is zero, so nothing is copied and the loop ends after this
    // call.
    ub4 room = length ? *length : 0;
    // With 10 bytes of data and 4 bytes of room per call, the pieces are 4, 4 and 2 bytes over
    // three calls.
    ub4 n = static_cast<ub4>(std::min<std::size_t>(room, data.size() - done));
    if (buffer && n) std::memcpy(buffer, data.data() + done, n);
    if (length) *length = n;
    if (indicator) *static_cast<sb2*>(indicator) = isNull ? -1 : 0;
    if (rcode) *rcode = 0;
    done += n;
    // Stops once all the bytes are out, or when a buffer had no room. A zero-room buffer therefore
    // ends the value early; a null or empty value takes exactly one call.
    if (done >= data.size() || n == 0) return;
    piece = OCI_NEXT_PIECE;
  }
}

// Writes a value the execution returned for bind b. Object binds with instances go first, then
// tables, then the out callback; only after those does it look at program memory by type.
void WriteBind(BindHandle& b, const Value& v, const std::string& dateFormat, SvcCtxHandle* service,
               const SessionRef& session) {
  if (IsObjectType(b.dty) && b.object.instances) {
    // StoreObjectValue fills the instance and indicator slots that OCIBindObject recorded.
    StoreObjectValue(b.object.type, b.dty, b.object.instances, b.object.indicators, v, service, session);
    return;
  }
  if (b.maxElements > 0) {  // a PL/SQL table: each element in its place, the count in use
    const ub4 count = WriteTable({b.value, b.valueSkip, b.valueSize, b.dty, b.indicator, b.indicatorSkip, b.alen,
                                  b.alenSkip, b.rcode, b.rcodeSkip, b.maxElements},
                                 v, dateFormat);
    // The program learns how many table elements WriteTable filled.
    if (b.currentElements) *b.currentElements = count;
    return;
  }
  if (b.outCallback) {
    // The out callback gets the whole value, with OCI_ONE_PIECE as the first piece and iteration
    // and index both 0.
    WritePieces(PieceData(v, b.dty, dateFormat), v.IsNull(), OCI_ONE_PIECE,
                [&](dvoid** buffer, ub4** length, ub1* piece, dvoid** indicator, ub2** rcode) {
                  return b.outCallback(b.outContext, reinterpret_cast<OCIBind*>(&b), 0, 0, buffer, length, piece,
                                       indicator, rcode);
                });
    return;
  }
  // With neither a buffer nor an indicator, there is nowhere to write.
  if (!b.value && !b.indicator) return;
  if (b.dty == SQLT_RSET) return;  // filled from the opened cursors
  if (b.dty == SQLT_RDD) {
    // For an out value, b.value itself is the slot that holds the descriptor pointer; only the
    // first element is written.
    FillRowid(RowidIn(b.value), v);
    if (b.indicator) *static_cast<sb2*>(b.indicator) = v.IsNull() ? -1 : 0;
    return;
  }
  if (IsLobType(b.dty)) {
    // LocatorIn throws ORA-22275 when the slot holds something that is not a locator.
    if (LobDescriptor* lob = LocatorIn(b.value)) FillLocator(*lob, v, b.dty, session);
    if (b.indicator) *static_cast<sb2*>(b.indicator) = v.IsNull() ? -1 : 0;
    return;
  }
  WriteResult r;
  // WriteExternal converts the value into the program's buffer, up to valueSize bytes. With no
  // buffer, only the null indicator is worked out.
  if (b.value) r = WriteExternal(v, nullptr, b.dty, b.value, b.valueSize, dateFormat);
  else r.indicator = v.IsNull() ? -1 : 0;
  if (b.indicator) *static_cast<sb2*>(b.indicator) = r.indicator;
  if (b.alen) *b.alen = static_cast<ub2>(r.length);
  // The return code is 1406 when the value was cut short, 1405 when it is null, and 0 otherwise.
  if (b.rcode) *b.rcode = r.truncated ? 1406 : (v.IsNull() ? 1405 : 0);
}

// The release this library reports in its version block (the one a program's loader reads):
// major, minor and build numbers.
struct Release {
  // A release of 0.0.0 is what the library reports when its version resource cannot be read.
  unsigned major = 0, minor = 0, build = 0;
};
// Finds the module containing this function, without changing its reference count, then reads that
// file's fixed version information.
Release OwnRelease() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnRelease), &self);
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  // n equal to MAX_PATH means the path was cut short; both this and a failure give the all-zero
  // release.
  if (n == 0 || n >= MAX_PATH) return {};
  DWORD ignored = 0;
  // A file with no version resource gives size 0, so the block is empty and the release is all
  // zeros.
  std::vector<char> block(GetFileVersionInfoSizeA(path, &ignored));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT size = 0;
  if (block.empty() || !GetFileVersionInfoA(path, 0, static_cast<DWORD>(block.size()), block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &size) || !info)
    return {};
  // Major and minor come from the high and low words of the most significant half; build comes
  // from the high word of the least significant half.
  return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS)};
}

// Releases from 8.1.6 up to 9 write a dynamic define's indicator at the address its callback
// gave plus the row within the fetch, as if the address were that of an array's first
// indicator; a program that knows it hands them an address moved back by as many rows.
bool ShiftsDynamicDefineIndicators() {
  // Worked out once, on the first call; a function-local static is initialised once even with
  // several threads.
  static const bool shifts = [] {
    const Release r = OwnRelease();
    // For example, 8.1.6 and 8.2.0 shift, while 8.1.5 and 9.0.0 do not.
    return r.major == 8 && (r.minor > 1 || (r.minor == 1 && r.build >= 6));
  }();
  return shifts;
}

// Copies rows of the result into the defines; true when a value was cut short. A dynamic
// define without a callback stops the row (NeedPiece) until its value has been handed out.
enum class RowDelivery { Whole, Truncated, NeedPiece };
void OpenCursorResult(StmtHandle& target, OpenedCursor& cursor, const std::string& dateFormat,
                      const SessionRef& session);

// Writes row into element slot of every define, by the define's column position. Defines that were
// freed, that have position 0, or that lie beyond the row's width are skipped. After a NeedPiece
// the caller runs the row again from the start, so every non-dynamic define in it is written again
// with the same value.
RowDelivery DeliverRow(StmtHandle& s, const std::vector<Value>& row, ub4 slot) {
  bool truncated = false;
  for (auto& [position, d] : s.defines) {
    if (!Handles().Contains(d) || position == 0 || position > row.size()) continue;
    const Value& v = row[position - 1];
    const ColumnInfo* column = position <= s.result.columns.size() ? &s.result.columns[position - 1] : nullptr;
    // Dynamic defines already handed out on this row are listed in positionsDone and skipped. The
    // first one not yet handed out stages its value in outPiece and stops the row; Fetch resumes
    // it.
    if (d->dynamic && !d->callback) {
      auto& done = s.fetch.positionsDone;
      if (std::find(done.begin(), done.end(), position) != done.end()) continue;
      s.outPiece.Start(PieceData(v, d->dty, s.result.dateFormat), v.IsNull(), position, slot);
      return RowDelivery::NeedPiece;
    }
    if (d->dynamic && d->callback) {
      WritePieces(PieceData(v, d->dty, s.result.dateFormat), v.IsNull(), OCI_FIRST_PIECE,
                  [&](dvoid** buffer, ub4** length, ub1* piece, dvoid** indicator, ub2** rcode) {
                    const sb4 status = d->callback(d->context, reinterpret_cast<OCIDefine*>(d), slot, buffer, length,
                                                   piece, indicator, rcode);
                    // When this library's release shifts indicators, the row within the fetch is
                    // added to the address. A program that moved its address back by that many
                    // rows then lands on this row's indicator, as with those releases. Example:
                    // slot 3 moves the address forward by three sb2.
                    if (*indicator && ShiftsDynamicDefineIndicators()) *indicator = static_cast<sb2*>(*indicator) + slot;
                    return status;
                  });
      continue;
    }
    // StoreObjectValue fills the instance in this row's slot, creating one for an empty slot as
    // the define's contract says. The plain indicator array is set as well.
    if (IsObjectType(d->dty) && d->object.instances) {
      void** indicators = d->object.indicators ? ObjectSlot(d->object.indicators, 0, slot) : nullptr;
      StoreObjectValue(d->object.type, d->dty, ObjectSlot(d->object.instances, d->valueSkip, slot), indicators, v,
                       s.service, s.session);
      if (sb2* ind = At<sb2>(d->indicator, d->indicatorSkip, slot)) *ind = v.IsNull() ? -1 : 0;
      continue;
    }
    if (d->dty == SQLT_RSET) {
      // A CURSOR(subquery) column: the program's statement handle in the slot takes the
      // cursor the cell names, ready to fetch.
      if (!v.IsNull()) {
        void** handle = At<void*>(d->value, d->valueSkip ? d->valueSkip : sizeof(void*), slot);
        auto* target = handle ? Handles().Find<StmtHandle>(*handle, OCI_HTYPE_STMT) : nullptr;
        // The cell must be an integer index into the result's opened cursors, and the slot must
        // hold a statement handle. Anything else fails with ORA-24338.
        if (!target || v.kind != Value::Kind::Integer || v.integer < 0 ||
            static_cast<std::size_t>(v.integer) >= s.result.cursors.size())
          throw OraError(24338);
        // A copy is taken because OpenCursorResult moves from it; the result's own entry stays
        // whole.
        OpenedCursor cursor = s.result.cursors[static_cast<std::size_t>(v.integer)];
        // The cursor's statement runs over the same service context as the statement that fetched
        // it.
        target->service = s.service;
        OpenCursorResult(*target, cursor, s.result.dateFormat, s.session);
      }
      if (sb2* ind = At<sb2>(d->indicator, d->indicatorSkip, slot)) *ind = v.IsNull() ? -1 : 0;
      continue;
    }
    if (d->dty == SQLT_RDD) {
      FillRowid(RowidIn(At<char>(d->value, d->valueSkip ? d->valueSkip : sizeof(void*), slot)), v);
      if (sb2* ind = At<sb2>(d->indicator, d->indicatorSkip, slot)) *ind = v.IsNull() ? -1 : 0;
      continue;
    }
    if (IsLobType(d->dty)) {
      if (LobDescriptor* lob = LocatorIn(At<char>(d->value, d->valueSkip ? d->valueSkip : sizeof(void*), slot)))
        FillLocator(*lob, v, d->dty, s.session);
      if (sb2* ind = At<sb2>(d->indicator, d->indicatorSkip, slot)) *ind = v.IsNull() ? -1 : 0;
      continue;
    }
    // With no skip given, the elements are valueSize bytes apart.
    ub4 skip = d->valueSkip ? d->valueSkip : static_cast<ub4>(d->valueSize);
    WriteResult r;
    // The column's describe is passed along so WriteExternal can use it for the conversion.
    if (d->value) r = WriteExternal(v, column, d->dty, At<char>(d->value, skip, slot), d->valueSize, s.result.dateFormat);
    else r.indicator = v.IsNull() ? -1 : 0;
    if (sb2* ind = At<sb2>(d->indicator, d->indicatorSkip, slot)) *ind = r.indicator;
    if (ub2* rlen = At<ub2>(d->rlen, d->rlenSkip, slot)) *rlen = static_cast<ub2>(r.length);
    if (ub2* rcode = At<ub2>(d->rcode, d->rcodeSkip, slot)) *rcode = r.truncated ? 1406 : (v.IsNull() ? 1405 : 0);
    // One cut-short column is enough to mark the whole row as truncated.
    truncated = truncated || r.truncated;
  }
  return truncated ? RowDelivery::Truncated : RowDelivery::Whole;
}

// A column's describe; object and REF columns name their type and its schema (the user's:
// all users share the server's one name space).
ParamDescriptor* ColumnParam(const ColumnInfo& column, StmtHandle& owner) {
  // The descriptor is registered as owned by the statement handle. The statement frees it when its
  // columns are rebuilt.
  auto* p = Handles().Create<ParamDescriptor>(OCI_DTYPE_PARAM, &owner);
  p->column = column;
  p->typeName = column.typeName;
  // Only typed columns get a schema, and only when a session handle is set on the statement's
  // service context.
  if (!column.typeName.empty() && owner.service && owner.service->session) p->schemaName = owner.service->session->user;
  return p;
}

// A statement handle bound as a cursor takes the query the block opened, ready to fetch; its
// rows are the session's that opened it.
void OpenCursorResult(StmtHandle& target, OpenedCursor& cursor, const std::string& dateFormat,
                      const SessionRef& session) {
  // The statement takes the opening session, so RequireLive refuses to fetch from it once that
  // session ends.
  target.session = session;
  target.result = {};
  target.result.statementType = StmtSelect;
  target.result.columns = std::move(cursor.columns);
  target.result.rows = std::move(cursor.rows);
  target.result.dateFormat = dateFormat;
  target.statementType = StmtSelect;
  target.functionCode = 4;
  // Marked executed and not describe-only, so Fetch accepts the statement without an
  // OCIStmtExecute of its own.
  target.executed = true;
  target.describedOnly = false;
  // Fetching starts at the first row, and the counters start at zero.
  target.nextRow = 0;
  target.rowCount = 0;
  target.rowsFetched = 0;
  // The earlier describes are freed first, so OCIParamGet returns only the cursor's own columns.
  for (ParamDescriptor* p : target.params) Handles().Free(p, OCI_DTYPE_PARAM);
  target.params.clear();
  for (const auto& column : target.result.columns) target.params.push_back(ColumnParam(column, target));
}

// Success, or success with the information the execution carried (e.g. ORA-24344).
sword ExecutionStatus(StmtHandle& s, ErrorHandle* err) {
  // With no warning the call succeeds plainly. Otherwise the warning's code and text go onto the
  // error handle unchanged.
  if (s.result.warning.code == 0) return OCI_SUCCESS;
  if (err) err->Set(OraError::Verbatim(s.result.warning.code, s.result.warning.text, 0));
  return OCI_SUCCESS_WITH_INFO;
}

// Stages the value of out bind number index for delivery to the program. The index is the staged
// position, which OCIStmtExecute uses to move on to the next out bind.
void StartOutBindPiece(StmtHandle& s, std::size_t index) {
  const auto& [bind, value] = s.outBinds[index];
  s.outPiece.Start(PieceData(value, bind->dty, s.result.dateFormat), value.IsNull(), index, 0);
}

// Rows already held are not served once their session has ended: a real client would ask the
// server for them.
sword Fetch(StmtHandle& s, ErrorHandle* err, ub4 rows) {
  // RequireLive throws SessionEnded, which Guard answers with OCI_INVALID_HANDLE.
  RequireLive(s.session);
  // Only an executed select that was not describe-only can be fetched; anything else fails with
  // ORA-01002.
  if (!s.executed || s.describedOnly || s.statementType != StmtSelect) throw OraError(1002);
  auto& f = s.fetch;
  if (f.active) {  // a fetch stopped at a piece: the program gave a buffer for it (or not yet)
    if (s.outPiece.Active()) {
      // The program has not yet given buffers for the whole value, so it is asked again for the
      // same piece.
      if (!s.outPiece.Deliver()) return OCI_NEED_DATA;
      // The position is recorded so that, when the row runs again, DeliverRow passes over this
      // define.
      f.positionsDone.push_back(static_cast<ub4>(s.outPiece.Position()));
    }
    // A resumed fetch keeps the row count it began with and ignores the new argument.
    rows = f.rows;
  } else {
    if (rows == 0) {  // cancels the cursor
      // Moving nextRow to the end makes any later fetch return no data.
      s.nextRow = s.result.rows.size();
      s.rowsFetched = 0;
      return OCI_SUCCESS;
    }
    // Each new fetch, but not a resumed one, is reported as a local call on the connection.
    LocalCall(s.service, "fetch");
    f = {};
    f.active = true;
    f.rows = rows;
  }
  // Rows go into element slots 0, 1, 2 and so on; f.delivered is both the count so far and the
  // next slot.
  while (f.delivered < rows && s.nextRow < s.result.rows.size()) {
    RowDelivery r = DeliverRow(s, s.result.rows[s.nextRow], f.delivered);
    if (r == RowDelivery::NeedPiece) return OCI_NEED_DATA;
    f.truncated = f.truncated || r == RowDelivery::Truncated;
    // positionsDone belongs to one row, so it is emptied before the next row starts.
    f.positionsDone.clear();
    ++s.nextRow;
    ++f.delivered;
  }
  const ub4 delivered = f.delivered;
  const bool truncated = f.truncated;
  // The fetch state is cleared before returning, so the next fetch call starts afresh. rowCount
  // adds up over all fetches, while rowsFetched holds this call's count only.
  f = {};
  s.rowCount += delivered;
  s.rowsFetched = delivered;
  // Fewer rows than asked gives OCI_NO_DATA with ORA-01403, even when some rows were written.
  // Asking for 10 with 3 left writes 3, sets rowsFetched to 3 and returns OCI_NO_DATA.
  if (delivered < rows) {
    if (err) err->Set(OraError(1403));
    return OCI_NO_DATA;
  }
  // Truncation is reported only when every row asked for was delivered.
  if (truncated) {
    if (err) err->Set(OraError(1406));
    return OCI_SUCCESS_WITH_INFO;
  }
  return OCI_SUCCESS;
}

// At most size - 1 bytes are copied, followed by a terminator. "ORA" into 3 bytes gives "OR"; size
// 1 gives an empty string.
void CopyText(const std::string& text, OraText* buffer, ub4 size) {
  if (!buffer || size == 0) return;
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// --- ends of sessions ---------------------------------------------------------------------

namespace {

void EndSession(const SessionRef& life) {
  // A null life means there is no session to end.
  if (life) life->End();
}

// Ends every session reachable from handle h of the given type. Handles that are not found, or of
// other types, end nothing.
void EndSessionsCarriedBy(const void* h, ub4 type) {
  switch (type) {
    case OCI_HTYPE_SESSION:
      if (auto* session = Handles().Find<SessionHandle>(h, type)) EndSession(session->life);
      break;
    case OCI_HTYPE_SVCCTX:
      if (auto* svc = Handles().Find<SvcCtxHandle>(h, type)) EndSession(svc->life);
      break;
    case OCI_HTYPE_SERVER:
      if (auto* server = Handles().Find<ServerHandle>(h, type)) {
        std::vector<SessionRef> sessions;
        // The server's list is emptied by the swap before the sessions are ended, so the server
        // keeps no ended entries.
        sessions.swap(server->sessions);
        for (const SessionRef& life : sessions) EndSession(life);
      }
      break;
    case OCI_HTYPE_ENV:
      // For an environment, every session, service context and server handle it owns is handled by
      // its own case. The recursion goes only one level deep, because none of these types is an
      // environment.
      for (ub4 carrier : {OCI_HTYPE_SESSION, OCI_HTYPE_SVCCTX, OCI_HTYPE_SERVER})
        for (void* handle : Handles().OwnedBy<void>(h, carrier)) EndSessionsCarriedBy(handle, carrier);
      break;
    default: break;
  }
}

}  // namespace

// --- environment and handles ------------------------------------------------------------

OCI_EXPORT sword OCIInitialize(ub4, dvoid*, dvoid*, dvoid*, dvoid*) { return OCI_SUCCESS; }

// Each call creates a new environment handle that has no parent.
OCI_EXPORT sword OCIEnvInit(OCIEnv** envp, ub4, std::size_t, dvoid** usrmempp) {
  if (!envp) return OCI_INVALID_HANDLE;
  *envp = reinterpret_cast<OCIEnv*>(Handles().Create<EnvHandle>(OCI_HTYPE_ENV, nullptr));
  // No extra user memory is given, so the program's pointer to it is set to null.
  if (usrmempp) *usrmempp = nullptr;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIEnvCreate(OCIEnv** envp, ub4 mode, dvoid*, dvoid*, dvoid*, dvoid*, std::size_t xtramem,
                              dvoid** usrmempp) {
  // The memory callbacks are ignored; the mode and extra size are passed on to OCIEnvInit, which
  // does not use them either.
  return OCIEnvInit(envp, mode, xtramem, usrmempp);
}

OCI_EXPORT sword OCIHandleAlloc(const dvoid* parenth, dvoid** hndlpp, ub4 type, std::size_t, dvoid** usrmempp) {
  // The parent must be a registered environment handle; every handle is created as that
  // environment's own.
  if (!hndlpp || !Handles().Find<EnvHandle>(parenth, OCI_HTYPE_ENV)) return OCI_INVALID_HANDLE;
  void* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = Handles().Create<ErrorHandle>(type, parenth); break;
    case OCI_HTYPE_SVCCTX:
      h = Handles().Create<SvcCtxHandle>(type, parenth);
      // The service context records its environment.
      static_cast<SvcCtxHandle*>(h)->env = parenth;
      break;
    case OCI_HTYPE_STMT: h = Handles().Create<StmtHandle>(type, parenth); break;
    case OCI_HTYPE_DESCRIBE: h = Handles().Create<DescribeHandle>(type, parenth); break;
    case OCI_HTYPE_SERVER: h = Handles().Create<ServerHandle>(type, parenth); break;
    case OCI_HTYPE_SESSION: h = Handles().Create<SessionHandle>(type, parenth); break;
    // Other handle types fail with OCI_ERROR, without an error record.
    default: return OCI_ERROR;
  }
  *hndlpp = h;
  if (usrmempp) *usrmempp = nullptr;
  return OCI_SUCCESS;
}

// Freeing a session handle ends its session; a service context, the session set on it; a
// server, the sessions begun over it; an environment, those of all its handles.
OCI_EXPORT sword OCIHandleFree(dvoid* hndlp, ub4 type) {
  // The type is checked first, so a handle passed with the wrong type neither ends sessions nor
  // gets freed.
  if (!Handles().Is(hndlp, type)) return OCI_INVALID_HANDLE;
  EndSessionsCarriedBy(hndlp, type);
  return Handles().Free(hndlp, type) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

OCI_EXPORT sword OCIDescriptorAlloc(const dvoid* parenth, dvoid** descpp, ub4 type, std::size_t, dvoid** usrmempp) {
  // Descriptors, like handles, can only be made under an environment.
  if (!descpp || !Handles().Find<EnvHandle>(parenth, OCI_HTYPE_ENV)) return OCI_INVALID_HANDLE;
  switch (type) {
    case OCI_DTYPE_ROWID: *descpp = Handles().Create<RowidDescriptor>(type, parenth); break;
    case OCI_DTYPE_LOB:
    // LOB and file locators share one structure and differ only in the type they are registered
    // under.
    case OCI_DTYPE_FILE: *descpp = Handles().Create<LobDescriptor>(type, parenth); break;
    case OCI_DTYPE_PARAM: *descpp = Handles().Create<ParamDescriptor>(type, parenth); break;
    default: return OCI_ERROR;
  }
  if (usrmempp) *usrmempp = nullptr;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDescriptorFree(dvoid* descp, ub4 type) {
  // Unlike OCIHandleFree, this ends no sessions.
  return Handles().Free(descp, type) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
}

OCI_EXPORT sword OCIErrorGet(dvoid* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz,
                             ub4 type) {
  // Any registered handle is accepted, but only an error handle can hold a record.
  if (!Handles().Contains(hndlp)) return OCI_INVALID_HANDLE;
  // The SQL state is always blanked, within a 6-byte buffer.
  if (sqlstate) CopyText("", sqlstate, 6);
  ErrorHandle* err = type == OCI_HTYPE_ERROR ? ErrorOf(hndlp) : nullptr;
  // There is at most one record and it is number 1. Any other number, a handle that is not an
  // error handle, or an error handle with nothing recorded gives OCI_NO_DATA.
  if (!err || !err->hasRecord || recordno != 1) return OCI_NO_DATA;
  if (errcodep) *errcodep = err->code;
  CopyText(err->text, bufp, bufsiz);
  return OCI_SUCCESS;
}

// --- attributes ---------------------------------------------------------------------------

OCI_EXPORT sword OCIAttrSet(dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4 size, ub4 attrtype,
                            OCIError* errhp) {
  // Guard's error handle comes from errhp, so an ORA-24315 here lands on the caller's error
  // handle.
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // The handle must be registered under exactly the type given.
    if (!Handles().Is(trgthndlp, trghndltyp)) return OCI_INVALID_HANDLE;
    if (trghndltyp == OCI_HTYPE_SESSION) {
      auto* session = static_cast<SessionHandle*>(trgthndlp);
      // size is the text's length; trailing NULs are trimmed off.
      std::string text = TextArg(static_cast<const OraText*>(attributep), static_cast<sb4>(size));
      if (attrtype == OCI_ATTR_USERNAME) session->user = text;
      else if (attrtype == OCI_ATTR_PASSWORD) session->password = text;
      else throw OraError(24315);
      return OCI_SUCCESS;
    }
    if (trghndltyp == OCI_HTYPE_SVCCTX) {
      auto* svc = static_cast<SvcCtxHandle*>(trgthndlp);
      if (attrtype == OCI_ATTR_SERVER) {
        // A pointer that is not a registered server clears the server set on the context and
        // answers OCI_INVALID_HANDLE.
        svc->server = Handles().Find<ServerHandle>(attributep, OCI_HTYPE_SERVER);
        return svc->server ? OCI_SUCCESS : OCI_INVALID_HANDLE;
      }
      if (attrtype == OCI_ATTR_SESSION) {
        svc->session = Handles().Find<SessionHandle>(attributep, OCI_HTYPE_SESSION);
        if (!svc->session) return OCI_INVALID_HANDLE;
        // The service context takes the session's life, so later calls on it are refused once that
        // session ends.
        svc->life = svc->session->life;
        return OCI_SUCCESS;
      }
      throw OraError(24315);
    }
    // The character set of binds and defines and the LOB-empty flag are accepted as they come.
    if ((trghndltyp == OCI_HTYPE_BIND || trghndltyp == OCI_HTYPE_DEFINE) && attrtype == OCI_ATTR_CHARSET_ID)
      return OCI_SUCCESS;
    if (trghndltyp == OCI_DTYPE_LOB && attrtype == OCI_ATTR_LOBEMPTY) {
      // The type was checked by Handles().Is above, so the lookup cannot miss here.
      auto* lob = Handles().Find<LobDescriptor>(trgthndlp, OCI_DTYPE_LOB);
      // The locator becomes a filled but empty LOB, with no data and no place.
      lob->initialized = true;
      lob->data.clear();
      lob->place.clear();
      return OCI_SUCCESS;
    }
    throw OraError(24315);
  });
}

OCI_EXPORT sword OCIAttrGet(const dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4* sizep, ub4 attrtype,
                            OCIError* errhp) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // A null attribute pointer answers OCI_INVALID_HANDLE, like an unknown handle.
    if (!Handles().Is(trgthndlp, trghndltyp) || !attributep) return OCI_INVALID_HANDLE;
    // Copies the value at its own width, so the caller's buffer must be that wide. *sizep reports
    // the width.
    auto put = [&](auto value) {
      std::memcpy(attributep, &value, sizeof value);
      if (sizep) *sizep = sizeof value;
      return OCI_SUCCESS;
    };
    // Hands out a pointer into the handle's own string, which stays valid only while that text is
    // unchanged and the handle exists. The size excludes the terminator.
    auto putText = [&](const std::string& text) {
      *static_cast<const OraText**>(attributep) = reinterpret_cast<const OraText*>(text.c_str());
      if (sizep) *sizep = static_cast<ub4>(text.size());
      return OCI_SUCCESS;
    };
    if (trghndltyp == OCI_HTYPE_STMT) {
      auto* s = static_cast<StmtHandle*>(const_cast<dvoid*>(trgthndlp));
      switch (attrtype) {
        case OCI_ATTR_STMT_TYPE: return put(static_cast<ub2>(s->statementType));
        case OCI_ATTR_SQLFNCODE: return put(static_cast<ub2>(s->functionCode));
        case OCI_ATTR_ROW_COUNT: return put(static_cast<ub4>(s->rowCount));
        case OCI_ATTR_ROWS_FETCHED: return put(static_cast<ub4>(s->rowsFetched));
        case OCI_ATTR_PARAM_COUNT: return put(static_cast<ub4>(s->result.columns.size()));
        case OCI_ATTR_PARSE_ERROR_OFFSET: return put(static_cast<ub2>(s->parseErrorOffset));
        case OCI_ATTR_ROWID: {
          // For this attribute, attributep is the ROWID descriptor to fill, not a place to store a
          // pointer.
          auto* d = Handles().Find<RowidDescriptor>(attributep, OCI_DTYPE_ROWID);
          if (!d) return OCI_INVALID_HANDLE;
          RowidParts parts;
          // When the statement has no ROWID, the descriptor's data is cleared and the call answers
          // OCI_NO_DATA.
          if (s->result.rowid.empty() || !ParseRowidText(s->result.rowid, parts)) {
            d->data = nullptr;
            return OCI_NO_DATA;
          }
          RowidBytes(parts, d->bytes);
          d->data = d->bytes;
          return OCI_SUCCESS;
        }
        default: throw OraError(24315);
      }
    }
    if (trghndltyp == OCI_DTYPE_PARAM) {
      const auto* p = static_cast<const ParamDescriptor*>(trgthndlp);
      const ColumnInfo& c = p->column;
      switch (attrtype) {
        case OCI_ATTR_DATA_SIZE: return put(static_cast<ub2>(c.size));
        case OCI_ATTR_DATA_TYPE: return put(static_cast<ub2>(c.oraType));
        case OCI_ATTR_NAME: return putText(c.name);
        case OCI_ATTR_PRECISION: return put(static_cast<sb2>(c.precision));
        // Scale is handed out as one signed byte and precision as two.
        case OCI_ATTR_SCALE: return put(static_cast<sb1>(c.scale));
        case OCI_ATTR_IS_NULL: return put(static_cast<ub1>(c.nullable ? 1 : 0));
        case OCI_ATTR_TYPE_NAME: return putText(p->typeName);
        case OCI_ATTR_SCHEMA_NAME: return putText(p->schemaName);
        case OCI_ATTR_TYPECODE: return put(p->typeCode);
        case OCI_ATTR_COLLECTION_TYPECODE: return put(p->collectionTypeCode);
        case OCI_ATTR_NUM_TYPE_ATTRS:
          // A descriptor without an attribute list reports zero attributes, whereas asking for the
          // list itself fails with ORA-24315.
          return put(static_cast<ub2>(p->attributeList ? p->attributeList->list.size() : 0));
        case OCI_ATTR_LIST_TYPE_ATTRS:
          if (!p->attributeList) throw OraError(24315);
          return put(static_cast<void*>(p->attributeList));
        case OCI_ATTR_COLLECTION_ELEMENT:
          if (!p->element) throw OraError(24315);
          return put(static_cast<void*>(p->element));
        case OCI_ATTR_NUM_ELEMS: return put(p->numElems);
        default: throw OraError(24315);
      }
    }
    if (trghndltyp == OCI_HTYPE_DESCRIBE && attrtype == OCI_ATTR_PARAM) {
      auto* describe = static_cast<const DescribeHandle*>(trgthndlp);
      // A describe handle that has described nothing has no root and fails with ORA-24315.
      if (!describe->root) throw OraError(24315);
      return put(static_cast<void*>(describe->root));
    }
    if (trghndltyp == OCI_HTYPE_SVCCTX) {
      auto* svc = static_cast<SvcCtxHandle*>(const_cast<dvoid*>(trgthndlp));
      // Returns the pointers as they were stored; they may be null.
      if (attrtype == OCI_ATTR_SERVER) return put(static_cast<void*>(svc->server));
      if (attrtype == OCI_ATTR_SESSION) return put(static_cast<void*>(svc->session));
    }
    throw OraError(24315);
  });
}

OCI_EXPORT sword OCIParamGet(const dvoid* hndlp, ub4 htype, OCIError* errhp, dvoid** parmdpp, ub4 pos) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    if (htype == OCI_DTYPE_PARAM) {  // an entry of a describe's list
      auto* list = Handles().Find<ParamDescriptor>(hndlp, OCI_DTYPE_PARAM);
      if (!list || !parmdpp) return OCI_INVALID_HANDLE;
      // Positions count from 1; 0, or any position past the list's end, fails with ORA-24334.
      if (pos == 0 || pos > list->list.size()) throw OraError(24334);
      *parmdpp = list->list[pos - 1];
      return OCI_SUCCESS;
    }
    auto* s = Handles().Find<StmtHandle>(hndlp, htype);
    if (!s || htype != OCI_HTYPE_STMT || !parmdpp) return OCI_INVALID_HANDLE;
    // Columns exist only after an execution, which includes a describe-only one. Before that,
    // every position fails with ORA-24334.
    if (!s->executed || pos == 0 || pos > s->params.size()) throw OraError(24334);
    *parmdpp = s->params[pos - 1];
    return OCI_SUCCESS;
  });
}

// --- connection ---------------------------------------------------------------------------

// A log-on data area for the version 7 functions of this library, running over the service
// context's server connection and in its session: it logs off with the session, and ologof
// on it ends the session.
OCI_EXPORT sword OCISvcCtxToLda(OCISvcCtx* svchp, OCIError* errhp, Lda_Def* ldap) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // SessionService refuses a context whose session has ended, and throws ORA-03114 when the
    // context is not connected.
    SvcCtxHandle* svc = SessionService(svchp);
    if (!svc || !ldap) return OCI_INVALID_HANDLE;
    // A connected context on which no session was ever begun fails with ORA-01012.
    if (!svc->life) throw OraError(1012);
    AttachLogonArea(
        ldap,
        [svchp]() -> ServerConnection* {
          auto* live = Handles().Find<SvcCtxHandle>(svchp, OCI_HTYPE_SVCCTX);
          if (!live || !live->server || !Handles().Contains(live->server)) return nullptr;
          return live->server->connection.get();
        },
        svc->life, svc->server->sessionId, svc->server->breakKey);
    return OCI_SUCCESS;
  });
}

OCI_EXPORT sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblinkLen, ub4) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* server = Handles().Find<ServerHandle>(srvhp, OCI_HTYPE_SERVER);
    if (!server) return OCI_INVALID_HANDLE;
    // The dblink text is resolved to a server address, and a new connection to it replaces any
    // earlier one.
    server->connection = std::make_unique<ServerConnection>(ResolveServerName(TextArg(dblink, dblinkLen)));
    return OCI_SUCCESS;
  });
}

// The sessions begun over the server end with its connection.
OCI_EXPORT sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4) {
  // This call is not run through Guard; errhp is not used.
  auto* server = Handles().Find<ServerHandle>(srvhp, OCI_HTYPE_SERVER);
  if (!server) return OCI_INVALID_HANDLE;
  // The sessions end before the connection is dropped. A second detach finds neither sessions nor
  // a connection and still succeeds.
  EndSessionsCarriedBy(server, OCI_HTYPE_SERVER);
  server->connection.reset();
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* session = Handles().Find<SessionHandle>(usrhp, OCI_HTYPE_SESSION);
    // ConnectedService throws ORA-03114 when the server has not been attached.
    SvcCtxHandle* svc = ConnectedService(svchp);
    if (!svc || !session) return OCI_INVALID_HANDLE;
    // The request carries user, password, service name, mode and an external-credentials flag, in
    // that order.
    WireWriter w = RequestOf(Request::Logon);
    w.Str(session->user);
    w.Str(session->password);
    w.Str(svc->server->connection->Address().service);
    w.I64(mode);
    w.U8(credt == OCI_CRED_EXT ? 1 : 0);
    // The logon waits at most the address's connect timeout.
    std::string body = svc->server->connection->Call(w, svc->server->connection->Address().connectTimeoutMs);
    WireReader reply(body);
    // The reply is read as banner, session id and break key, in the order they were written.
    svc->server->banner = reply.Str();
    svc->server->sessionId = reply.I64();
    svc->server->breakKey = reply.Str();
    // Each begin makes a new life, shared by the session handle, the service context and the
    // server's list. Ending it ends the session for all three.
    auto life = std::make_shared<SessionLife>();
    session->life = life;
    svc->session = session;
    svc->life = life;
    auto& sessions = svc->server->sessions;
    // Sessions that have ended are pruned first, so repeated begin and end cycles do not grow the
    // list.
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), HasEnded), sessions.end());
    sessions.push_back(life);
    return OCI_SUCCESS;
  });
}

// The session ends in the client also when the server cannot be told.
OCI_EXPORT sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    SvcCtxHandle* svc = ConnectedService(svchp);
    if (!svc) return OCI_INVALID_HANDLE;
    // A null session argument means the session set on the service context.
    auto* session = Handles().Find<SessionHandle>(usrhp ? static_cast<void*>(usrhp) : svc->session, OCI_HTYPE_SESSION);
    // When no session handle is found, the service context's own life is ended instead.
    const SessionRef life = session ? session->life : svc->life;
    try {
      // When the logoff request throws, the session is ended in the client anyway, and the error
      // still reaches Guard.
      svc->server->connection->Call(RequestOf(Request::Logoff));
    } catch (...) {
      EndSession(life);
      throw;
    }
    EndSession(life);
    return OCI_SUCCESS;
  });
}

// Always answers OCI_SUCCESS. When no banner can be had, the buffer gets an empty string.
OCI_EXPORT sword OCIServerVersion(dvoid* hndlp, OCIError* errhp, OraText* bufp, ub4 bufsz, ub1 hndltype) {
  std::string banner;
  try {
    ServerHandle* server = Handles().Find<ServerHandle>(hndlp, OCI_HTYPE_SERVER);
    // A service context stands for the server set on it.
    if (auto* svc = Handles().Find<SvcCtxHandle>(hndlp, OCI_HTYPE_SVCCTX)) server = svc->server;
    // The server pointer kept on a service context may refer to a handle that has since been
    // freed, so it is checked again.
    if (server && Handles().Contains(server)) {
      // The banner is asked for once and kept. A logon fills it as well.
      if (server->banner.empty() && server->connection)
        server->banner = WireReader(server->connection->Call(RequestOf(Request::Version))).Str();
      banner = server->banner;
    }
  } catch (...) {
    banner.clear();  // the version is only informative: never a failure
  }
  CopyText(banner, bufp, bufsz);
  return OCI_SUCCESS;
}

namespace {
// A request without arguments or answer on a logged-on service context.
sword ServiceCall(OCISvcCtx* svchp, OCIError* errhp, Request request) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // Ended sessions and unconnected contexts are refused the same way as in OCISvcCtxToLda.
    SvcCtxHandle* svc = SessionService(svchp);
    if (!svc) return OCI_INVALID_HANDLE;
    // Any reply body is ignored; only a thrown error changes the result.
    svc->server->connection->Call(RequestOf(request));
    return OCI_SUCCESS;
  });
}
}  // namespace

// The flags argument is ignored.
OCI_EXPORT sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4) { return ServiceCall(svchp, errhp, Request::Commit); }

OCI_EXPORT sword OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4) {
  // The flags argument is ignored.
  return ServiceCall(svchp, errhp, Request::Rollback);
}

// Another thread breaks a running call: the server stops it and the call fails with ORA-01013.
// With nothing running, nothing happens; a service context whose session has ended has
// nothing to break.
OCI_EXPORT sword OCIBreak(dvoid* hndlp, OCIError*) {
  ServerHandle* server = Handles().Find<ServerHandle>(hndlp, OCI_HTYPE_SERVER);
  if (auto* svc = Handles().Find<SvcCtxHandle>(hndlp, OCI_HTYPE_SVCCTX)) {
    // Counted as a refused call, just as Guard counts SessionEnded.
    if (HasEnded(svc->life)) {
      ++Counters().refusedCalls;
      return OCI_INVALID_HANDLE;
    }
    server = svc->server;
  }
  // A registered handle that is neither a server nor a service context is accepted and nothing is
  // done. An unknown pointer answers OCI_INVALID_HANDLE.
  if (!server) return Handles().Contains(hndlp) ? OCI_SUCCESS : OCI_INVALID_HANDLE;
  try {
    // A break needs a connection and a session id, which a logon sets.
    if (server->connection && server->sessionId != 0)
      SendBreak(server->connection->Address(), server->sessionId, server->breakKey);
  } catch (const std::exception&) {
    // A break that cannot be delivered leaves the call to finish.
  }
  return OCI_SUCCESS;
}

// --- statements ---------------------------------------------------------------------------

OCI_EXPORT sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmtLen, ub4, ub4) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // Preparing needs only a statement handle, not a service context.
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    // Trailing NULs are trimmed off the statement text.
    s->sql = TextArg(stmt, static_cast<sb4>(stmtLen));
    // The statement type is read from the text, so OCI_ATTR_STMT_TYPE is known before any
    // execution.
    s->statementType = static_cast<ub2>(StatementTypeOf(s->sql));
    s->functionCode = 0;
    s->executed = false;
    // All state of the earlier statement is reset, but binds and defines are kept. Executing
    // prunes binds whose names the new text lacks.
    s->result = {};
    s->rowCount = 0;
    s->rowsFetched = 0;
    s->parseErrorOffset = 0;
    s->inPieces.Reset();
    s->outPiece.Reset();
    s->fetch = {};
    s->outBinds.clear();
    return OCI_SUCCESS;
  });
}

OCI_EXPORT sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4, const OCISnapshot*,
                                OCISnapshot*, ub4 mode) {
  return Guard(errhp, [&](ErrorHandle* err) -> sword {
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    SvcCtxHandle* svc = SessionService(svchp);
    if (!s || !svc) return OCI_INVALID_HANDLE;
    // A statement handle that was never prepared, or was given empty text, fails with ORA-00900.
    if (s->sql.empty()) throw OraError(900);
    if (s->executed && s->fetch.active) return Fetch(*s, err, 0);  // the fetch it began waits for a piece
    if (s->executed && !s->outBinds.empty()) {  // an out bind's value waits for the program's buffers
      RequireLive(s->session);
      // The program has not yet taken the whole current out value.
      if (!s->outPiece.Deliver()) return OCI_NEED_DATA;
      // Moves on to the out bind after the current one.
      const std::size_t next = s->outPiece.Position() + 1;
      if (next < s->outBinds.size()) {
        StartOutBindPiece(*s, next);
        return OCI_NEED_DATA;
      }
      s->outBinds.clear();
      return ExecutionStatus(*s, err);
    }
    bool query = s->statementType == StmtSelect;
    bool describeOnly = (mode & OCI_DESCRIBE_ONLY) != 0;
    // A statement that is not a query needs at least one iteration, unless it is only being
    // described; otherwise it fails with ORA-24333.
    if (!query && !describeOnly && iters == 0) throw OraError(24333);
    ExecuteRequest request;
    request.sql = s->sql;
    request.describeOnly = describeOnly;
    // Binds of an earlier statement on this handle are not this one's: their program memory
    // may be gone, so they are neither read nor sent.
    const std::vector<std::string> placeholders = Placeholders(s->sql);
    // Only the list entries are dropped; the bind handles themselves stay registered.
    s->binds.erase(std::remove_if(s->binds.begin(), s->binds.end(),
                                  [&](BindHandle* b) {
                                    return !Handles().Contains(b) ||
                                           std::find(placeholders.begin(), placeholders.end(), b->name) ==
                                               placeholders.end();
                                  }),
                   s->binds.end());
    // Names are sent in the order of the bind list, the same order as the values in each
    // iteration's row.
    for (BindHandle* b : s->binds) request.bindNames.push_back(b->name);
    // A query or a describe runs once, whatever iters says.
    ub4 iterations = query || describeOnly ? 1 : iters;
    // Data-at-execution binds without callbacks: their values are asked for piece by piece.
    // The pieces asked for belong to the session the execution began in.
    PieceCollector& pieces = s->inPieces;
    if (!pieces.Active()) {
      // The service context and session are recorded at the start. A resumed call checks that same
      // session.
      s->service = svc;
      s->session = svc->life;
      std::vector<PieceCollector::Slot> wanted;
      // One slot per iteration for each data-at-execution bind without a callback, iteration by
      // iteration. With 2 iterations and such binds at 0 and 2, the slots are (0,0), (2,0), (0,1),
      // (2,1).
      for (ub4 i = 0; i < iterations && !describeOnly; ++i)
        for (std::size_t k = 0; k < s->binds.size(); ++k)
          if (s->binds[k]->dataAtExec && !s->binds[k]->inCallback) wanted.push_back({k, i});
      if (!wanted.empty()) {
        pieces.Start(std::move(wanted));
        return OCI_NEED_DATA;
      }
    } else {
      RequireLive(s->session);
      // Takes the piece the program gave through OCIStmtSetPieceInfo. More pieces are still wanted
      // until every slot is complete.
      pieces.TakeAnswer();
      if (!pieces.Complete()) return OCI_NEED_DATA;
    }
    // The collector is reset on every way out of the call from here on, exceptions included, so
    // the next execution starts collecting afresh.
    struct CollectedOnExit {
      PieceCollector& pieces;
      ~CollectedOnExit() { pieces.Reset(); }
    } collected{pieces};
    for (ub4 i = 0; i < iterations; ++i) {
      std::vector<Value> row;
      // Values are read in bind order. Index k keys the collected pieces, matching the slots built
      // above.
      for (std::size_t k = 0; k < s->binds.size(); ++k) row.push_back(ReadBind(*s->binds[k], i, k, pieces));
      request.iterations.push_back(std::move(row));
    }
    WireWriter w = RequestOf(Request::Execute);
    w.Execute(request);
    // Cleared before the call, so a failed execution leaves the statement not executed, with
    // nothing to fetch.
    s->executed = false;
    s->fetch = {};
    s->outPiece.Reset();
    s->outBinds.clear();
    s->functionCode = static_cast<ub2>(FunctionCodeOf(s->sql));
    try {
      s->result = WireReader(svc->server->connection->Call(w)).Reply();
    } catch (const OraError& e) {
      // The error's offset is kept for OCI_ATTR_PARSE_ERROR_OFFSET.
      s->parseErrorOffset = static_cast<ub2>(e.Offset());
      throw;
    }
    s->parseErrorOffset = 0;
    s->executed = true;
    s->describedOnly = describeOnly;
    s->nextRow = 0;
    // For DML the row count is the number of rows affected; for a query it starts at zero and
    // grows as rows are fetched.
    s->rowCount = query ? 0 : static_cast<ub4>(s->result.rowsAffected);
    s->rowsFetched = 0;
    for (ParamDescriptor* p : s->params) Handles().Free(p, OCI_DTYPE_PARAM);
    s->params.clear();
    // The column describes are rebuilt from this execution's columns.
    for (const auto& column : s->result.columns) s->params.push_back(ColumnParam(column, *s));
    for (const auto& out : s->result.outBinds)
      for (BindHandle* b : s->binds) {
        // Out values are matched to binds by name.
        if (b->name != out.name) continue;
        // A data-at-execution bind without an out callback is queued and handed out piece by
        // piece. Every other bind is written at once.
        if (b->dataAtExec && !b->outCallback) s->outBinds.emplace_back(b, out.value);  // piece by piece
        else WriteBind(*b, out.value, s->result.dateFormat, svc, s->session);
      }
    for (auto& cursor : s->result.cursors)
      for (BindHandle* b : s->binds)
        if (b->name == cursor.bind && b->dty == SQLT_RSET && b->value) {
          // A cursor the block opened goes to the SQLT_RSET bind of the same name, whose value
          // holds the program's statement handle. A pointer that is not a statement handle fails
          // with ORA-24338.
          auto* target = Handles().Find<StmtHandle>(*static_cast<void**>(b->value), OCI_HTYPE_STMT);
          if (!target) throw OraError(24338);
          target->service = svc;
          OpenCursorResult(*target, cursor, s->result.dateFormat, s->session);
        }
    // A query with iterations fetches that many rows into the defines straight away.
    if (query && !describeOnly && iters > 0) return Fetch(*s, err, iters);
    if (!s->outBinds.empty()) {
      // The first queued out value is staged; the program then asks for it through
      // OCIStmtGetPieceInfo.
      StartOutBindPiece(*s, 0);
      return OCI_NEED_DATA;
    }
    return ExecutionStatus(*s, err);
  });
}

OCI_EXPORT sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2, ub4) {
  return Guard(errhp, [&](ErrorHandle* err) -> sword {
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    // Orientation and offset are ignored; each call fetches the next rows.
    return Fetch(*s, err, nrows);
  });
}

// --- binds and defines --------------------------------------------------------------------

namespace {
// Binds by name. A statement has at most one bind per name, because binding a name again reuses
// its handle.
sword Bind(StmtHandle* s, OCIBind** bindpp, const std::string& name, dvoid* valuep, sb4 valueSize, ub2 dty, dvoid* indp,
           ub2* alenp, ub2* rcodep, ub4 maxElements, ub4* currentElements, ub4 mode) {
  if (!s || !bindpp) return OCI_INVALID_HANDLE;
  BindHandle* b = nullptr;
  // With several entries of the same name, the last one found is reused.
  for (BindHandle* existing : s->binds)
    if (Handles().Contains(existing) && existing->name == name) b = existing;
  if (!b) {
    b = Handles().Create<BindHandle>(OCI_HTYPE_BIND, s);
    s->binds.push_back(b);
  }
  *b = BindHandle{};
  b->statement = s;
  b->name = name;
  b->value = valuep;
  b->valueSize = valueSize;
  b->dty = dty;
  b->indicator = indp;
  b->alen = alenp;
  b->rcode = rcodep;
  b->maxElements = maxElements;
  b->currentElements = currentElements;
  // OCI_DATA_AT_EXEC in the mode makes the value come later, through callbacks or pieces.
  b->dataAtExec = (mode & OCI_DATA_AT_EXEC) != 0;
  *bindpp = reinterpret_cast<OCIBind*>(b);
  return OCI_SUCCESS;
}
}  // namespace

OCI_EXPORT sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, const OraText* placeholder,
                               sb4 placehLen, dvoid* valuep, sb4 valueSize, ub2 dty, dvoid* indp, ub2* alenp,
                               ub2* rcodep, ub4 maxarrLen, ub4* curelep, ub4 mode) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    // The placeholder is normalised the way Placeholders normalises names, so ":id" and "ID" bind
    // the same name.
    return Bind(Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT), bindpp, BindName(TextArg(placeholder, placehLen)),
                valuep, valueSize, dty, indp, alenp, rcodep, maxarrLen, curelep, mode);
  });
}

OCI_EXPORT sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position, dvoid* valuep,
                              sb4 valueSize, ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep, ub4 maxarrLen,
                              ub4* curelep, ub4 mode) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    if (!s) return OCI_INVALID_HANDLE;
    // Positions count occurrences in the prepared text, so the statement must be prepared first.
    // In "... :a ... :b ... :a", position 3 binds "A" again and replaces the bind made by position
    // 1.
    std::vector<std::string> names = Placeholders(s->sql);
    if (position == 0 || position > names.size()) throw OraError(1036);
    return Bind(s, bindpp, names[position - 1], valuep, valueSize, dty, indp, alenp, rcodep, maxarrLen, curelep, mode);
  });
}

OCI_EXPORT sword OCIBindArrayOfStruct(OCIBind* bindp, OCIError* errhp, ub4 pvskip, ub4 indskip, ub4 alskip, ub4 rcskip) {
  // Not run through Guard; errhp is not used. A skip of 0 keeps the default strides used by
  // ReadBind.
  auto* b = Handles().Find<BindHandle>(bindp, OCI_HTYPE_BIND);
  if (!b) return OCI_INVALID_HANDLE;
  b->valueSkip = pvskip;
  b->indicatorSkip = indskip;
  b->alenSkip = alskip;
  b->rcodeSkip = rcskip;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIBindDynamic(OCIBind* bindp, OCIError* errhp, dvoid* ictxp, OCICallbackInBind icbfp, dvoid* octxp,
                                OCICallbackOutBind ocbfp) {
  auto* b = Handles().Find<BindHandle>(bindp, OCI_HTYPE_BIND);
  if (!b) return OCI_INVALID_HANDLE;
  b->inContext = ictxp;
  b->inCallback = icbfp;
  b->outContext = octxp;
  b->outCallback = ocbfp;
  // Marks the bind data-at-execution. A null in callback leaves its value to OCIStmtSetPieceInfo;
  // a null out callback makes the returned value go out piece by piece.
  b->dataAtExec = true;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp, ub4 position, dvoid* valuep,
                                sb4 valueSize, ub2 dty, dvoid* indp, ub2* rlenp, ub2* rcodep, ub4 mode) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    if (!s || !defnpp) return OCI_INVALID_HANDLE;
    // Column positions count from 1, so position 0 fails with ORA-01007.
    if (position == 0) throw OraError(1007);
    // operator[] adds an empty entry for a new position. A define already registered at that
    // position is reused and reset.
    DefineHandle*& d = s->defines[position];
    if (!d || !Handles().Contains(d)) d = Handles().Create<DefineHandle>(OCI_HTYPE_DEFINE, s);
    *d = DefineHandle{};
    d->statement = s;
    d->position = position;
    d->value = valuep;
    d->valueSize = valueSize;
    d->dty = dty;
    d->indicator = indp;
    d->rlen = rlenp;
    d->rcode = rcodep;
    // OCI_DYNAMIC_FETCH makes the value go out piece by piece, unless OCIDefineDynamic later gives
    // a callback.
    d->dynamic = (mode & OCI_DYNAMIC_FETCH) != 0;
    *defnpp = reinterpret_cast<OCIDefine*>(d);
    return OCI_SUCCESS;
  });
}

OCI_EXPORT sword OCIDefineArrayOfStruct(OCIDefine* defnp, OCIError*, ub4 pvskip, ub4 indskip, ub4 rlskip, ub4 rcskip) {
  auto* d = Handles().Find<DefineHandle>(defnp, OCI_HTYPE_DEFINE);
  if (!d) return OCI_INVALID_HANDLE;
  // A skip of 0 keeps the default stride of valueSize, or of a pointer's width for ROWID, LOB and
  // cursor defines.
  d->valueSkip = pvskip;
  d->indicatorSkip = indskip;
  d->rlenSkip = rlskip;
  d->rcodeSkip = rcskip;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDefineDynamic(OCIDefine* defnp, OCIError*, dvoid* octxp, OCICallbackDefine ocbfp) {
  auto* d = Handles().Find<DefineHandle>(defnp, OCI_HTYPE_DEFINE);
  if (!d) return OCI_INVALID_HANDLE;
  d->context = octxp;
  d->callback = ocbfp;
  // With a callback set, DeliverRow hands the value to it in pieces during the fetch instead of
  // stopping the row.
  d->dynamic = true;
  return OCI_SUCCESS;
}

// The object (or REF) of a bind of type SQLT_NTY or SQLT_REF: pgvpp holds the instance
// pointer (successive ones by the bind's skip), indpp (when given) its indicator structure.
OCI_EXPORT sword OCIBindObject(OCIBind* bindp, OCIError* errhp, const OCIType* type, dvoid** pgvpp, ub4*, dvoid** indpp,
                               ub4*) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* b = Handles().Find<BindHandle>(bindp, OCI_HTYPE_BIND);
    if (!b || !pgvpp) return OCI_INVALID_HANDLE;
    // Only SQLT_NTY and SQLT_REF binds take objects; any other type fails with ORA-00932.
    if (!IsObjectType(b->dty)) throw OraError(932);
    b->object = {Handles().Find<TypeDescriptor>(type, StandinTypeDescriptor), pgvpp, indpp};
    // A REF may come without a type, but a named type must be a registered type descriptor.
    if (b->dty == SQLT_NTY && !b->object.type) throw OraError(21560, "3");
    return OCI_SUCCESS;
  });
}

// Fetched objects fill the instances in the slots pgvpp holds (new ones for empty slots);
// REFs fill or replace the REF pointers there.
OCI_EXPORT sword OCIDefineObject(OCIDefine* defnp, OCIError* errhp, const OCIType* type, dvoid** pgvpp, ub4*,
                                 dvoid** indpp, ub4*) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* d = Handles().Find<DefineHandle>(defnp, OCI_HTYPE_DEFINE);
    if (!d || !pgvpp) return OCI_INVALID_HANDLE;
    // Same rule as OCIBindObject: an object define needs an object or REF type.
    if (!IsObjectType(d->dty)) throw OraError(932);
    d->object = {Handles().Find<TypeDescriptor>(type, StandinTypeDescriptor), pgvpp, indpp};
    if (d->dty == SQLT_NTY && !d->object.type) throw OraError(21560, "3");
    return OCI_SUCCESS;
  });
}

// Which value a call that answered OCI_NEED_DATA waits for: a bind's (in) or a define's (out).
OCI_EXPORT sword OCIStmtGetPieceInfo(OCIStmt* stmtp, OCIError* errhp, dvoid** hndlpp, ub4* typep, ub1* inoutp,
                                     ub4* iterp, ub4* idxp, ub1* piecep) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    auto* s = Handles().Find<StmtHandle>(stmtp, OCI_HTYPE_STMT);
    if (!s || !hndlpp || !typep || !inoutp || !iterp || !idxp || !piecep) return OCI_INVALID_HANDLE;
    // A statement whose session has ended answers with no piece information.
    RequireLive(s->session);
    *idxp = 0;
    // Checked in this order: pieces an execution is collecting, out values of an execution, then a
    // fetch stopped at a define.
    if (s->inPieces.Active() && !s->inPieces.Complete()) {
      *hndlpp = s->binds[s->inPieces.Current().bind];
      *typep = OCI_HTYPE_BIND;
      *inoutp = OCI_PARAM_IN;
      *iterp = s->inPieces.Current().iteration;
      *piecep = s->inPieces.PieceAsked();
      return OCI_SUCCESS;
    }
    if (!s->outBinds.empty() && s->outPiece.Active()) {
      *hndlpp = s->outBinds[s->outPiece.Position()].first;
      *typep = OCI_HTYPE_BIND;
      *inoutp = OCI_PARAM_OUT;
      *iterp = 0;
      *piecep = s->outPiece.PieceOffered();
      return OCI_SUCCESS;
    }
    if (s->fetch.active && s->outPiece.Active()) {
      *hndlpp = s->defines[static_cast<ub4>(s->outPiece.Position())];
      *typep = OCI_HTYPE_DEFINE;
      *inoutp = OCI_PARAM_OUT;
      *iterp = s->outPiece.Row();
      *piecep = s->outPiece.PieceOffered();
      return OCI_SUCCESS;
    }
    // When none of the three waits, the call fails with ORA-01002.
    throw OraError(1002);  // nothing is waiting for a piece
  });
}

// The program's answer: the piece of a bind's value (in), or the buffer for a define's next
// piece (out; *alenp is its room, then the bytes written).
OCI_EXPORT sword OCIStmtSetPieceInfo(dvoid* hndlp, ub4 type, OCIError* errhp, const dvoid* bufp, ub4* alenp, ub1 piece,
                                     const dvoid* indp, ub2* rcodep) {
  return Guard(errhp, [&](ErrorHandle*) -> sword {
    if (type == OCI_HTYPE_BIND) {
      auto* b = Handles().Find<BindHandle>(hndlp, OCI_HTYPE_BIND);
      if (!b || !Handles().Contains(b->statement)) return OCI_INVALID_HANDLE;
      StmtHandle& s = *b->statement;
      // Pieces for a session that has ended are refused like the session's other calls.
      RequireLive(s.session);
      // Whether the bind answer is a buffer for an out value or a piece of an in value is decided
      // by the statement's state, not by the piece argument.
      if (!s.outBinds.empty() && s.outPiece.Active()) {  // the buffer for an out value's next piece
        if (!alenp) return OCI_INVALID_HANDLE;
        // The buffer is only recorded here; the next OCIStmtExecute copies the piece into it and
        // sets *alenp.
        s.outPiece.SetBuffer(const_cast<dvoid*>(bufp), alenp, static_cast<sb2*>(const_cast<dvoid*>(indp)));
        if (rcodep) *rcodep = 0;
        return OCI_SUCCESS;
      }
      // A -1 indicator marks the whole value null.
      const bool isNull = indp && *static_cast<const sb2*>(indp) == -1;
      // The piece is only recorded here; the next OCIStmtExecute takes it.
      b->statement->inPieces.Answer(bufp, alenp ? *alenp : 0, piece, isNull);
      return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_DEFINE) {
      auto* d = Handles().Find<DefineHandle>(hndlp, OCI_HTYPE_DEFINE);
      // A define needs alenp, which holds its buffer's room.
      if (!d || !Handles().Contains(d->statement) || !alenp) return OCI_INVALID_HANDLE;
      RequireLive(d->statement->session);
      // The next OCIStmtFetch or OCIStmtExecute copies the piece into this buffer.
      d->statement->outPiece.SetBuffer(const_cast<dvoid*>(bufp), alenp, static_cast<sb2*>(const_cast<dvoid*>(indp)));
      if (rcodep) *rcodep = 0;
      return OCI_SUCCESS;
    }
    // Only bind and define handles can answer for a piece.
    return OCI_INVALID_HANDLE;
  });
}

// --- what this client does not offer -------------------------------------------------------

namespace {
// Puts ORA-03001 on whichever of the first two arguments is a registered error handle, possibly
// both, and returns OCI_ERROR.
sword Unsupported(void* first, void* second) {
  for (void* h : {first, second})
    if (ErrorHandle* err = ErrorOf(h)) err->Set(OraError(3001));
  return OCI_ERROR;
}
}  // namespace

// Defines an exported C function that reads only its first two arguments; the trailing ellipsis
// lets any argument list be passed.
#define OCI_UNSUPPORTED(name) \
  OCI_EXPORT sword name(void* first, void* second, ...) { return Unsupported(first, second); }

// Each of these entry points answers OCI_ERROR with ORA-03001 and does nothing else.
OCI_UNSUPPORTED(OCILdaToSvcCtx)
OCI_UNSUPPORTED(OCIPasswordChange)
OCI_UNSUPPORTED(OCILobAppend)
OCI_UNSUPPORTED(OCILobAssign)
OCI_UNSUPPORTED(OCILobCharSetForm)
OCI_UNSUPPORTED(OCILobCharSetId)
OCI_UNSUPPORTED(OCILobCopy)
OCI_UNSUPPORTED(OCILobDisableBuffering)
OCI_UNSUPPORTED(OCILobEnableBuffering)
OCI_UNSUPPORTED(OCILobErase)
OCI_UNSUPPORTED(OCILobFlushBuffer)
OCI_UNSUPPORTED(OCILobIsEqual)
OCI_UNSUPPORTED(OCILobLoadFromFile)
OCI_UNSUPPORTED(OCICacheFlush)
OCI_UNSUPPORTED(OCICacheFree)
OCI_UNSUPPORTED(OCICacheRefresh)
OCI_UNSUPPORTED(OCICacheUnmark)
OCI_UNSUPPORTED(OCICacheUnpin)
OCI_UNSUPPORTED(OCIObjectExists)
OCI_UNSUPPORTED(OCIObjectGetProperty)
OCI_UNSUPPORTED(OCIObjectGetTypeRef)
OCI_UNSUPPORTED(OCIObjectIsDirty)
OCI_UNSUPPORTED(OCIObjectIsLocked)
OCI_UNSUPPORTED(OCIObjectLock)
OCI_UNSUPPORTED(OCIObjectMarkDeleteByRef)
OCI_UNSUPPORTED(OCIObjectMarkUpdate)
OCI_UNSUPPORTED(OCIObjectPinCountReset)
OCI_UNSUPPORTED(OCIObjectRefresh)
OCI_UNSUPPORTED(OCIObjectUnmark)
OCI_UNSUPPORTED(OCIObjectUnmarkByRef)
OCI_UNSUPPORTED(OCITypeByRef)
OCI_UNSUPPORTED(OCICollMax)
OCI_UNSUPPORTED(OCICollTrim)
OCI_UNSUPPORTED(OCIDateAssign)
OCI_UNSUPPORTED(OCIDateFromText)
OCI_UNSUPPORTED(OCIDateGetDate)
OCI_UNSUPPORTED(OCIDateGetTime)
OCI_UNSUPPORTED(OCIDateSetDate)
OCI_UNSUPPORTED(OCIDateSetTime)
OCI_UNSUPPORTED(OCIDateToText)
OCI_UNSUPPORTED(OCINumberFromText)
OCI_UNSUPPORTED(OCINumberToText)
OCI_UNSUPPORTED(OCIRefIsEqual)
OCI_UNSUPPORTED(OCIStringAllocSize)
OCI_UNSUPPORTED(OCITableExists)
OCI_UNSUPPORTED(OCITableFirst)
OCI_UNSUPPORTED(OCITableLast)
OCI_UNSUPPORTED(OCITablePrev)
OCI_UNSUPPORTED(OCIDirPathAbort)
OCI_UNSUPPORTED(OCIDirPathColArrayEntryGet)
OCI_UNSUPPORTED(OCIDirPathColArrayEntrySet)
OCI_UNSUPPORTED(OCIDirPathColArrayRowGet)
OCI_UNSUPPORTED(OCIDirPathColArrayReset)
OCI_UNSUPPORTED(OCIDirPathColArrayToStream)
OCI_UNSUPPORTED(OCIDirPathFinish)
OCI_UNSUPPORTED(OCIDirPathLoadStream)
OCI_UNSUPPORTED(OCIDirPathPrepare)
OCI_UNSUPPORTED(OCIDirPathStreamReset)
