// The debugger output's kept socket: it follows a new listener, outlives a stalled one,
// and never sends to a listener of another user.
#include "platform/posix/debug_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/needs_root.h"

namespace sorn::platform::posix {
namespace {

class DebugOutput : public ::testing::Test {
protected:
    // One runtime folder for the suite: the library finds it once per process.
    static void SetUpTestSuite() {
        root = new test::TempDir;
        ::chmod(root->path().c_str(), 0755);
        ::setenv("XDG_RUNTIME_DIR", root->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    static std::string socketPath() { return root->path() + "/sorn/debug.sock"; }

    // Everything that arrives within `timeoutMs` of the last message.
    static std::vector<std::string> drain(DebugSocket& listener, int timeoutMs = 200) {
        std::vector<std::string> got;
        std::string message;
        while (listener.receive(message, timeoutMs)) got.push_back(message);
        return got;
    }

    static inline test::TempDir* root = nullptr;
};

TEST_F(DebugOutput, FollowsANewListener) {
    auto first = std::make_unique<DebugSocket>();
    ASSERT_TRUE(first->ok());
    sendDebugOutput("one");
    EXPECT_EQ(drain(*first), std::vector<std::string>{"one"});
    first.reset();
    sendDebugOutput("nobody");  // dropped
    DebugSocket second;
    ASSERT_TRUE(second.ok());
    sendDebugOutput("two");
    EXPECT_EQ(drain(second), std::vector<std::string>{"two"});
    // A listener that takes the socket over while the old one still runs gets the lines.
    DebugSocket third;
    ASSERT_TRUE(third.ok());
    sendDebugOutput("three");
    EXPECT_EQ(drain(third), std::vector<std::string>{"three"});
    EXPECT_TRUE(drain(second, 50).empty());
}

TEST_F(DebugOutput, AStalledListenerLosesLinesButGetsThoseAfterItReadsAgain) {
    DebugSocket listener;
    ASSERT_TRUE(listener.ok());
    const std::string line(16 * 1024, 'x');
    for (int i = 0; i < 2000; ++i) sendDebugOutput(line);  // far more than its queue holds
    const size_t queued = drain(listener).size();
    EXPECT_GT(queued, 0u);
    EXPECT_LT(queued, 2000u);
    sendDebugOutput("after");
    EXPECT_EQ(drain(listener), std::vector<std::string>{"after"});
}

// A listener bound by another user in a folder that was open to others never receives
// the user's lines; one of the user's own does. The library finds its runtime folder once
// per process, so this runs as ctest runs every test: in a process of its own.
TEST_F(DebugOutput, NoLineGoesToAListenerOfAnotherUser) {
    SORN_NEEDS_ROOT("act as two users");
    const std::vector<uid_t> ids = test::unusedIds(2);
    ASSERT_EQ(ids.size(), 2u);
    const uid_t kVictim = ids[0];
    const uid_t kAttacker = ids[1];
    // The victim's runtime folder, with a "sorn" folder in it that was left open to others.
    const std::string runtime = root->path() + "/victim";
    const std::string folder = runtime + "/sorn";
    const std::string socket = folder + "/debug.sock";
    struct Case {
        uid_t listener;
        int expected;
    };
    for (const Case& c : {Case{kAttacker, 0}, Case{kVictim, 3}}) {
        ::mkdir(runtime.c_str(), 0755);
        ASSERT_EQ(::chown(runtime.c_str(), kVictim, kVictim), 0);
        ::mkdir(folder.c_str(), 0777);
        ASSERT_EQ(::chown(folder.c_str(), kVictim, kVictim), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // loose: anyone may bind in it
        ::unlink(socket.c_str());
        int ready[2];
        int count[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(count), 0);
        const pid_t listener = ::fork();
        ASSERT_GE(listener, 0);
        if (listener == 0) {
            if (!test::becomeUser(c.listener)) std::_Exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, socket.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                std::_Exit(3);
            ::chmod(socket.c_str(), 0777);  // anyone may send to it
            (void)!::write(ready[1], "r", 1);
            timeval wait{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            int received = 0;
            char buffer[256];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) ++received;
            (void)!::write(count[1], &received, sizeof received);
            std::_Exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        const pid_t sender = ::fork();
        ASSERT_GE(sender, 0);
        if (sender == 0) {
            if (!test::becomeUser(kVictim)) std::_Exit(2);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            for (int i = 0; i < 3; ++i) sendDebugOutput("a line of the victim's trace");
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(sender, &status, 0), sender);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        int received = -1;
        ASSERT_EQ(::read(count[0], &received, sizeof received),
                  static_cast<ssize_t>(sizeof received));
        ASSERT_EQ(::waitpid(listener, &status, 0), listener);
        EXPECT_EQ(received, c.expected) << "listener uid " << c.listener;
        for (const int fd : {ready[0], ready[1], count[0], count[1]}) ::close(fd);
        ::unlink(socket.c_str());
        ::rmdir(folder.c_str());
        ::rmdir(runtime.c_str());
    }
}

}  // namespace
}  // namespace sorn::platform::posix
