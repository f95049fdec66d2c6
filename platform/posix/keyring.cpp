// The keyring key through libsecret's asynchronous calls, driven on a main context of our
// own with one deadline for the whole exchange; the service proxy is ours for the exchange.
#include "platform/posix/keyring.h"

#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/file_system.h"
#include "platform/posix/lock_file.h"

namespace sorn::platform::posix {
namespace {

constexpr const char* kApplication = "sorn";
constexpr const char* kLabel = "sorn protection key";
// Serialises the first store of the key between the user's processes.
constexpr const char* kCreateLock = "sorn-keyring-key";
// After a cancel, how long the cancelled call may take to report back; it is part of the limit.
constexpr gint64 kCancelGraceUs = 250 * 1000;

const SecretSchema& schema() {
    static const SecretSchema instance = {"sorn.ProtectionKey",
                                          SECRET_SCHEMA_NONE,
                                          {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"key-version", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                          0,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
    return instance;
}

// Whether the session has a bus: $DBUS_SESSION_BUS_ADDRESS, or the socket $XDG_RUNTIME_DIR/bus.
// Without either nothing is tried (no bus is ever launched for a lookup).
bool haveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat info {};
    return fileSystem().stat(std::string(runtime) + "/bus", info) == 0 && S_ISSOCK(info.st_mode);
}

// A failed call's answer: a service that is not on the bus is absent, any other refused.
KeyringAnswer answerFor(GError* failure) {
    const bool absent = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    g_error_free(failure);
    return absent ? KeyringAnswer::Absent : KeyringAnswer::Refused;
}

template <class T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct TableFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Where one asynchronous call reports; kept alive by the call while it is pending.
struct Reply {
    GObject* source = nullptr;
    GAsyncResult* result = nullptr;
    ~Reply() {
        if (result) g_object_unref(result);
        if (source) g_object_unref(source);
    }
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reply = static_cast<Reply*>(data);
    reply->source = source ? G_OBJECT(g_object_ref(source)) : nullptr;
    reply->result = G_ASYNC_RESULT(g_object_ref(result));
}

// One exchange with the service: its own main context, pushed as the thread's default for
// its lifetime, one cancellable and one deadline for every call made through it. A call
// still pending at the deadline is cancelled and given the rest of `limitUs` to report.
class Exchange {
public:
    explicit Exchange(gint64 limitUs)
        : context_(g_main_context_new()),
          cancel_(g_cancellable_new()),
          end_(g_get_monotonic_time() + limitUs),
          deadline_(end_ - kCancelGraceUs) {
        g_main_context_push_thread_default(context_);
    }
    ~Exchange() {
        g_main_context_pop_thread_default(context_);
        // A call that never reported back still holds the context; it is left to it.
        if (!abandoned_) g_main_context_unref(context_);
        g_object_unref(cancel_);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    GCancellable* cancellable() const { return cancel_; }
    bool timedOut() const { return timedOut_; }
    // What is left of the deadline, in whole milliseconds.
    int remainingMs() const {
        const gint64 left = deadline_ - g_get_monotonic_time();
        return left > 0 ? static_cast<int>(left / 1000) : 0;
    }

    // Starts one call with `start(callback, data)` and waits for its reply until the
    // deadline; then the call is cancelled. Null when it did not report in time.
    template <class Start>
    std::shared_ptr<Reply> call(Start&& start) {
        if (timedOut_) return nullptr;
        auto* reply = new Reply;
        start(&onReply, reply);
        waitFor(*reply, deadline_);
        if (!reply->result) {
            timedOut_ = true;
            g_cancellable_cancel(cancel_);
            waitFor(*reply, end_);
        }
        if (!reply->result) {
            abandoned_ = true;  // the reply may still come: `reply` stays for it
            return nullptr;
        }
        return std::shared_ptr<Reply>(reply);
    }

private:
    void waitFor(const Reply& reply, gint64 until) {
        while (!reply.result) {
            const gint64 left = until - g_get_monotonic_time();
            if (left <= 0) return;
            GSource* wake = g_timeout_source_new(static_cast<guint>((left + 999) / 1000));
            g_source_set_callback(
                wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(wake, context_);
            g_main_context_iteration(context_, TRUE);
            g_source_destroy(wake);
            g_source_unref(wake);
        }
    }

    GMainContext* context_;
    GCancellable* cancel_;
    gint64 end_;
    gint64 deadline_;
    bool timedOut_ = false;
    bool abandoned_ = false;
};

std::unique_ptr<GHashTable, TableFree> attributes() {
    return std::unique_ptr<GHashTable, TableFree>(secret_attributes_build(
        &schema(), "application", kApplication, "key-version", kKeyringKeyVersion, nullptr));
}

// A key kept as 64 lowercase hexadecimal characters (text, for every service's sake).
bool keyFromValue(SecretValue* value, uint8_t* key) {
    if (!value) return false;
    gsize length = 0;
    const gchar* text = secret_value_get(value, &length);
    uint8_t decoded[kKeyringKeyBytes];
    size_t decodedBytes = 0;
    const bool ours = text && length == 2 * kKeyringKeyBytes &&
                      sodium_hex2bin(decoded, sizeof decoded, text, length, nullptr, &decodedBytes,
                                     nullptr) == 0 &&
                      decodedBytes == kKeyringKeyBytes;
    if (ours) std::memcpy(key, decoded, sizeof decoded);
    sodium_memzero(decoded, sizeof decoded);
    return ours;
}

class Session {
public:
    Session() : exchange_(gint64{kKeyringLimitMs} * 1000) {}

    int remainingMs() const { return exchange_.remainingMs(); }

    KeyringAnswer answer(KeyringAnswer otherwise) const {
        return exchange_.timedOut() ? KeyringAnswer::NoAnswer : otherwise;
    }

    bool open() {
        const auto made = exchange_.call([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                exchange_.cancellable(), done, data);
        });
        if (!made) return false;
        service_.reset(secret_service_open_finish(made->result, nullptr));
        return service_ != nullptr;
    }

    // Our item's key: Found, Missing (no item), Locked, or Refused (not our form).
    KeyringAnswer search(uint8_t* key) {
        const auto table = attributes();
        const auto searched = exchange_.call([&](GAsyncReadyCallback done, gpointer data) {
            secret_service_search(service_.get(), &schema(), table.get(),
                                  SECRET_SEARCH_LOAD_SECRETS, exchange_.cancellable(), done, data);
        });
        if (!searched) return answer(KeyringAnswer::Refused);
        GError* failure = nullptr;
        const std::unique_ptr<GList, ListFree> items(
            secret_service_search_finish(service_.get(), searched->result, &failure));
        if (failure) return answer(answerFor(failure));
        if (!items) return KeyringAnswer::Missing;
        auto* item = SECRET_ITEM(items->data);
        if (secret_item_get_locked(item)) return KeyringAnswer::Locked;
        SecretValue* value = secret_item_get_secret(item);
        const bool ours = keyFromValue(value, key);
        if (value) secret_value_unref(value);
        return ours ? KeyringAnswer::Found : KeyringAnswer::Refused;
    }

    // The default collection that a new key would go to: Missing when there is one and it
    // is unlocked (a store there needs no prompt). A missing default collection is never
    // made (that would ask for a password): Absent.
    KeyringAnswer openDefaultCollection() {
        const auto found = exchange_.call([&](GAsyncReadyCallback done, gpointer data) {
            secret_collection_for_alias(service_.get(), SECRET_COLLECTION_DEFAULT,
                                        SECRET_COLLECTION_NONE, exchange_.cancellable(), done,
                                        data);
        });
        if (!found) return answer(KeyringAnswer::Refused);
        GError* failure = nullptr;
        collection_.reset(secret_collection_for_alias_finish(found->result, &failure));
        if (failure) return answer(answerFor(failure));
        if (!collection_) return KeyringAnswer::Absent;
        return secret_collection_get_locked(collection_.get()) ? KeyringAnswer::Locked
                                                               : KeyringAnswer::Missing;
    }

    bool store(const uint8_t* key) {
        char hex[2 * kKeyringKeyBytes + 1];
        sodium_bin2hex(hex, sizeof hex, key, kKeyringKeyBytes);
        SecretValue* value = secret_value_new(hex, 2 * kKeyringKeyBytes, "text/plain");
        sodium_memzero(hex, sizeof hex);
        const auto table = attributes();
        const auto created = exchange_.call([&](GAsyncReadyCallback done, gpointer data) {
            secret_item_create(collection_.get(), &schema(), table.get(), kLabel, value,
                               SECRET_ITEM_CREATE_NONE, exchange_.cancellable(), done, data);
        });
        secret_value_unref(value);
        if (!created) return false;
        const Ref<SecretItem> item(secret_item_create_finish(created->result, nullptr));
        return item != nullptr;
    }

private:
    Exchange exchange_;  // first in, last out: every object below lives under it
    Ref<SecretService> service_;
    Ref<SecretCollection> collection_;
};

}  // namespace

KeyringAnswer keyringKey(bool create, uint8_t* key) {
    if (sodium_init() < 0) return KeyringAnswer::Refused;
    if (!haveSessionBus()) return KeyringAnswer::Absent;
    Session session;
    if (!session.open()) return session.answer(KeyringAnswer::Absent);
    KeyringAnswer found = session.search(key);
    if (found != KeyringAnswer::Missing) return found;
    const KeyringAnswer collection = session.openDefaultCollection();
    if (collection != KeyringAnswer::Missing || !create) return collection;

    // Another process may be making the key right now: look again under the lock.
    std::optional<LockFile> lock;
    switch (LockFile::acquire(kCreateLock, session.remainingMs(), lock)) {
        case LockFile::Outcome::Acquired:
            break;
        case LockFile::Outcome::TimedOut:
            return KeyringAnswer::NoAnswer;
        case LockFile::Outcome::Failed:
            return KeyringAnswer::Refused;
    }
    found = session.search(key);
    if (found != KeyringAnswer::Missing) return found;
    uint8_t made[kKeyringKeyBytes];
    randombytes_buf(made, sizeof made);
    const bool stored = session.store(made);
    if (stored) std::memcpy(key, made, sizeof made);
    sodium_memzero(made, sizeof made);
    return stored ? KeyringAnswer::Found : session.answer(KeyringAnswer::Refused);
}

}  // namespace sorn::platform::posix
