// Eight processes write 200 keys each into one store at once; the store's lock and the
// atomic replacement must keep every one of them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "store/ini.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

constexpr int kWriters = 8;
constexpr int kKeysEach = 200;
constexpr const char* kSection = "Software\\Corvane\\Apps\\AppData\\stress";

std::string keyOf(int writer, int index) {
    return "w" + std::to_string(writer) + "_k" + std::to_string(index);
}

// Writes this writer's keys once the start pipe closes; the exit code counts failed writes.
[[noreturn]] void writeKeys(const std::string& path, int writer, int startPipe) {
    char ignored;
    while (::read(startPipe, &ignored, 1) < 0) {
    }
    CIni ini;
    ini.SetFilePath(path.c_str());
    int failed = 0;
    for (int i = 0; i < kKeysEach; ++i) {
        if (!ini.WriteString(kSection, keyOf(writer, i).c_str(), std::to_string(i).c_str())) {
            ++failed;
        }
    }
    ::_exit(failed > 255 ? 255 : failed);
}

TEST(CIniStress, ConcurrentWritersKeepEveryKey) {
    test::TempDir dir;
    const std::string path = dir.file("apps.ini");
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            ::close(start[1]);
            writeKeys(path, w, start[0]);
        }
    }
    ::close(start[0]);
    ::close(start[1]);  // all writers start together
    for (int w = 0; w < kWriters; ++w) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[w], &status, 0), children[w]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes of writer " << w;
    }

    CIni ini;
    ini.SetFilePath(path.c_str());
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kKeysEach; ++i) {
            if (ini.ReadString(kSection, keyOf(w, i).c_str(), "") != std::to_string(i)) ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    const std::string file = test::readFile(path);
    EXPECT_EQ(file.find('['), file.rfind('[')) << "one section header";
}

}  // namespace
}  // namespace sorn
