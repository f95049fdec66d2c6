// Per-user protection on POSIX: XChaCha20-Poly1305 under a 32-byte key kept in the login
// keyring when one answers, else in $XDG_DATA_HOME/sorn/key (default ~/.local/share/sorn/key),
// made on first use. Sealed form: version byte naming the key, 24-byte nonce, ciphertext with
// its 16-byte tag; the version byte is authenticated with the text.
#include "platform/protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/keyring.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/xdg_folder.h"

namespace sorn::platform {
namespace {

using posix::Descriptor;
using posix::fileSystem;
using posix::KeyringAnswer;

constexpr uint8_t kKeyFileVersion = 1;
constexpr uint8_t kKeyringVersion = 2;  // the keyring key of version posix::kKeyringKeyVersion
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr const char* kKeyName = "key";

static_assert(kKeyBytes == 32 && posix::kKeyringKeyBytes == kKeyBytes);

// A key in memory, wiped when it goes.
struct Key {
    std::array<uint8_t, kKeyBytes> bytes{};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string keyFolder() {
    const std::string home = posix::xdgFolder("XDG_DATA_HOME", "/.local/share");
    return home.empty() ? std::string() : home + "/sorn";
}

// The key folder, opened without following a link, ours alone; -1 when not to be had.
// With `create` false a missing folder is not made.
int openKeyFolder(bool create) {
    const std::string folder = keyFolder();
    if (folder.empty()) return -1;
    if (create && posix::makeFolders(folder, 0700) != 0) return -1;
    int opened = -1;
    if (fileSystem().open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, opened) != 0) return -1;
    Descriptor fd(opened);
    struct stat info {};
    if (fileSystem().fstat(fd.get(), info) != 0 ||
        posix::keepPrivate(fd.get(), info, posix::EntryKind::SealedFolder) != 0) {
        return -1;
    }
    return fd.release();
}

// Reads all of `length` bytes; false on a short read or an error.
bool readAll(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        size_t got = 0;
        if (fileSystem().read(fd, data, length, got) != 0 || got == 0) return false;
        data += got;
        length -= got;
    }
    return true;
}

enum class KeyRead { Ok, Missing, Refused };

// Reads the key file: a regular file of ours, exactly the key's size, never a link.
KeyRead readKey(int folder, Key& key) {
    int opened = -1;
    const int error =
        fileSystem().openAt(folder, kKeyName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, opened);
    if (error != 0) return error == ENOENT ? KeyRead::Missing : KeyRead::Refused;
    const Descriptor fd(opened);
    struct stat info {};
    if (fileSystem().fstat(fd.get(), info) != 0 || info.st_size != static_cast<off_t>(kKeyBytes) ||
        posix::keepPrivate(fd.get(), info, posix::EntryKind::File) != 0) {
        return KeyRead::Refused;
    }
    return readAll(fd.get(), key.bytes.data(), key.bytes.size()) ? KeyRead::Ok : KeyRead::Refused;
}

// Makes a new key file through the durable layer: written whole, then put in place only
// when no key file is there yet, so processes that race all end with the one that won.
KeyRead createKey(int folder, Key& key) {
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    const int error = posix::createFile(keyFolder() + "/" + kKeyName, bytes, 0600);
    if (error != 0 && error != EEXIST) return KeyRead::Refused;
    return readKey(folder, key) == KeyRead::Ok ? KeyRead::Ok : KeyRead::Refused;
}

// The key file's key; made on first use only when `create` is true.
KeyRead loadKey(bool create, Key& key) {
    if (!sodiumReady()) return KeyRead::Refused;
    Descriptor folder(openKeyFolder(create));
    if (!folder) {
        struct stat info {};
        const std::string path = keyFolder();
        const bool missing = !path.empty() && fileSystem().lstat(path, info) == ENOENT;
        return missing ? KeyRead::Missing : KeyRead::Refused;
    }
    const KeyRead read = readKey(folder.get(), key);
    if (read != KeyRead::Missing || !create) return read;
    return createKey(folder.get(), key);
}

KeyState stateOf(KeyRead read) {
    switch (read) {
        case KeyRead::Ok:
            return KeyState::Ready;
        case KeyRead::Missing:
            return KeyState::NotMade;
        case KeyRead::Refused:
            break;
    }
    return KeyState::Refused;
}

KeyState stateOf(KeyringAnswer answer) {
    switch (answer) {
        case KeyringAnswer::Found:
            return KeyState::Ready;
        case KeyringAnswer::Missing:
            return KeyState::NotMade;
        case KeyringAnswer::Locked:
            return KeyState::Locked;
        case KeyringAnswer::Absent:
            return KeyState::Absent;
        case KeyringAnswer::NoAnswer:
            return KeyState::TimedOut;
        case KeyringAnswer::Refused:
            break;
    }
    return KeyState::Refused;
}

// The keyring key of this process once found, in locked memory that is read-only from
// then on. Until then every use asks the keyring, except that after a lookup without an
// answer it is not asked again for kKeyringRetrySeconds: the uses meanwhile answer NoAnswer
// at once, so a silent keyring costs a caller one wait, not one per call.
class KeyringKey {
public:
    ~KeyringKey() {
        if (key_) sodium_free(key_);
    }

