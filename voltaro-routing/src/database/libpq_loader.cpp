// The PostgreSQL client library is loaded when the first database call is made, not when the
// program starts. Linked the usual way it brings some twenty libraries with it (TLS, Kerberos,
// LDAP) whose loading and symbol binding cost every run several milliseconds of CPU, while most
// runs (routes on the graph file) never open a connection.
//
// The functions below are the libpq functions this program calls, under their own names and
// signatures: each forwards to the function of the loaded library. Nothing else in the program
// knows that libpq is loaded late.
#include <dlfcn.h>

#include <string>

#include <libpq-fe.h>

#include <voltaro_routing/error.h>

namespace voltaro_routing {
namespace {

constexpr const char* kLibPq = "libpq.so.5";

// Every name listed here must be a function declared in libpq-fe.h, since its pointer type is
// taken from that declaration; the slots, the binding and the forwarders below all expand from
// this one list. A forwarder added below without its name here would not compile, and a listed
// name absent from the loaded library makes the whole load fail.
#define VOLTARO_LIBPQ_FUNCTIONS(X)                                                                          \
  X(PQconnectdbParams)                                                                                      \
  X(PQconnectdb)                                                                                            \
  X(PQconninfoParse)                                                                                        \
  X(PQconninfoFree)                                                                                         \
  X(PQfinish)                                                                                               \
  X(PQstatus)                                                                                               \
  X(PQerrorMessage)                                                                                         \
  X(PQhost)                                                                                                 \
  X(PQport)                                                                                                 \
  X(PQsetNoticeProcessor)                                                                                   \
  X(PQexec)                                                                                                 \
  X(PQexecParams)                                                                                           \
  X(PQgetResult)                                                                                            \
  X(PQputCopyData)                                                                                          \
  X(PQputCopyEnd)                                                                                           \
  X(PQresultStatus)                                                                                         \
  X(PQresultErrorMessage)                                                                                   \
  X(PQresultErrorField)                                                                                     \
  X(PQntuples)                                                                                              \
  X(PQnfields)                                                                                              \
  X(PQfname)                                                                                                \
  X(PQfformat)                                                                                              \
  X(PQftype)                                                                                                \
  X(PQgetvalue)                                                                                             \
  X(PQgetlength)                                                                                            \
  X(PQgetisnull)                                                                                            \
  X(PQclear)                                                                                                \
  X(PQfreemem)                                                                                              \
  X(PQconninfo)                                                                                             \
  X(PQsendQueryParams)                                                                                      \
  X(PQsetSingleRowMode)                                                                                     \
  X(PQconsumeInput)                                                                                         \
  X(PQisBusy)                                                                                               \
  X(PQsocket)                                                                                               \
  X(PQenterPipelineMode)                                                                                    \
  X(PQexitPipelineMode)                                                                                     \
  X(PQpipelineSync)

// One function pointer per listed name, under the function's own name. Because each type comes
// from the libpq header, every call through it is checked against libpq's signature.
struct LibPq {
// Starts as nullptr; load either fills every slot or throws, so a LibPq it returns has no empty
// slot.
#define VOLTARO_LIBPQ_SLOT(name) decltype(&::name) name = nullptr;
  VOLTARO_LIBPQ_FUNCTIONS(VOLTARO_LIBPQ_SLOT)
#undef VOLTARO_LIBPQ_SLOT
};

// dlerror can return null when it has no pending message, hence the fallback text; the cause goes
// into the Error's second argument beside the message that names the library.
[[noreturn]] void fail_to_load(const char* cause) {
  throw Error(std::string("Failed to load the PostgreSQL client library ") + kLibPq,
              {cause == nullptr ? "unknown cause" : cause});
}

// RTLD_NOW resolves libpq's own dependencies during dlopen, so a missing one fails here at the
// first call and not later in the middle of a query. RTLD_LOCAL keeps libpq's symbols from being
// used to resolve libraries loaded afterwards.
LibPq load() {
  // Kept for the life of the process: results and connections may outlive any owner here.
  void* handle = ::dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL);
  // dlerror is read right after the failed call, before any other dl call can replace its message.
  if (handle == nullptr) fail_to_load(::dlerror());
  LibPq lib;
// dlsym on the handle searches only the loaded library and its dependencies, so it finds libpq's
// real function and not the same-named forwarder defined at the end of this file, which would
// otherwise call itself. Converting the void* result to a function pointer is allowed by POSIX.
#define VOLTARO_LIBPQ_BIND(name)                                                 \
  lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));        \
  if (lib.name == nullptr) fail_to_load(::dlerror());
  // Binds the slots in list order; the first name that fails stops the load with that name's
  // dlerror text.
  VOLTARO_LIBPQ_FUNCTIONS(VOLTARO_LIBPQ_BIND)
#undef VOLTARO_LIBPQ_BIND
  return lib;
}

// Loaded once, on the first call; a failed load is tried again (and reported) on the next call.
const LibPq& libpq() {
  // Initialising a function-local static is thread-safe, so concurrent first callers wait for a
  // single load. When load throws, the static stays uninitialised.
  static const LibPq lib = load();
  // The reference stays valid for the rest of the process, since the static is never destroyed
  // before exit.
  return lib;
}

}  // namespace
}  // namespace voltaro_routing

