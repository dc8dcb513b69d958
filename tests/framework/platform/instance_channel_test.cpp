#include "framework/platform/instance_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

namespace vell::platform {
namespace {

class InstanceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("vell-channel-test-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  // Waits until the server has queued `n` messages (the server works on its own thread).
  static std::deque<std::u16string> waitFor(InstanceChannelServer& server, std::size_t n) {
    std::deque<std::u16string> all;
    for (int i = 0; i < 200 && all.size() < n; ++i) {
      for (auto& m : server.takeMessages()) all.push_back(std::move(m));
      if (all.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
  }
  static sockaddr_un address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
  }
  // A raw client: sends bytes as they are, answers whether an acknowledgement came.
  static bool rawSend(const std::string& path, const std::string& bytes) {
    const int fd = connectTo(path);
    bool acked = false;
    if (fd >= 0) {
      (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char c = 0;
      acked = recv(fd, &c, 1, 0) == 1;
      close(fd);
    }
    return acked;
  }
  // A connected socket, or -1.
  static int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = address(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    close(fd);
    return -1;
  }

  std::filesystem::path folder_;
  std::string saved_;
};

TEST_F(InstanceChannel, MessagesArriveInOrderWithTheirWords) {
  const std::u16string id = u"StudioVarnikAdventureSystemVersion5.GlobalAppId.Maker.Game";
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(id));
  const std::u16string first = std::u16string(u"UserCmdExec") + u'\0' + u"Save";
  const std::u16string second = std::u16string(u"UserCmdExec") + u'\0' + u"セーブ";
  EXPECT_TRUE(sendToRunningInstance(id, first));
  EXPECT_TRUE(sendToRunningInstance(id, second));
  EXPECT_TRUE(sendToRunningInstance(id, u""));
  const auto got = waitFor(server, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], first);
  EXPECT_EQ(got[1], second);
  EXPECT_EQ(got[2], u"");
  EXPECT_EQ(splitInstanceMessage(got[1]), (std::vector<std::u16string>{u"UserCmdExec", u"セーブ"}));
  EXPECT_TRUE(splitInstanceMessage(got[2]).empty());
  EXPECT_EQ(splitInstanceMessage(std::u16string(u"a") + u'\0'), (std::vector<std::u16string>{u"a", u""}));
  EXPECT_TRUE(server.event().consumeIfSignalled());
}

TEST_F(InstanceChannel, NoServerNoDelivery) {
  EXPECT_FALSE(sendToRunningInstance(u"nobody", u"x"));
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"one"));
  EXPECT_FALSE(sendToRunningInstance(u"two", u"x"));
  server.close();
  EXPECT_FALSE(sendToRunningInstance(u"one", u"x"));
}

TEST_F(InstanceChannel, SocketIsPrivateAndNamedByHash) {
  const std::u16string id(400, u'/');  // far longer than a socket path, and full of separators
  const std::string path = instanceChannelPath(id);
  ASSERT_FALSE(path.empty());
  EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path));
  EXPECT_EQ(path.rfind(folder_.string() + "/", 0), 0u);
  EXPECT_EQ(path.find('/', folder_.string().size() + 1), path.rfind('/'));  // one folder below
  EXPECT_NE(instanceChannelPath(u"a"), instanceChannelPath(u"b"));
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(id));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceChannel, FolderOpenToOthersIsNotUsed) {
  const auto shared = folder_ / "vell-instances";
  std::filesystem::create_directories(shared);
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  EXPECT_EQ(instanceChannelPath(u"x"), "");
  InstanceChannelServer server;
  EXPECT_FALSE(server.listen(u"x"));
}

TEST_F(InstanceChannel, ARuntimeFolderOpenToOthersGivesWayToThePrivateFallback) {
  std::filesystem::permissions(folder_, std::filesystem::perms::all);
  const std::string path = instanceChannelPath(u"x");
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::path("/tmp") / ("vell-" + std::to_string(getuid())) / "vell-instances");
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"x"));
  EXPECT_TRUE(sendToRunningInstance(u"x", u"y"));
}

// However long the runtime folder's path, the socket's path fits an address: one that would not
// fit moves to the private fallback folder, and the second start still reaches the first.
TEST_F(InstanceChannel, ALongRuntimeFolderStillCarriesMessages) {
  for (const std::size_t length : {std::size_t{54}, std::size_t{90}, std::size_t{200}}) {
    std::filesystem::path deep = folder_;
    while (deep.string().size() < length) deep /= std::string(std::min<std::size_t>(40, length - deep.string().size()), 'r');
    std::filesystem::create_directories(deep);
    std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    const std::string path = instanceChannelPath(u"long");
    ASSERT_FALSE(path.empty()) << length;
    EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << length;
    const bool inRuntime = path.rfind(deep.string() + "/", 0) == 0;
    EXPECT_EQ(inRuntime, length < 80) << length << " " << path;
    InstanceChannelServer server;
    ASSERT_TRUE(server.listen(u"long")) << length;
    EXPECT_TRUE(sendToRunningInstance(u"long", u"hello")) << length;
    EXPECT_EQ(waitFor(server, 1), std::deque<std::u16string>{u"hello"}) << length;
  }
}

