// The end of a session in the stand-in oci.dll, as strict as a real client: calls on the
// handles of an ended session are refused (also those the client could serve from what it
// holds), what lives in the session goes with it, a second free of an object instance is
// reported, and the frees a program makes locally stay legal. Read through the client's census.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "standins/oracle/client/StandinControl.h"
#include "tests/standins/oracle/OciLibrary.h"

namespace orastandin::testing {
namespace {

// The census sums the clients loaded in the process, each with its own counts: here two
// releases of oci.dll, each holding a locator. With none loaded it reads zeros.
TEST(ClientCensus, SumsEveryClientLoadedInTheProcess) {
  // The lambda reads the census anew on each call, so each check sees the counts at that moment;
  // the first check expects zero before either library is loaded here.
  const auto locators = [] { return ReadClientCensus().liveLocators; };
  EXPECT_EQ(locators(), 0);
  {
    OciLibrary nine("oci.dll"), eight("client817\\oci.dll");
    // Two distinct modules mean two clients with separate counts, so a sum of 2 below cannot come
    // from one client counted twice.
    ASSERT_NE(nine.module, eight.module);
    for (OciLibrary* client : {&nine, &eight}) {
      void* locator = nullptr;
      // Each client allocates one LOB locator on its own environment and keeps it, so the sum read
      // next is 1 + 1 = 2.
      ASSERT_EQ(client->DescriptorAlloc(client->env, &locator, OCI_DTYPE_LOB, 0, nullptr), OCI_SUCCESS);
    }
    EXPECT_EQ(locators(), 2);
  }
  // No locator is freed by the program, so the return to zero comes only from the block's end,
  // which destroys both OciLibrary objects.
  EXPECT_EQ(locators(), 0);
}

// Builds on OciSessionTest's library (oci_) and connection (connection_) and adds, per test, an
// object type, an object table with one row ('Ann', 30) and a CLOB table with three rows, plus
// helpers that make or fetch each kind of thing a session can hold.
class OciSessionEndTest : public OciSessionTest {
 protected:
  void SetUp() override {
    OciSessionTest::SetUp();
    // When the base setup skipped the test or failed fatally, no schema objects are created.
    if (IsSkipped() || HasFatalFailure()) return;
    person_ = UniqueName("EPERSON_T");
    persons_ = UniqueName("EPERSONS");
    docs_ = UniqueName("EDOCS");
    // The persons table is an object table of this type, so select ref(p) and select value(p)
    // below yield REFs and instances of it.
    Create("create type " + person_ + " as object (name varchar2(10), age number(3))");
    Create("create table " + persons_ + " of " + person_);
    Create("insert into " + persons_ + " values ('Ann', 30)");
    // Three rows, of which FetchFirstDocument fetches only the first, so that rows 2 and 3 stay
    // with the client for a later fetch to ask for.
    Create("create table " + docs_ + " (id number, body clob)");
    for (const char* row : {"1, 'one'", "2, 'two'", "3, 'three'"})
      Create("insert into " + docs_ + " values (" + row + ")");
    Create("commit");
  }

