// A hostile second user against the log files and the runtime folder, with two real uids
// (root switches to two unused uids in children): planted log file names and links, a
// planted fallback folder in /tmp, and foreign entries in a loose runtime folder. Each
// attack is refused, and the victim's store, trace and files are checked afterwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_library.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/needs_root.h"

namespace sorn::test {
namespace {

// Runs `body` in a child as `uid` (umask 0, as a careless attacker has it), its standard
// error going to `errors`; true when the child found no failure.
bool runAs(uid_t uid, const std::string& errors, const std::function<void()>& body) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    const bool clean = test::runAs(uid, [&] {
        if (err >= 0) ::dup2(err, 2);
        ::umask(0);
        body();
    });
    if (err >= 0) ::close(err);
    return clean;
}

// The victim's and the attacker's world: a home of the victim's, a runtime folder of the
// victim's, a store that logs to file, all under a folder both may pass through.
class LocalAttack : public ::testing::Test {
protected:
    void SetUp() override {
        SORN_NEEDS_ROOT("act as two unused uids");
        const std::vector<uid_t> ids = unusedIds(2);
        ASSERT_EQ(ids.size(), 2u);
        victim = ids[0];
        attacker = ids[1];
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        for (const std::string& folder :
             {home(), home() + "/data", home() + "/config", home() + "/tmp", runtime()}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        }
        writeFile(home() + "/.profile", "PATH=/usr/bin\n");
        writeFile(store(), "[Software\\Corvane\\Apps\\AppData\\Debug]\nlogto=f\n");
        ownByVictim(home());
        ownByVictim(runtime());
        ASSERT_EQ(::mkdir(attackerFolder().c_str(), 0700), 0);
        ASSERT_EQ(::chown(attackerFolder().c_str(), attacker, attacker), 0);
    }

    std::string home() const { return dir.file("victim"); }
    std::string runtime() const { return dir.file("vrun"); }
    std::string store() const { return home() + "/data/Corvane/Desktop/apps.ini"; }
    std::string state() const { return home() + "/.local/state/sorn"; }
    std::string logFolder() const { return state() + "/host_testssornlogs"; }
    std::string errors() const { return dir.file("victim-stderr"); }
    std::string attackerFolder() const { return dir.file("attacker"); }
    std::string attackerErrors() const { return dir.file("attacker-stderr"); }

    // Lets others pass through (not list or write) the folders down to `path`.
    void passable(const std::string& path) const {
        for (std::filesystem::path at = path; at.string().size() > dir.path().size();
             at = at.parent_path()) {
            ASSERT_EQ(::chmod(at.c_str(), 0711), 0) << at;
        }
    }

