/*
 * Starts a message bus on a socket in a temporary folder, then the keyring daemon on that bus, and
 * polls until the login keyring is the default one. The bus address is put into the environment of
 * each command and daemon started here, so they reach this bus and not the user's. A step that
 * fails leaves its reason in failure_ and ends the construction there; the destructor ends
 * whatever did start. Queries and locking go through command line tools, while unlocking talks to
 * the daemon from a forked child.
 */
#include "support/private_keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace sorn::test {
namespace {

constexpr const char* kLoginPath = "/org/freedesktop/secrets/collection/login";
// 200 polls of 50 ms are 10 seconds of pauses; waitForLoginKeyring can take longer, as each of its
// polls also runs a command.
constexpr int kStartPolls = 200;  // of 50 ms each
constexpr const char* kPassword = "sorn-test";
constexpr int kCallTimeoutMs = 5000;

// The unlock a login performs, through the daemon's own interface for it (the Secret
// Service's Unlock would need a prompt): a plain session, then the password as its secret.
// Both calls go over one private connection, as the session belongs to it.
bool unlockWithPassword(const std::string& address) {
    GError* error = nullptr;
    // The message bus flag makes GIO say Hello and obtain a unique name, which a bus demands
    // before it passes calls on.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        return false;
    }
    // The call takes over the floating argument variant, so only the reply has to be released
    // here.
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    bool unlocked = false;
    if (opened) {
        GVariant* output = nullptr;
        const char* session = nullptr;
        // "v" hands out a new reference, released below, but "&o" only points into `opened`, which
        // must therefore live until the secret has been built from the session path.
        g_variant_get(opened, "(v&o)", &output, &session);
        // The four parts are the session path, the parameters (empty for a plain session), the
        // password bytes without their final NUL, and the content type.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1),
            "text/plain");
        GVariant* done = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", kLoginPath, secret), nullptr, G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, &error);
        // A reply of any content counts as success here; unlockLogin asks for the Locked property
        // afterwards.
        unlocked = done != nullptr;
        if (done) g_variant_unref(done);
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    // One variable serves both calls, since the second is made only when the first succeeded and
    // left the error null.
    if (error) g_error_free(error);
    g_object_unref(bus);
    return unlocked;
}

void pause50ms() {
    ::usleep(50 * 1000);
}

// A process stopped by pauseDaemon would not act on SIGTERM, so it is continued first. The wait
// reaps it, and the -1 makes a later call with the same pid variable do nothing, as when the
// destructor follows stopDaemon.
void endProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace

PrivateKeyring::PrivateKeyring() {
    // These become the daemon's home, data, runtime and configuration folders, which keeps it away
    // from the keyrings of the user who runs the tests.
    for (const char* sub : {"/home", "/keyrings", "/run", "/config"}) {
        ::mkdir((dir_.path() + sub).c_str(), 0700);
    }
    const std::string socket = dir_.path() + "/bus";
    address_ = "unix:path=" + socket;
    const std::string config = dir_.path() + "/bus.conf";
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>" +
                  address_ +
                  "</listen>\n  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                  "  </policy>\n</busconfig>\n");
    const std::string configArg = "--config-file=" + config;
    // With --nofork the pid from spawn stays that of the bus itself, so endProcess reaches it;
    // --foreground does the same for the daemon below.
    const char* busArgv[] = {"dbus-daemon", configArg.c_str(), "--nofork", nullptr};
    bus_ = spawn(busArgv, {}, -1);
    if (bus_ < 0) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    // The bus makes its socket only once it is up, and the daemon needs it to connect.
    for (int poll = 0; poll < kStartPolls && !exists(socket); ++poll) pause50ms();
    if (!exists(socket)) {
        failure_ = "dbus-daemon made no socket";
        return;
    }

    int password[2];
    // Close-on-exec keeps the write end out of the daemon, which could otherwise never see the end
    // of its input. The copy that spawn makes as descriptor 0 does not carry the flag.
    if (::pipe2(password, O_CLOEXEC) != 0) {
        failure_ = "no pipe";
        return;
    }
    // --unlock reads the login password from standard input, here the pipe.
    const char* daemonArgv[] = {"gnome-keyring-daemon", "--foreground", "--unlock",
                                "--components=secrets", nullptr};
    daemon_ = spawn(daemonArgv,
                    {{"HOME", dir_.path() + "/home"},
                     {"XDG_DATA_HOME", dir_.path() + "/keyrings"},
                     {"XDG_CONFIG_HOME", dir_.path() + "/config"},
                     {"XDG_RUNTIME_DIR", dir_.path() + "/run"}},
                    password[0]);
    ::close(password[0]);
    const bool written =
        ::write(password[1], kPassword, std::strlen(kPassword)) == ssize_t(std::strlen(kPassword));
    ::close(password[1]);
    if (daemon_ < 0 || !written) {
        failure_ = "gnome-keyring-daemon did not start";
        return;
    }
    if (!waitForLoginKeyring()) failure_ = "the login keyring did not come up unlocked";
}

