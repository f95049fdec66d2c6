// The post routine: the request it makes from the URL, the answer it keeps and the error
// text of every failure.
#include <gtest/gtest.h>

#include "net/http_status.h"
#include "net/internet_services.h"
#include "net_fixture.h"

namespace sorn::net {
namespace {

using platform::fake::faults;
using PostRoutine = test::NetFixture;

// The URL is cut at the question mark: "/echo" becomes the path and "a=1&b=2" the body of the
// post, which the server sends back. The referrer and the time limit come from the settings.
TEST_F(PostRoutine, RequestMadeFromTheUrl) {
    theApp().m_settings.referrerUrl = "http://desktop.site.test/";
    InternetServices services;
    EXPECT_TRUE(services.PostUrl(server->url("/echo?a=1&b=2").c_str()));
    EXPECT_EQ(services.response, "a=1&b=2");
    const auto posts = http.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].host, "127.0.0.1");
    EXPECT_EQ(posts[0].port, server->port());
    EXPECT_FALSE(posts[0].secure);
    EXPECT_EQ(posts[0].path, "/echo");
    EXPECT_EQ(posts[0].body, "a=1&b=2");
    EXPECT_EQ(posts[0].header, "Content-Type: application/x-www-form-urlencoded");
    // 14 characters for the name, colon and space plus 33 for the type make 47, so the header
    // carries no line end of its own.
    EXPECT_EQ(posts[0].header.size(), 47u);
    EXPECT_EQ(posts[0].accept, "*/*");
    EXPECT_EQ(posts[0].referrer, "http://desktop.site.test/");
    EXPECT_EQ(posts[0].userAgent, "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    EXPECT_EQ(posts[0].timeoutMs, 5000);
}

TEST_F(PostRoutine, SecureSchemeGoesToPort443OverTls) {
    faults().fail("InternetConnect", 12029);  // no network traffic in this test
    InternetServices services;
    EXPECT_FALSE(services.PostUrl("https://site.test/form?x=1"));
    // The request is recorded even though connecting fails, so its port and scheme can be checked
    // without reaching a server.
    ASSERT_EQ(http.posts().size(), 1u);
    EXPECT_TRUE(http.posts()[0].secure);
    EXPECT_EQ(http.posts()[0].port, 443);
    // The text names the server as the URL wrote it: no port was given, so 443 does not appear.
    EXPECT_EQ(services.errorText, "Failed to connect server site.test");
}

// A status such as 404 makes the call fail, and its body is not kept. A redirect is not followed:
// 302 is itself the outcome. 204 succeeds with an empty response.
TEST_F(PostRoutine, Answers) {
    struct Case {
        std::string path;
        bool result;
        std::string response;
        std::string errorText;
    };
    std::string zeroInSecondChunk = test::LoopbackServer::patternBytes(5000);
    // Byte 2100 lies in the second chunk, 2048 to 4095. Bytes 2048 to 2099 are kept, the rest of
    // that chunk is lost, and the third chunk adds 5000 - 4096 = 904 bytes, which makes a response
    // of 3004.
    zeroInSecondChunk[2100] = '\0';
    const Case cases[] = {
        {"/body?size=5000", true, test::LoopbackServer::patternBytes(5000), ""},
        {"/chunked?count=1000&size=5", true, test::LoopbackServer::patternBytes(5000), ""},
        {"/status/204", true, "", ""},
        {"/status/404", false, "", "HTTP Status = 404" + std::string(mapHTTPStatusCode(404))},
        {"/status/502", false, "",
         "HTTP Status = 502Bad Gateway - error response received from gateway"},
        {"/status/599", false, "", "HTTP Status = 599<value not mapped>"},
        {"/redirect?to=/echo", false, "",
         "HTTP Status = 302" + std::string(mapHTTPStatusCode(302))},
        // A 0 byte ends its 2048-byte chunk; later chunks are still appended.
        {"/zero?at=2100&size=5000", true,
         zeroInSecondChunk.substr(0, 2100) + zeroInSecondChunk.substr(4096), ""},
        {"/short", true, test::LoopbackServer::patternBytes(10), ""},
    };
    for (const Case& c : cases) {
        InternetServices services;
        EXPECT_EQ(services.PostUrl(server->url(c.path).c_str()), c.result) << c.path;
        EXPECT_EQ(services.response.size(), c.response.size()) << c.path;
        // Compared as a truth so that a mismatch does not print thousands of bytes; the size check
        // above gives the useful number.
        EXPECT_TRUE(services.response == c.response) << c.path;
        EXPECT_EQ(services.errorText, c.errorText) << c.path;
    }
}

// Failures of InternetOpen and HttpQueryInfo leave the text empty, so an empty errorText does not
// mean success; only the return value tells.
TEST_F(PostRoutine, FailedSteps) {
    struct Case {
        const char* call;
        std::string errorText;
    };
    const Case cases[] = {
        {"InternetOpen", ""},
        {"InternetConnect", "Failed to connect server 127.0.0.1:" + std::to_string(server->port())},
        {"HttpOpenRequest", "HttpOpenReqeust() failed."},
        {"HttpSendRequest", "HttpSendRequest() failed."},
        {"HttpQueryInfo", ""},
    };
    for (const Case& c : cases) {
        // Removes the fault of the previous pass, which would otherwise stop the routine at an
        // earlier step.
        faults().clear();
        faults().fail(c.call, 12002);
        InternetServices services;
        EXPECT_FALSE(services.PostUrl(server->url("/echo?a=1").c_str())) << c.call;
        EXPECT_EQ(services.errorText, c.errorText) << c.call;
        EXPECT_EQ(services.response, "") << c.call;
    }
}

TEST_F(PostRoutine, UnusableAddresses) {
    struct Case {
        std::string url;
        std::string errorText;
    };
    const Case cases[] = {
        {"http://127.0.0.1:99999/x", "Failed to connect server 127.0.0.1:99999"},
        {"http://", "Failed to connect server "},
        {"http://host?rnd=5", "Failed to connect server host?rnd=5"},
        {"http://127.0.0.1:1/x", "HttpSendRequest() failed."},
        {"http://" + std::string(3000, 'h') + "/x", "HttpSendRequest() failed."},
    };
    for (const Case& c : cases) {
        InternetServices services;
        EXPECT_FALSE(services.PostUrl(c.url.c_str())) << c.url.substr(0, 60);
        EXPECT_EQ(services.errorText, c.errorText) << c.url.substr(0, 60);
    }
}

TEST_F(PostRoutine, LongPathAndBodyArePostedWhole) {
    const std::string path = "/echo" + std::string(3000, 'p');
    const std::string body(100 * 1024, 'b');
    // The server is shared by the whole suite, so requests of earlier tests must go before exactly
    // one can be expected.
    server->clearRequests();
    InternetServices services;
    // The result is ignored: the test is about what reached the server, a path of 3005 characters
    // and a body of 102400, neither of them cut.
    services.PostUrl(server->url(path + "?" + body).c_str());
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, path);
    EXPECT_EQ(requests[0].body, body);
}

// A null URL is refused before a request is made, and the false result is its only sign.
TEST_F(PostRoutine, NullUrlFailsWithoutText) {
    InternetServices services;
    EXPECT_FALSE(services.PostUrl(nullptr));
    EXPECT_EQ(services.errorText, "");
    EXPECT_TRUE(http.posts().empty());
}

}  // namespace
}  // namespace sorn::net