    void ownByVictim(const std::string& path) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), victim, victim), 0);
        }
        ASSERT_EQ(::lchown(path.c_str(), victim, victim), 0);
    }

    // Folders of the victim's that `path` needs, made as the victim with `mode`.
    void victimFolder(const std::string& path, mode_t mode) const {
        std::filesystem::create_directories(path);
        ownByVictim(home() + "/.local");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    // The victim's load: a store write and a trace line; `runtimeDir` empty for none set.
    void victimRuns(const std::string& runtimeDir) const {
        ASSERT_TRUE(runAs(victim, errors(), [&] {
            ::setenv("HOME", home().c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home() + "/data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home() + "/config").c_str(), 1);
            ::setenv("TMPDIR", (home() + "/tmp").c_str(), 1);
            ::unsetenv("XDG_STATE_HOME");
            if (runtimeDir.empty()) {
                ::unsetenv("XDG_RUNTIME_DIR");
            } else {
                ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            }
            void* library = ::dlopen(SORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << ::dlerror();
            HostLibrary lib(library);
            lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sub", "pin", "secret");
            lib.get<decltype(logMessage)>("logMessage")("secret line");
        }));
        EXPECT_NE(readFile(store()).find("pin=secret"), std::string::npos);
    }

    // The log file names of the loads that may begin in the next seconds.
    std::vector<std::string> comingLogNames() const {
        std::vector<std::string> names;
        for (std::time_t when = std::time(nullptr) - 1, end = when + 12; when < end; ++when) {
            std::tm parts{};
            ::localtime_r(&when, &parts);
            char name[64];
            std::snprintf(name, sizeof name, "sorn_%02d%02d%02d_%02d%02d_%02d_000.log",
                          parts.tm_year - 100, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                          parts.tm_min, parts.tm_sec);
            names.push_back(name);
        }
        return names;
    }

    TempDir dir;
    uid_t victim = 0;
    uid_t attacker = 0;
};

struct PlantCase {
    const char* name;
    bool links;      // links to the victim's ~/.profile, else the attacker's 0666 files
    bool tightened;  // the loose log folder was set back to 0700 after the planting
};

class PlantedLogNames : public LocalAttack, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedLogNames, AreRefusedAndNothingOfTheVictimsLandsInThem) {
    victimFolder(logFolder(), 0777);
    passable(state());
    const std::vector<std::string> names = comingLogNames();
    ASSERT_TRUE(runAs(attacker, attackerErrors(), [&] {
        for (const std::string& name : names) {
            const std::string path = logFolder() + "/" + name;
            if (GetParam().links) {
                ASSERT_EQ(::symlink((home() + "/.profile").c_str(), path.c_str()), 0);
            } else {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                ASSERT_GE(fd, 0);
                ::close(fd);
            }
        }
    }));
    if (GetParam().tightened) {
        ASSERT_EQ(::chmod(logFolder().c_str(), 0700), 0);
    }

    victimRuns(runtime());

    const std::string refused = "sorn Logging Message: *** Refused to log to " + logFolder();
    const std::string said = readFile(errors());
    EXPECT_EQ(said.rfind(GetParam().tightened ? refused + "/sorn_" : refused + "\n", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(readFile(home() + "/.profile"), "PATH=/usr/bin\n");
    for (const std::string& name : names) {
        struct stat info {};
        ASSERT_EQ(::lstat((logFolder() + "/" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, attacker);
        if (!GetParam().links) {
            EXPECT_EQ(info.st_size, 0) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedLogNames,
                         ::testing::Values(PlantCase{"FilesInALooseFolder", false, false},
                                           PlantCase{"FilesInATightenedFolder", false, true},
                                           PlantCase{"LinksInALooseFolder", true, false},
                                           PlantCase{"LinksInATightenedFolder", true, true}),
                         [](const auto& plant) { return std::string(plant.param.name); });

// The old fallback name in /tmp, planted first, is never used and never stops the library.
TEST_F(LocalAttack, PlantedTmpFolderIsNeverUsed) {
    const std::string planted = "/tmp/sorn-" + std::to_string(victim);
    for (const bool link : {false, true}) {
        std::filesystem::remove_all(planted);
        std::filesystem::remove_all(home() + "/.local");
        const std::string target = attackerFolder() + "/target";
        ASSERT_TRUE(runAs(attacker, attackerErrors(), [&] {
            if (link) {
                ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
                ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
            } else {
                ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
            }
        }));
        victimRuns("");
        EXPECT_TRUE(std::filesystem::is_empty(link ? target : planted));
        std::string lines;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder())) {
            lines += readFile(entry.path().string());
        }
        EXPECT_NE(lines.find("] Runtime folder " + state() +
                             "/run in use: XDG_RUNTIME_DIR is not set\r\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("] secret line\r\n"), std::string::npos);
        std::filesystem::remove_all(planted);
        std::filesystem::remove_all(target);
    }
}

// The attacker's socket and held store lock in the victim's loose runtime folder are
// removed when the victim's library repairs it: the attacker receives no trace, the store
// write does not wait on the attacker's lock.
TEST_F(LocalAttack, ForeignEntriesOfALooseRuntimeFolderAreRemoved) {
    writeFile(store(), "[Software\\Corvane\\Apps\\AppData\\Debug]\nlogto=w\n");
    const std::string sorn = runtime() + "/sorn";
    ASSERT_EQ(::mkdir(sorn.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((sorn + "/locks").c_str(), 0777), 0);
    ownByVictim(runtime());
    ASSERT_EQ(::chmod(sorn.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((sorn + "/locks").c_str(), 0777), 0);
    passable(runtime());

    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    std::fflush(nullptr);
    const pid_t spy = ::fork();
    if (spy == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        if (!becomeUser(attacker)) std::_Exit(200);
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (sorn + "/debug.sock").c_str());
        ::umask(0);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::_Exit(201);
        const int held = ::open((sorn + "/locks/apps.ini").c_str(), O_RDWR | O_CREAT, 0666);
        if (held < 0 || ::flock(held, LOCK_EX) != 0) std::_Exit(202);
        if (::write(ready[1], "r", 1) != 1) std::_Exit(203);
        int received = 0;
        pollfd watched[2] = {{socket, POLLIN, 0}, {done[0], POLLIN, 0}};
        char buffer[70 * 1024];
        while (::poll(watched, 2, 20000) > 0 && !(watched[1].revents & (POLLIN | POLLHUP))) {
            if (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++received;
        }
        std::_Exit(received > 100 ? 100 : received);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    victimRuns(runtime());
    ::close(done[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(spy, &status, 0), spy);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "datagrams the attacker received";

    struct stat info {};
    ASSERT_EQ(::lstat(sorn.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, victim);
    for (const std::string& entry : {sorn + "/debug.sock", sorn + "/locks/apps.ini"}) {
        EXPECT_TRUE(::lstat(entry.c_str(), &info) != 0 || info.st_uid == victim) << entry;
    }
    ::close(ready[0]);
}

}  // namespace
}  // namespace sorn::test
