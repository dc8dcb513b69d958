/*
 * Passes messages from a later instance of a program to the one already running, over a Unix
 * domain socket whose path both derive from the same id. The sender writes a length and UTF-16
 * units, then waits for one acknowledging byte. The server's thread polls the listening socket, a
 * wake-up pipe and its connections, and puts finished messages into a queue. That queue, guarded
 * by the mutex, is how they reach the thread that calls takeMessages; the event announces them.
 */
#include "framework/platform/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "framework/platform/runtime_folder.h"
#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

// The time a connection has to deliver its whole message, from its acceptance.
constexpr auto kMessageTime = std::chrono::milliseconds(2000);
// How long a sender waits for the acknowledgement once its message is written.
constexpr auto kAckTime = std::chrono::milliseconds(5000);
// Connections served at once; a new one beyond it pushes out the oldest.
constexpr std::size_t kMaxConnections = 16;
constexpr char kHex[] = "0123456789abcdef";

using Clock = std::chrono::steady_clock;

// <base>/vell-instances, 0700; empty when it cannot be had.
std::string channelFolder(const std::string& base) {
  if (base.empty()) return {};
  const std::string folder = base + "/vell-instances";
  // An existing folder is fine here, because isPrivateFolder decides below whether it may be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolder(folder) ? folder : std::string();
}