// Messages that come in pieces, from two clients at once, are each put together whole.
TEST_F(InstanceChannel, MessagesInPiecesFromClientsAtOnce) {
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"id"));
  const int a = connectTo(instanceChannelPath(u"id"));
  const int b = connectTo(instanceChannelPath(u"id"));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const auto piece = [](int fd, std::string_view bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the server takes it in a pass of its own
  };
  using namespace std::string_view_literals;
  piece(a, "\x06\0\0"sv);
  piece(b, "\x02\0"sv);
  piece(a, "\0a\0"sv);
  piece(b, "\0\0"sv);
  piece(a, "b\0"sv);
  piece(b, "z"sv);
  piece(a, "c\0"sv);
  piece(b, "\0"sv);
  const auto got = waitFor(server, 2);
  EXPECT_EQ(got, (std::deque<std::u16string>{u"abc", u"z"}));
  for (const int fd : {a, b}) {
    char ack = 0;
    EXPECT_EQ(recv(fd, &ack, 1, 0), 1);
    EXPECT_EQ(ack, 1);
    close(fd);
  }
}

// A client that trickles its message in, a byte every 1.5 s, is dropped once its 2 s are up,
// and a real second instance is served meanwhile.
TEST_F(InstanceChannel, ASlowClientHoldsUpNobody) {
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"id"));
  const int slow = connectTo(instanceChannelPath(u"id"));
  ASSERT_GE(slow, 0);
  using Clock = std::chrono::steady_clock;
  const auto connected = Clock::now();
  std::atomic<bool> dropped{false};
  std::atomic<bool> acked{false};
  std::thread trickle([&] {
    const char bytes[] = {8, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0};
    for (const char b : bytes) {
      if (send(slow, &b, 1, MSG_NOSIGNAL) != 1) break;
      // Waits 1.5 s for an answer or for the server to hang up.
      pollfd pfd{slow, POLLIN, 0};
      if (poll(&pfd, 1, 1500) > 0) {
        char c;
        const ssize_t got = recv(slow, &c, 1, 0);
        (got == 1 ? acked : dropped) = true;
        break;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto sending = Clock::now();
  EXPECT_TRUE(sendToRunningInstance(u"id", u"real"));
  EXPECT_LT(Clock::now() - sending, std::chrono::milliseconds(1000));
  trickle.join();
  const auto gone = Clock::now() - connected;
  close(slow);
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(acked);
  EXPECT_GE(gone, std::chrono::milliseconds(1900));
  EXPECT_LT(gone, std::chrono::milliseconds(4000));
  const auto got = waitFor(server, 1);
  EXPECT_EQ(got, (std::deque<std::u16string>{u"real"}));
}

TEST_F(InstanceChannel, OversizedAndShortMessagesAreDroppedAndAnOddByteIsLeftOut) {
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"id"));
  const std::string path = instanceChannelPath(u"id");
  const auto header = [](std::uint32_t n) {
    return std::string{static_cast<char>(n & 255), static_cast<char>(n >> 8 & 255), static_cast<char>(n >> 16 & 255),
                       static_cast<char>(n >> 24)};
  };
  EXPECT_FALSE(rawSend(path, header(kMaxInstanceMessageBytes + 2)));
  EXPECT_FALSE(rawSend(path, header(8) + "ab"));  // ends early
  EXPECT_FALSE(rawSend(path, "\x01"));
  EXPECT_FALSE(sendToRunningInstance(u"id", std::u16string(kMaxInstanceMessageBytes / 2 + 1, u'x')));
  // The server is still there and takes a proper message.
  EXPECT_TRUE(rawSend(path, header(4) + std::string("a\0b\0", 4)));
  const auto got = waitFor(server, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], u"ab");
  // An odd count is taken without its last byte.
  EXPECT_TRUE(rawSend(path, header(5) + std::string("a\0\0\0b", 5)));
  const auto odd = waitFor(server, 1);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0], std::u16string(u"a") + u'\0');
}

TEST_F(InstanceChannel, StaleSocketOfADeadInstanceIsReplaced) {
  {
    InstanceChannelServer first;
    ASSERT_TRUE(first.listen(u"id"));
  }
  // Left behind as a crashed instance would leave it.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = address(instanceChannelPath(u"id"));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
  InstanceChannelServer second;
  ASSERT_TRUE(second.listen(u"id"));
  EXPECT_TRUE(sendToRunningInstance(u"id", u"x"));
}

// A peer of another user is refused, whatever it sends. The other user is made in a child: its
// effective user (what the server sees of the peer) is "nobody", while its file-system user
// stays the owner's, so the path to the private socket can still be walked.
TEST_F(InstanceChannel, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "making a second user takes root";
  InstanceChannelServer server;
  ASSERT_TRUE(server.listen(u"id"));
  const std::string path = instanceChannelPath(u"id");
  const std::string message("\x04\0\0\0a\0b\0", 8);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (seteuid(65534) != 0) _exit(3);
    setfsuid(0);
    if (setfsuid(static_cast<uid_t>(-1)) != 0) _exit(4);
    _exit(rawSend(path, message) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: acknowledged, 3 or 4: the second user could not be made";
  EXPECT_TRUE(waitFor(server, 1).empty());
  // The owner's own message still arrives.
  EXPECT_TRUE(rawSend(path, message));
  EXPECT_EQ(waitFor(server, 1).size(), 1u);
}

}  // namespace
}  // namespace vell::platform