using voltaro_routing::libpq;

extern "C" {

// The forwarders have C linkage and libpq's exact names, so the rest of the program links against
// them and never against libpq itself. Whichever one is called first triggers the load and can
// throw the load Error instead of returning libpq's usual failure value.
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname) {
  return libpq().PQconnectdbParams(keywords, values, expand_dbname);
}
PGconn* PQconnectdb(const char* conninfo) { return libpq().PQconnectdb(conninfo); }
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  return libpq().PQconninfoParse(conninfo, errmsg);
}
void PQconninfoFree(PQconninfoOption* options) { libpq().PQconninfoFree(options); }
void PQfinish(PGconn* conn) { libpq().PQfinish(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return libpq().PQstatus(conn); }
char* PQerrorMessage(const PGconn* conn) { return libpq().PQerrorMessage(conn); }
char* PQhost(const PGconn* conn) { return libpq().PQhost(conn); }
char* PQport(const PGconn* conn) { return libpq().PQport(conn); }
// Returns the processor that was set before, as libpq's function does; the callback and its
// argument are handed through unchanged.
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
  return libpq().PQsetNoticeProcessor(conn, proc, arg);
}
PGresult* PQexec(PGconn* conn, const char* query) { return libpq().PQexec(conn, query); }
// All arguments pass straight through, including the per-parameter arrays and result_format, which
// the loaders in this module set to binary.
PGresult* PQexecParams(PGconn* conn, const char* command, int n_params, const Oid* param_types,
                       const char* const* param_values, const int* param_lengths, const int* param_formats,
                       int result_format) {
  return libpq().PQexecParams(conn, command, n_params, param_types, param_values, param_lengths, param_formats,
                              result_format);
}
PGresult* PQgetResult(PGconn* conn) { return libpq().PQgetResult(conn); }
// Return values of the copy calls are libpq's own, so callers check them just as they would with
// libpq linked directly.
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) { return libpq().PQputCopyData(conn, buffer, nbytes); }
int PQputCopyEnd(PGconn* conn, const char* errormsg) { return libpq().PQputCopyEnd(conn, errormsg); }
ExecStatusType PQresultStatus(const PGresult* res) { return libpq().PQresultStatus(res); }
char* PQresultErrorMessage(const PGresult* res) { return libpq().PQresultErrorMessage(res); }
char* PQresultErrorField(const PGresult* res, int fieldcode) { return libpq().PQresultErrorField(res, fieldcode); }
int PQntuples(const PGresult* res) { return libpq().PQntuples(res); }
int PQnfields(const PGresult* res) { return libpq().PQnfields(res); }
char* PQfname(const PGresult* res, int field) { return libpq().PQfname(res, field); }
int PQfformat(const PGresult* res, int field) { return libpq().PQfformat(res, field); }
Oid PQftype(const PGresult* res, int field) { return libpq().PQftype(res, field); }
char* PQgetvalue(const PGresult* res, int row, int field) { return libpq().PQgetvalue(res, row, field); }
int PQgetlength(const PGresult* res, int row, int field) { return libpq().PQgetlength(res, row, field); }
int PQgetisnull(const PGresult* res, int row, int field) { return libpq().PQgetisnull(res, row, field); }
// A result must be freed by the same library that created it. Because every forwarder goes through
// the one loaded copy, PQclear and PQfreemem release memory into the allocator that produced it.
void PQclear(PGresult* res) { libpq().PQclear(res); }
void PQfreemem(void* ptr) { libpq().PQfreemem(ptr); }
PQconninfoOption* PQconninfo(PGconn* conn) { return libpq().PQconninfo(conn); }
// This is the asynchronous counterpart of PQexecParams; its results are collected afterwards
// through PQgetResult, PQconsumeInput and PQisBusy.
int PQsendQueryParams(PGconn* conn, const char* command, int n_params, const Oid* param_types,
                      const char* const* param_values, const int* param_lengths, const int* param_formats,
                      int result_format) {
  return libpq().PQsendQueryParams(conn, command, n_params, param_types, param_values, param_lengths, param_formats,
                                   result_format);
}
// Only has an effect on a query that has just been sent; the forwarder adds no ordering rules of
// its own.
int PQsetSingleRowMode(PGconn* conn) { return libpq().PQsetSingleRowMode(conn); }
int PQconsumeInput(PGconn* conn) { return libpq().PQconsumeInput(conn); }
int PQisBusy(PGconn* conn) { return libpq().PQisBusy(conn); }
// The socket number lets a caller wait on the connection, for example with poll, between
// PQconsumeInput calls.
int PQsocket(const PGconn* conn) { return libpq().PQsocket(conn); }
// These pipeline functions are bound together with all the others. A libpq.so.5 that lacks them
// therefore fails the whole load at the first database call, even for work that never enters a
// pipeline.
int PQenterPipelineMode(PGconn* conn) { return libpq().PQenterPipelineMode(conn); }
int PQexitPipelineMode(PGconn* conn) { return libpq().PQexitPipelineMode(conn); }
int PQpipelineSync(PGconn* conn) { return libpq().PQpipelineSync(conn); }

}  // extern "C"
