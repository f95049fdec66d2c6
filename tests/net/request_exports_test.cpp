// The request exports share one last response: a host that breaks the one-request-at-a-time
// rule still reads whole responses.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "sorn/net.h"

namespace sorn::net {
namespace {

using RequestExports = test::NetFixture;

// Four threads post while a fifth keeps reading the shared response. A mixture of two answers
// would show as a wrong length or wrong bytes.
TEST_F(RequestExports, ConcurrentRequestsLeaveAWholeLastResponse) {
    // The sizes differ, so the length of a response tells which request it came from.
    const std::vector<size_t> sizes = {1000, 3000, 7000, 20000};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> posters;
    for (size_t size : sizes) {
        // size is captured by value because the loop variable is gone while the thread still runs.
        posters.emplace_back([&, size] {
            const std::string url = server->url("/body?size=" + std::to_string(size));
            for (int i = 0; i < 20; ++i) {
                SORNERROR er;
                uint32_t length = 0;
                if (!PostUrl(url.c_str(), &length, &er)) continue;
                ++answered;
                if (length != size) ++torn;
            }
        });
    }
    std::thread reader([&] {
        // One byte more than the longest answer, for the terminator.
        std::string buffer(20001, '\0');
        while (!stop) {
            GetQueryUrlResponse(buffer.data(), static_cast<int32_t>(buffer.size()));
            const std::string seen(buffer.c_str());
            const bool whole =
                seen.empty() || (std::set<size_t>(sizes.begin(), sizes.end()).count(seen.size()) &&
                                 seen == test::LoopbackServer::patternBytes(seen.size()));
            if (!whole) ++torn;
        }
    });
    // The posters finish first, so the reader covers their whole run before it is stopped.
    for (auto& poster : posters) poster.join();
    stop = true;
    reader.join();
    // 4 threads times 20 posts; a failed post is skipped above and shows up here.
    EXPECT_EQ(answered, 80);
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace sorn::net
