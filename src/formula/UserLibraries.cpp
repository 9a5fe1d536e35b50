// The user-formula library loader and the guarded call. See UserLibraries.h.
#include "formula/UserLibraries.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableCatalogue.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/UserFormula.h"

namespace mv {

// The library interface's layouts are ours: the arrays are handed over as they are.
static_assert(sizeof(::Prices) == sizeof(mv::Prices));
static_assert(offsetof(::Prices, open) == offsetof(mv::Prices, open));
static_assert(offsetof(::Prices, high) == offsetof(mv::Prices, high));
static_assert(offsetof(::Prices, low) == offsetof(mv::Prices, low));
static_assert(offsetof(::Prices, close) == offsetof(mv::Prices, close));
static_assert(offsetof(::Prices, volume) == offsetof(mv::Prices, volume));
static_assert(offsetof(::Prices, openInterest) == offsetof(mv::Prices, openInterest));
static_assert(sizeof(::Values) == sizeof(mv::Values));
static_assert(offsetof(::Values, valid) == offsetof(mv::Values, valid));

namespace {

// ---- Cache helpers ----

template <class T>
const T* FindPayload(HashTable<Etype>& table, const std::string& key) {
  return static_cast<const T*>(CacheFindHeld(table, key));
}

template <class T>
void InsertPayload(HashTable<Etype>& table, const std::string& key, const T& payload) {
  CacheInsertHeld(table, key, &payload, sizeof payload);
}

// ---- Where a library may come from ----

// A library file name that names a file in one folder and cannot be read as an option.
bool IsSafeLibraryName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

// ---- The fault guard ----

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

thread_local sigjmp_buf* activeGuard = nullptr;
struct sigaction previousActions[NSIG];
std::once_flag handlersInstalled;

void FaultHandler(int sig, siginfo_t* info, void* uc) {
  if (sigjmp_buf* guard = activeGuard) {
    activeGuard = nullptr;
    siglongjmp(*guard, sig);
  }
  // Not inside a library call: whoever handled the signal before us does.
  const struct sigaction& old = previousActions[sig];
  if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
    old.sa_sigaction(sig, info, uc);
    return;
  }
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
    return;
  }
  // The default action: put it back; the faulting instruction runs again and ends the program
  // as it would have without us (abort raises again by itself).
  sigaction(sig, &old, nullptr);
}

void InstallFaultHandlers() {
  std::call_once(handlersInstalled, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : kGuardedSignals) sigaction(sig, &action, &previousActions[sig]);
  });
}

// A signal stack for this thread, so that a library that overflows its stack still reaches the
// handler. Only set when the thread has none yet.
struct ThreadSignalStack {
  std::vector<char> memory;
  bool ours = false;
  ThreadSignalStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    memory.resize(64 * 1024);
    stack_t stack;
    stack.ss_sp = memory.data();
    stack.ss_size = memory.size();
    stack.ss_flags = 0;
    ours = sigaltstack(&stack, nullptr) == 0;
  }
  ~ThreadSignalStack() {
    if (!ours) return;
    stack_t off;
    std::memset(&off, 0, sizeof off);
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
};

template <size_t... I>
int InvokeWith(void* function, ::Prices* prices, ::Values* result, int bars, ::Values* const* params,
               std::index_sequence<I...>) {
  using Function = int (*)(::Prices*, ::Values*, int, decltype((void)I, static_cast<::Values*>(nullptr))...);
  return reinterpret_cast<Function>(function)(prices, result, bars, params[I]...);
}

template <size_t N>
int InvokeN(void* function, ::Prices* prices, ::Values* result, int bars, ::Values* const* params) {
  return InvokeWith(function, prices, result, bars, params, std::make_index_sequence<N>{});
}

using Invoker = int (*)(void*, ::Prices*, ::Values*, int, ::Values* const*);
constexpr Invoker kInvokers[kLibraryMaxParams + 1] = {InvokeN<0>, InvokeN<1>, InvokeN<2>, InvokeN<3>,
                                                      InvokeN<4>, InvokeN<5>, InvokeN<6>, InvokeN<7>,
                                                      InvokeN<8>, InvokeN<9>, InvokeN<10>};

// Calls the function; 0 with its answer in `answer`, or the signal number (or -1 for a language
// exception) when it failed to return normally.
int GuardedInvoke(int32_t count, void* function, ::Prices* prices, ::Values* result, int bars,
                  ::Values* const* params, int& answer) {
  InstallFaultHandlers();
  static thread_local ThreadSignalStack signalStack;
  (void)signalStack;
  sigjmp_buf guard;
  sigjmp_buf* const outer = activeGuard;
  const int sig = sigsetjmp(guard, 1);
  if (sig != 0) {
    activeGuard = outer;
    return sig;
  }
  activeGuard = &guard;
  try {
    answer = kInvokers[count](function, prices, result, bars, params);
  } catch (...) {
    activeGuard = outer;
    return -1;
  }
  activeGuard = outer;
  return 0;
}

}  // namespace

// ---- Definitions ----

