// sornctl.exe as a user runs it: a process of its own beside sorn.dll, its output captured
// through pipes. The store families, status, the web commands against a server in this
// test program, --json, the exit-code rule, and a stop request during a download.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/download_progress.h"
#include "net/transfer_failure.h"
#include "parity/web_server.h"
#include "platform/transfer_causes.h"
#include "signals.h"
#include "sorn/sorn.h"
#include "stop_signals_win32.h"
#include "support/host_web.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using nlohmann::json;

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The folder of this program, where sornctl.exe is built beside sorn.dll.
std::string programFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// All a pipe gives until its writing end closes, on a thread of its own.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe)
        : thread_([this, pipe] {
              char buffer[4096];
              DWORD got = 0;
              while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                  text_.append(buffer, got);
              }
              ::CloseHandle(pipe);
          }) {}
    std::string finish() {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

struct Result {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// One run of sornctl.exe with `arguments`, started at construction; `flags` go to
// CreateProcess.
class Sornctl {
public:
    explicit Sornctl(const std::string& arguments, DWORD flags = 0) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
        EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
        EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 0));
        ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        const std::string program = programFolder() + "sornctl.exe";
        std::string line = "\"" + program + "\" " + arguments;
        const bool started = ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                              flags, nullptr, nullptr, &startup, &process_);
        EXPECT_TRUE(started) << "cannot start " << program << ": " << ::GetLastError();
        ::CloseHandle(outWrite);
        ::CloseHandle(errWrite);
        out_.emplace(outRead);
        err_.emplace(errRead);
    }
    // A run a failed check left unfinished is ended, so that its readers end too.
    ~Sornctl() {
        if (running()) ::TerminateProcess(process_.hProcess, 1);
        if (out_) finish();
        if (process_.hProcess) {
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
    }
    Sornctl(const Sornctl&) = delete;
    Sornctl& operator=(const Sornctl&) = delete;

    DWORD id() const { return process_.dwProcessId; }
    bool running() const {
        return process_.hProcess && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
    }

    Result finish() {
        Result result;
        result.out = out_->finish();
        result.err = err_->finish();
        out_.reset();
        err_.reset();
        if (process_.hProcess) {
            ::WaitForSingleObject(process_.hProcess, INFINITE);
            ::GetExitCodeProcess(process_.hProcess, &result.exitCode);
        }
        return result;
    }

private:
    PROCESS_INFORMATION process_{};
    std::optional<PipeReader> out_;
    std::optional<PipeReader> err_;
};

Result sornctl(const std::string& arguments) {
    return Sornctl(arguments).finish();
}

json parsed(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not JSON: " << text;
    return value;
}

// Each test starts with no store; its queries and downloads use a fresh temporary folder.
class SornctlExe : public HostWeb {};

