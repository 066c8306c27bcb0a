/*
 * Wraps the Oracle call interface for one SQL statement, under either of two interface versions:
 * version 1 works through a cursor data area, version 2 through a statement handle, and a command
 * may borrow a shared, reference-counted cursor in place of its own. A command is prepared from
 * its trimmed and line-normalised text, has its parameters bound, and is executed, with LONG
 * values sent and received a piece at a time. The result columns are then described and defined,
 * and the rows fetched. Each client call runs under the connection's lock, and the steps that
 * change the cursor's state also take the command's lock. A non-blocking execution runs on a
 * worker thread; a counter and a life watch make sure only the current run reports its end.
 */
#include "oracle/oci/OCICommand.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "oracle/core/Assertion.h"
#include "oracle/core/Blob.h"
#include "oracle/oci/OCIConnection.h"
#include "oracle/oci/OciCodecs.h"
#include "oracle/oci/OciLoader.h"
#include "oracle/oci/OraLob.h"
#include "oracle/oci/OraObject.h"
#include "oracle/oci/OraParamDesc.h"
#include "oracle/oci/OraParser.h"
#include "platform/ScopeExit.h"
#include "platform/SysUtils.h"

namespace oracle {

using namespace oracle::oci;

namespace {
// Data type codes that only parameters use, with no record-store meaning of their own.
constexpr TDataType ParamRowId = 20;
}  // namespace

// Cursor

TOraCursor::TOraCursor() : ociVersion_(OciClient().CallInterface) {}

// Only the version 2 handle needs an explicit free; the version 1 cursor data area is owned by
// cda_ and goes with the object.
TOraCursor::~TOraCursor() {
    // After the client was freed its entry points raise "not linked": the handle went with it.
    if (stmt_) platform::CleanUpStep([this] { Oci.OCIHandleFree(stmt_, OCI_HTYPE_STMT); });
}

void TOraCursor::AllocCursor() {
    // A cursor made before the client was loaded reads the interface version again here, so a
    // version of 0 means not yet known.
    if (ociVersion_ == 0) ociVersion_ = OciClient().CallInterface;
    if (ociVersion_ == 1) {
        if (!cda_) cda_ = std::make_unique<Cda_Def>();
        // The area is zeroed on every call, so a reused area starts out like a new one.
        std::memset(cda_.get(), 0, sizeof(Cda_Def));
    } else if (ociVersion_ == 2) {
        // The statement handle is allocated once; later calls keep the handle that is already
        // there.
        if (!stmt_) {
            void* handle = nullptr;
            // The handle is stored only after the status check passes, so a failed allocation
            // leaves stmt_ null.
            CheckStatus(Oci.OCIHandleAlloc(OciClient().Environment, &handle, OCI_HTYPE_STMT, 0, nullptr));
            stmt_ = static_cast<oci::OCIStmt*>(handle);
        }
    } else {
        RaiseLibraryError("OCI is not inizialized");
    }
}

// A cursor shared with another command (SetCursor adds a reference) keeps its handles; only the
// last holder frees them.
void TOraCursor::FreeCursor() {
    if (RefCount() != 1) return;
    cda_.reset();
    if (stmt_) {
        // stmt_ is cleared before the free, so a free that raises does not leave a handle for the
        // destructor to free a second time.
        oci::OCIStmt* const handle = stmt_;
        stmt_ = nullptr;
        CheckStatus(Oci.OCIHandleFree(handle, OCI_HTYPE_STMT));
    }
}

// Raises unless the cursor uses interface version 1, and allocates the cursor data area on first
// use.
Cda_Def* TOraCursor::CDA() {
    if (ociVersion_ != 1) RaiseLibraryError("Need Oracle 7.3 Call Interface");
    if (!cda_) AllocCursor();
    return cda_.get();
}

// Raises unless the cursor uses interface version 2, and allocates the handle on first use.
oci::OCIStmt* TOraCursor::OCIStmt() {
    if (ociVersion_ != 2) RaiseLibraryError("Need Oracle 8 Call Interface");
    if (!stmt_) AllocCursor();
    return stmt_;
}

void TOraCursor::SetOCIVersion(uint8_t value) {
    // Setting the same version keeps the handles; a different version frees them (when this is the
    // last holder), so the next AllocCursor builds the matching kind.
    if (value == ociVersion_) return;
    FreeCursor();
    ociVersion_ = value;
}

// Text normalisation

std::string NormalizeSQL(const std::string& text, int& offset) {
    // Copies the text and turns each line break outside string literals into a single '\n'. With
    // offset -1 the whole text is copied; otherwise copying stops once the output reaches offset,
    // and offset becomes the input index reached. Example: "a\r\nb" with offset 2 copies "a",
    // skips the '\r', copies the '\n', stops, and sets offset to 3, the input position of 'b'.
    std::string out;
    if (text.empty()) return out;
    bool inString = false, inLineComment = false, inBlockComment = false;
    const size_t last = text.size() - 1;
    size_t i = 0;
    bool lastCopied = false;
    // The loop stops one character short, so the look-ahead at text[i + 1] always stays in range;
    // the final character is handled after the loop.
    for (; i < last; ++i) {
        if (offset != -1 && static_cast<int>(out.size()) >= offset) break;
        const char c = text[i];
        // A quote flips string state only outside comments; a doubled quote flips it twice and
        // leaves the state unchanged.
        if (c == '\'' && !inLineComment && !inBlockComment) inString = !inString;
        // "--" inside a string or a block comment does not start a line comment; the next '\n'
        // ends the line comment.
        if (!inString && !inBlockComment && c == '-' && text[i + 1] == '-') inLineComment = true;
        if (c == '\n') inLineComment = false;
        if (!inString && !inLineComment && !inBlockComment && c == '/' && text[i + 1] == '*') inBlockComment = true;
        if (!inString && !inLineComment && inBlockComment && c == '*' && text[i + 1] == '/') {
            // The closing "*/" is copied whole.
            inBlockComment = false;
            out += "*/";
            ++i;
            // When the closing '/' was the final character, the tail step must not copy it a
            // second time.
            if (i == last) lastCopied = true;
            continue;
        }
        // Outside strings, "\r\n" keeps only its '\n' (the '\r' is dropped and the '\n' is copied
        // on the next pass), and a lone '\r' becomes '\n'. Inside a literal, the characters are
        // kept unchanged.
        if (c == '\r' && !inString) {
            if (text[i + 1] != '\n') out += '\n';
            continue;
        }
        out += c;
    }
    // The last character is added only when the loop ran to it and the requested offset has not
    // yet been reached.
    if (i == last && !lastCopied && (offset == -1 || static_cast<int>(out.size()) < offset)) {
        out += text[last];
        ++i;
    } else if (lastCopied) {
        i = text.size();
    }
    // offset now holds the input index that matches the requested output position.
    if (offset != -1) offset = static_cast<int>(i);
    return out;
}

// Command

TOCICommand::TOCICommand(TOCIConnection* connection)
    : ownCursor_(NewShared<TOraCursor>()), cursor_(ownCursor_), ociVersion_(OciClient().CallInterface) {
    // New commands commit on their own by default; the connection is stored without a check, and
    // CheckSession raises later if it is missing.
    autoCommit_ = true;
    connection_ = connection;
    mutex_.Reset(CreateMutexA(nullptr, FALSE, nullptr));
    if (!mutex_.Valid()) AssertionFailed(UnitOraClasses, "Cannot create the command's lock");
}

// Waits without a time limit; any result other than ownership, such as an abandoned mutex, ends in
// an assertion.
void TOCICommand::AcquireLock() {
    if (WaitForSingleObject(mutex_.Get(), INFINITE) != WAIT_OBJECT_0) AssertionFailed(UnitOraClasses);
}

// Pairs with AcquireLock; the release result is not checked.
void TOCICommand::ReleaseLock() { ReleaseMutex(mutex_.Get()); }

// The command's lock orders this change with the other methods that move the state while they hold
// that lock.
void TOCICommand::SetCursorState(TCursorState state) {
    TCommandLock lock(*this);
    cursor_->SetState(state);
}

// The worker is stopped first, then the cursor is closed, the row id descriptor freed, and the
// cursor references dropped, so nothing is still running when the handles go.
TOCICommand::~TOCICommand() {
    // Freed while the thread holds a lock the worker may wait for, the command cannot refuse
    // the stop: the locks are given back while the worker is stopped.
    platform::CleanUpStep([this] {
        const TLocksGivenBack givenBack;
        StopExecution(false);
    });
    // A close that fails here is dropped, because a destructor must not throw.
    try {
        if (cursor_->State() != csInactive) CloseCursor();
    } catch (...) {
        // The cursor was freed before the failure went on; nothing more to do here.
    }
    FreeRowIdDescriptor();
    // A borrowed cursor holds the reference that SetCursor added; the command's own cursor is
    // always released last.
    if (cursor_ != ownCursor_) cursor_->Release();
    ownCursor_->Release();
    // Freed by a handler of a call that holds its lock: the call takes nothing back.
    TLockHold::Forget(this);
}

// The connection is kept as the generic type; every client call reaches the Oracle connection
// through this cast.
TOCIConnection* TOCICommand::OCIConnection() const { return static_cast<TOCIConnection*>(connection_); }

// Called first by Prepare, so no handle is allocated for a command without a live session.
void TOCICommand::CheckSession() {
    if (connection_ == nullptr) RaiseLibraryError("Session is not defined");
    if (!connection_->GetConnected()) RaiseLibraryError("Session is not connected");
}

void TOCICommand::CheckActive() {
    if (cursor_->State() == csInactive) RaiseLibraryError("Cursor must be opened");
}

// Prepare requires this state, so an open cursor is never prepared a second time.
void TOCICommand::CheckInactive() {
    if (cursor_->State() != csInactive) RaiseLibraryError("Cursor has been opened");
}

// Any status other than OCI_SUCCESS, including warnings, goes to the connection's error
// processing, together with the interface version this command uses.
void TOCICommand::Check(sword status) {
    if (status != OCI_SUCCESS) OCIConnection()->ProcessError(ociVersion_, status);
}

// States are ordered, so any state after csParsed (prepared, bound, executing and beyond) counts
// as prepared. DoExecute uses this to decide whether to prepare, and later close, the cursor
// itself.
bool TOCICommand::GetPrepared() { return cursor_->State() > csParsed; }

// An open cursor belongs to the old session, so it is closed before the connection is switched;
// the same connection keeps the cursor open.
void TOCICommand::SetConnection(TQdConnection* connection) {
    if (connection == connection_) return;
    if (cursor_->State() != csInactive) CloseCursor();
    connection_ = connection;
}

// Setting the same text keeps the parameters and their values; new text rebuilds the list when
// scanning is on and empties it otherwise.
void TOCICommand::SetSQL(const std::string& text) {
    if (text == sql_) return;
    sql_ = text;
    if (scanParams_)
        ScanParams();
    else
        ClearParams();
}

TParamDesc* TOCICommand::AddParam() { return params_.Add(std::make_unique<TOraParamDesc>()); }

// Each ':' followed by a name, number or keyword adds one parameter, and a name that is already
// listed is skipped. Example: "select :x, :x from t" yields the single parameter x.
void TOCICommand::ScanParams() {
    ClearParams();
    TOraParser parser(sql_);
    parser.OmitComment = true;
    std::string token;
    for (int code = parser.GetNext(token); code != lcEnd; code = parser.GetNext(token)) {
        if (code == lxOraTrigger) break;  // :new and :old of a trigger body are no parameters
        if (code != lxOraColon) continue;
        code = parser.GetNext(token);
        // Codes in the parser's keyword range still name a parameter after a colon.
        const bool keyword = code > 7 && code <= static_cast<int>(OraLexemes().Lexemes.size());
        if (!keyword && code != lcIdent && code != lcNumber) {
            // A colon at the very end ends the scan; a colon followed by any other token is
            // ignored.
            if (code == lcEnd) break;
            continue;
        }
        bool quoted = false;
        // A quoted name loses its quotes here and is flagged, so BindParam can put them back when
        // it binds.
        if (!token.empty() && token.front() == '"') {
            token.erase(0, 1);
            if (!token.empty() && token.back() == '"') token.pop_back();
            quoted = true;
        }
        if (FindParam(token)) continue;
        auto* param = static_cast<TOraParamDesc*>(AddParam());
        param->SetName(token);
        param->SetQuotedName(quoted);
    }
}

// Maps a data type to the external type code given to the client. The first switch serves both
// interface versions (only ROWID and cursor differ between them); the types after it exist only
// for version 2.
ub2 TOCICommand::ExternalType(TDataType dataType) const {
    const bool oci7 = ociVersion_ == 1;
    switch (dataType) {
        case dtString:
            return SQLT_STR;
        case dtInteger:
            return SQLT_INT;
        case dtFloat:
            return SQLT_FLT;
        case dtDateTime:
            return SQLT_DAT;
        case dtBlob:
            return SQLT_LBI;
        case dtMemo:
            return SQLT_LNG;
        // ParamRowId is a code that only parameters use; version 1 binds it as text ROWID, version
        // 2 as a ROWID descriptor.
        case ParamRowId:
            return oci7 ? SQLT_RID : SQLT_RDD;
        case dtCursor:
            return oci7 ? SQLT_CUR : SQLT_RSET;
        case dtFixedChar:
            return SQLT_AVC;
        default:
            break;
    }
    // Version 1 has no object, LOB or label types, so every other type fails here.
    if (oci7) RaiseLibraryError("Unknown data type");
    switch (dataType) {
        case dtBoolean:
            return SQLT_INT;
        case dtObject:
        case dtArray:
        case dtTable:
            return SQLT_NTY;
        case dtReference:
            return SQLT_REF;
        case dtOraBlob:
            return SQLT_BLOB;
        case dtOraClob:
            return SQLT_CLOB;
        case dtBFile:
            return SQLT_BFILEE;
        case dtCFile:
            return SQLT_CFILEE;
        case dtLabel:
            return SQLT_LAB;
        case dtInternalBytes:
            return SQLT_CHR;
        default:
            AssertionFailed(UnitOraClasses, "Unknown data type");
    }
}

// Order: the command's lock, the session and state checks, then the interface version and error
// handle taken from the connection. The connection's lock is held only around the client calls.
// Any failure leaves the cursor inactive with its handles freed; success leaves it csPrepared.
void TOCICommand::Prepare() {
    TCommandLock commandLock(*this);
    CheckSession();
    CheckInactive();
    TOCIConnection* const connection = OCIConnection();
    // The version is read from the connection on every prepare; a cursor of the other kind is
    // freed by SetOCIVersion and rebuilt by AllocCursor.
    ociVersion_ = connection->StatementOCIVersion();
    errorHandle_ = connection->ErrorHandle();
    cursor_->SetOCIVersion(ociVersion_);
    rowsProcessed_ = 0;
    errorOffset_ = 0;
    try {
        cursor_->AllocCursor();
        int noOffset = -1;
        // An offset of -1 asks for the whole normalised text. The lengths passed below include the
        // terminating null (size + 1).
        const std::string text = NormalizeSQL(platform::Trim(sql_), noOffset);
        TConnectionLock lock(*connection);
        if (ociVersion_ == 1) {
            Cda_Def* const cda = cursor_->CDA();
            Check(Oci.oopen(cda, connection->GetLDA(), nullptr, -1, -1, nullptr, -1));
            // csOpen marks that oopen succeeded, so a failed parse knows the cursor must be closed
            // with oclose.
            cursor_->SetState(csOpen);
            try {
                const sword status = Oci.oparse(cda, reinterpret_cast<const OraText*>(text.c_str()),
                                                static_cast<sb4>(text.size() + 1), 0, 2);
                // Both values are read before Check raises, so a failed parse still records its
                // error offset for the prErrorOffset property.
                sqlType_ = cda->functionType;
                errorOffset_ = cda->parseErrorOffset;
                Check(status);
                cursor_->SetState(csParsed);
            } catch (...) {
                Oci.oclose(cda);
                cursor_->SetState(csInactive);
                throw;
            }
        } else {
            oci::OCIStmt* const statement = cursor_->OCIStmt();
            Check(Oci.OCIStmtPrepare(statement, errorHandle_, reinterpret_cast<const OraText*>(text.c_str()),
                                     static_cast<ub4>(text.size() + 1), OCI_NTV_SYNTAX, OCI_DEFAULT));
            ub2 type = 0;
            Check(Oci.OCIAttrGet(statement, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, errorHandle_));
            switch (type) {
                case OCI_STMT_SELECT: sqlType_ = SQL_SELECT; break;
                case OCI_STMT_UPDATE: sqlType_ = SQL_UPDATE; break;
                case OCI_STMT_DELETE: sqlType_ = SQL_DELETE; break;
                case OCI_STMT_INSERT: sqlType_ = SQL_INSERT; break;
                case OCI_STMT_BEGIN:
                case OCI_STMT_DECLARE: sqlType_ = SQL_PLSQL; break;
                // Two further statement type codes map to SQL_UNPARAMETERIZED, for which DoExecute
                // skips binding.
                case 14:
                case 15: sqlType_ = SQL_UNPARAMETERIZED; break;
                // A type of 0 makes InternalExecute ask the server for the statement's function
                // code after it executes.
                default: sqlType_ = 0; break;
            }
        }
    } catch (...) {
        // The state is made inactive before the free, so the cursor is never left half prepared.
        cursor_->SetState(csInactive);
        try {
            cursor_->FreeCursor();
        } catch (...) {
            // The preparation's failure is the one to report.
        }
        throw;
    }
    // Only a completed preparation reaches csPrepared.
    cursor_->SetState(csPrepared);
}

// Binds every listed parameter, in list order, under both locks; a failure leaves the state as it
// was before binding.
void TOCICommand::BindParams() {
    TCommandLock commandLock(*this);
    TConnectionLock lock(*OCIConnection());
    for (int i = 0; i < params_.Count(); ++i) BindParam(*static_cast<TOraParamDesc*>(params_.Items(i)));
    cursor_->SetState(csBound);
}

// Works out the type, buffer and length for the value, then binds it by name in one of four ways:
// as a PL/SQL table, as a single LONG with callbacks, as a scalar (or object), or for array DML.
// Version 1 hands the same values on to BindParam7.
void TOCICommand::BindParam(TOraParamDesc& param) {
    TOCIConnection* const connection = OCIConnection();
    const TDataType dataType = param.GetDataType();
    ub2 type;
    void* buffer = param.ValueBuffer();
    sb4 length = static_cast<sb4>(param.ItemSize());
    // A parameter without a type is accepted only when it is null, and is then bound as one
    // character pointing at dummyBuffer_.
    if (dataType == dtUnknown) {
        if (!param.GetNull()) RaiseLibraryError(platform::Format("Unknown type of parameter %s", param.GetName()));
        type = SQLT_CHR;
        buffer = &dummyBuffer_;
        length = 1;
    } else {
        type = ExternalType(dataType);
    }
    param.SyncNullFromObject();
    std::string name = param.GetName();
    // Quotes are put back, with inner quotes doubled: the name a"b binds as "a""b".
    if (param.QuotedName()) {
        std::string quoted = "\"";
        for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        name = quoted + "\"";
    }
    const bool longValue = dataType == dtBlob || dataType == dtMemo;
    TOraObject* object = nullptr;
    if (!param.IsTable()) {
        // With a multi-byte character set the length is capped at MaxStringSize / CharLength, and
        // the byte at the cap is set to zero so the text ends in range. Example: a maximum of 4000
        // at 2 bytes per character gives a cap of 2000, so byte 1999 becomes 0.
        if ((dataType == dtString || dataType == dtFixedChar) && connection->CharLength() > 1) {
            const sb4 limit = connection->MaxStringSize() / connection->CharLength();
            if (length > limit) {
                length = limit;
                static_cast<char*>(buffer)[limit - 1] = 0;
            }
        } else if (longValue) {
            TBlob* const blob = param.Blob();
            // An input LONG is bound with the blob's size, at least 1, so an empty or missing blob
            // still gives a positive length.
            if (param.GetParamType() == pdInput) {
                length = std::max<sb4>(1, blob ? static_cast<sb4>(blob->GetSize()) : 0);
            } else {
                // An output or input/output LONG may receive up to LongPieceLimit bytes; a pure
                // output blob is emptied first, so old data does not mix with new.
                length = LongPieceLimit;
                if (param.GetParamType() == pdOutput && blob) blob->Clear();
            }
        }
    }
    const OraText* bindName = reinterpret_cast<const OraText*>(name.c_str());
    // Version 1 takes the computed buffer, length and type, and uses none of the version 2 paths
    // below.
    if (ociVersion_ == 1) {
        BindParam7(param, bindName, buffer, length, type);
        return;
    }
    oci::OCIStmt* const statement = cursor_->OCIStmt();
    // The parameter's cursor is forced to version 2, and the client writes the opened statement
    // handle into the address bound here.
    if (dataType == dtCursor) {
        auto* refCursor = dynamic_cast<TOraCursor*>(param.Object());
        if (refCursor == nullptr) RaiseLibraryError("Unknown data type");
        refCursor->SetOCIVersion(2);
        refCursor->AllocCursor();
        buffer = refCursor->OCIStmtAddress();
        length = 0;
    } else if (dataType == dtOraBlob || dataType == dtOraClob || dataType == dtBFile || dataType == dtCFile) {
        auto* lob = dynamic_cast<TOraLob*>(param.Object());
        if (lob == nullptr) AssertionFailed(UnitOraClasses, "LOB parameter without its value");
        lob->SetSvcCtx(connection->GetSvcCtx());
        lob->AllocLob();
        buffer = lob->LocatorPtr();
        length = sizeof(OCILobLocator*);
    } else if (IsObjectDataType(dataType)) {
        object = dynamic_cast<TOraObject*>(param.Object());
        if (object == nullptr) RaiseLibraryError(platform::Format("Unknown type of parameter %s", param.GetName()));
        if (object->Type() == nullptr) RaiseLibraryError("Type of object must be defined");
        object->SetSvcCtx(connection->GetSvcCtx());
        // The client fills the instance or the REF in place.
        if (dataType == dtReference)
            static_cast<TOraRef*>(object)->AllocRef();
        else
            object->CheckAllocated(true);
        buffer = nullptr;
        length = 0;
    }
    OCIBind* bind = nullptr;
    // A PL/SQL table starts with all its elements counted; the client sets the element count to
    // how many came back.
    if (param.IsTable()) {
        *param.CurrentElementCount() = static_cast<ub4>(param.TableLength());
        Check(Oci.OCIBindByName(statement, &bind, errorHandle_, bindName, static_cast<sb4>(name.size()), buffer,
                                length, type, param.IndicatorBuffer(), nullptr, nullptr,
                                static_cast<ub4>(param.TableLength()), param.CurrentElementCount(), OCI_DEFAULT));
        Check(Oci.OCIBindArrayOfStruct(bind, errorHandle_, param.ItemSize(), sizeof(sb2), 0, 0));
    } else if (iterations_ == 1 && longValue) {
        Check(Oci.OCIBindByName(statement, &bind, errorHandle_, bindName, static_cast<sb4>(name.size()), nullptr,
                                length, type, param.IndicatorBuffer(), nullptr, nullptr, 0, nullptr,
                                OCI_DATA_AT_EXEC));
        Check(Oci.OCIBindDynamic(bind, errorHandle_, this, &TOCICommand::InBindPiece, this, &TOCICommand::OutBindPiece));
        param.SetBindHandle(bind);
    } else if (iterations_ == 1) {
        Check(Oci.OCIBindByName(statement, &bind, errorHandle_, bindName, static_cast<sb4>(name.size()), buffer,
                                length, type, param.IndicatorBuffer(), nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
        if (object && dataType == dtReference) {
            auto* ref = static_cast<TOraRef*>(object);
            Check(Oci.OCIBindObject(bind, errorHandle_, object->Type()->TypeDescriptor(),
                                    reinterpret_cast<void**>(ref->RefAddress()), nullptr, nullptr, nullptr));
        } else if (object) {
            Check(Oci.OCIBindObject(bind, errorHandle_, object->Type()->TypeDescriptor(), object->InstanceAddress(),
                                    nullptr, object->IndicatorAddress(), nullptr));
        }
        *param.CurrentElementCount() = 1;
    } else {
        // For array DML each parameter must hold at least iterations_ items, which the client
        // reads ItemSize bytes apart.
        if (param.TableLength() < iterations_)
            RaiseLibraryError(
                platform::Format("%s parameter must be array with length %d", param.GetName(), iterations_));
        Check(Oci.OCIBindByName(statement, &bind, errorHandle_, bindName, static_cast<sb4>(name.size()), buffer,
                                length, type, param.IndicatorBuffer(), nullptr, nullptr, 0, nullptr, OCI_DEFAULT));
        Check(Oci.OCIBindArrayOfStruct(bind, errorHandle_, param.ItemSize(), sizeof(sb2), 0, 0));
    }
    // A connection with its own character set id applies it to every string bind.
    if (dataType == dtString && connection->CharsetId() != 0) {
        ub2 charset = connection->CharsetId();
        Check(Oci.OCIAttrSet(bind, OCI_HTYPE_BIND, &charset, 0, OCI_ATTR_CHARSET_ID, errorHandle_));
    }
}

// Version 1 binding, reached from BindParam: length is used only by the scalar branch, and type by
// all four.
void TOCICommand::BindParam7(TOraParamDesc& param, const OraText* bindName, void* buffer, sb4 length, ub2 type) {
    Cda_Def* const cda = cursor_->CDA();
    const TDataType dataType = param.GetDataType();
    if (dataType == dtCursor) {
        // The block opens the cursor in the parameter's own cursor data area.
        auto* refCursor = dynamic_cast<TOraCursor*>(param.Object());
        if (refCursor == nullptr) RaiseLibraryError("Unknown data type");
        // The parameter's cursor is forced to version 1, so that it has a cursor data area for the
        // block to open.
        refCursor->SetOCIVersion(1);
        refCursor->AllocCursor();
        Check(Oci.obndrv(cda, bindName, -1, reinterpret_cast<ub1*>(refCursor->CDA()), -1, type, -1,
                         param.IndicatorBuffer(), nullptr, -1, -1));
        *param.CurrentElementCount() = 1;
    } else if (param.IsTable()) {
        // A PL/SQL table: the client sends the elements in use and sets how many came back.
        const sb4 itemSize = static_cast<sb4>(param.ItemSize());
        *param.CurrentElementCount() = static_cast<ub4>(param.TableLength());
        Check(Oci.obindps(cda, 1, bindName, -1, static_cast<ub1*>(buffer), itemSize, type, 0, param.IndicatorBuffer(),
                          nullptr, nullptr, itemSize, sizeof(sb2), 0, 0, static_cast<ub4>(param.TableLength()),
                          param.CurrentElementCount(), nullptr, 0, 0));
    } else if (dataType == dtBlob || dataType == dtMemo) {
        // LONG values travel piece by piece; the client names the parameter it wants a piece
        // of (or has one for) by the context bound here.
        Check(Oci.obindps(cda, 0, bindName, -1, reinterpret_cast<ub1*>(&param), LongPieceLimit, type, 0,
                          param.IndicatorBuffer(), nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0));
        *param.CurrentElementCount() = 1;
    } else {
        // Array DML reads the parameter's items one after the other.
        if (iterations_ > 1 && param.TableLength() < iterations_)
            RaiseLibraryError(
                platform::Format("%s parameter must be array with length %d", param.GetName(), iterations_));
        Check(Oci.obndrv(cda, bindName, -1, static_cast<ub1*>(buffer), length, type, -1, param.IndicatorBuffer(),
                         nullptr, -1, -1));
        *param.CurrentElementCount() = 1;
    }
}

// A linear search over the parameters; a handle that belongs to no parameter ends in an assertion.
// The piece callbacks and ParamOfPiece depend on it.
TOraParamDesc* TOCICommand::FindByBindHandle(OCIBind* handle) const {
    for (int i = 0; i < params_.Count(); ++i) {
        auto* param = static_cast<TOraParamDesc*>(params_.Items(i));
        if (param->BindHandle() == handle) return param;
    }
    AssertionFailed(UnitOraClasses);
}

namespace {

// The piece of a LONG parameter's value to hand to the client next: piece after piece, from
// the start again when the client asks for a first piece; with the code that says where it
// stands (first, next or last). None once the value is out.
PPieceHeader NextOutgoingPiece(TOraParamDesc& param, TBlob* blob, ub1 asked, ub1& code) {
    // The counter lives in the parameter, so it carries the position over from one client request
    // to the next.
    int32_t& counter = param.PieceCounter();
    if (asked == OCI_FIRST_PIECE || asked == OCI_ONE_PIECE) counter = 0;
    PPieceHeader current = blob ? blob->FirstPiece() : nullptr;
    // Walks from the first piece past the pieces already sent. Example with three pieces: the
    // first request returns piece 1 (first); later requests return piece 2 (next), then piece 3
    // (last, since it has no Next), then nothing.
    for (int32_t skipped = 0; current && skipped < counter; ++skipped) current = current->Next;
    // A value of one piece is returned as its last piece, and an empty value returns no piece with
    // the code for the last piece.
    code = OCI_LAST_PIECE;
    if (current) {
        if (current->Next) code = counter == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE;
        ++counter;
    }
    return current;
}

}  // namespace

// The piece code serves both ways: it arrives as the client's request and leaves as the code of
// the piece handed back. When the value is used up, a null buffer with a zero length ends the
// transfer.
sb4 OCI_CALL TOCICommand::InBindPiece(void* context, OCIBind* bind, ub4, ub4, void** buffer, ub4* length, ub1* piece,
                                      void** indicator) {
    TOraParamDesc* const param = static_cast<TOCICommand*>(context)->FindByBindHandle(bind);
    // Passing *piece twice is deliberate: it is read as the request before it is written with the
    // new code.
    if (PPieceHeader current = NextOutgoingPiece(*param, param->Blob(), *piece, *piece)) {
        *buffer = TBlob::PieceData(current);
        *length = current->Used;
        *indicator = param->IndicatorBuffer();
    } else {
        *buffer = nullptr;
        *length = 0;
        *indicator = nullptr;
        *piece = OCI_LAST_PIECE;
    }
    return OCI_CONTINUE;
}

// Each call appends a fresh piece and hands the client its data area and the address of its used
// length. The client writes the real byte count there, and the code is always next until the
// client stops.
sb4 OCI_CALL TOCICommand::OutBindPiece(void* context, OCIBind* bind, ub4, ub4, void** buffer, ub4** length, ub1* piece,
                                       void** indicator, ub2** returnCode) {
    TOraParamDesc* const param = static_cast<TOCICommand*>(context)->FindByBindHandle(bind);
    TBlob* const blob = param->Blob();
    if (blob == nullptr) AssertionFailed(UnitOraClasses);
    // A one-piece request starts the value over, so an earlier value is dropped.
    if (*piece == OCI_ONE_PIECE) blob->Clear();
    const PPieceHeader next = blob->AllocPiece(blob->PieceSize);
    blob->AppendPiece(next);
    // Used starts at the full capacity as the room on offer, and the client lowers it through the
    // length pointer.
    next->Used = next->Capacity;
    *buffer = TBlob::PieceData(next);
    *length = TBlob::PieceUsedPtr(next);
    *indicator = param->IndicatorBuffer();
    *piece = OCI_NEXT_PIECE;
    *returnCode = nullptr;
    return OCI_CONTINUE;
}

// Runs under the command's lock, and under the connection's lock for the client calls. The state
// is csExecuting during the call; afterwards it is csExecuted, or the earlier state after a
// describe-only call or a failure. Piece requests come back as the status for Exec to answer.
sword TOCICommand::InternalExecute(ub4 mode) {
    TCommandLock commandLock(*this);
    CheckActive();
    TOCIConnection* const connection = OCIConnection();
    // The earlier state is restored after a failure or a describe-only call, so a prepared or
    // bound cursor stays usable.
    const TCursorState before = cursor_->State();
    cursor_->SetState(csExecuting);
    sword status = OCI_SUCCESS;
    try {
        TConnectionLock lock(*connection);
        try {
            if (ociVersion_ == 1) {
                Cda_Def* const cda = cursor_->CDA();
                // Under version 1 only the default mode executes; any other mode changes nothing
                // but the state.
                if (mode == OCI_DEFAULT) {
                    status = Oci.oexn(cda, iterations_, 0);
                    // Piece requests are not failures; a real failure records the parse error
                    // offset before Check raises.
                    if (status != OCI_SUCCESS && status != OCI7_NEED_PIECE_IN && status != OCI7_NEED_PIECE_OUT) {
                        errorOffset_ = cda->parseErrorOffset;
                        Check(status);
                    }
                    if (status == OCI_SUCCESS) rowsProcessed_ = cda->rowsProcessed;
                }
            } else {
                oci::OCIStmt* const statement = cursor_->OCIStmt();
                // A query runs with zero iterations, so no rows come back until FetchRows; other
                // statements run iterations_ times.
                status = Oci.OCIStmtExecute(connection->GetSvcCtx(), statement, errorHandle_,
                                            sqlType_ == SQL_SELECT ? 0 : static_cast<ub4>(iterations_), 0, nullptr,
                                            nullptr, mode);
                if (status != OCI_SUCCESS && status != OCI_NEED_DATA) Check(status);
                // A statement type left unknown by Prepare is read back from the server after
                // execution.
                if (sqlType_ == 0) {
                    Check(Oci.OCIAttrGet(statement, OCI_HTYPE_STMT, &sqlType_, nullptr, OCI_ATTR_SQLFNCODE,
                                         errorHandle_));
                }
                // The row count is read only after a full success, never for describe-only, and
                // never while pieces are still pending.
                if (status == OCI_SUCCESS && mode != OCI_DESCRIBE_ONLY) {
                    ub4 rows = 0;
                    Check(Oci.OCIAttrGet(statement, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, errorHandle_));
                    rowsProcessed_ = rows;
                }
            }
        } catch (...) {
            // Reading the error offset after a failure is best effort: its own status is ignored,
            // so the execution's error is the one that propagates.
            if (ociVersion_ == 2 && OciClient().ClientVersionLevel >= 3 && connection->GetConnected()) {
                ub2 offset = 0;
                if (Oci.OCIAttrGet(cursor_->OCIStmt(), OCI_HTYPE_STMT, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET,
                                   errorHandle_) == OCI_SUCCESS)
                    errorOffset_ = offset;
            }
            throw;
        }
        // After success the offset is read with a full status check.
        if (ociVersion_ == 2 && OciClient().ClientVersionLevel >= 3 && connection->GetConnected()) {
            ub2 offset = 0;
            Check(Oci.OCIAttrGet(cursor_->OCIStmt(), OCI_HTYPE_STMT, &offset, nullptr, OCI_ATTR_PARSE_ERROR_OFFSET,
                                 errorHandle_));
            errorOffset_ = offset;
        }
    } catch (...) {
        // A cursor that became inactive during the failure stays inactive, and is not revived to
        // its earlier state.
        if (cursor_->State() != csInactive) cursor_->SetState(before);
        throw;
    }
    // Describe-only leaves the state as it was, so a later real execute still finds the cursor
    // prepared or bound.
    if (mode == OCI_DESCRIBE_ONLY) {
        cursor_->SetState(before);
    } else {
        cursor_->SetState(csExecuted);
        // Ref cursors filled by this execution are marked executed, so a command that borrows them
        // sees rows (see RowsReturned).
        for (int i = 0; i < params_.Count(); ++i) {
            auto* param = static_cast<TOraParamDesc*>(params_.Items(i));
            if (param->GetDataType() == dtCursor)
                if (auto* refCursor = dynamic_cast<TOraCursor*>(param->Object())) refCursor->SetState(csExecuted);
        }
    }
    // Each execution starts the fetched-row count again, which FetchRows computes its differences
    // from.
    rowsFetched_ = 0;
    return status;
}

// Version 1 has separate codes for input and output pieces; version 2 has one code for both.
bool TOCICommand::IsPieceRequest(sword status) const {
    return ociVersion_ == 1 ? status == OCI7_NEED_PIECE_IN || status == OCI7_NEED_PIECE_OUT : status == OCI_NEED_DATA;
}

// Asks the client which bind, which piece and which direction it needs. Under version 1 the status
// gives the direction; under version 2 the client reports it.
TOCICommand::TPieceInfo TOCICommand::GetPieceInfo(sword status) {
    TPieceInfo info;
    TConnectionLock lock(*OCIConnection());
    ub4 iteration = 0, index = 0;
    if (ociVersion_ == 1) {
        Check(Oci.ogetpi(cursor_->CDA(), &info.piece, &info.handle, &iteration, &index));
        info.input = status == OCI7_NEED_PIECE_IN;
    } else {
        ub4 handleType = 0;
        ub1 direction = 0;
        Check(Oci.OCIStmtGetPieceInfo(cursor_->OCIStmt(), errorHandle_, &info.handle, &handleType, &direction,
                                      &iteration, &index, &info.piece));
        info.input = direction == OCI_PARAM_IN;
    }
    return info;
}

// Version 1 takes only the piece, data and length; the handle, its type and the indicator are used
// only by version 2.
void TOCICommand::SetPieceInfo(void* handle, ub4 handleType, void* indicator, ub4* length, void* data, ub1 piece) {
    TConnectionLock lock(*OCIConnection());
    if (ociVersion_ == 1)
        Check(Oci.osetpi(cursor_->CDA(), piece, data, length));
    else
        Check(Oci.OCIStmtSetPieceInfo(handle, handleType, errorHandle_, data, length, piece, indicator, nullptr));
}

// The version 7 interface names a LONG parameter by the context it was bound with.
TOraParamDesc* TOCICommand::ParamOfPiece(const TPieceInfo& info) const {
    // Under version 1 the handle is the context pointer that BindParam7 bound, which is the
    // parameter's own address, so it is compared as a pointer.
    if (ociVersion_ == 2) return FindByBindHandle(static_cast<OCIBind*>(info.handle));
    for (int i = 0; i < params_.Count(); ++i)
        if (auto* param = static_cast<TOraParamDesc*>(params_.Items(i)); param == info.handle) return param;
    AssertionFailed(UnitOraClasses);
}

// One piece of a LONG parameter's value for the client: the value of an input parameter
// piece after piece (again from its start when the client asks for a first piece, as for
// the next iteration); other parameters send a null value.
sword TOCICommand::SendPiece(TOraParamDesc& param, const TPieceInfo& info) {
    // Output parameters and null values send no data: with no blob there is no piece, so the
    // client gets a null indicator, a zero length and the last piece code.
    const bool sent = param.GetParamType() != pdOutput && !param.GetNull();
    ub1 piece = OCI_LAST_PIECE;
    const PPieceHeader current = NextOutgoingPiece(param, sent ? param.Blob() : nullptr, info.piece, piece);
    // The indicator lives on the stack, which is enough because InternalExecute below consumes it
    // before this call returns.
    sb2 nullIndicator = -1;
    ub4 length = current ? current->Used : 0;
    SetPieceInfo(info.handle, OCI_HTYPE_BIND, current ? param.IndicatorBuffer() : &nullIndicator, &length,
                 current ? TBlob::PieceData(current) : nullptr, piece);
    return InternalExecute(OCI_DEFAULT);
}

// One piece of a value the client hands out to a LONG parameter: an output or input/output
// parameter's blob takes it (emptied at the first piece); pieces for an input parameter
// are dropped.
sword TOCICommand::ReceivePiece(TOraParamDesc& param, const TPieceInfo& info) {
    // Input parameters and missing blobs still take the piece, so the client can go on, but the
    // bytes land in a scratch buffer and are dropped.
    TBlob* const blob = param.GetParamType() != pdInput ? param.Blob() : nullptr;
    if (blob == nullptr) {
        std::vector<uint8_t> scratch(DefaultPieceSize);
        ub4 length = static_cast<ub4>(scratch.size());
        sb2 indicator = 0;
        SetPieceInfo(info.handle, OCI_HTYPE_BIND, &indicator, &length, scratch.data(), info.piece);
        return InternalExecute(OCI_DEFAULT);
    }
    // A first or only piece starts a new value, so the blob is emptied first.
    if (info.piece == OCI_FIRST_PIECE || info.piece == OCI_ONE_PIECE) blob->Clear();
    return ReceivePieceInto(*blob, [&](ub4* length, void* data) {
        SetPieceInfo(info.handle, OCI_HTYPE_BIND, param.IndicatorBuffer(), length, data, info.piece);
        return InternalExecute(OCI_DEFAULT);
    });
}

// Lends a fresh blob piece to transfer, which reports through length how many bytes it wrote. A
// failure frees the piece, a zero length drops it, and any other length is kept and appended.
sword TOCICommand::ReceivePieceInto(TBlob& blob, const std::function<sword(ub4* length, void* data)>& transfer) {
    PPieceHeader piece = blob.AllocPiece(blob.PieceSize);
    // length starts at the full capacity, telling the client how much room it has.
    ub4 length = piece->Capacity;
    sword status;
    try {
        status = transfer(&length, TBlob::PieceData(piece));
    } catch (...) {
        blob.FreePiece(piece);
        throw;
    }
    if (length == 0) {
        blob.FreePiece(piece);
    } else {
        // Used never exceeds the capacity. Example: with a capacity of 8192 and 3000 bytes
        // reported, Used is 3000.
        piece->Used = std::min<uint32_t>(length, piece->Capacity);
        blob.CompressPiece(piece);
        blob.AppendPiece(piece);
    }
    return status;
}

// Executes, then answers piece requests one at a time; each answer executes again, until the
// status is no longer a request. LOB values are then moved, and the commit follows.
void TOCICommand::Exec() {
    sword status = InternalExecute(OCI_DEFAULT);
    // LONG parameters bound without callbacks: the client asks for (or hands out) their
    // values a piece at a time, naming the parameter.
    while (IsPieceRequest(status)) {
        const TPieceInfo info = GetPieceInfo(status);
        TOraParamDesc& param = *ParamOfPiece(info);
        status = info.input ? SendPiece(param, info) : ReceivePiece(param, info);
    }
    // Whatever status is left other than plain success goes through Check.
    if (status != OCI_SUCCESS) Check(status);
    // LOB values move only under version 2, and only when the statement touched a row.
    if (ociVersion_ == 2 && rowsProcessed_ > 0) MoveLobParams();
    // A commit happens only when both the command and its connection commit on their own, and
    // never after a query.
    if (sqlType_ != SQL_SELECT && autoCommit_ && OCIConnection()->AutoCommit()) OCIConnection()->Commit();
}

// LOB parameters carry their value on the client: it goes to (or comes from) the server
// LOB the statement bound.
void TOCICommand::MoveLobParams() {
    // Only BLOB and CLOB parameters that carry a LOB object take part.
    for (int i = 0; i < params_.Count(); ++i) {
        auto* param = static_cast<TOraParamDesc*>(params_.Items(i));
        if (param->GetDataType() != dtOraBlob && param->GetDataType() != dtOraClob) continue;
        auto* lob = dynamic_cast<TOraLob*>(param->Object());
        if (lob == nullptr) continue;
        // The command's cache setting is applied first; LOBs that do not cache, and null values,
        // are left alone.
        lob->SetCached(cacheLobs_);
        if (!lob->Caching() || param->GetNull()) continue;
        // Input parameters write their value to the server and output parameters read it back;
        // input/output is refused.
        if (param->GetParamType() == pdInput)
            lob->WriteLob();
        else if (param->GetParamType() == pdOutput)
            lob->ReadLob();
        else
            RaiseLibraryError("Lob parameter should be Input or Output");
    }
}

// A command that was not prepared on entry is prepared here and closed again afterwards, on
// success and on failure. iterations_ goes back to 1 either way, so the next Execute starts from a
// single run unless it is given a count.
void TOCICommand::DoExecute() {
    const bool wasPrepared = GetPrepared();
    try {
        if (!wasPrepared) Prepare();
        if (sqlType_ != SQL_UNPARAMETERIZED) BindParams();
        Exec();
    } catch (...) {
        // After a failure the cursor closes with its own errors dropped, so the caller sees the
        // execution's error.
        iterations_ = 1;
        if (!wasPrepared) {
            try {
                CloseCursor();
            } catch (...) {
                // The execution's failure is the one to report.
            }
        }
        throw;
    }
    iterations_ = 1;
    if (!wasPrepared) CloseCursor();
}

// Returns false when no worker runs, or when it is called on the worker itself (for example from a
// handler running there), which cannot stop itself. Otherwise it stops the worker and returns
// true, and the caller reports the end.
bool TOCICommand::StopWorker() {
    if (!worker_.Valid() || GetThreadId(worker_.Get()) == GetCurrentThreadId()) return false;
    // While stopping_ is set, the worker's catch swallows the failure the stop causes; the scope
    // exit clears the flag even when StopThread raises.
    stopping_ = true;
    const platform::TScopeExit stopped([this] { stopping_ = false; });
    // Refused (this thread holds a lock the worker may wait for), the execution goes on and
    // reports its end itself.
    StopThread(*OCIConnection(), worker_.Get());
    // The worker's own end report is dropped: the stop reports instead.
    ++run_;
    return true;
}

// Without a report, as in the destructor, the worker handle is simply dropped; with one, the end
// is reported inside a stop report.
void TOCICommand::StopExecution(bool report) {
    if (!StopWorker()) return;
    if (!report) {
        worker_.Reset();
        return;
    }
    // What the server did: an execute that had succeeded before the stop stays done.
    const TStopReport stopped(static_cast<const TQdConnection*>(OCIConnection()));
    EndExecute(executeSucceeded_);
}

// The worker handle and the executing flag are reset before the handler runs, so the handler may
// start a new execution.
void TOCICommand::EndExecute(bool success) {
    worker_.Reset();
    executing_ = false;
    // A copy: the handler may free the command.
    const TQdEventHandler handler = afterExecute_;
    if (handler) handler(platform::Variant(success));
}

void TOCICommand::Execute(int iterations) {
    // A call made while the cursor is executing is ignored.
    if (cursor_->State() == csExecuting) return;
    iterations_ = iterations;
    executing_ = true;
    if (nonBlocking_) {
        // A session that is not thread safe reports a failed end before it raises, so executing_
        // is cleared and the handler still hears of the end.
        if (!OCIConnection()->ThreadSafety()) {
            EndExecute(false);
            RaiseLibraryError("Session must be Thread Safety");
        }
        // Only one worker exists at a time: Execute returns early while the cursor executes, and
        // EndExecute resets the handle.
        if (worker_.Valid()) AssertionFailed(UnitOraClasses);
        // The watch and the run number let the end callback find out whether the command still
        // exists and whether this run is still the current one.
        const platform::TLifeWatch alive = life_.Watch();
        const uint32_t run = ++run_;
        // Cleared before the worker starts, so a stop or a failure reports an execution that did
        // not succeed.
        executeSucceeded_ = false;
        try {
            worker_.Reset(RunThread(
                *OCIConnection(), this,
                [this] {
                    try {
                        DoExecute();
                        executeSucceeded_ = true;
                    } catch (...) {
                        // A stopped execution is reported failed by whoever stopped it.
                        if (!stopping_ && !OCIConnection()->Ending()) throw;
                    }
                },
                // An execution whose failure the worker kept to itself (its session was
                // ending) did not run: it is reported failed, never done.
                [this, alive, run](bool success) {
                    // A stopped run, or one whose command is gone, reports nothing here. Example:
                    // StopWorker raises run_ from 5 to 6, so the run 5 callback is silent.
                    if (alive.Alive() && run == run_) EndExecute(success && executeSucceeded_);
                }));
        } catch (...) {
            // No worker started (refused while the session ends): nothing runs.
            executing_ = false;
            throw;
        }
        return;
    }
    // The blocking path reports the end itself: a failure reports false, then the error
    // propagates.
    try {
        DoExecute();
    } catch (...) {
        EndExecute(false);
        throw;
    }
    EndExecute(true);
}

void TOCICommand::Unprepare() {
    // The report of the stopped execution may free the command, or unprepare it already; a
    // failure of that report's handler leaves the cursor to close all the same.
    const platform::TLifeWatch alive = life_.Watch();
    // The report goes through Attempt, which keeps its failure in reportFailure; the failure is
    // rethrown only after the cursor has been closed.
    std::exception_ptr reportFailure;
    if (StopWorker())
        platform::Attempt(reportFailure, [this] {
            const TStopReport stopped(static_cast<const TQdConnection*>(OCIConnection()));
            EndExecute(executeSucceeded_);
        });
    // The handler freed the command, so no member may be touched; only the report's failure is
    // passed on.
    if (!alive.Alive()) {
        if (reportFailure) std::rethrow_exception(reportFailure);
        return;
    }
    // The handler may have closed the cursor already, so it is closed only if still open.
    if (cursor_->State() != csInactive) CloseCursor();
    if (reportFailure) std::rethrow_exception(reportFailure);
}

// After this call the cursor is always inactive, even when closing fails.
void TOCICommand::CloseCursor() {
    TCommandLock commandLock(*this);
    CheckActive();
    // The row id descriptor is freed first, whatever happens to the close.
    FreeRowIdDescriptor();
    try {
        TConnectionLock lock(*OCIConnection());
        if (ociVersion_ == 1) {
            Cda_Def* const cda = cursor_->CDA();
            // The state becomes inactive before oclose, so a close that raises still leaves the
            // cursor inactive.
            cursor_->SetState(csInactive);
            Check(Oci.oclose(cda));
        }
        cursor_->SetState(csInactive);
        // Frees the handles only when this command holds the last reference to a shared cursor.
        cursor_->FreeCursor();
    } catch (...) {
        cursor_->SetState(csInactive);
        throw;
    }
}

// Forwards a break to the connection only while the cursor is open and a connection is set;
// otherwise it does nothing.
void TOCICommand::BreakExec() {
    if (cursor_->State() != csInactive && connection_) OCIConnection()->BreakExec();
}

// Makes the command work on another cursor, such as a ref cursor filled by an earlier execution.
// Passing null or the command's own cursor returns to the own cursor.
void TOCICommand::SetCursor(TOraCursor* cursor) {
    if (cursor == cursor_) return;
    // The cursor borrowed before gives back the reference this method took.
    if (cursor_ != ownCursor_) cursor_->Release();
    if (cursor != nullptr && cursor != ownCursor_) {
        cursor_ = cursor;
        cursor->AddRef();
        ociVersion_ = cursor->OCIVersion();
        // Without a connection, the client's global error handle is used.
        errorHandle_ = connection_ ? OCIConnection()->ErrorHandle() : OciClient().ErrorHandle;
        rowsFetched_ = 0;
    } else {
        cursor_ = ownCursor_;
    }
}

// Queries always return rows. Another statement does so only through a borrowed cursor that an
// execution has filled (InternalExecute marks those executed).
bool TOCICommand::RowsReturned() {
    CheckActive();
    if (sqlType_ == SQL_SELECT) return true;
    return cursor_ != ownCursor_ && cursor_->State() >= csExecuted;
}

void TOCICommand::CheckRowsReturned() {
    if (!RowsReturned()) RaiseLibraryError("SQL statement doesn't return rows");
}

// Version 1 reads the row id from the cursor data area. Version 2 reads it into a descriptor
// allocated once per client environment, and an empty string comes back when the statement has no
// row id.
std::string TOCICommand::GetRowId() {
    CheckActive();
    if (ociVersion_ == 1) {
        Cda_Def* const cda = cursor_->CDA();
        return RowId7ToText(cda->rowid);
    }
    // A descriptor from an earlier environment is dropped and not freed; the existing comment
    // gives the reason.
    if (rowIdDescriptor_ && rowIdEnvironment_ != OciClient().Environment) {
        rowIdDescriptor_ = nullptr;  // its environment is gone, and the descriptor with it
    }
    if (!rowIdDescriptor_) {
        Check(Oci.OCIDescriptorAlloc(OciClient().Environment, &rowIdDescriptor_, OCI_DTYPE_ROWID, 0, nullptr));
        rowIdEnvironment_ = OciClient().Environment;
    }
    std::string text;
    const sword status =
        Oci.OCIAttrGet(cursor_->OCIStmt(), OCI_HTYPE_STMT, rowIdDescriptor_, nullptr, OCI_ATTR_ROWID, errorHandle_);
    if (status != OCI_NO_DATA) {
        Check(status);
        const auto* bytes = static_cast<const uint8_t*>(rowIdDescriptor_);
        // At client level 2 the row id bytes sit in the descriptor at RowidPointerOffset; at other
        // levels a pointer to them sits there.
        if (OciClient().ClientVersionLevel == 2) {
            text = RowId80ToText(bytes + RowidPointerOffset);
        } else {
            const uint8_t* rowid = nullptr;
            // memcpy reads the stored pointer without requiring the descriptor bytes to be
            // aligned.
            std::memcpy(&rowid, bytes + RowidPointerOffset, sizeof rowid);
            text = RowId81ToText(rowid);
        }
    }
    return text;
}

void TOCICommand::FreeRowIdDescriptor() noexcept {
    // A descriptor is freed only in the environment that made it; both fields are cleared in every
    // case.
    if (rowIdDescriptor_ && rowIdEnvironment_ == OciClient().Environment)
        Oci.OCIDescriptorFree(rowIdDescriptor_, OCI_DTYPE_ROWID);
    rowIdDescriptor_ = nullptr;
    rowIdEnvironment_ = nullptr;
}

// Handles the four properties kept by the Oracle command and passes any other id to the base
// class.
bool TOCICommand::SetProp(int id, const platform::Variant& value) {
    switch (id) {
        case prScanParams:
            scanParams_ = value.AsBoolean();
            return true;
        case prFieldsAsString:
            fieldsAsString_ = value.AsBoolean();
            return true;
        case prCacheLobs:
            cacheLobs_ = value.AsBoolean();
            return true;
        case prNonBlocking:
            nonBlocking_ = value.AsBoolean();
            return true;
        default:
            return TQdCommand::SetProp(id, value);
    }
}

bool TOCICommand::GetProp(int id, platform::Variant& value) {
    switch (id) {
        case prScanParams:
            value = platform::Variant(scanParams_);
            return true;
        case prSQLType:
            value = platform::Variant(sqlType_);
            return true;
        case prRowsProcessed:
            // Once rows have been fetched, the fetched count is reported; otherwise the count from
            // the last execution.
            value = platform::Variant(static_cast<int32_t>(rowsFetched_ > 0 ? rowsFetched_ : rowsProcessed_));
            return true;
        case prErrorOffset: {
            // The client counts in the normalized text, which starts after the leading blanks.
            int offset = errorOffset_;
            // Maps the client's offset in the normalised text back to the raw text. Example: "
            // select\r\nbad" with client offset 7 maps to 8 in the trimmed text; adding the 2
            // leading blanks gives 10, the 'b' of bad.
            NormalizeSQL(platform::Trim(sql_), offset);
            const size_t leading = sql_.size() - platform::TrimLeft(sql_).size();
            value = platform::Variant(static_cast<uint16_t>(offset + static_cast<int>(leading)));
            return true;
        }
        default:
            return TQdCommand::GetProp(id, value);
    }
}

}  // namespace oracle

namespace oracle {

namespace {

// A column type the version 8 interface describes without a name of its own; its bytes are
// passed through.
constexpr ub2 ClientInternalType25 = 25;

// Length of a date shown in the connection's format: month and day names are wider
// than their format letters.
uint16_t DateTextLength(const std::string& format) {
    // Matching is done on the uppercased format, so "Month" and "month" count as well.
    const std::string upper = platform::AnsiUpperCase(format);
    size_t length = upper.size();
    // Example: "DD MONTH YYYY" gives 13 + 7 = 20 characters, and "DAY DD" gives 6 + 9 = 15;
    // "DD-MON-YYYY" contains no "MONTH" and stays at 11.
    if (upper.find("MONTH") != std::string::npos) length += 7;
    if (upper.find("DAY") != std::string::npos) length += 9;
    return static_cast<uint16_t>(length);
}

}  // namespace

// The type of an object or REF column: one already known to the process, else described
// now. The caller takes over one reference.
TOraType* TOCICommand::ObjectTypeNamed(OCISvcCtx* svcCtx, const std::string& name) {
    // The shared registry may not exist; when it is missing, or it does not know the name, a new
    // type is described.
    if (TObjectTypes* types = TObjectTypes::Instance())
        if (auto* known = dynamic_cast<TOraType*>(types->FindType(name))) {
            // A type found in the registry gains a reference, so the caller releases one in every
            // case.
            known->AddRef();
            return known;
        }
    return NewShared<TOraType>(svcCtx, name);
}

// Fills field from the select-list column at position, counted from 1, and returns false past the
// last column. Version 1 uses odescr, version 2 uses parameter descriptors. The type switch then
// fixes the data type, buffer size and length.
bool TOCICommand::DescribeColumn(int position, TFieldDesc& field, bool longStrings) {
    TOCIConnection* const connection = OCIConnection();
    connection->CheckOCI();
    std::string name;
    ub2 type = 0;
    ub2 size = 0;
    sb2 precision = 0;
    sb1 scale = 0;
    bool required = false;
    std::string objectTypeName;
    if (ociVersion_ == 1) {
        sb4 columnSize = 0;
        sb2 columnType = 0;
        // Version 1 receives the name in a 50-byte buffer; odescr writes the real length back
        // through nameLength.
        sb1 nameBuffer[50] = {};
        sb4 nameLength = sizeof nameBuffer;
        sb4 displaySize = 0;
        sb2 columnScale = 0;
        sb2 nullOk = 1;
        const sword status = Oci.odescr(cursor_->CDA(), position, &columnSize, &columnType, nameBuffer, &nameLength,
                                        &displaySize, &precision, &columnScale, &nullOk);
        // Past the select list means the end of the columns, not an error.
        if (status == OCI7_PAST_SELECT_LIST) return false;
        Check(status);
        // A negative returned length is treated as 0, giving an empty name.
        name.assign(reinterpret_cast<const char*>(nameBuffer), static_cast<size_t>(std::max<sb4>(nameLength, 0)));
        type = static_cast<ub2>(columnType);
        size = static_cast<ub2>(columnSize);
        scale = static_cast<sb1>(columnScale);
        required = nullOk == 0;
    } else {
        OCIStmt* const statement = cursor_->OCIStmt();
        ub4 count = 0;
        Check(Oci.OCIAttrGet(statement, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, errorHandle_));
        // Version 2 checks the column count first, so 0 or a position past the end returns false
        // without calling OCIParamGet.
        if (position < 1 || static_cast<ub4>(position) > count) return false;
        void* parameter = nullptr;
        Check(Oci.OCIParamGet(statement, OCI_HTYPE_STMT, errorHandle_, &parameter, static_cast<ub4>(position)));
        OraText* text = nullptr;
        ub4 textLength = 0;
        Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &text, &textLength, OCI_ATTR_NAME, errorHandle_));
        if (text) name.assign(reinterpret_cast<const char*>(text), textLength);
        Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, errorHandle_));
        Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, errorHandle_));
        // Precision and scale are read only for NUMBER columns; other types keep 0.
        if (type == SQLT_NUM) {
            Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, errorHandle_));
            Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, errorHandle_));
        }
        ub1 nullable = 1;
        Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, errorHandle_));
        required = nullable == 0;
        // Object and REF columns keep their type's name as schema.type, or the type name alone
        // when no schema is given.
        if (type == SQLT_NTY || type == SQLT_REF) {
            std::string names[2];
            const ub4 attributes[2] = {OCI_ATTR_SCHEMA_NAME, OCI_ATTR_TYPE_NAME};
            for (int i = 0; i < 2; ++i) {
                text = nullptr;
                textLength = 0;
                Check(Oci.OCIAttrGet(parameter, OCI_DTYPE_PARAM, &text, &textLength, attributes[i], errorHandle_));
                if (text) names[i].assign(reinterpret_cast<const char*>(text), textLength);
            }
            objectTypeName = names[0].empty() ? names[1] : names[0] + "." + names[1];
        }
    }

    // Both field numbers start at the column position; DefineColumn binds by ActualFieldNo.
    field.Name = name;
    field.FieldNo = static_cast<uint16_t>(position);
    field.ActualFieldNo = static_cast<uint16_t>(position);
    field.Length = 0;
    field.Scale = 0;
    field.SubDataType = 0;
    field.Required = required;
    switch (type) {
        case SQLT_CHR:
        case SQLT_AFC:
            // Text longer than 255 characters becomes a memo with sub-type 1 unless longStrings is
            // set. Example: VARCHAR2(300) gets Length 300 and is defined as a 301-byte text buffer
            // (see DefineLength).
            if (longStrings || size < 256) {
                field.DataType = dtString;
                field.Size = static_cast<uint16_t>(size + 1);
            } else {
                field.DataType = dtMemo;
                field.SubDataType = 1;
                field.Size = ReferenceSlotSize;
            }
            field.Length = size;
            field.Fixed = type == SQLT_AFC;
            break;
        case SQLT_NUM:
            // With fieldsAsString_, numbers arrive as text, 38 characters wide when the precision
            // is not given.
            if (fieldsAsString_) {
                field.DataType = dtString;
                field.Length = precision < 1 ? 38 : static_cast<uint16_t>(precision);
                field.Size = static_cast<uint16_t>(field.Length + 1);
            } else {
                // Only scale 0 with a precision of 1 to 9 fits a 4-byte integer. Example:
                // NUMBER(9) becomes an integer, NUMBER(10) or an unconstrained NUMBER becomes a
                // float.
                const bool integer = scale == 0 && precision != 0 && precision <= 9;
                field.DataType = integer ? dtInteger : dtFloat;
                field.Size = integer ? 4 : 8;
                field.Length = static_cast<uint16_t>(precision);
                // A negative scale is stored as its absolute value.
                field.Scale = static_cast<uint16_t>(scale < 0 ? -scale : scale);
            }
            break;
        case SQLT_LNG:
            field.DataType = dtMemo;
            field.Size = ReferenceSlotSize;
            break;
        case SQLT_RID:
        case SQLT_RDD:
            field.DataType = dtString;
            // Row ids are read as 18 characters plus a terminating null.
            field.Size = 19;
            field.Length = 18;
            break;
        case SQLT_DAT:
            if (fieldsAsString_) {
                field.DataType = dtString;
                // The width follows the connection's date format (see DateTextLength), plus one
                // byte for the null.
                field.Length = DateTextLength(connection->DateFormat());
                field.Size = static_cast<uint16_t>(field.Length + 1);
            } else {
                field.DataType = dtDateTime;
                field.Size = 7;
            }
            break;
        case SQLT_BIN:
            field.DataType = dtString;
            // Binary columns are read as text, two characters per byte: RAW(16) gets Length 32 and
            // Size 33.
            field.Length = static_cast<uint16_t>(2 * size);
            field.Size = static_cast<uint16_t>(field.Length + 1);
            break;
        case SQLT_LBI:
            field.DataType = dtBlob;
            field.Size = ReferenceSlotSize;
            break;
        case SQLT_LAB:
            field.DataType = dtLabel;
            field.Size = size;
            break;
        case ClientInternalType25:
            // This type code is refused under version 1.
            if (ociVersion_ == 1) RaiseLibraryError("Unknown data type");
            field.DataType = dtInternalBytes;
            field.Size = size;
            break;
        case SQLT_CLOB:
        case SQLT_BLOB:
        case SQLT_BFILEE:
        case SQLT_CFILEE: {
            static constexpr TDataType lobTypes[] = {dtOraClob, dtOraBlob, dtBFile, dtCFile};
            // Indexing relies on SQLT_CLOB, SQLT_BLOB, SQLT_BFILEE and SQLT_CFILEE being
            // consecutive codes in that order.
            field.DataType = lobTypes[type - SQLT_CLOB];
            field.Size = ReferenceSlotSize;
            break;
        }
        case SQLT_NTY:
        case SQLT_REF: {
            // REF columns take dtReference; objects and collections take the data type of their
            // described type.
            TOraType* objectType = ObjectTypeNamed(connection->GetSvcCtx(), objectTypeName);
            field.DataType = type == SQLT_REF ? dtReference : objectType->DataType;
            field.Size = ReferenceSlotSize;
            field.SetObjectType(objectType);
            // The reference from ObjectTypeNamed is released once the field has been given the
            // type.
            objectType->Release();
            break;
        }
        case SQLT_RSET:
            field.DataType = dtCursor;
            field.Size = ReferenceSlotSize;
            break;
        default:
            RaiseLibraryError("Unknown data type");
    }
    return true;
}