PrivateKeyring::~PrivateKeyring() {
    // The daemon goes before the bus it is connected to. The folder is removed after both, as
    // members are destroyed once this body has ended.
    endProcess(daemon_);
    endProcess(bus_);
}

// Builds the environment in layers, the later ones winning: the inherited variables, the address
// of this bus, then `env`. An inherited HOME, for instance, gives way to the one the constructor
// passes. Returns -1 when the program cannot be started.
pid_t PrivateKeyring::spawn(const char* const* argv, const std::map<std::string, std::string>& env,
                            int stdinFd) const {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals) all[std::string(*entry, size_t(equals - *entry))] = equals + 1;
    }
    all["DBUS_SESSION_BUS_ADDRESS"] = address_;
    for (const auto& [name, value] : env) all[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : all) lines.push_back(name + "=" + value);
    // These pointers lead into `lines`, which must not grow or go away before the spawn.
    std::vector<char*> envp;
    for (std::string& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // Their chatter (the fd limit notice of an unprivileged bus) stays out of test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The result is an error number, with 0 for success; the program is looked for in PATH.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr,
                                      const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

std::string PrivateKeyring::run(const std::string& commandLine) const {
    // The address is exported rather than set in front of the command, because secretTool passes a
    // pipeline and a prefix would reach only its printf.
    const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + address_ +
                             "'; export DBUS_SESSION_BUS_ADDRESS; " + commandLine + " 2>/dev/null";
    std::string output;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, got);
    const int status = ::pclose(pipe);
    // The shell reports the status of the last command in a pipeline, so for secretTool this is
    // the one of secret-tool. Output of a failed command is dropped.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : std::string();
}

bool PrivateKeyring::waitForLoginKeyring() {
    for (int poll = 0; poll < kStartPolls; ++poll) {
        int status = 0;
        // Notices a daemon that has already exited, without blocking. This wait reaps it, so its
        // pid is forgotten lest endProcess signal a stranger that got the same number.
        if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            return false;
        }
        // Before a default collection exists the alias reads "/", so finding the login path in the
        // printed reply means that keyring is in place.
        const std::string alias = run(
            "gdbus call --session --timeout 5 --dest org.freedesktop.secrets --object-path "
            "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.ReadAlias default");
        if (alias.find(kLoginPath) != std::string::npos) return true;
        pause50ms();
    }
    return false;
}

void PrivateKeyring::stopDaemon() {
    endProcess(daemon_);
}

void PrivateKeyring::pauseDaemon() {
    if (daemon_ > 0) ::kill(daemon_, SIGSTOP);
}

void PrivateKeyring::resumeDaemon() {
    if (daemon_ > 0) ::kill(daemon_, SIGCONT);
}

bool PrivateKeyring::loginLocked() const {
    // The property is printed as (<true>,) or (<false>,). A failed call yields empty text, which
    // reads as not locked.
    const std::string locked = run(
        "gdbus call --session --timeout 5 --dest org.freedesktop.secrets --object-path " +
        std::string(kLoginPath) +
        " --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked");
    return locked.find("true") != std::string::npos;
}

bool PrivateKeyring::lockLogin() {
    // The reply to Lock is not looked at; the property read afterwards decides.
    run("gdbus call --session --timeout 5 --dest org.freedesktop.secrets --object-path "
        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock \"['" +
        std::string(kLoginPath) + "']\"");
    return loginLocked();
}

bool PrivateKeyring::unlockLogin() {
    // In a child of its own: the bus client's threads must not start in the test process,
    // which forks the host children.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child leaves through _Exit, so it never returns into the test, and its exit status
    // carries the answer.
    if (child == 0) std::_Exit(unlockWithPassword(address_) ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !loginLocked();
}

std::string PrivateKeyring::secretTool(const std::string& arguments,
                                       const std::string& input) const {
    // printf '%s' adds no newline, so the secret is exactly `input`. `arguments` goes to the shell
    // as it stands, so the caller quotes where needed.
    return run("printf '%s' '" + input + "' | secret-tool " + arguments);
}

std::string PrivateKeyring::storedKey() const {
    // The words after lookup are attribute and value pairs: application is sorn, key-version is 1.
    return secretTool("lookup application sorn key-version 1");
}

}  // namespace sorn::test