int GetCustomFormulaDefinition(HashTable<Etype>& libraryFormulas, std::string_view name, CustomFormulaRecord& out) {
  if (name.size() > kCustomFormulaNameMax) return 1;
  const std::string key = ToLowerAscii(name);
  if (const auto* known = FindPayload<CustomFormulaRecord>(libraryFormulas, key)) {
    std::memcpy(&out, known, sizeof out);
    return 0;
  }
  CachedCustomFormula cached{};
  LookupCustomFormula(name, cached);
  const std::string_view stored(cached.record.name, strnlen(cached.record.name, sizeof cached.record.name));
  if (stored.empty() || !EqualsNoCase(stored, name)) return 1;
  std::memcpy(&out, &cached.record, sizeof out);
  InsertPayload(libraryFormulas, key, out);
  return 0;
}

// ---- Libraries ----

int LocateUserLibrary(std::string_view fileName, std::string& path, std::string* refusal) {
  path.clear();
  if (refusal) refusal->clear();
  const std::string name(fileName);
  if (!IsSafeLibraryName(name)) {
    if (refusal) *refusal = "The library name " + name + " is not a plain file name.";
    LogEvent(EVENT_ERROR, "Library refused (not a plain file name): " + name);
    return 1;
  }
  // The data folder, its plugins folder (where an imported library is put), then the program
  // folder, always by absolute path: never the system's library search.
  std::string found;
  for (const std::string& candidate :
       {GetDataFolder() + name, GetDataFolder() + "plugins/" + name, GetProgramFolder() + name}) {
    if (PathExists(candidate)) {
      found = candidate;
      break;
    }
  }
  if (found.empty() || found.front() != '/') return 1;
  const auto refuse = [&](const std::string& why, const std::string& event) {
    if (refusal) *refusal = why;
    LogEvent(EVENT_ERROR, event);
    return 1;
  };
  // The file as it really lies on disk: a symbolic link may lead anywhere, and a library is
  // trusted only inside the folder it was found in. The folder itself may be reached through
  // links (a data folder moved elsewhere); the file must then lie in the folder it leads to.
  const std::string folder = found.substr(0, found.rfind('/') + 1);
  char* realFile = realpath(found.c_str(), nullptr);
  char* realFolder = realpath(folder.c_str(), nullptr);
  const std::string file = realFile ? realFile : "";
  const std::string home = realFolder ? realFolder : "";
  std::free(realFile);
  std::free(realFolder);
  if (file.empty() || home.empty()) return 1;
  if (file.substr(0, file.rfind('/')) != (home == "/" ? "" : home)) {
    return refuse("The library " + found + " leads out of its folder and was not loaded.",
                  "Library refused (a link leading out of " + folder + " to " + file + "): " + found);
  }
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 1;
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    return refuse("The library " + found + " may be written by other users and was not loaded.",
                  "Library refused (group or world writable): " + found);
  }
  // Whoever may write the folder may put another file in the library's place.
  if (stat(home.c_str(), &info) != 0) return 1;
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    return refuse("The folder of the library " + found + " may be written by other users; the library was not loaded.",
                  "Library refused (its folder " + folder + " is group or world writable): " + found);
  }
  path = file;
  return 0;
}

void* LoadUserDll(HashTable<Etype>& libraryModules, std::string_view fileName, std::string* refusal) {
  if (refusal) refusal->clear();
  if (fileName.size() > kLibraryNameMax) return nullptr;
  const std::string key = ToLowerAscii(fileName);
  if (void* const* known = FindPayload<void*>(libraryModules, key)) {
    if (*known) return *known;
  }
  std::string path;
  if (LocateUserLibrary(fileName, path, refusal) != 0) return nullptr;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    LogEvent(EVENT_ERROR, "Library " + path + " could not be loaded: " + (why ? why : ""));
    return nullptr;
  }
  InsertPayload(libraryModules, key, module);
  return module;
}

const UserFunctionEntry* ResolveUserFunction(HashTable<Etype>& libraryFunctions, void* module, std::string_view name,
                                             int32_t paramCount) {
  if (name.size() > kCustomFormulaNameMax || !module) return nullptr;
  if (paramCount < 0 || paramCount > kLibraryMaxParams) return nullptr;
  const std::string key = ToLowerAscii(name);
  if (const auto* known = FindPayload<UserFunctionEntry>(libraryFunctions, key)) return known;

  CustomFormulaRecord row{};
  {
    LockedLocalHandle sys(&SystemDb);
    if (!sys.Has(TABLE_USR)) return nullptr;
    std::snprintf(row.name, sizeof row.name, "%.*s", static_cast<int>(name.size()), name.data());
    std::string error;
    if (cbchain(nullptr, sys.get(), &row, nullptr, 0, &error) != 0) return nullptr;
  }
  const std::string exportName(row.name, strnlen(row.name, sizeof row.name));
  dlerror();
  void* function = dlsym(module, exportName.c_str());
  if (!function) return nullptr;
  UserFunctionEntry entry{};
  entry.paramCount = paramCount;
  entry.entry[paramCount] = function;
  InsertPayload(libraryFunctions, key, entry);
  return FindPayload<UserFunctionEntry>(libraryFunctions, key);
}