// Columns are defined by their select-list position: attribute descriptors of object
// columns come between the columns, so a field's number can be larger.
ub2 TOCICommand::DefineType(const TFieldDesc& field) const {
    // A long string column is read as text into a buffer of its own.
    return field.SubDataType == 1 ? SQLT_STR : ExternalType(field.DataType);
}

// Example: the 300-character memo column defines a 301-byte buffer; any other field defines its
// Size.
sb4 TOCICommand::DefineLength(const TFieldDesc& field) {
    return field.SubDataType == 1 ? field.Length + 1 : field.Size;
}

// Tells the client where to put one column's value. Version 1 returns no define handle and leaves
// field.Handle unchanged; version 2 stores the handle in the field and returns it.
OCIDefine* TOCICommand::DefineColumn(TFieldDesc& field, void* value, void* indicator) {
    TOCIConnection* const connection = OCIConnection();
    const bool longString = field.SubDataType == 1;
    const ub2 type = DefineType(field);
    const sb4 length = DefineLength(field);
    // Version 1 defines by the column number alone, with no character set or object handling.
    if (ociVersion_ == 1) {
        Check(Oci.odefin(cursor_->CDA(), field.ActualFieldNo, static_cast<ub1*>(value), length, type, -1,
                         static_cast<sb2*>(indicator), nullptr, -1, -1, nullptr, nullptr));
        return nullptr;
    }
    // Objects, collections and REFs: value is the first of the instance (or REF) slots the
    // client fills in place; their null state lives in the instance.
    const bool objectValue = IsObjectDataType(field.DataType);
    OCIDefine* define = nullptr;
    // Objects are defined with no buffer or indicator; OCIDefineObject below gives the client the
    // instance slot.
    Check(Oci.OCIDefineByPos(cursor_->OCIStmt(), &define, errorHandle_, field.ActualFieldNo, objectValue ? nullptr : value,
                             objectValue ? 0 : length, type, objectValue ? nullptr : indicator, nullptr, nullptr,
                             OCI_DEFAULT));
    // Long strings are read as text, so they get the connection's character set as well.
    if ((field.DataType == dtString || longString) && connection->CharsetId() != 0) {
        ub2 charset = connection->CharsetId();
        Check(Oci.OCIAttrSet(define, OCI_HTYPE_DEFINE, &charset, 0, OCI_ATTR_CHARSET_ID, errorHandle_));
    }
    // An object column needs the type that DescribeColumn attached.
    if (objectValue) {
        auto* objectType = dynamic_cast<TOraType*>(field.ObjectType());
        if (objectType == nullptr) RaiseLibraryError("Type of object must be defined");
        Check(Oci.OCIDefineObject(define, errorHandle_, objectType->TypeDescriptor(), static_cast<void**>(value),
                                  nullptr, nullptr, nullptr));
    }
    // The handle is kept so later calls can find the column's define.
    field.Handle = define;
    return define;
}

