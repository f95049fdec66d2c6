// Owners of the store and the autostart entry, with real second users (root only): root
// writing a user's files leaves them the user's, and another user's planted links and
// files are neither followed nor obeyed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sorn/app_data.h"
#include "sorn/startup.h"
#include "support/host_library.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/needs_root.h"

namespace sorn::test {
namespace {

// The section that holds key k of Sec, so a planted file starting with it would be read as a store
// if it were accepted.
const std::string kSection = "[Software\\Corvane\\Apps\\AppData\\Sec]\n";

struct stat infoOf(const std::string& path) {
    struct stat info {};
    // lstat describes a link itself and not its target, which the later test for a regular file
    // depends on. On failure the record stays zero and the path is reported.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::string autostartEntry(const HostSandbox& box) {
    return box.configHome() + "/autostart/HL6.desktop";
}

// Reads Sec/k through the library ("-" when missing).
std::string storedValue(HostLibrary& lib) {
    auto get = lib.get<decltype(GetAppDataString)>("GetAppDataString");
    char value[64];
    get("Sec", "k", value, sizeof value, "-");
    return value;
}

void setValue(HostLibrary& lib, const char* value) {
    lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sec", "k", value);
}

void setStartup(HostLibrary& lib) {
    lib.get<decltype(SetAppStartupSetting)>("SetAppStartupSetting")("run");
}

class DurableOwners : public ::testing::Test {
protected:
    void SetUp() override {
        SORN_NEEDS_ROOT("two real users through setresuid");
        const std::vector<uid_t> ids = unusedIds(2);
        ASSERT_EQ(ids.size(), 2u);
        user = ids[0];
        attacker = ids[1];
        // Both folders are made before giveTree, which hands the tree to the user; made later they
        // would be root's.
        std::filesystem::create_directories(std::filesystem::path(box.storePath()).parent_path());
        std::filesystem::create_directories(box.configHome() + "/autostart");
        giveTree(box.root(), user);
        ASSERT_EQ(::chmod(box.root().c_str(), 0755), 0);  // the attacker may pass through
    }

