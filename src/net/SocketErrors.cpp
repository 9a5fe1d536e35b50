// The texts of the socket error codes and the map from the system's error numbers to them.
#include <netdb.h>

#include <cerrno>
#include <string>

#include "net/Sockets.h"

namespace mv {

namespace {

// One row of the code table. SocketErrorTextForCode looks up a code's text here, and the table has
// fifty rows with no code repeated, so a code matches at most one row.
struct SocketErrorEntry {
  // The value returned by SocketCodeFromErrno or SocketCodeFromAddressInfo, or passed in directly
  // by a caller, such as 10060 for a connect time-out or 10067 when no thread could be started.
  int code;
  // A string literal, so the pointer stays valid for the whole run and callers may keep it.
  const char* text;
};

// Each text: a title sentence, two blanks and one sentence of explanation.
constexpr SocketErrorEntry kSocketErrorTexts[] = {
    {6, "Specified event object handle is invalid.  An application attempted to use an event object, but the specified handle is not valid."},
    {8, "Insufficient memory available.  An application used a function that directly maps to a system function that could not allocate the memory needed."},
    {87, "One or more parameters are invalid.  An application used a function that directly maps to a system function that found a problem with one or more parameters."},
    {995, "Overlapped operation aborted.  An overlapped operation was canceled because the socket was closed."},
    {996, "Overlapped I/O event object not in signaled state.  The application has tried to determine the status of an overlapped operation which is not yet completed."},
    {997, "Overlapped operations will complete later.  The application has initiated an overlapped operation that cannot be completed immediately."},
    {10004, "Interrupted function call.  A blocking operation was interrupted by a call to cancel it."},
    {10013, "Permission denied.  An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "Bad address.  The system detected an invalid pointer address in attempting to use a pointer argument of a call."},
    {10022, "Invalid argument.  Some invalid argument was supplied."},
    {10024, "Too many open files.  Too many open sockets."},
    {10035, "Resource temporarily unavailable.  This error is returned from operations on nonblocking sockets that cannot be completed immediately."},
    {10036, "Operation now in progress.  A blocking operation is currently executing."},
    {10037, "Operation already in progress. An operation was attempted on a nonblocking socket with an operation already in progress"},
    {10038, "Socket operation on non-socket.  An operation was attempted on something that is not a socket."},
    {10039, "Destination address required.  A required address was omitted from an operation on a socket."},
    {10040, "Message too long.  A message sent on a datagram socket was larger than the internal message buffer or some other network limit."},
    {10041, "Protocol wrong type for socket.  A protocol was specified in the socket call that does not support the semantics of the socket type requested."},
    {10042, "Bad protocol option.  An unknown, invalid, or unsupported option or level was specified in a socket option call."},
    {10043, "Protocol not supported.  The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "Socket type not supported.  The support for the specified socket type does not exist in this address family."},
    {10045, "Operation not supported.  The attempted operation is not supported for the type of object referenced."},
    {10046, "Protocol family not supported.  The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "Address family not supported by protocol family.  An address incompatible with the requested protocol was used."},
    {10048, "Address already in use.  Only one usage of each socket address (protocol/IP address/port) is normally permitted."},
    {10049, "Cannot assign requested address.  The requested address is not valid in its context."},
    {10050, "Network is down.  A socket operation encountered a dead network."},
    {10051, "Network is unreachable.  A socket operation was attempted to an unreachable network."},
    {10052, "Network dropped connection on reset.  The connection has been broken due to keep-alive activity detecting a failure while the operation was in progress."},
    {10053, "Software caused connection abort.  An established connection was aborted by the software in your host machine."},
    {10054, "Connection reset by peer.  A existing connection was forcibly closed by the remote host."},
    {10055, "No buffer space available.  An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full."},
    {10056, "Socket is already connected.  A connect request was made on an already connected socket."},
    {10057, "Socket is not connected.  A request to send or receive data was disallowed because the socket is not connected."},
    {10058, "Cannot send after socket shutdown.  A request to send or receive data was disallowed because the socket had already been shut down in that direction."},
    {10060, "Connection timed out.  A connection attempt failed because the connected party did not properly respond after a period of time, or the established connection failed because the connected host has failed to respond."},
    {10061, "Connection refused.  No connection could be made because the target machine actively refused it."},
    {10064, "Host is down.  A socket operation failed because the destination host was down."},
    {10065, "No route to host.  A socket operation was attempted to an unreachable host."},
    {10067, "Too many processes.  Too many applications are using the network at the same time."},
    {10091, "Network subsystem is unavailable.  The network subsystem that provides the network services is currently unavailable."},
    {10092, "WINSOCK.DLL version out of range.  The requested version of the network services is not supported."},
    {10093, "Successful WSAStartup not yet performed.  The network services have not been started."},
    {10101, "Graceful shutdown in progress.  The remote party has initiated a graceful shutdown sequence."},
    {10107, "System call failure.  A system call that should never fail has failed."},
    {10109, "Class type not found.  The specified class was not found."},
    {11001, "Host not found.  No such host is known."},
    {11002, "Non-authoritative host not found.  This is usually a temporary error during host name resolution and means that the local server did not receive a response from an authoritative server."},
    {11003, "This is a non-recoverable error.  A non-recoverable error occurred during a database lookup."},
    {11004, "Valid name, no data record of requested type.  The requested name is valid and was found in the database, but it does not have the correct associated data being resolved for."},
};

}  // namespace

// Maps a system errno to a table code. Several errno values share one code: EACCES and EPERM both
// give 10013, and ECONNRESET and EPIPE both give 10054. A result of 0 means the value has no
// mapping, and callers then report the raw errno instead.
int SocketCodeFromErrno(int err) {
  switch (err) {
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // EWOULDBLOCK is not listed separately, so it reaches this code only where it has the same
    // value as EAGAIN.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    // EBADF shares ENOTSOCK's code, so using a descriptor that was already closed reads as "Socket
    // operation on non-socket".
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    // ENOMEM gives 8, the memory-allocation text, while ENOBUFS above gives 10055, the
    // buffer-space text.
    case ENOMEM: return 8;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // No row has code 0, so a caller that passed 0 to SocketErrorTextForCode would get "Undefined
    // socket error: 0".
    default: return 0;
  }
}

// Maps a getaddrinfo result to a table code. It returns 0 only through EAI_SYSTEM with an unmapped
// errno, and SocketConnect handles that case by falling back to SocketErrorText.
int SocketCodeFromAddressInfo(int gaiResult) {
  switch (gaiResult) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    // A resolver memory failure uses the same code 8 as ENOMEM, so both show one text.
    case EAI_MEMORY: return 8;
    // With EAI_SYSTEM the cause is in errno, which is read here before anything else can change
    // it.
    case EAI_SYSTEM: return SocketCodeFromErrno(errno);
    // Any other result, such as EAI_SERVICE or EAI_BADFLAGS, falls to 11003, the non-recoverable
    // lookup text.
    default: return 11003;
  }
}

// Builds "operation: text". For example, ("connect", 10060) gives "connect: Connection timed out.
// A connection attempt failed…". An empty operation drops the prefix and separator, as
// SocketConnect does when it reports 10067.
std::string SocketErrorTextForCode(std::string_view operation, int code) {
  std::string text(operation);
  // The separator is added only when there is an operation to prefix, so an empty operation never
  // yields a leading ": ".
  if (!operation.empty()) text += ": ";
  for (const SocketErrorEntry& e : kSocketErrorTexts)
    if (e.code == code) return text + e.text;
  // A code absent from the table still produces a message carrying the number, so nothing is lost.
  // For example, ("bind", 42) gives "bind: Undefined socket error: 42".
  return text + "Undefined socket error: " + std::to_string(code);
}

// Describes the current errno and must run straight after the failing call. SocketConnectThread
// sets errno from SO_ERROR before calling it, for this reason.
std::string SocketErrorText(std::string_view operation) {
  // errno is copied first because building strings can allocate memory and change errno.
  const int err = errno;
  const int code = SocketCodeFromErrno(err);
  // An unmapped errno is reported with the system's own number rather than a table code. The text
  // has the same shape as the undefined case of SocketErrorTextForCode, but the number means
  // something different.
  if (code == 0) {
    std::string text(operation);
    if (!operation.empty()) text += ": ";
    return text + "Undefined socket error: " + std::to_string(err);
  }
  // A mapped errno goes through the table lookup, so ECONNREFUSED gives "...: Connection refused.
  // No connection could be made…".
  return SocketErrorTextForCode(operation, code);
}

}  // namespace mv