  template <class F>
  F Call(const char* name) {
    // Resolves the named export of the loaded client through oci_->Bind as a function of type F,
    // for the entry points the tests call by name.
    return oci_->Bind<F>(name);
  }
  OCIType* Type(OCISvcCtx* svc) {
    OCIType* tdo = nullptr;
    // An empty schema of length 0 and the type name with its exact length; the lookup is made with
    // session duration. On failure the expectation is recorded and tdo stays nullptr.
    EXPECT_EQ(Call<OCITypeByNameProc>("OCITypeByName")(oci_->env, oci_->err, svc, reinterpret_cast<const OraText*>(""), 0,
                                                       reinterpret_cast<const OraText*>(person_.c_str()),
                                                       static_cast<ub4>(person_.size()), nullptr, 0,
                                                       OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &tdo),
              OCI_SUCCESS);
    return tdo;
  }
  void* NewObject(OCISvcCtx* svc, ub2 typeCode = OCI_TYPECODE_OBJECT) {
    void* instance = nullptr;
    // For OCI_TYPECODE_REF no type descriptor is passed, so a REF is made; any other code makes an
    // instance of the person type. The 1 asks for a value instance, so it belongs to no table.
    EXPECT_EQ(Call<OCIObjectNewProc>("OCIObjectNew")(oci_->env, oci_->err, svc, typeCode,
                                                     typeCode == OCI_TYPECODE_REF ? nullptr : Type(svc), nullptr,
                                                     OCI_DURATION_SESSION, 1, &instance),
              OCI_SUCCESS);
    return instance;
  }
  sword FreeObject(void* instance) {
    // The status is returned rather than checked so that tests can expect both success and
    // OCI_INVALID_HANDLE.
    return Call<OCIObjectFreeProc>("OCIObjectFree")(oci_->env, oci_->err, instance, OCI_OBJECTFREE_FORCE);
  }
  sword Indicators(void* instance) {
    void* indicators = nullptr;
    // The indicator pointer is discarded: the call serves only to ask whether the client still
    // accepts the instance.
    return Call<OCIObjectGetIndProc>("OCIObjectGetInd")(oci_->env, oci_->err, instance, &indicators);
  }
  OCIStmt* Statement(const std::string& sql) {
    void* stmt = nullptr;
    EXPECT_EQ(oci_->HandleAlloc(oci_->env, &stmt, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
    // The length given is size() + 1, taking in the terminating NUL. The caller owns the returned
    // statement and frees it with HandleFree.
    EXPECT_EQ(oci_->StmtPrepare(static_cast<OCIStmt*>(stmt), oci_->err, reinterpret_cast<const OraText*>(sql.c_str()),
                                static_cast<ub4>(sql.size() + 1), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    return static_cast<OCIStmt*>(stmt);
  }
  OCILobLocator* Locator() {
    void* locator = nullptr;
    // The caller owns the locator and frees it with DescriptorFree.
    EXPECT_EQ(oci_->DescriptorAlloc(oci_->env, &locator, OCI_DTYPE_LOB, 0, nullptr), OCI_SUCCESS);
    return static_cast<OCILobLocator*>(locator);
  }
  // The first of the documents' rows fetched, with its body into the locator; the client holds the others.
  OCIStmt* FetchFirstDocument(OCISvcCtx* svc, OCILobLocator** body, OCIDefine** bodyDefine = nullptr) {
    OCIStmt* query = Statement("select id, body from " + docs_ + " order by id");
    OCIDefine* defines[2] = {};
    EXPECT_EQ(oci_->DefineByPos(query, &defines[0], oci_->err, 1, &id_, sizeof id_, SQLT_INT, nullptr, nullptr, nullptr,
                                OCI_DEFAULT),
              OCI_SUCCESS);
    // A SQLT_CLOB define takes the address of the locator pointer as its buffer, so its size is
    // sizeof *body, the size of one pointer.
    EXPECT_EQ(oci_->DefineByPos(query, &defines[1], oci_->err, 2, body, sizeof *body, SQLT_CLOB, nullptr, nullptr,
                                nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    // One iteration fetches one row into id_ and *body. With order by id, that row is id 1, which
    // the next check confirms.
    EXPECT_EQ(oci_->StmtExecute(svc, query, oci_->err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(id_, 1);
    if (bodyDefine) *bodyDefine = defines[1];
    return query;
  }
  // A REF to Ann, fetched into a slot of the program's own (a new REF).
  OCIRef* FetchRef(OCISvcCtx* svc) {
    OCIStmt* query = Statement("select ref(p) from " + persons_ + " p");
    OCIDefine* define = nullptr;
    OCIRef* ref = nullptr;
    // With SQLT_REF and no buffer, OCIDefineObject supplies the type and the address of ref, into
    // which the client places the new REF at execution.
    EXPECT_EQ(oci_->DefineByPos(query, &define, oci_->err, 1, nullptr, 0, SQLT_REF, nullptr, nullptr, nullptr, 0),
              OCI_SUCCESS);
    EXPECT_EQ(Call<OCIDefineObjectProc>("OCIDefineObject")(define, oci_->err, Type(svc), reinterpret_cast<void**>(&ref),
                                                           nullptr, nullptr, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(oci_->StmtExecute(svc, query, oci_->err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
    // The statement is freed at once, while the REF it filled is kept and returned.
    oci_->HandleFree(query, OCI_HTYPE_STMT);
    return ref;
  }
  void* Pin(OCIRef* ref) {
    void* object = nullptr;
    // Pinned with session duration and never unpinned, so the instance lasts only as long as the
    // session.
    EXPECT_EQ(Call<OCIObjectPinProc>("OCIObjectPin")(oci_->env, oci_->err, ref, nullptr, OCI_PIN_LATEST,
                                                     OCI_DURATION_SESSION, OCI_LOCK_NONE, &object),
              OCI_SUCCESS);
    return object;
  }
  // Ends the fixture connection's session but frees none of its handles, so the tests can go on
  // calling through them.
  sword EndSession() { return oci_->SessionEnd(connection_->svc, oci_->err, connection_->session, OCI_DEFAULT); }

  std::string person_, persons_, docs_;
  // A fixture member rather than a local, so the define's buffer still exists when later fetches
  // on the statement write into it.
  sb4 id_ = 0;
};

// Each call would need the ended session; a real client answers OCI_INVALID_HANDLE.
TEST_F(OciSessionEndTest, CallsOnHandlesOfAnEndedSessionAreRefused) {
  OCISvcCtx* svc = connection_->svc;
  OCILobLocator* body = Locator();
  OCIStmt* query = FetchFirstDocument(svc, &body);
  OCILobLocator* own = Locator();  // the program's own locator: only the service context's session counts
  // Marking the locator empty readies it without any fetch, so OCILobGetLength below can fail only
  // because of the service context's session.
  ASSERT_EQ(oci_->AttrSet(own, OCI_DTYPE_LOB, nullptr, 0, OCI_ATTR_LOBEMPTY, oci_->err), OCI_SUCCESS);
  OCIStmt* insert = Statement("insert into " + docs_ + " (id) values (:id)");
  OCIBind* piece = nullptr;
  // The name "ID" has length 2; with OCI_DATA_AT_EXEC no buffer is given, so execution stops with
  // OCI_NEED_DATA and leaves the statement waiting for a piece.
  ASSERT_EQ(oci_->BindByName(insert, &piece, oci_->err, reinterpret_cast<const OraText*>("ID"), 2, nullptr, 10,
                             SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  ASSERT_EQ(oci_->StmtExecute(svc, insert, oci_->err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_NEED_DATA);
  void* made = NewObject(svc);
  OCIRef* ref = FetchRef(svc);
  void* pinned = Pin(ref);
  OCIType* type = Type(svc);
  void* describe = nullptr;
  ASSERT_EQ(oci_->HandleAlloc(oci_->env, &describe, OCI_HTYPE_DESCRIBE, 0, nullptr), OCI_SUCCESS);
  // Prepared while the session lives and executed only after its end.
  OCIStmt* later = Statement("select * from dual");
  Lda_Def lda{};
  // Read just before the end, so the refusal count below is a difference from that point.
  const ClientCensus before = ReadClientCensus();
  ASSERT_EQ(EndSession(), OCI_SUCCESS);

  char buffer[8];
  ub4 amount = 0, length = 0;
  void* handle = nullptr;
  ub4 handleType = 0, iteration = 0, index = 0;
  ub1 direction = 0, pieceAsked = 0;
  // Each entry pairs a label with a lambda that captures everything by reference, so each call
  // runs against the state built above only when the loop invokes it.
  const struct {
    const char* call;
    std::function<sword()> run;
  } calls[] = {
      {"OCIStmtFetch of rows the client holds", [&] { return oci_->StmtFetch(query, oci_->err, 1, OCI_FETCH_NEXT, 0); }},
      {"OCIStmtExecute on the service context",
       [&] { return oci_->StmtExecute(svc, later, oci_->err, 1, 0, nullptr, nullptr, OCI_DEFAULT); }},
      {"OCIStmtGetPieceInfo of a statement waiting for a piece",
       [&] {
         return Call<OCIStmtGetPieceInfoProc>("OCIStmtGetPieceInfo")(insert, oci_->err, &handle, &handleType,
                                                                     &direction, &iteration, &index, &pieceAsked);
       }},
      {"OCIStmtSetPieceInfo of its bind",
       [&] {
         ub4 size = 1;
         // size is the length of the one-character piece "4", supplied as the only piece for the
         // waiting bind.
         return Call<OCIStmtSetPieceInfoProc>("OCIStmtSetPieceInfo")(piece, OCI_HTYPE_BIND, oci_->err, "4", &size,
                                                                     OCI_ONE_PIECE, nullptr, nullptr);
       }},
      {"OCITransCommit", [&] { return oci_->TransCommit(svc, oci_->err, 0); }},
      {"OCIDescribeAny through the service context",
       [&] {
         return Call<OCIDescribeAnyProc>("OCIDescribeAny")(svc, oci_->err, person_.data(),
                                                           static_cast<ub4>(person_.size()), OCI_OTYPE_NAME, 0,
                                                           OCI_PTYPE_TYPE, static_cast<OCIDescribe*>(describe));
       }},
      {"OCITypeByName of a type it knows",
       [&] {
         // The same lookup succeeded before the end (type holds its result), so a refusal shows
         // the client does not answer from what it already has.
         return Call<OCITypeByNameProc>("OCITypeByName")(oci_->env, oci_->err, svc, reinterpret_cast<const OraText*>(""),
                                                         0, reinterpret_cast<const OraText*>(person_.c_str()),
                                                         static_cast<ub4>(person_.size()), nullptr, 0,
                                                         OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &type);
       }},
      {"OCILobRead of a locator the session filled",
       [&] {
         // No service context is passed: only the locator ties this read to the ended session.
         return Call<OCILobReadProc>("OCILobRead")(nullptr, oci_->err, body, &amount, 1, buffer, sizeof buffer, nullptr,
                                                   nullptr, 0, 0);
       }},
      {"OCILobGetLength through the service context",
       [&] { return Call<OCILobGetLengthProc>("OCILobGetLength")(svc, oci_->err, own, &length); }},
      {"OCIObjectNew on the service context",
       [&] {
         void* instance = nullptr;
         // The type descriptor was obtained before the end, so only the service context can cause
         // the refusal.
         return Call<OCIObjectNewProc>("OCIObjectNew")(oci_->env, oci_->err, svc, OCI_TYPECODE_OBJECT, type, nullptr,
                                                       OCI_DURATION_SESSION, 1, &instance);
       }},
      {"OCIObjectFlush of an instance made on the session",
       [&] { return Call<OCIObjectFlushProc>("OCIObjectFlush")(oci_->env, oci_->err, made); }},
      {"OCIObjectGetInd of an instance the session pinned", [&] { return Indicators(pinned); }},
      {"OCIObjectPin of a REF the session fetched",
       [&] {
         void* object = nullptr;
         return Call<OCIObjectPinProc>("OCIObjectPin")(oci_->env, oci_->err, ref, nullptr, OCI_PIN_LATEST,
                                                       OCI_DURATION_SESSION, OCI_LOCK_NONE, &object);
       }},
      {"OCIBreak on the service context", [&] { return Call<OCIBreakProc>("OCIBreak")(svc, oci_->err); }},
      {"OCISvcCtxToLda", [&] { return Call<OCISvcCtxToLdaProc>("OCISvcCtxToLda")(svc, oci_->err, &lda); }},
  };
  // The label is streamed into the failure message, so a failing expectation names the call that
  // was not refused.
  for (const auto& c : calls) EXPECT_EQ(c.run(), OCI_INVALID_HANDLE) << c.call;
  // Each refusal adds one to refusedCalls, so the difference must equal the number of entries in
  // calls (15).
  EXPECT_EQ(ReadClientCensus().refusedCalls - before.refusedCalls, static_cast<std::int64_t>(std::size(calls)));
  // Statements and locators remain the program's to free after the end; made, ref and pinned are
  // not freed because they went with the session.
  for (OCIStmt* stmt : {query, insert, later}) oci_->HandleFree(stmt, OCI_HTYPE_STMT);
  for (OCILobLocator* locator : {body, own}) oci_->DescriptorFree(locator, OCI_DTYPE_LOB);
  oci_->HandleFree(describe, OCI_HTYPE_DESCRIBE);
}

// The instances and REFs the program got from a session (made, fetched, pinned) live in the
// session and go with it; LOB locators and statements are the program's, which it still
// frees afterwards.
TEST_F(OciSessionEndTest, WhatTheSessionHeldGoesWithItAndLocalFreesStayLegal) {
  OCISvcCtx* svc = connection_->svc;
  // Read before anything is made, so the differences below count only what this test adds.
  const ClientCensus before = ReadClientCensus();
  OCILobLocator* body = Locator();
  OCIDefine* bodyDefine = nullptr;
  OCIStmt* query = FetchFirstDocument(svc, &body, &bodyDefine);
  // Both results are dropped: the made instance and the made REF are never freed by the program.
  NewObject(svc);
  NewObject(svc, OCI_TYPECODE_REF);
  OCIRef* ref = FetchRef(svc);
  Pin(ref);
  OCIStmt* values = Statement("select value(p) from " + persons_ + " p");
  OCIDefine* valueDefine = nullptr;
  void* fetched = nullptr;
  // SQLT_NTY with no buffer: OCIDefineObject supplies the type and the address of fetched, into
  // which the client places an instance of the row's value.
  ASSERT_EQ(oci_->DefineByPos(values, &valueDefine, oci_->err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr, 0),
            OCI_SUCCESS);
  ASSERT_EQ(Call<OCIDefineObjectProc>("OCIDefineObject")(valueDefine, oci_->err, Type(svc), &fetched, nullptr, nullptr,
                                                         nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(oci_->StmtExecute(svc, values, oci_->err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_NE(fetched, nullptr);
  const ClientCensus held = ReadClientCensus();
  EXPECT_EQ(held.liveInstances - before.liveInstances, 3);  // made, pinned, fetched
  EXPECT_EQ(held.liveRefs - before.liveRefs, 2);            // made, fetched
  EXPECT_EQ(held.liveLocators - before.liveLocators, 1);

  ASSERT_EQ(EndSession(), OCI_SUCCESS);
  ClientCensus ended = ReadClientCensus();
  // Every instance and REF the session held is gone once it ends.
  EXPECT_EQ(ended.liveInstances, before.liveInstances);
  EXPECT_EQ(ended.liveRefs, before.liveRefs);
  // The locator is untouched by the end and is still counted until the program frees it.
  EXPECT_EQ(ended.liveLocators, held.liveLocators);
  // Each local free after the end must succeed, the define handle among them.
  EXPECT_EQ(oci_->HandleFree(bodyDefine, OCI_HTYPE_DEFINE), OCI_SUCCESS);
  EXPECT_EQ(oci_->HandleFree(query, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(oci_->HandleFree(values, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(oci_->DescriptorFree(body, OCI_DTYPE_LOB), OCI_SUCCESS);
  ended = ReadClientCensus();
  EXPECT_EQ(ended.liveLocators, before.liveLocators);
  // Neither the frees above nor the session's own disposal of its instances counts as a refused
  // call or a double free.
  EXPECT_EQ(ended.refusedCalls, before.refusedCalls);
  EXPECT_EQ(ended.doubleFrees, before.doubleFrees);
}

// A second free is the program's fault: refused as an address that never was an instance is,
// but counted (and said on the standard error). A freed instance's address is not handed out
// again, so that the second free cannot free another instance.
TEST_F(OciSessionEndTest, FreeingAnInstanceTwiceIsReportedAndCounted) {
  OCISvcCtx* svc = connection_->svc;
  const ClientCensus before = ReadClientCensus();
  // The count of double frees made after before was read, in the same way as the other census
  // differences.
  const auto freedTwice = [&] { return ReadClientCensus().doubleFrees - before.doubleFrees; };
  std::vector<void*> freed;
  for (int i = 0; i < 16; ++i) freed.push_back(NewObject(svc));
  for (void* instance : freed) ASSERT_EQ(FreeObject(instance), OCI_SUCCESS);
  std::vector<void*> later;
  // Sixty-four new instances made after sixteen were freed: none may take a freed address, or a
  // second free of that address would free a live instance.
  for (int i = 0; i < 64; ++i) later.push_back(NewObject(svc));
  for (void* instance : later) EXPECT_EQ(std::count(freed.begin(), freed.end(), instance), 0);
  // The second free is refused and counted once.
  EXPECT_EQ(FreeObject(freed.front()), OCI_INVALID_HANDLE);
  EXPECT_EQ(freedTwice(), 1);
  // Every later instance still answers, so the refused second free touched none of them.
  for (void* instance : later) EXPECT_EQ(Indicators(instance), OCI_SUCCESS);

  void* ref = NewObject(svc, OCI_TYPECODE_REF);
  ASSERT_EQ(FreeObject(ref), OCI_SUCCESS);
  // A REF freed twice is counted like an instance.
  EXPECT_EQ(FreeObject(ref), OCI_INVALID_HANDLE);
  EXPECT_EQ(freedTwice(), 2);
  int notAnInstance = 0;
  // The address of a local int was never an instance: it is refused but not counted, so the count
  // stays at 2.
  EXPECT_EQ(FreeObject(&notAnInstance), OCI_INVALID_HANDLE);
  EXPECT_EQ(freedTwice(), 2);

  void* ofTheSession = later.front();
  ASSERT_EQ(EndSession(), OCI_SUCCESS);
  // This instance was never freed by the program; the session's end took it, so freeing it now
  // counts as a second free (3).
  EXPECT_EQ(FreeObject(ofTheSession), OCI_INVALID_HANDLE);
  EXPECT_EQ(freedTwice(), 3);
}

// However the session ends, the rows the client holds for it are no longer served and its
// instances are gone.
TEST_F(OciSessionEndTest, EachWayOfEndingASessionEndsIt) {
  // One table entry per way of ending; each is tried on a fresh connection made inside the loop.
  const struct {
    const char* how;
    std::function<sword(OciConnection&)> end;
  } endings[] = {
      {"OCISessionEnd", [&](OciConnection& c) { return oci_->SessionEnd(c.svc, oci_->err, c.session, 0); }},
      {"OCIServerDetach", [&](OciConnection& c) { return oci_->ServerDetach(c.server, oci_->err, 0); }},
      {"freeing the session handle",
       [&](OciConnection& c) { return oci_->HandleFree(std::exchange(c.session, nullptr), OCI_HTYPE_SESSION); }},
      {"freeing the service context",
       [&](OciConnection& c) { return oci_->HandleFree(std::exchange(c.svc, nullptr), OCI_HTYPE_SVCCTX); }},
      {"freeing the server handle",
       [&](OciConnection& c) { return oci_->HandleFree(std::exchange(c.server, nullptr), OCI_HTYPE_SERVER); }},
  };
  // Each ending gets its own connection, which is destroyed at the end of the iteration, so one
  // ending cannot leave state for the next.
  for (const auto& ending : endings) {
    OciConnection c(*oci_, "SETRIX_TEST", "SCOTT", "TIGER");
    ASSERT_EQ(c.logonStatus, OCI_SUCCESS);
    OCILobLocator* body = Locator();
    OCIStmt* query = FetchFirstDocument(c.svc, &body);
    // Exactly one instance is made, so the end must lower liveInstances by exactly 1.
    NewObject(c.svc);
    // Read after the instance is made and before the end, hence the expected drop of one below.
    const ClientCensus before = ReadClientCensus();
    ASSERT_EQ(ending.end(c), OCI_SUCCESS) << ending.how;
    // Rows 2 and 3 are still held by the client, yet the fetch is refused under every ending.
    EXPECT_EQ(oci_->StmtFetch(query, oci_->err, 1, OCI_FETCH_NEXT, 0), OCI_INVALID_HANDLE) << ending.how;
    EXPECT_EQ(ReadClientCensus().liveInstances, before.liveInstances - 1) << ending.how;
    // Statement and locator are the program's, freed whichever way the session ended.
    oci_->HandleFree(query, OCI_HTYPE_STMT);
    oci_->DescriptorFree(body, OCI_DTYPE_LOB);
  }
}

// A version 7 log-on data area made from a service context runs in its session: it ends with
// the session, and its ologof ends the session.
TEST_F(OciSessionEndTest, Version7AreasOfAServiceContextShareItsSession) {
  auto svcCtxToLda = Call<OCISvcCtxToLdaProc>("OCISvcCtxToLda");
  auto oopen = Call<oopenProc>("oopen");
  auto oparse = Call<oparseProc>("oparse");
  auto oexn = Call<oexnProc>("oexn");
  Lda_Def lda{};
  Cda_Def cda{};
  // The log-on data area is made from the fixture's service context, so its cursors run in that
  // connection's session.
  ASSERT_EQ(svcCtxToLda(connection_->svc, oci_->err, &lda), OCI_SUCCESS);
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  const std::string sql = "select * from dual";
  ASSERT_EQ(oparse(&cda, reinterpret_cast<const OraText*>(sql.c_str()), static_cast<sb4>(sql.size() + 1), 0, 2), 0);
  // Executes once successfully while the session lives, so the failure after the end is due to the
  // end alone.
  ASSERT_EQ(oexn(&cda, 1, 0), 0);
  ASSERT_EQ(EndSession(), OCI_SUCCESS);
  // The cursor fails with the negated code as its result and the same code, positive, in its
  // returnCode.
  EXPECT_EQ(oexn(&cda, 1, 0), -1012);
  EXPECT_EQ(cda.returnCode, 1012);

  // The reverse direction: a separate connection whose session is ended through its version 7 area
  // instead.
  OciConnection other(*oci_, "SETRIX_TEST", "SCOTT", "TIGER");
  ASSERT_EQ(other.logonStatus, OCI_SUCCESS);
  Lda_Def otherLda{};
  ASSERT_EQ(svcCtxToLda(other.svc, oci_->err, &otherLda), OCI_SUCCESS);
  // ologof on the area made from other.svc ends other's session, so a later statement run through
  // its service context is refused.
  ASSERT_EQ(Call<ologofProc>("ologof")(&otherLda), 0);
  EXPECT_EQ(other.Run("select * from dual"), OCI_INVALID_HANDLE);
}

}  // namespace
}  // namespace orastandin::testing