// 64-bit FNV-1a; the multiplication wraps by design. Both instances must compute the same value,
// which std::hash does not promise across builds.
std::uint64_t fnv1a(const std::string& bytes, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void appendHex(std::string& out, std::uint64_t v) {
  // Highest digit first and with leading zeros, so the result has 16 digits for every value.
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

bool makeAddress(const std::string& path, sockaddr_un& addr) {
  // The path needs room for its terminating zero as well, hence >= and the size + 1 below. An
  // empty path, the failure value of instanceChannelPath, is refused here.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Milliseconds from now to the deadline for poll (0 once it has passed, rounded up before).
int msUntil(Clock::time_point deadline) {
  // Rounding down would turn the last 0.4 ms into 0, and serve would spin without waiting until
  // the deadline passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Reads exactly n bytes by the deadline; false on end, error or time-out.
bool readExactly(int fd, void* buffer, std::size_t n, Clock::time_point deadline) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    // The wait is computed anew each round, so signals and partial reads do not extend the
    // deadline.
    const int r = poll(&pfd, 1, msUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* buffer, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (n > 0) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and by default
    // end the process.
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// One accepted connection on its way to a whole message: the 4-byte length, then the units.
struct Connection {
  int fd = -1;
  Clock::time_point deadline;
  unsigned char header[4] = {};
  std::size_t got = 0;  // bytes received, header included
  std::vector<unsigned char> body;

  enum class Progress { More, Done, Failed };
  // Reads what has come without waiting.
  Progress receive() {
    for (;;) {
      // Tested before reading, so a message of length 0 is done right after its header. A recv of
      // 0 bytes would return 0 and look like an early end.
      if (got >= 4 && got - 4 == body.size()) return Progress::Done;
      // The header is read to its end before any body byte: with got at 10, the next byte goes to
      // body[6].
      unsigned char* into = got < 4 ? header + got : body.data() + (got - 4);
      const std::size_t want = got < 4 ? 4 - got : body.size() - (got - 4);
      const ssize_t n = recv(fd, into, want, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::More : Progress::Failed;
      }
      if (n == 0) return Progress::Failed;  // ended early
      got += static_cast<std::size_t>(n);
      if (got == 4) {
        // Low byte first: 0A 01 00 00 (hex) is 266. The limit is checked before the resize, so a
        // length field alone cannot cause a larger allocation.
        const std::uint32_t size = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 |
                                   std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
        // An odd count loses its last byte when the units are taken (queue).
        if (size > kMaxInstanceMessageBytes) return Progress::Failed;
        body.resize(size);
      }
    }
  }
};

// The kernel supplies these credentials, not the peer's message. A failed query counts as another
// user.
bool samePeerUser(int fd) {
  ucred peer{};
  socklen_t len = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof(peer) && peer.uid == getuid();
}

}  // namespace

// Hashing gives a name of fixed length, 22 bytes with the slash, whatever the id contains. The
// result is empty when no private folder can be had or the path does not fit.
std::string instanceChannelPath(const std::u16string& id) {
  const std::string utf8 = utf16ToUtf8(id);
  std::string name = "/";
  appendHex(name, fnv1a(utf8, 14695981039346656037ull));
  name += ".sock";
  // A socket address holds about a hundred bytes: a runtime folder too long for it gives way
  // to the private fallback, which both instances choose alike.
  const std::string runtime = privateRuntimeFolder();
  // The folder part adds 15 bytes and the name 22, so with Linux's 108-byte sun_path a runtime
  // folder of up to 70 bytes is used. The strict comparison leaves the terminating zero its place.
  const std::string base = runtime.size() + sizeof("/vell-instances") - 1 + name.size() < sizeof(sockaddr_un::sun_path)
                               ? runtime
                               : privateFallbackFolder();
  const std::string folder = channelFolder(base);
  if (folder.empty()) return {};
  const std::string path = folder + name;
  sockaddr_un addr;
  return makeAddress(path, addr) ? path : std::string();
}

// Zero units separate words and empty words are kept: "a", 0, 0, "b" gives "a", "" and "b", and a
// trailing zero adds an empty last word. Only an empty message gives no words.
std::vector<std::u16string> splitInstanceMessage(std::u16string_view message) {
  std::vector<std::u16string> words;
  if (message.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = message.find(u'\0', start);
    words.emplace_back(message.substr(start, nul == std::u16string_view::npos ? std::u16string_view::npos : nul - start));
    if (nul == std::u16string_view::npos) break;
    start = nul + 1;
  }
  return words;
}

InstanceChannelServer::InstanceChannelServer() : event_(false, false) {}

InstanceChannelServer::~InstanceChannelServer() { close(); }

bool InstanceChannelServer::isListening() const { return listenFd_ >= 0; }

bool InstanceChannelServer::listen(const std::u16string& id) {
  if (listenFd_ >= 0) return false;
  const std::string path = instanceChannelPath(id);
  sockaddr_un addr;
  if (!makeAddress(path, addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // The caller holds the single-instance lock, so a socket file here is a dead instance's.
  unlink(path.c_str());
  // The mode is set before ::listen, since no connection can be made until then.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    unlink(path.c_str());
    return false;
  }
  // A byte in this pipe ends the poll in serve, which has no time-out while no client is
  // connected.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(fd);
    unlink(path.c_str());
    return false;
  }
  // The members must be set before the thread starts, because serve reads them.
  listenFd_ = fd;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  path_ = path;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void InstanceChannelServer::close() {
  // Makes a second call harmless, such as the destructor's after an explicit close.
  if (listenFd_ < 0) return;
  const char stop = 1;
  (void)!write(wakeWrite_, &stop, 1);
  // The thread must have ended before the descriptors are closed, or it could poll numbers already
  // reused for something else.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
  unlink(path_.c_str());
  path_.clear();
}

// Every connection is served at once, each within its own deadline, so a client that is slow
// or stuck delays no other.
void InstanceChannelServer::serve() {
  std::vector<Connection> clients;
  std::vector<pollfd> fds;
  for (;;) {
    int timeoutMs = -1;
    // Slot 0 is the listening socket, slot 1 the pipe, and slot 2 + i belongs to clients[i]. New
    // clients are therefore added only after the loop that uses these slots.
    fds.assign({{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}});
    for (const Connection& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      const int left = msUntil(c.deadline);
      if (timeoutMs < 0 || left < timeoutMs) timeoutMs = left;
    }
    const int r = poll(fds.data(), fds.size(), timeoutMs);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && fds[1].revents) break;
    const auto now = Clock::now();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Connection& c = clients[i];
      Connection::Progress progress = Connection::Progress::More;
      // Reading comes before the deadline test, so a message whose last bytes are already here
      // still counts.
      if (r > 0 && fds[2 + i].revents) progress = c.receive();
      if (progress == Connection::Progress::More && c.deadline <= now) progress = Connection::Progress::Failed;
      if (progress == Connection::Progress::Done) {
        // Queued before it is acknowledged, so the byte tells the sender that the message is in
        // the queue. If sending the byte fails, the message stays there.
        queue(c.body);
        const unsigned char ack = 1;
        (void)!send(c.fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      if (progress == Connection::Progress::More) {
        // Closes gaps in order: when the second of three clients is finished, the third moves to
        // index 1. The oldest thus stays in front, which the eviction below relies on.
        if (kept != i) clients[kept] = std::move(c);  // (a vector moved onto itself would empty)
        ++kept;
      } else {
        ::close(c.fd);
      }
    }
    clients.resize(kept);
    // After a time-out or an interrupted poll there is no connection to accept.
    if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
    // The listening socket does not block, so this takes every waiting connection and stops at the
    // first error, usually that none is left.
    for (;;) {
      const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) break;
      if (!samePeerUser(client)) {
        ::close(client);
        continue;
      }
      // The evicted sender sees its connection end without an acknowledgement and reports failure.
      if (clients.size() >= kMaxConnections) {
        ::close(clients.front().fd);
        clients.erase(clients.begin());
      }
      Connection c;
      c.fd = client;
      c.deadline = now + kMessageTime;
      clients.push_back(std::move(c));
    }
  }
  for (const Connection& c : clients) ::close(c.fd);
}

void InstanceChannelServer::queue(const std::vector<unsigned char>& bytes) {
  // Units arrive low byte first, so 41 00 (hex) is u'A'.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(text));
  }
  // Set after the message is stored and the lock released, so a woken thread finds the message and
  // need not wait for the mutex.
  event_.set();
}

std::deque<std::u16string> InstanceChannelServer::takeMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::u16string> out;
  // Takes the whole queue at once, in the order in which messages were completed, not that in
  // which clients connected.
  out.swap(messages_);
  return out;
}

// Blocks until the answer or a failure. True means the server has queued the message; false does
// not prove the opposite, as the acknowledgement alone may have been lost.
bool sendToRunningInstance(const std::u16string& id, std::u16string_view message) {
  if (message.size() * 2 > kMaxInstanceMessageBytes) return false;
  sockaddr_un addr;
  if (!makeAddress(instanceChannelPath(id), addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
    const auto size = static_cast<std::uint32_t>(message.size() * 2);
    std::vector<unsigned char> bytes;
    bytes.reserve(4 + size);
    // Byte order is fixed by the shifts rather than by the machine, matching what receive and
    // queue decode.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(size >> (8 * i)));
    for (char16_t u : message) {
      bytes.push_back(static_cast<unsigned char>(u & 0xFF));
      bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    unsigned char ack = 0;
    ok = writeAll(fd, bytes.data(), bytes.size()) && readExactly(fd, &ack, 1, Clock::now() + kAckTime) && ack == 1;
  }
  ::close(fd);
  return ok;
}

}  // namespace vell::platform