// Defines a column whose values lie valueSkip bytes apart and whose indicators lie indicatorSkip
// bytes apart, so one fetch fills many rows. Note that the indicator skip comes before the value
// skip in the arguments.
void TOCICommand::DefineArrayColumn(TFieldDesc& field, void* value, ub4 indicatorSkip, ub4 valueSkip,
                                    void* indicator) {
    // Version 1 does this in one odefinps call; version 2 defines the column first and then sets
    // the skips.
    if (ociVersion_ == 1) {
        Check(Oci.odefinps(cursor_->CDA(), 1, field.ActualFieldNo, static_cast<ub1*>(value), DefineLength(field),
                           DefineType(field), 0, static_cast<sb2*>(indicator), nullptr, 0, 0, nullptr, nullptr,
                           static_cast<sb4>(valueSkip), static_cast<sb4>(indicatorSkip), 0, 0));
        return;
    }
    // Version 2 reuses DefineColumn, so the character set and object handling apply here too.
    OCIDefine* const define = DefineColumn(field, value, indicator);
    Check(Oci.OCIDefineArrayOfStruct(define, errorHandle_, valueSkip, indicatorSkip, 0, 0));
}

// Defines a LONG column with no buffer; its value then comes a piece at a time through FetchPiece.
void TOCICommand::DefinePiecewise(TFieldDesc& field, void* indicator) {
    if (ociVersion_ == 1) {
        // The client names the column it has a piece of by this context.
        Check(Oci.odefinps(cursor_->CDA(), 0, field.ActualFieldNo, reinterpret_cast<ub1*>(&field), LongPieceLimit,
                           ExternalType(field.DataType), 0, static_cast<sb2*>(indicator), nullptr, 0, 0, nullptr,
                           nullptr, 0, 0, 0, 0));
        // Under version 1 the field's own address is the context that names the column in piece
        // requests.
        field.Handle = &field;
        return;
    }
    // OCI_DYNAMIC_FETCH with no buffer makes the client ask for the buffers during the fetch.
    OCIDefine* define = nullptr;
    Check(Oci.OCIDefineByPos(cursor_->OCIStmt(), &define, errorHandle_, field.ActualFieldNo, nullptr, LongPieceLimit,
                             ExternalType(field.DataType), indicator, nullptr, nullptr, OCI_DYNAMIC_FETCH));
    field.Handle = define;
}

