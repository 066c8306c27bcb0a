/*
 * Opens one TCP connection to the server and carries framed requests over it one at a time. The
 * constructor resolves the host, connects without blocking and waits no longer than the connect
 * timeout. After that, Call sends a frame, reads the reply frame, gathers any client hooks the
 * server handed over and turns an Error status into an OraError. Send, ReceiveFrame and Ready call
 * Break on a lost or timed-out link, which sets broken_, so every later Call or LocalCall fails
 * with ORA-03114. LocalCall fires the stored hooks for the operations the client serves itself.
 */
#include "standins/oracle/client/ServerConnection.h"

#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "standins/oracle/protocol/OraError.h"

namespace orastandin {

namespace {
void StartWinsock() {
  static std::once_flag once;
  // Winsock is started once per process, by whichever connection comes first.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

[[noreturn]] void ThrowServerError(int code) { throw OraError(code); }
}  // namespace

ServerConnection::ServerConnection(const ServerAddress& address) : address_(address) {
  StartWinsock();
  addrinfo hints{};
  // Only IPv4 is asked for, and the first address found is the one used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0 || !found)
    ThrowServerError(12545);
  sockaddr_in target{};
  std::memcpy(&target, found->ai_addr, sizeof target);
  freeaddrinfo(found);

  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) ThrowServerError(12541);
  u_long nonBlocking = 1;
  ioctlsocket(socket_, FIONBIO, &nonBlocking);
  // A non-blocking connect reports WSAEWOULDBLOCK while it is under way; any other error means
  // nothing could be reached.
  int rc = ::connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target);
  if (rc == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
    closesocket(socket_);
    ThrowServerError(12541);
  }
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket_, &writable);
  FD_SET(socket_, &failed);
  // The timeout in milliseconds is split into seconds and microseconds: 2500 gives 2 seconds and
  // 500000 microseconds.
  timeval wait{address.connectTimeoutMs / 1000, (address.connectTimeoutMs % 1000) * 1000};
  int ready = select(0, nullptr, &writable, &failed, &wait);
  int error = 0;
  int length = sizeof error;
  if (ready > 0) getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  // Winsock marks a failed connect in the failed set. A select that timed out (0) gives ORA-12535;
  // an error or a refusal gives ORA-12541.
  if (ready <= 0 || FD_ISSET(socket_, &failed) || error != 0) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    ThrowServerError(ready == 0 ? 12535 : 12541);
  }
  // The socket stays non-blocking: every send and receive waits through Ready, within its bound.
  BOOL noDelay = TRUE;
  // Disables Nagle's delay so small request frames go out at once.
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
}

void SendBreak(const ServerAddress& address, std::int64_t sessionId, const std::string& key) {
  // Uses a connection of its own because the session's connection holds its mutex for the whole
  // call being broken; this side connection closes when the function returns.
  ServerConnection side(address);
  WireWriter w;
  w.U8(static_cast<std::uint8_t>(Request::Break));
  w.I64(sessionId);
  w.Str(key);
  side.Call(w);
}

ServerConnection::~ServerConnection() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

void ServerConnection::Break(int code) {
  // broken_ is set before the throw, so the channel is refused from then on.
  broken_ = true;
  throw OraError(code);
}

bool ServerConnection::Ready(bool forWriting, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket_, &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // A timeoutMs of 0 or below passes no timeval, so select waits without a bound.
  const int ready = select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr,
                           timeoutMs > 0 ? &wait : nullptr);
  if (ready == SOCKET_ERROR) Break(3113);
  return ready > 0;
}

void ServerConnection::Send(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    int n = ::send(socket_, data.data() + done, static_cast<int>(data.size() - done), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // The server takes nothing more: it has stopped reading.
      if (!Ready(true, address_.timeouts.sendMs)) Break(12608);
      continue;
    }
    // A zero or any other error from send means the link is gone.
    if (n <= 0) Break(3113);
    done += static_cast<std::size_t>(n);
  }
}

std::string ServerConnection::ReceiveFrame(int timeoutMs, int timeoutCode) {
  auto receive = [&](char* buffer, std::size_t size) {
    while (size > 0) {
      // The reply may still come after a timeout: the channel is out of step.
      if (!Ready(false, timeoutMs)) Break(timeoutCode);
      int n = ::recv(socket_, buffer, static_cast<int>(size), 0);
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      if (n <= 0) Break(3113);
      buffer += n;
      size -= static_cast<std::size_t>(n);
    }
  };
  unsigned char header[4];
  receive(reinterpret_cast<char*>(header), 4);
  // Each frame is a 4-byte length header followed by the payload; a length of 0 or above
  // MaxFrameSize is taken as a broken link.
  std::uint32_t length = FrameLength(header);
  if (length == 0 || length > MaxFrameSize) Break(3113);
  std::string payload(length, '\0');
  receive(payload.data(), length);
  return payload;
}

std::string ServerConnection::Call(const WireWriter& request, int timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (broken_ || socket_ == INVALID_SOCKET) ThrowServerError(3114);
  Send(Frame(request.Data()));
  std::string payload = timeoutMs > 0 ? ReceiveFrame(timeoutMs, 12535)
                                      : ReceiveFrame(address_.timeouts.receiveMs, 12609);
  WireReader reader(payload);
  // The first byte is the status. A ClientHooks status carries hooks and is followed by the real
  // status byte.
  auto status = static_cast<ReplyStatus>(reader.U8());
  if (status == ReplyStatus::ClientHooks) {
    // Each hook is appended after those already held, with its count at 0.
    for (ClientHook& hook : reader.Hooks()) hooks_.push_back({std::move(hook)});
    status = static_cast<ReplyStatus>(reader.U8());
  }
  if (status == ReplyStatus::Error) {
    ErrorReply e = reader.Error();
    // An Error reply does not break the channel, because its frame was read in full.
    throw OraError::Verbatim(e.code, e.text, e.offset);
  }
  // Returns the part of the payload the reader has not yet consumed, that is, everything after the
  // status bytes.
  return payload.substr(payload.size() - reader.Remaining());
}

void ServerConnection::LocalCall(const std::string& operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call stands for one over the link: a lost link fails it as it fails the others.
  if (broken_ || socket_ == INVALID_SOCKET) ThrowServerError(3114);
  // A hook for this operation is counted each time the operation is served. With nth 0 it fires on
  // every call and stays; with nth n it fires on the n-th match and is removed. For fetch:2:drop,
  // the first fetch counts 1 and passes, and the second fires.
  for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
    if (it->hook.operation != operation) continue;
    ++it->seen;
    if (it->hook.nth != 0 && it->seen != it->hook.nth) continue;
    const ClientHook fired = it->hook;
    if (fired.nth != 0) hooks_.erase(it);
    // A fail hook throws its code and leaves the link up; a drop hook closes the socket and breaks
    // the channel.
    if (!fired.drop) throw OraError(static_cast<int>(fired.code));
    // The link is gone, as if the server had vanished in the middle of the call.
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    Break(3113);
  }
}

}  // namespace orastandin
