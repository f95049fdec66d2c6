// Per-user protection on POSIX: XChaCha20-Poly1305 under a 32-byte key kept in
// $XDG_DATA_HOME/sorn/key (default ~/.local/share/sorn/key), made on first use.
// Sealed form: version byte, 24-byte nonce, ciphertext with its 16-byte tag.
#include "platform/protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace sorn::platform {
namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr const char* kKeyName = "key";

static_assert(kKeyBytes == 32);

// A key in memory, wiped when it goes.
struct Key {
    std::array<uint8_t, kKeyBytes> bytes{};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// A descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The user's data folder: an absolute $XDG_DATA_HOME, else $HOME/.local/share.
std::string dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return {};
}

// Makes every missing folder of `path` (0700); true when `path` is a folder then.
bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The key folder, opened without following a link, ours alone; -1 when not to be had.
// With `create` false a missing folder is not made.
int openKeyFolder(bool create) {
    const std::string home = dataHome();
    if (home.empty()) return -1;
    const std::string folder = home + "/sorn";
    if (create) {
        if (!makeFolders(home)) return -1;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return -1;
    }
    if ((info.st_mode & 0777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return -1;
    return fd.release();
}

// Reads all of `length` bytes; false on a short read or an error.
bool readAll(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(fd, data, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

enum class KeyRead { Ok, Missing, Refused };

// Reads the key file: a regular file of ours, exactly the key's size, never a link.
KeyRead readKey(int folder, Key& key) {
    Fd fd(::openat(folder, kKeyName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return errno == ENOENT ? KeyRead::Missing : KeyRead::Refused;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_size != static_cast<off_t>(kKeyBytes)) {
        return KeyRead::Refused;
    }
    if ((info.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return KeyRead::Refused;
    return readAll(fd.get(), key.bytes.data(), key.bytes.size()) ? KeyRead::Ok : KeyRead::Refused;
}

// Makes a new key whole under a private name, then links it in place; the link fails
// when another process made the key first, whose key then counts.
KeyRead createKey(int folder, Key& key) {
    std::array<uint8_t, 8> tag{};
    randombytes_buf(tag.data(), tag.size());
    std::string temp = std::string(kKeyName) + ".new-";
    for (const uint8_t byte : tag) temp += "0123456789abcdef"[byte & 0xF];
    Fd fd(
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return KeyRead::Refused;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const bool written =
        writeAll(fd.get(), key.bytes.data(), key.bytes.size()) && ::fsync(fd.get()) == 0;
    const bool linked = written && ::linkat(folder, temp.c_str(), folder, kKeyName, 0) == 0;
    const int linkError = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    if (linked) {
        ::fsync(folder);
        return KeyRead::Ok;
    }
    if (written && linkError == EEXIST) return readKey(folder, key);
    return KeyRead::Refused;
}

// The user's key; made on first use only when `create` is true.
bool loadKey(bool create, Key& key) {
    if (!sodiumReady()) return false;
    Fd folder(openKeyFolder(create));
    if (!folder.ok()) return false;
    switch (readKey(folder.get(), key)) {
        case KeyRead::Ok:
            return true;
        case KeyRead::Refused:
            return false;
        case KeyRead::Missing:
            break;
    }
    return create && createKey(folder.get(), key) == KeyRead::Ok;
}

class PosixProtection final : public Protection {
public:
    std::optional<Bytes> protect(std::string_view plain) override {
        Key key;
        if (!loadKey(true, key)) return std::nullopt;
        Bytes sealed(1 + kNonceBytes + plain.size() + kTagBytes);
        sealed[0] = kVersion;
        uint8_t* nonce = sealed.data() + 1;
        randombytes_buf(nonce, kNonceBytes);
        unsigned long long length = 0;
        if (crypto_aead_xchacha20poly1305_ietf_encrypt(
                nonce + kNonceBytes, &length, reinterpret_cast<const uint8_t*>(plain.data()),
                plain.size(), sealed.data(), 1, nullptr, nonce, key.bytes.data()) != 0) {
            return std::nullopt;
        }
        sealed.resize(1 + kNonceBytes + static_cast<size_t>(length));
        return sealed;
    }

    std::optional<Bytes> unprotect(const Bytes& sealed) override {
        if (sealed.size() < 1 + kNonceBytes + kTagBytes || sealed[0] != kVersion) {
            return std::nullopt;
        }
        Key key;
        if (!loadKey(false, key)) return std::nullopt;
        const uint8_t* nonce = sealed.data() + 1;
        const size_t cipherBytes = sealed.size() - 1 - kNonceBytes;
        Bytes plain(cipherBytes - kTagBytes + 1);  // never empty, so never without storage
        unsigned long long length = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                plain.data(), &length, nullptr, nonce + kNonceBytes, cipherBytes, sealed.data(), 1,
                nonce, key.bytes.data()) != 0) {
            return std::nullopt;
        }
        plain.resize(static_cast<size_t>(length));
        return plain;
    }

    ProtectionKind kind() override {
        Key key;
        return loadKey(false, key) ? ProtectionKind::KeyFile : ProtectionKind::None;
    }
};

}  // namespace

Protection& Protection::real() {
    static PosixProtection instance;
    return instance;
}

}  // namespace sorn::platform