// ---- The call ----

int CallUserFunction(Prices* prices, Values* result, int32_t barCount, EvalContext* context, std::string_view name,
                     const UserFunctionEntry& entry, FormulaCall& call) {
  const int32_t count = entry.paramCount;
  ::Values* params[kLibraryMaxParams] = {};
  for (int32_t k = 1; k <= count; ++k) {
    Values* series = call.series[call.ordinal + k];
    params[k - 1] = reinterpret_cast<::Values*>(series);
    for (int32_t j = 0; j < barCount; ++j) {
      context->errorFlag = 0;
      series[j].value = EvaluateParameterAtBar(j, call.params[k - 1], context);
      series[j].valid = context->errorFlag ? 0 : kValueValid;
    }
  }
  // The library gets bars of its own: the bars a run reads may be held for every worker and
  // combination at once, and a library may write into what it is handed.
  std::vector<Prices> bars(prices, prices + (prices ? std::max(barCount, 0) : 0));
  int answer = 0;
  const int failure = GuardedInvoke(count, entry.entry[count], reinterpret_cast<::Prices*>(prices ? bars.data() : nullptr),
                                    reinterpret_cast<::Values*>(result), barCount, params, answer);
  for (int32_t k = 1; k <= count; ++k) ClearFormulaOutput(call, call.ordinal + k);
  const std::string text(name);
  if (failure != 0) {
    // What the library left in the output cannot be trusted: the formula has no value.
    ClearFormulaOutputs(call);
    LogEvent(EVENT_ERROR, failure > 0 ? "Custom Formula " + text + " faulted inside its library (signal " +
                                            std::to_string(failure) +
                                            "); the program may be unstable until it is restarted."
                                      : "Custom Formula " + text + " threw an exception from its library.");
    SetInterpreterErrorF(context, "Exception error in Custom Formula %s .", text.c_str());
    return 1;
  }
  if (answer != 0) {
    SetInterpreterErrorF(context, "User Function %s returned an error code of %d.", text.c_str(), answer);
    return 1;
  }
  return 0;
}

void RecordUsedCustomFormula(EvalContext* context, std::string_view name) {
  if (!context->usedCustomFormulas) return;
  char block[kFormulaNameSize] = {};
  std::snprintf(block, sizeof block, "%.*s", static_cast<int>(name.size()), name.data());
  // Fails only when out of memory, which the program does not survive anyway.
  (void)LinkListInsertSorted(*context->usedCustomFormulas, block, sizeof block, sizeof block, 1);
}

int CallDllFormula(FormulaCall& call) {
  EvalContext* c = call.context;
  const std::string name(call.name, strnlen(call.name, sizeof call.name));
  CustomFormulaRecord definition{};
  if (call.mode & kModeDescribe) {
    ResetParamDescription(call.paramInfo);
    FormulaParamInfo& info = *call.paramInfo;
    info.formulaId = kLibraryFormulaToken;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
    if (GetCustomFormulaDefinition(c->libraryFormulas, name, definition) != 0) {
      SetInterpreterErrorF(c, "The Custom Formula '%s' is undefined.", name.c_str());
      return 1;
    }
    info.paramCount = std::clamp(definition.parms, 0, kLibraryMaxParams);
    for (int k = 0; k < info.paramCount; ++k) {
      const std::string label = "parm" + std::to_string(k + 1);
      DescribeParam(info, k, kTypeNumber, label.c_str(), kNoBound, kNoBound, false);
    }
  }
  RecordUsedCustomFormula(c, name);
  if (!(call.mode & kModeCompute)) return 0;

  if (GetCustomFormulaDefinition(c->libraryFormulas, name, definition) != 0) {
    SetInterpreterErrorF(c, "The Custom Formula '%s' is undefined.", name.c_str());
    return 1;
  }
  if (definition.parms < 0 || definition.parms > kLibraryMaxParams) {
    SetInterpreterErrorF(c, "The Custom Formula %s has %d parameters; a library function takes 0 to 10.", name.c_str(),
                         definition.parms);
    return 1;
  }
  const std::string dll(definition.dll, strnlen(definition.dll, sizeof definition.dll));
  std::string refusal;
  void* module = LoadUserDll(c->libraryModules, dll, &refusal);
  if (!module) {
    if (!refusal.empty()) {
      SetInterpreterErrorF(c, "The DLL file %s containing Custom Formula %s could not be loaded. %s", dll.c_str(),
                           name.c_str(), refusal.c_str());
    } else {
      SetInterpreterErrorF(c, "The DLL file %s containing Custom Formula %s could not be loaded.", dll.c_str(),
                           name.c_str());
    }
    return 1;
  }
  const UserFunctionEntry* entry = ResolveUserFunction(c->libraryFunctions, module, name, definition.parms);
  if (!entry) {
    SetInterpreterErrorF(c, "The Custom Formula function %s could not be located in the DLL %s.", name.c_str(),
                         dll.c_str());
    return 1;
  }
  return CallUserFunction(call.prices, OutputSeries(call), call.barCount, c, name, *entry, call);
}

}  // namespace mv
