/*
 * Answers from a pinned value where one is set and asks the real system otherwise. An empty string
 * that is pinned still counts as pinned. The lock covers only the recorded messages and boxes; the
 * pins are read without it, so set them before other threads use the object.
 */
#include "platform/fake/fake_system.h"

namespace sorn::platform::fake {

std::string FakeSystem::localAppDataFolder() {
    return localFolder ? *localFolder : System::real().localAppDataFolder();
}

std::string FakeSystem::roamingAppDataFolder() {
    return roamingFolder ? *roamingFolder : System::real().roamingAppDataFolder();
}

std::string FakeSystem::executablePath() {
    return executable ? *executable : System::real().executablePath();
}

LocalTime FakeSystem::localTime(std::time_t when) {
    // A pinned local time is returned for any `when`.
    return pinnedLocalTime ? *pinnedLocalTime : System::real().localTime(when);
}

std::time_t FakeSystem::now() {
    return clock ? *clock : System::real().now();
}

void FakeSystem::debugOutput(std::string_view message) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        debug_.emplace_back(message);
    }
    // Runs after the lock is released, so the real output never blocks the records.
    if (forwardDebugOutput) System::real().debugOutput(message);
}

void FakeSystem::messageBox(std::string_view title, std::string_view text) {
    // Nothing is shown and nothing waits: title "Error" with text "disk full" is just stored as
    // "Error: disk full".
    std::lock_guard<std::mutex> hold(lock_);
    std::string box(title);
    box.append(": ").append(text);
    boxes_.push_back(std::move(box));
}

std::string FakeSystem::environment(const char* name) {
    return System::real().environment(name);
}

std::vector<std::string> FakeSystem::debugMessages() const {
    std::lock_guard<std::mutex> hold(lock_);
    return debug_;
}

std::vector<std::string> FakeSystem::messageBoxes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return boxes_;
}

void FakeSystem::clearRecords() {
    // Pins and forwardDebugOutput stay as they are.
    std::lock_guard<std::mutex> hold(lock_);
    debug_.clear();
    boxes_.clear();
}

}  // namespace sorn::platform::fake
