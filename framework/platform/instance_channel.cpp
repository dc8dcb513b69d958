#include "framework/platform/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

constexpr int kClientTimeoutMs = 2000;
constexpr int kAckTimeoutMs = 5000;
constexpr char kHex[] = "0123456789abcdef";

bool ownedPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// A folder only this user can enter: <runtime>/vell-instances (0700).
std::string channelFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    base = xdg;
  } else {
    base = "/tmp/vell-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!ownedPrivateFolder(base)) return {};
  }
  const std::string folder = base + "/vell-instances";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return ownedPrivateFolder(folder) ? folder : std::string();
}

std::uint64_t fnv1a(const std::string& bytes, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void appendHex(std::string& out, std::uint64_t v) {
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

bool makeAddress(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads exactly n bytes, each wait bounded; false on end, error or time-out.
bool readExactly(int fd, void* buffer, std::size_t n, int timeoutMs) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, timeoutMs);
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
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::string instanceChannelPath(const std::u16string& id) {
  const std::string folder = channelFolder();
  if (folder.empty()) return {};
  const std::string utf8 = utf16ToUtf8(id);
  std::string name;
  appendHex(name, fnv1a(utf8, 14695981039346656037ull));
  appendHex(name, fnv1a(utf8, 0x84222325cbf29ce4ull));
  const std::string path = folder + "/" + name + ".sock";
  sockaddr_un addr;
  return makeAddress(path, addr) ? path : std::string();
}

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
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The caller holds the single-instance lock, so a socket file here is a dead instance's.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    unlink(path.c_str());
    return false;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(fd);
    unlink(path.c_str());
    return false;
  }
  listenFd_ = fd;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  path_ = path;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void InstanceChannelServer::close() {
  if (listenFd_ < 0) return;
  const char stop = 1;
  (void)!write(wakeWrite_, &stop, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
  unlink(path_.c_str());
  path_.clear();
}

void InstanceChannelServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

void InstanceChannelServer::handle(int client) {
  ucred peer{};
  socklen_t len = sizeof(peer);
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof(peer) || peer.uid != getuid())
    return;
  unsigned char header[4];
  if (!readExactly(client, header, 4, kClientTimeoutMs)) return;
  const std::uint32_t size = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 | std::uint32_t{header[2]} << 16 |
                             std::uint32_t{header[3]} << 24;
  if (size > kMaxInstanceMessageBytes || size % 2 != 0) return;
  std::vector<unsigned char> bytes(size);
  if (size > 0 && !readExactly(client, bytes.data(), size, kClientTimeoutMs)) return;
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(text));
  }
  event_.set();
  const unsigned char ack = 1;
  writeAll(client, &ack, 1);
}

std::deque<std::u16string> InstanceChannelServer::takeMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::u16string> out;
  out.swap(messages_);
  return out;
}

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
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(size >> (8 * i)));
    for (char16_t u : message) {
      bytes.push_back(static_cast<unsigned char>(u & 0xFF));
      bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    unsigned char ack = 0;
    ok = writeAll(fd, bytes.data(), bytes.size()) && readExactly(fd, &ack, 1, kAckTimeoutMs) && ack == 1;
  }
  ::close(fd);
  return ok;
}

}  // namespace vell::platform
