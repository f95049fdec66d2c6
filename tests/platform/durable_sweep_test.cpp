// Every writer on the POSIX file layer, swept: each call of the layer fails once in turn,
// and a power cut is modelled after each call of a clean run. The target is always the
// old or the new file, and a reported success is never lost.
#include "support/durable_sweep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/fake/fake_system.h"
#include "platform/posix/durable.h"
#include "platform/profile_file.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::fake::FakeFileSystem;

// Puts `content` at `path`, or removes it for none.
void place(const std::string& path, const std::optional<std::string>& content) {
    // The error_code overload keeps an absent file from throwing. The removal also runs when
    // content follows, so nothing of the last attempt's file remains.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (content) writeFile(path, *content);
}

struct ReplaceRow {
    const char* name;
    std::optional<std::string> before;
    const char* folder;  // below the temporary folder; a missing one is made
    // A named call also limits the row to the fault sweep: the test models power cuts just for
    // rows where this is empty.
    const char* call;    // "" for every call in turn
    int error;
    bool staleTemporary = false;  // a dead writer's temporary lies beside the target
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of raw bytes.
void PrintTo(const ReplaceRow& row, std::ostream* out) {
    *out << row.name;
}

class DurableSweep : public ::testing::TestWithParam<ReplaceRow> {
protected:
    TempDir dir;
    FakeFileSystem files;
};

TEST_P(DurableSweep, ReplaceFileIsOldOrNewAfterEveryFault) {
    const ReplaceRow& row = GetParam();
    const std::string folder = dir.path() + row.folder;
    const std::string target = folder + "/target.txt";
    platform::posix::ReplaceOptions options;
    options.makeFolders = true;
    DurableWrite write{
        target,
        [&] {
            std::error_code ignored;
            // Rows with old content need their folder in place. The others lose `/made`, so
            // replaceFile has to make `/made/a/b` again and a fault can strike there too; where
            // nothing was made, remove_all does nothing.
            if (row.before) {
                std::filesystem::create_directories(folder, ignored);
            } else {
                std::filesystem::remove_all(dir.path() + "/made", ignored);
            }
            place(target, row.before);
        },
        [&] { return platform::posix::replaceFile(target, "new\ncontent\n", options) == 0; },
        row.before,
        "new\ncontent\n",
        row.call,
        row.error};
    const DurableFigures sweep = sweepFaults(files, write);
    // Zero would mean the named call was not reached, and the row would pass without having tested
    // a fault.
    EXPECT_GT(sweep.faults, 0);
    if (row.call[0] == '\0') {
        // For the power cuts the folder is made beforehand, through std::filesystem, so
        // MissingFolders then covers a new file in a folder that already exists.
        write.prepare = [&] {
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            place(target, row.before);
        };
        EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
    }
}

const ReplaceRow kReplaceRows[] = {
    {"ExistingFile", "old\n", "", "", EIO},
    {"NewFile", std::nullopt, "", "", EIO},
    {"MissingFolders", std::nullopt, "/made/a/b", "", EIO},
    {"DiskFullOnWrite", "old\n", "", "write", ENOSPC},
    {"FlushFails", "old\n", "", "fsync", EIO},
    {"StaleTemporaryBeside", "old\n", "", "", EIO, true},
};
// The generator's names become part of the test names, so each row's name must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, DurableSweep, ::testing::ValuesIn(kReplaceRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DurableSweepCreate, ANewFileIsWholeOrMissingAfterEveryFaultAndPowerCut) {
    TempDir dir;
    FakeFileSystem files;
    const std::string target = dir.file("key");
    const std::string content(32, '\x5A');
    const DurableWrite write{target,
                             [&] { place(target, std::nullopt); },
                             [&] { return platform::posix::createFile(target, content) == 0; },
                             std::nullopt,
                             content,
                             ""};
    EXPECT_GT(sweepFaults(files, write).faults, 5);
    EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
}

TEST(DurableSweepStore, StoreSaveIsOldOrNewAfterEveryFaultAndPowerCut) {
    TempDir dir;
    FakeFileSystem files;
    const std::string path = dir.file("apps.ini");
    struct Row {
        const char* key;  // null: remove the section
        std::optional<std::string> before;
        const char* after;
    };
    // The first row checks that CRLF endings and section t survive while k goes from 1 to 2, the
    // second that a new store is written with LF, the third that a null key drops section s and
    // leaves the rest, whatever value is passed.
    const Row rows[] = {
        {"k", "[s]\r\nk=1\r\n[t]\r\nx=y\r\n", "[s]\r\nk=2\r\n[t]\r\nx=y\r\n"},
        {"k", std::nullopt, "[s]\nk=2\n"},
        {nullptr, "[t]\nx=y\n[s]\nk=1\n", "[t]\nx=y\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before.value_or("(no store)"));
        const DurableWrite write{
            path,
            [&] { place(path, row.before); },
            [&] { return platform::profileFile().writeString("s", row.key, "2", path.c_str()); },
            row.before,
            row.after,
            ""};
        EXPECT_GT(sweepFaults(files, write).faults, 5);
        EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
    }
}

TEST(DurableSweepAutostart, EntryIsOldOrNewAfterEveryFaultAndPowerCut) {
    TempDir dir;
    FakeFileSystem files;
    platform::fake::FakeSystem system;
    system.roamingFolder = dir.path();
    // Declared after `system`, so it is destroyed first, while the fake it refers to still exists.
    const platform::ScopedSeam<platform::System> systemSeam(system);
    const std::string entry = dir.file("autostart/HL6.desktop");
    const std::string program(platform::kHostProgramPath);
    const std::string after = "[Desktop Entry]\nType=Application\nName=HL6\nExec=" + program + "\n";
    // Sets a value under the run key through the real registry backend, which is expected to show
    // up as the desktop file at `entry`. A failed open or set counts as a failed write.
    const auto setEntry = [&] {
        platform::Registry& registry = platform::Registry::real();
        platform::RegistryKey key = 0;
        if (registry.openKey(platform::RegistryRoot::CurrentUser,
                             std::string(platform::kRunKeyPath), platform::kKeyAllAccess,
                             key) != platform::kOk) {
            return false;
        }
        // The size counts the terminating null, as registry string values do.
        const bool set =
            registry.setStringValue(key, "HL6", program.c_str(),
                                    static_cast<uint32_t>(program.size() + 1)) == platform::kOk;
        // The key is closed whether or not the set worked, since the sweeps run this lambda many
        // times.
        registry.closeKey(key);
        return set;
    };
    // Starts once from an entry with Hidden=true, a line the new file must not keep, and once from
    // no entry.
    for (const std::optional<std::string>& before :
         {std::optional<std::string>("[Desktop Entry]\nHidden=true\n"),
          std::optional<std::string>()}) {
        const DurableWrite write{entry,
                                 [&] {
                                     std::filesystem::create_directories(dir.file("autostart"));
                                     place(entry, before);
                                 },
                                 setEntry,
                                 before,
                                 after,
                                 ""};
        EXPECT_GT(sweepFaults(files, write).faults, 5);
        EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
    }
}

}  // namespace
}  // namespace sorn::test