    HostSandbox box;
    uid_t user = 0;
    uid_t attacker = 0;
};

TEST_F(DurableOwners, RootWritingTheUsersFilesKeepsThemTheUsers) {
    const bool made = runAs(user, [&] {
        const bool ran = box.run([](HostLibrary& lib) {
            setValue(lib, "1");
            setStartup(lib);
        });
        EXPECT_TRUE(ran);
        // Neither mode is the 0600 that a new file gets, so finding them after root's write shows
        // that they were kept.
        ASSERT_EQ(::chmod(box.storePath().c_str(), 0640), 0);
        ASSERT_EQ(::chmod(autostartEntry(box).c_str(), 0644), 0);
    });
    ASSERT_TRUE(made) << "the user's first write";
    // An installer run as root with the user's home (and a runtime folder of its own).
    TempDir rootRuntime;
    // Only for root's run: the entry is erased again below, so that the user's next run does not
    // get root's folder.
    box.env["XDG_RUNTIME_DIR"] = rootRuntime.path();
    const bool rootRan = box.run([](HostLibrary& lib) {
        setValue(lib, "2");
        setStartup(lib);
    });
    ASSERT_TRUE(rootRan) << "root's write";
    box.env.erase("XDG_RUNTIME_DIR");
    for (const std::string& file : {box.storePath(), autostartEntry(box)}) {
        const struct stat info = infoOf(file);
        EXPECT_EQ(info.st_uid, user) << file;
        EXPECT_EQ(info.st_gid, user) << file;
    }
    // 07777 drops the file type and leaves the permission bits.
    EXPECT_EQ(infoOf(box.storePath()).st_mode & 07777, 0640u);
    EXPECT_EQ(infoOf(autostartEntry(box)).st_mode & 07777, 0644u);
    const bool after = runAs(user, [&] {
        // The right owner is not enough: the user must still be able to read root's 2 and replace
        // it.
        const bool ran = box.run([](HostLibrary& lib) {
            EXPECT_EQ(storedValue(lib), "2");
            setValue(lib, "3");
            EXPECT_EQ(storedValue(lib), "3");
        });
        EXPECT_TRUE(ran);
    });
    EXPECT_TRUE(after) << "the user reads and writes the store after root";
}

TEST_F(DurableOwners, RootMakingANewUsersStoreMakesItAndItsFolderTheUsers) {
    const std::string storeFolder = std::filesystem::path(box.storePath()).parent_path();
    // Goes one level above the store's folder, so root has to make two folders and the file. The
    // check below covers all three.
    std::filesystem::remove_all(std::filesystem::path(storeFolder).parent_path());
    TempDir rootRuntime;
    box.env["XDG_RUNTIME_DIR"] = rootRuntime.path();
    ASSERT_TRUE(box.run([](HostLibrary& lib) { setValue(lib, "root"); })) << "root's write";
    box.env.erase("XDG_RUNTIME_DIR");
    for (const std::string& made : {std::filesystem::path(storeFolder).parent_path().string(),
                                    storeFolder, box.storePath()}) {
        EXPECT_EQ(infoOf(made).st_uid, user) << made;
    }
    // There was no earlier file to take a mode from, so the store gets 0600.
    EXPECT_EQ(infoOf(box.storePath()).st_mode & 07777, 0600u);
    const bool after = runAs(user, [&] {
        EXPECT_TRUE(box.run([](HostLibrary& lib) {
            EXPECT_EQ(storedValue(lib), "root");
            setValue(lib, "mine");
            EXPECT_EQ(storedValue(lib), "mine");
        }));
    });
    EXPECT_TRUE(after) << "the user reads and writes the store root made";
}

// One row of the table below. plant runs as the second user, write as the user through the
// library, and file names the path where both meet; after the write it must hold expect in a new
// file of the user's.
struct Attack {
    const char* name;
    const char* folder;  // below the sandbox: made writable by everyone
    std::function<void(const HostSandbox&, const std::string& notes)> plant;  // as the attacker
    std::function<void(HostLibrary&)> write;                                  // as the user
    std::function<std::string(const HostSandbox&)> file;  // what the write must replace
    const char* expect;                                   // a text the new file holds
};

TEST_F(DurableOwners, AnotherUsersPlantedLinksAndFilesAreNeitherFollowedNorObeyed) {
    // Written as a valid store, so a read through the link would give this text and not the dash.
    // The notes also must be the same afterwards, so the link may not be written through either.
    const std::string notesText = kSection + "k=from the notes\n";
    const auto storeFile = [](const HostSandbox& b) { return b.storePath(); };
    // The rows keep only pointers into this string, so it must live as long as the table.
    const std::string storeFolder = "/data/Corvane/Desktop";
    const Attack attacks[] = {
        {"link apps.ini to the user's notes", storeFolder.c_str(),
         [](const HostSandbox& b, const std::string& notes) {
             ASSERT_EQ(::symlink(notes.c_str(), b.storePath().c_str()), 0);
         },
         [](HostLibrary& lib) {
             EXPECT_EQ(storedValue(lib), "-") << "the link is not read";
             setValue(lib, "mine");
         },
         storeFile, "k=mine"},
        {"a 0666 apps.ini of the attacker's", storeFolder.c_str(),
         [](const HostSandbox& b, const std::string&) {
             writeFile(b.storePath(), kSection + "k=planted\n");
             // chmod, because the umask could have trimmed the mode. At 0666 the user could write
             // into the file in place, yet it would then stay the second user's; the owner check
             // below tells the two apart.
             ASSERT_EQ(::chmod(b.storePath().c_str(), 0666), 0);
         },
         [](HostLibrary& lib) {
             EXPECT_EQ(storedValue(lib), "-") << "the planted store is not read";
             setValue(lib, "mine");
         },
         storeFile, "k=mine"},
        {"link HL6.desktop to the user's notes", "/config/autostart",
         [](const HostSandbox& b, const std::string& notes) {
             ASSERT_EQ(::symlink(notes.c_str(), autostartEntry(b).c_str()), 0);
         },
         setStartup, autostartEntry, "[Desktop Entry]"},
    };
    // All rows share one sandbox, so each starts by removing what the one before left.
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const std::string file = attack.file(box);
        const std::string notes = box.root() + "/home/notes.txt";
        // Removes a link itself, not the notes it points to, and accepts a missing path.
        std::filesystem::remove(file);
        std::filesystem::remove(notes);
        writeFile(notes, notesText);
        // The notes are the user's own, so a write that followed the link would succeed and change
        // them; permissions alone would not prevent it.
        ASSERT_EQ(::chown(notes.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
        ASSERT_EQ(::chmod((box.root() + "/home").c_str(), 0755), 0);
        ASSERT_EQ(::chmod((box.root() + attack.folder).c_str(), 0777), 0);
        // Opens the folders between the sandbox's root and the target for passing through: for
        // /data/Corvane/Desktop these are Corvane and data. The length test stops at root, which
        // SetUp has opened.
        for (std::string up = std::filesystem::path(box.root() + attack.folder).parent_path();
             up.size() > box.root().size(); up = std::filesystem::path(up).parent_path()) {
            ASSERT_EQ(::chmod(up.c_str(), 0755), 0);
        }

        ASSERT_TRUE(runAs(attacker, [&] { attack.plant(box, notes); })) << "the attacker plants";
        const bool wrote = runAs(user, [&] {
            const bool ran = box.run(attack.write);
            EXPECT_TRUE(ran);
        });
        ASSERT_TRUE(wrote) << "the user writes";

        EXPECT_EQ(readFile(notes), notesText) << "the user's notes are untouched";
        const struct stat info = infoOf(file);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "replaced, not followed";
        EXPECT_EQ(info.st_uid, user);
        // A new file's mode, not the 0666 of the planted one.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const std::string now = readFile(file);
        EXPECT_NE(now.find(attack.expect), std::string::npos) << now;
        // Replacing must not merge: neither the planted value nor the notes' text may be carried
        // over.
        EXPECT_EQ(now.find("planted"), std::string::npos) << now;
        EXPECT_EQ(now.find("notes"), std::string::npos) << now;
    }
}

// The user's own store or autostart folder that others can write: another user renames the
// user's own readable file over the store (or the entry), hoping the next write keeps its
// rights. The folder is set back to 0700 before the write, and the new version is private.
TEST_F(DurableOwners, AFolderOfTheUsersThatOthersCanWriteIsSetBackBeforeTheWrite) {
    struct Row {
        const char* folder;
        std::function<std::string(const HostSandbox&)> file;
        std::function<void(HostLibrary&)> write;
        const char* expect;
    };
    const Row rows[] = {
        {"/data/Corvane/Desktop", [](const HostSandbox& b) { return b.storePath(); },
         [](HostLibrary& lib) { setValue(lib, "secret"); }, "k=secret"},
        {"/config/autostart", autostartEntry, setStartup, "[Desktop Entry]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string folder = box.root() + row.folder;
        const std::string file = row.file(box);
        const std::string readable = folder + "/readable.txt";
        std::filesystem::remove(file);
        // The file is given to the user below, so a check of the owner alone would accept it, its
        // 0644 included.
        writeFile(readable, kSection + "k=old\n");
        ASSERT_EQ(::chown(readable.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
        // Without a sticky bit, write permission on the folder is enough to rename another user's
        // file in it.
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        for (std::string up = std::filesystem::path(folder).parent_path();
             up.size() > box.root().size(); up = std::filesystem::path(up).parent_path()) {
            ASSERT_EQ(::chmod(up.c_str(), 0755), 0);
        }
        ASSERT_TRUE(runAs(attacker, [&] {
            // rename moves the file as it is, so the target is now the user's with mode 0644.
            ASSERT_EQ(::rename(readable.c_str(), file.c_str()), 0);
        })) << "the attacker renames the user's readable file over the target";

        ASSERT_TRUE(runAs(user, [&] { EXPECT_TRUE(box.run(row.write)); })) << "the user writes";

        EXPECT_EQ(infoOf(folder).st_mode & 07777, 0700u) << "set back before the write";
        const struct stat info = infoOf(file);
        EXPECT_EQ(info.st_uid, user);
        // 0644 is not taken over here, unlike the modes in the test of root's writes.
        EXPECT_EQ(info.st_mode & 077, 0u) << "no rights for group or others";
        EXPECT_NE(readFile(file).find(row.expect), std::string::npos);
        // Nothing can be put beside the user's files any more, the temporaries included.
        const std::string planted = box.root() + "/home/planted.txt";
        // Lies in home, which is opened to everyone, so the rename can be refused only by the
        // target's folder, now 0700.
        writeFile(planted, "attacker's\n");
        ASSERT_EQ(::chown(planted.c_str(), attacker, attacker), 0);
        ASSERT_EQ(::chmod((box.root() + "/home").c_str(), 0777), 0);
        ASSERT_TRUE(runAs(attacker, [&] {
            EXPECT_NE(::rename(planted.c_str(), file.c_str()), 0);
            EXPECT_EQ(errno, EACCES);
        }));
        // Home is closed to other writers again for the next row.
        ASSERT_EQ(::chmod((box.root() + "/home").c_str(), 0755), 0);
        std::filesystem::remove(planted);
    }
}

}  // namespace
}  // namespace sorn::test