void TOCICommand::DefineDynamic(TFieldDesc& field, void* context, OCICallbackDefine callback) {
    // Requires the version 2 interface; raises before any handle is touched.
    OCIConnection()->CheckOCI80();
    OCIDefine* define = nullptr;
    Check(Oci.OCIDefineByPos(cursor_->OCIStmt(), &define, errorHandle_, field.ActualFieldNo, nullptr, LongPieceLimit,
                             ExternalType(field.DataType), nullptr, nullptr, nullptr, OCI_DYNAMIC_FETCH));
    // The callback provides the buffers for each piece, with context passed through unchanged.
    Check(Oci.OCIDefineDynamic(define, errorHandle_, context, callback));
    field.Handle = define;
}

// Each interface version has its own end-of-data code.
bool TOCICommand::IsEndOfFetch(sword status) const {
    return status == (ociVersion_ == 1 ? OCI7_END_OF_FETCH : OCI_NO_DATA);
}

// Fetches up to rows rows under the connection's lock. Failures raise, except the end of data and,
// when pieces is set, piece requests, which are returned for the caller to answer.
sword TOCICommand::FetchRows(int rows, bool pieces) {
    CheckActive();
    sword status;
    {
        TConnectionLock lock(*OCIConnection());
        status = ociVersion_ == 1 ? Oci.ofen(cursor_->CDA(), rows)
                                  : Oci.OCIStmtFetch(cursor_->OCIStmt(), errorHandle_, static_cast<ub4>(rows),
                                                     OCI_FETCH_NEXT, OCI_DEFAULT);
        // The end of data is not an error, and a piece request is one only when the caller did not
        // ask for pieces.
        if (status != OCI_SUCCESS && !IsEndOfFetch(status) && !(pieces && IsPieceRequest(status))) Check(status);
        // The row count is not updated while a piece request is pending.
        if (!IsPieceRequest(status)) {
            ub4 total = 0;
            if (ociVersion_ == 1)
                total = cursor_->CDA()->rowsProcessed;
            else
                Check(Oci.OCIAttrGet(cursor_->OCIStmt(), OCI_HTYPE_STMT, &total, nullptr, OCI_ATTR_ROW_COUNT,
                                     errorHandle_));
            // The client's count is cumulative, so the difference gives the rows this call
            // delivered. Example: 100 after the first fetch, then 140 at the end, gives 40 for the
            // second call.
            lastDelivered_ = static_cast<int>(total - rowsFetched_);
            rowsFetched_ = total;
        }
    }
    // FinishFetch runs after the connection's lock is released; under version 1 it takes that lock
    // again itself.
    if (IsEndOfFetch(status)) FinishFetch();
    // The state never moves backwards here; a cursor already beyond csFetching keeps its state.
    if (cursor_->State() < csFetching) cursor_->SetState(csFetching);
    return status;
}

// Returns only the rows this call delivered, which can be 0 at the end of data.
int TOCICommand::Fetch(int rows) {
    FetchRows(rows, false);
    return lastDelivered_;
}

// Fetches a single row and passes piece requests back to the caller instead of raising.
sword TOCICommand::FetchPiece() { return FetchRows(1, true); }

// Marks the cursor fetched; under version 1 it also cancels the cursor with ocan.
void TOCICommand::FinishFetch() {
    CheckActive();
    // The guard sets csFetched on the way out, even when ocan raises.
    struct TFetched {
        TOraCursor* cursor;
        ~TFetched() { cursor->SetState(csFetched); }
    } fetched{cursor_};
    // Version 2 needs no call to end a fetch.
    if (ociVersion_ == 1) {
        TConnectionLock lock(*OCIConnection());
        Check(Oci.ocan(cursor_->CDA()));
    }
}

}  // namespace oracle
