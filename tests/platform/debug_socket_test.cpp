// The debugger output's kept socket: it follows a new listener, outlives a stalled one,
// and never sends to a listener of another user.
#include "platform/posix/debug_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/needs_root.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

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

// A child process of another uid that does one step each time it is asked, and answers with
// the step's result: the tests order what the processes do, and wait for each step.
class ProcessOf {
public:
    ProcessOf(uid_t uid, std::function<int(char)> step) {
        if (::pipe(ask_) != 0 || ::pipe(answer_) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        // Each side keeps only its own ends, so that either sees the other one go.
        if (pid_ != 0) {
            closeBoth(ask_[0], answer_[1]);
            return;
        }
        closeBoth(ask_[1], answer_[0]);
        if (!test::becomeUser(uid)) std::_Exit(2);
        char what = 0;
        while (::read(ask_[0], &what, 1) == 1) {
            const int result = step(what);
            if (::write(answer_[1], &result, sizeof result) != sizeof result) break;
        }
        std::_Exit(0);
    }
    ~ProcessOf() {
        closeBoth(ask_[1], answer_[0]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ProcessOf(const ProcessOf&) = delete;
    ProcessOf& operator=(const ProcessOf&) = delete;

    // Runs the step `what` in the child; -1 when the child is gone.
    int ask(char what) {
        int result = -1;
        if (pid_ <= 0 || ::write(ask_[1], &what, 1) != 1 ||
            ::read(answer_[0], &result, sizeof result) != sizeof result) {
            return -1;
        }
        return result;
    }

private:
    static void closeBoth(int& one, int& other) {
        for (int* fd : {&one, &other}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    int ask_[2] = {-1, -1};
    int answer_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// A datagram listener at `path`, in a process of `uid`: 'b' binds it (open to every sender),
// 'c' counts what has arrived by then.
std::function<int(char)> listenerAt(const std::string& path) {
    return [path, fd = -1](char what) mutable {
        if (what == 'b') {
            fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
            return ::chmod(path.c_str(), 0777);
        }
        int received = 0;
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++received;
        return received;
    };
}

constexpr int kLines = 3;

// The user's process with `runtime` as XDG_RUNTIME_DIR: 's' sends kLines lines of debugger
// output. A datagram is queued when its send returns, so a count after this step is final.
std::function<int(char)> senderIn(const std::string& runtime) {
    return [runtime](char) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (int i = 0; i < kLines; ++i) sendDebugOutput("a line of the victim's trace");
        return 0;
    };
}

// Two unused uids, and the victim's runtime folder that both may pass through.
class DebugOutputOfTwoUsers : public DebugOutput {
protected:
    void SetUp() override {
        SORN_NEEDS_ROOT("act as two users");
        const std::vector<uid_t> ids = test::unusedIds(2);
        ASSERT_EQ(ids.size(), 2u);
        victim = ids[0];
        attacker = ids[1];
        ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
        ASSERT_EQ(::chown(runtime.c_str(), victim, victim), 0);
    }
    void TearDown() override {
        ::unlink(socket.c_str());
        ::rmdir(folder.c_str());
        ::rmdir(runtime.c_str());
    }

    uid_t victim = 0;
    uid_t attacker = 0;
    const std::string runtime = root->path() + "/victim";
    const std::string folder = runtime + "/sorn";
    const std::string socket = folder + "/debug.sock";
};

// A listener bound by another user in a folder that was open to others when the user's
// process started never receives the user's lines (the folder is repaired first); one of the
// user's own does.
TEST_F(DebugOutputOfTwoUsers, NoLineGoesToAListenerOfAnotherUserInALooseFolder) {
    struct Case {
        const char* name;
        bool ownListener;
        int expected;
    };
    for (const Case& c : {Case{"attacker's", false, 0}, Case{"own", true, kLines}}) {
        SCOPED_TRACE(c.name);
        ::mkdir(folder.c_str(), 0777);
        ASSERT_EQ(::chown(folder.c_str(), victim, victim), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // loose: anyone may bind in it
        ProcessOf listener(c.ownListener ? victim : attacker, listenerAt(socket));
        ASSERT_EQ(listener.ask('b'), 0);
        ProcessOf sender(victim, senderIn(runtime));
        ASSERT_EQ(sender.ask('s'), 0);
        EXPECT_EQ(listener.ask('c'), c.expected);
        ::unlink(socket.c_str());
    }
}

// The folder was the user's alone when the process found it; loosened later (by a careless
// program of the user's), another user binds the socket in it. The process, which checks its
// runtime folder once, sees the socket is not the user's and sends nothing to it.
TEST_F(DebugOutputOfTwoUsers, NoLineGoesToASocketOfAnotherUserPlantedAfterTheFolderWasChecked) {
    ProcessOf sender(victim, senderIn(runtime));
    ASSERT_EQ(sender.ask('s'), 0);  // nobody listens yet: the folder is found and made private
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ProcessOf listener(attacker, listenerAt(socket));
    ASSERT_EQ(listener.ask('b'), 0);
    ASSERT_EQ(sender.ask('s'), 0);
    EXPECT_EQ(listener.ask('c'), 0);
    // The socket is the attacker's still: a later line is refused the same way.
    ASSERT_EQ(sender.ask('s'), 0);
    EXPECT_EQ(listener.ask('c'), 0);
}

}  // namespace
}  // namespace sorn::platform::posix