    // Runs `use` with the key, looking it up (and with `create`, making it) first when this
    // process has not found it yet. Any other answer is returned without running `use`.
    template <class Use>
    KeyringAnswer with(bool create, Use&& use) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!key_) {
            const KeyringAnswer answer = lookUp(create);
            if (answer != KeyringAnswer::Found) return answer;
        }
        use(key_);
        return KeyringAnswer::Found;
    }

    // The answer of the last use; a lookup when there was none yet.
    KeyringAnswer last() {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (key_) return KeyringAnswer::Found;
        return last_ ? *last_ : lookUp(false);
    }

private:
    // Caller holds mutex_ and has no key yet.
    KeyringAnswer lookUp(bool create) {
        const auto now = posix::monotonicClock().now();
        if (silentSince_ &&
            now - *silentSince_ < std::chrono::seconds(posix::kKeyringRetrySeconds)) {
            return *(last_ = KeyringAnswer::NoAnswer);
        }
        Key found;
        const KeyringAnswer answer = posix::keyringKey(create, found.bytes.data());
        last_ = answer;
        silentSince_.reset();
        if (answer == KeyringAnswer::NoAnswer) silentSince_ = now;
        if (answer != KeyringAnswer::Found) return answer;
        auto* locked = static_cast<uint8_t*>(sodium_malloc(kKeyBytes));
        if (!locked) return *(last_ = KeyringAnswer::Refused);
        std::memcpy(locked, found.bytes.data(), kKeyBytes);
        sodium_mprotect_readonly(locked);
        key_ = locked;
        return answer;
    }

    std::mutex mutex_;
    uint8_t* key_ = nullptr;
    std::optional<KeyringAnswer> last_;
    std::optional<posix::MonotonicClock::TimePoint> silentSince_;  // the last lookup's start
};

std::optional<Bytes> seal(uint8_t version, const uint8_t* key, std::string_view plain) {
    Bytes sealed(1 + kNonceBytes + plain.size() + kTagBytes);
    sealed[0] = version;
    uint8_t* nonce = sealed.data() + 1;
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceBytes, &length, reinterpret_cast<const uint8_t*>(plain.data()),
            plain.size(), sealed.data(), 1, nullptr, nonce, key) != 0) {
        return std::nullopt;
    }
    sealed.resize(1 + kNonceBytes + static_cast<size_t>(length));
    return sealed;
}

std::optional<Bytes> unseal(const Bytes& sealed, const uint8_t* key) {
    const uint8_t* nonce = sealed.data() + 1;
    const size_t cipherBytes = sealed.size() - 1 - kNonceBytes;
    Bytes plain(cipherBytes - kTagBytes + 1);  // never empty, so never without storage
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr,
                                                   nonce + kNonceBytes, cipherBytes, sealed.data(),
                                                   1, nonce, key) != 0) {
        return std::nullopt;
    }
    plain.resize(static_cast<size_t>(length));
    return plain;
}

class PosixProtection final : public Protection {
public:
    std::optional<Bytes> protect(std::string_view plain) override {
        if (!sodiumReady()) return std::nullopt;
        std::optional<Bytes> sealed;
        const auto withKeyring = keyring_.with(
            true, [&](const uint8_t* key) { sealed = seal(kKeyringVersion, key, plain); });
        if (withKeyring == KeyringAnswer::Found) return sealed;
        Key key;
        if (loadKey(true, key) != KeyRead::Ok) return std::nullopt;
        return seal(kKeyFileVersion, key.bytes.data(), plain);
    }

    std::optional<Bytes> unprotect(const Bytes& sealed) override {
        if (!keyOf(sealed) || !sodiumReady()) return std::nullopt;
        if (sealed[0] == kKeyringVersion) {
            std::optional<Bytes> plain;
            keyring_.with(false, [&](const uint8_t* key) { plain = unseal(sealed, key); });
            return plain;
        }
        Key key;
        if (loadKey(false, key) != KeyRead::Ok) return std::nullopt;
        return unseal(sealed, key.bytes.data());
    }

    ProtectionKind kind() override {
        if (!sodiumReady()) return ProtectionKind::None;
        const auto answer = keyring_.with(false, [](const uint8_t*) {});
        if (answer == KeyringAnswer::Found || answer == KeyringAnswer::Missing) {
            return ProtectionKind::Keyring;
        }
        // A missing key file is made by the next protect(); a refused one never is.
        const KeyState keyFile = keyFileState();
        return keyFile == KeyState::Ready || keyFile == KeyState::NotMade ? ProtectionKind::KeyFile
                                                                          : ProtectionKind::None;
    }

    KeyState keyState(ProtectionKind key) override {
        if (!sodiumReady()) return KeyState::Refused;
        switch (key) {
            case ProtectionKind::Keyring:
                return stateOf(keyring_.last());
            case ProtectionKind::KeyFile:
                return keyFileState();
            case ProtectionKind::System:
            case ProtectionKind::None:
                break;
        }
        return KeyState::Absent;
    }

    std::optional<ProtectionKind> keyOf(const Bytes& sealed) override {
        if (sealed.size() < 1 + kNonceBytes + kTagBytes) return std::nullopt;
        switch (sealed[0]) {
            case kKeyFileVersion:
                return ProtectionKind::KeyFile;
            case kKeyringVersion:
                return ProtectionKind::Keyring;
            default:
                return std::nullopt;
        }
    }

private:
    static KeyState keyFileState() {
        if (keyFolder().empty()) return KeyState::Absent;
        Key key;
        return stateOf(loadKey(false, key));
    }

    KeyringKey keyring_;
};

}  // namespace

Protection& Protection::real() {
    static PosixProtection instance;
    return instance;
}

}  // namespace sorn::platform