// The store family as a script uses it: one line each, the value alone, the exit code of a
// missing value, in the order given (each step sees the store the steps before left).
TEST_F(SornctlExe, StoreFamilyPrintsValuesAloneAndExitsOneWhenMissing) {
    struct Step {
        const char* arguments;
        DWORD exitCode;
        const char* out;
    };
    const Step steps[] = {
        {"data get Wine k", 1, ""},
        {"data set Wine k \"two words\"", 0, ""},
        {"data get Wine k", 0, "two words\n"},
        {"data set-int Wine n 42", 0, ""},
        {"data get-int Wine n", 0, "42\n"},
        {"data get-int Wine missing", 1, ""},
        {"data list Wine", 0, "k=two words\nn=42\n"},
        {"data unset Wine k", 0, ""},
        {"data unset Wine k", 1, ""},
        {"data get Wine k", 1, ""},
        {"data list Wine", 0, "n=42\n"},
        {"data bogus", 2, ""},
    };
    for (const Step& step : steps) {
        const Result run = sornctl(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments << ": " << run.err;
        EXPECT_EQ(run.out, step.out) << step.arguments;
    }
    EXPECT_EQ(storeValue("Software\\Corvane\\Apps\\AppData\\Wine", "n"), "42");
}

// A store with the read-only attribute keeps its value, and the set says which file is in
// the way and why.
TEST_F(SornctlExe, SetOnAReadOnlyStoreSaysWhy) {
    ASSERT_EQ(sornctl("data set Wine k v").exitCode, 0u);
    ASSERT_TRUE(::SetFileAttributesA(storePath().c_str(), FILE_ATTRIBUTE_READONLY));
    const Result set = sornctl("data set Wine k v2");
    ::SetFileAttributesA(storePath().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(set.exitCode, 1u);
    EXPECT_EQ(set.err, "sornctl: the value was not stored: the store cannot be written: " +
                           storePath() + ": the file is read-only\n");
    EXPECT_EQ(sornctl("data get Wine k").out, "v\n");
}

TEST_F(SornctlExe, JsonOutputParsesAndNamesTheStore) {
    ASSERT_EQ(sornctl("data set Wine k v").exitCode, 0u);
    const Result get = sornctl("data get Wine k --json");
    EXPECT_EQ(get.exitCode, 0u) << get.err;
    const json value = parsed(get.out);
    EXPECT_EQ(value.value("entry", ""), "k");
    EXPECT_EQ(value.value("value", ""), "v");

    const Result list = sornctl("--json data list Wine");
    const json listed = parsed(list.out);
    ASSERT_TRUE(listed.contains("values")) << list.out;
    EXPECT_EQ(listed["values"], json::parse(R"([{"entry":"k","value":"v"}])"));

    const Result status = sornctl("--json status");
    EXPECT_EQ(status.exitCode, 0u) << status.err;
    const json state = parsed(status.out);
    EXPECT_EQ(state.value("store", ""), storePath());
    EXPECT_EQ(state.value("store_exists", false), true);
    EXPECT_EQ(state.value("tracing", true), false);
    EXPECT_EQ(state.value("protection", ""), "system");

    const Result human = sornctl("status");
    EXPECT_TRUE(holds(human.out, "store: " + storePath() + "\n")) << human.out;
}

TEST_F(SornctlExe, QueryAndDownloadAgainstTheServer) {
    server.setFile("q", "line one\nline two\n");
    const Result query = sornctl("query " + server.url("/file/q"));
    EXPECT_EQ(query.exitCode, 0u) << query.err;
    EXPECT_EQ(query.out, "line one\nline two\n") << "every byte as the server sent it";
    const json queried = parsed(sornctl("--json query " + server.url("/file/q")).out);
    EXPECT_EQ(queried.value("length", 0), 18);
    EXPECT_EQ(queried.value("response", ""), "line one\nline two\n");
    EXPECT_TRUE(entriesOf(temp.path()).empty()) << "the query's temporary file is left";

    const std::string dest = temp.path() + "\\dest.txt";
    const Result download =
        sornctl("--json download --checksum " + server.url("/file/q") + " \"" + dest + "\"");
    EXPECT_EQ(download.exitCode, 0u) << download.err;
    const json fetched = parsed(download.out);
    EXPECT_EQ(fetched.value("ok", false), true);
    EXPECT_EQ(fetched.value("size", 0), 18);
    EXPECT_EQ(fetched.value("export_size", 0), 18);
    EXPECT_EQ(fetched.value("checksum", "").size(), 10u) << download.out;
    EXPECT_EQ(readFile(dest), "line one\nline two\n");
    EXPECT_TRUE(download.err.empty()) << "no bar without a console: " << download.err;
}

// A failed transfer exits 1 with the library's record and the cause in words, on standard
// error or as --json fields.
TEST_F(SornctlExe, FailedDownloadExitsOneWithItsCause) {
    const std::string dest = temp.path() + "\\dest.txt";
    const std::string missing = server.url("/status/404");
    const Result human = sornctl("download " + missing + " \"" + dest + "\"");
    EXPECT_EQ(human.exitCode, 1u);
    EXPECT_TRUE(human.out.empty()) << human.out;
    EXPECT_TRUE(
        holds(human.err, "sornctl: the download failed (the server answered with status 404)"))
        << human.err;
    EXPECT_TRUE(holds(human.err, "(error code 3, extended code ")) << human.err;
    EXPECT_FALSE(std::filesystem::exists(dest));

    const Result scripted = sornctl("--json download " + missing + " \"" + dest + "\"");
    EXPECT_EQ(scripted.exitCode, 1u);
    const json failure = parsed(scripted.out);
    EXPECT_EQ(failure.value("ok", true), false);
    EXPECT_EQ(failure.value("error_code", 0), 3);
    EXPECT_TRUE(holds(failure.value("cause", ""), "404")) << scripted.out;

    // Nothing listens: the system's code in the cause, never an empty one.
    const Result refused = sornctl("--json download http://127.0.0.1:1/x \"" + dest + "\"");
    EXPECT_EQ(refused.exitCode, 1u);
    const std::string cause = parsed(refused.out).value("cause", "");
    EXPECT_TRUE(holds(cause, "the download service failed: ") && cause.back() != ' ') << cause;
}

TEST_F(SornctlExe, CommandsOfOtherSystemsSaySoWithTheUsageCode) {
    const Result view = sornctl("debugview");
    EXPECT_EQ(view.exitCode, 2u);
    EXPECT_TRUE(holds(view.err, "sornctl: debugview is not available on Windows")) << view.err;

    const Result page = sornctl("--manual-page");
    EXPECT_EQ(page.exitCode, 0u);
    EXPECT_EQ(page.out.rfind(".TH SORNCTL 1", 0), 0u) << page.out.substr(0, 80);
    EXPECT_TRUE(holds(page.out, "130 Ctrl\\-C, 149 Ctrl\\-Break"))
        << "the exit codes of this system";
}

// A console's stop requests do not reach a process under Wine without a console window
// (GenerateConsoleCtrlEvent fails there), so sornctl's console handler is called here
// directly: each event is the stop request and exit code of the rule, and during a
// download (the library's own progress hook, as sornctl installs it) it stops the transfer,
// the old file stays and nothing is left beside it.
TEST_F(SornctlExe, ConsoleStopRequestsStopADownloadAndLeaveNoPart) {
    const std::string folder = temp.path() + "\\d";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string dest = folder + "\\dest";
    struct Case {
        DWORD event;
        int exitCode;
    };
    for (const Case& c : {Case{CTRL_C_EVENT, 130}, Case{CTRL_BREAK_EVENT, 149}}) {
        writeFile(dest, "old");
        sornctl::StopSignals stop;
        EXPECT_EQ(stop.caught(), 0);
        struct Watch {
            sornctl::StopSignals* stop;
            DWORD event;
        } watch{&stop, c.event};
        net::setDownloadProgressHook(
            [](const net::DownloadProgress&, void* self) {
                auto* seen = static_cast<Watch*>(self);
                EXPECT_TRUE(sornctl::onConsoleEvent(seen->event));
                return seen->stop->caught() == 0;
            },
            &watch);
        SORNERROR er{};
        const std::string url = server.url("/trickle?bytes=200000&chunk=100&ms=20");
        EXPECT_FALSE(DownloadFileFromUrl(url.c_str(), dest.c_str(), &er));
        net::setDownloadProgressHook(nullptr, nullptr);
        EXPECT_EQ(stop.exitCode(), c.exitCode) << c.event;
        EXPECT_EQ(net::lastTransferFailure(), platform::kStoppedByHost);
        EXPECT_EQ(readFile(dest), "old");
        EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"dest"});
    }
    EXPECT_FALSE(sornctl::onConsoleEvent(0x7F)) << "an event of no stop request is passed on";
}

}  // namespace
}  // namespace sorn::test
