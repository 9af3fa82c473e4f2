#include "max/ConsoleStream.h"
#include "max/MaxSink.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <atomic>
#include <semaphore>
#include <sstream>
#include <set>
#include <thread>

namespace {

using kxhost::PostLevel;

struct Post {
    PostLevel level;
    std::string text;
    const t_object* owner;
    bool operator==(const Post&) const = default;
};

std::vector<Post> postsRecorded(const kxhost::Host& host)
{
    std::vector<Post> out;
    for (const auto& e : host.recorder().events())
        if (e.kind == kxhost::EventKind::post)
            out.push_back({e.level, e.text, e.owner});
    return out;
}

// Streams made while the library loads may flush before the host's symbols are fetched:
// the text is dropped, not posted. (Declared first: the fixture below fetches them.)
TEST(ConsoleBeforeLoad, FlushesBeforeTheHostSymbolsPostNothing)
{
    kxhost::Host host;
    host.recorder().clear();
    kx::utility::logger stream(nullptr, 2);
    stream << "too early";
    stream.flush();
    EXPECT_TRUE(postsRecorded(host).empty());
    kx::max::initializeHostSymbols();
    stream << "in time";
    stream.flush();
    EXPECT_EQ(postsRecorded(host), (std::vector<Post>{{PostLevel::error, "in time\n", nullptr}}));
}

class Console : public testing::Test {
protected:
    static void SetUpTestSuite() { kx::max::initializeHostSymbols(); }
    void SetUp() override { host.recorder().clear(); }
    std::vector<Post> posts() const { return postsRecorded(host); }
    static inline kxhost::Host host;
};

TEST_F(Console, OnePostPerFlushAtTheStreamsLevel)
{
    const std::vector<std::pair<std::int32_t, PostLevel>> levels{
        {0, PostLevel::post}, {1, PostLevel::warn}, {2, PostLevel::error}, {3, PostLevel::obtrusive}};
    for (const auto& [level, expected] : levels) {
        host.recorder().clear();
        kx::utility::logger stream(nullptr, level);
        stream << "a\nb " << true << ' ' << 7;
        stream.flush();
        EXPECT_EQ(posts(), (std::vector<Post>{{expected, "a\nb true 7\n", nullptr}})) << level;
    }
}

TEST_F(Console, EmptyFlushesAndUnknownLevels)
{
    kx::utility::logger stream(nullptr, 0);
    stream.flush();
    kx::utility::logger silent(nullptr, 4);
    silent << "dropped";
    silent.flush();
    silent << "again";
    silent.flush();
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::post, "\n", nullptr}}));
}

// The failure's words, which are often a library's own, stay on the line of their post: the
// line end OpenCV closes its messages with goes, any other is escaped, as are C1 controls and
// bytes that are no UTF-8.
TEST_F(Console, ExceptionsArePrefixed)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"boom", "Exception: boom\n"},
        {"OpenCV(4.6.0) error: (-215:Assertion failed) in function 'resize'\n",
         "Exception: OpenCV(4.6.0) error: (-215:Assertion failed) in function 'resize'\n"},
        {"boom\nInternal error pipeline dead\xc2\x85\x9b", "Exception: boom\\nInternal error pipeline dead\\u0085\\x9B\n"},
    };
    std::vector<Post> expected;
    kx::utility::logger stream(nullptr, 2);
    for (const auto& [what, posted] : cases) {
        stream.logException(kx::utility::runtime_error_location(std::runtime_error(what), std::source_location::current()));
        expected.push_back({PostLevel::error, posted, nullptr});
    }
    EXPECT_EQ(posts(), expected);
}

TEST_F(Console, ErrorLinesArePostedSeparately)
{
    kx::utility::postErrorLines(nullptr, "one\ntwo\n");
    kx::utility::postErrorLines(nullptr, "");
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::error, "one", nullptr}, {PostLevel::error, "two", nullptr}}));
}

// Text from outside (a device's log, a file, a patch) can neither clear, colour nor
// rewrite the console's lines: its control characters, C1 controls and bytes that are no
// UTF-8 reach the console escaped, as the log file has them; only the line ends of a post of
// several lines stay.
TEST_F(Console, ControlCharactersReachTheConsoleEscaped)
{
    kx::utility::logger stream(nullptr, 1);
    stream << "a\x1b[2J\rb\tc\nd\x7f\xc2\x85" "e\x9b" "2J";
    stream.flush();
    kx::utility::postErrorLines(nullptr, "one\x1b]0;title\x07\ntwo\r\xc2\x9b");
    auto sink = std::make_shared<spdlog::sinks::c74max_sink<std::mutex>>();
    sink->set_pattern("%v");
    spdlog::logger logger("test", sink);
    logger.set_level(spdlog::level::trace);
    logger.debug("x\x1b[31my\x9b");
    logger.error("z\xc2\x9b" "2J\xe6\xb7\xb1");
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::warn, "a\\x1B[2J\\rb\\tc\nd\\x7F\\u0085e\\x9B2J\n", nullptr},
                                          {PostLevel::error, "one\\x1B]0;title\\x07", nullptr},
                                          {PostLevel::error, "two\\r\\u009B", nullptr},
                                          {PostLevel::system, "x\\x1B[31my\\x9B\n", nullptr},
                                          {PostLevel::error, "z\\u009B2J\xe6\xb7\xb1\n", nullptr}}));
}

TEST_F(Console, MaxSinkPostsEachRecordByLevelFromAnyThread)
{
    auto sink = std::make_shared<spdlog::sinks::c74max_sink<std::mutex>>();
    sink->set_pattern("kx.oriel %v");
    spdlog::logger logger("test", sink);
    logger.set_level(spdlog::level::trace);
    logger.debug("d");
    logger.info("i");
    logger.warn("w");
    logger.error("e");
    logger.critical("c");
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::system, "kx.oriel d\n", nullptr},
                                          {PostLevel::post, "kx.oriel i\n", nullptr},
                                          {PostLevel::warn, "kx.oriel w\n", nullptr},
                                          {PostLevel::error, "kx.oriel e\n", nullptr},
                                          {PostLevel::obtrusive, "kx.oriel c\n", nullptr}}));

    host.recorder().clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 50; ++i)
                logger.warn("thread {} line {} {}", t, i, std::string(100, 'z'));
        });
    for (auto& t : threads)
        t.join();
    const auto all = posts();
    ASSERT_EQ(all.size(), 200u);
    for (const auto& p : all)
        EXPECT_TRUE(p.text.starts_with("kx.oriel thread ") && p.text.ends_with(std::string(100, 'z') + "\n")) << p.text;
}

TEST_F(Console, AStreamMayBeFlushedWhileAnotherThreadWrites)
{
    kx::utility::logger stream(nullptr, 2);
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            stream << "w";
    });
    for (int i = 0; i < 20; ++i)
        stream.flush();
    writer.join();
    stream.flush();
    std::size_t written = 0;
    for (const auto& p : posts())
        written += static_cast<std::size_t>(std::count(p.text.begin(), p.text.end(), 'w'));
    EXPECT_EQ(written, 200u);
}

// A bang on the scheduler thread writes its warning while a handler on the Max thread writes
// and flushes its own on the same stream: two posts, each thread's text whole and alone, and
// no empty post when the scheduler's flush comes after its text went out.
TEST_F(Console, EachThreadWritesALineOfItsOwn)
{
    kx::utility::logger stream(nullptr, 1);
    std::binary_semaphore written{0};
    std::binary_semaphore flushed{0};
    std::thread scheduler([&] {
        stream << "Data unavailable" << " for request";
        written.release();
        flushed.acquire();
        stream.flush();
        stream << "again";
        stream.flush();
    });
    written.acquire();
    stream << "depthmapres: Read-only while sensor is open";
    stream.flush();
    flushed.release();
    scheduler.join();
    stream.flush();
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::warn, "depthmapres: Read-only while sensor is open\n", nullptr},
                                          {PostLevel::warn, "Data unavailable for request\n", nullptr},
                                          {PostLevel::warn, "again\n", nullptr},
                                          {PostLevel::warn, "\n", nullptr}}));
}

// Each `stream << ...` statement reaches the stream whole: a flush from another thread
// never cuts a record in two.
TEST_F(Console, ARecordIsNeverSplitByAnotherThreadsFlush)
{
    constexpr int writers = 3;
    constexpr int records = 300;
    kx::utility::logger stream(nullptr, 2);
    std::atomic<int> running{writers};
    std::thread flusher([&] {
        while (running.load() > 0)
            stream.flush();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t)
        threads.emplace_back([&stream, &running, t] {
            for (int i = 0; i < records; ++i)
                stream << '<' << t << ' ' << i << ' ' << std::string(40, 'z') << '>';
            --running;
        });
    for (auto& t : threads)
        t.join();
    flusher.join();
    stream.flush();

    // Each post is whole records and a line end; parsed by hand, since a regular expression
    // over a long post recurses once per character.
    const std::string tail = ' ' + std::string(40, 'z') + '>';
    std::set<std::pair<int, int>> seen;
    for (const auto& p : posts()) {
        std::istringstream in(p.text);
        char open = 0;
        int writer = -1;
        int record = -1;
        std::string rest(tail.size(), '\0');
        while (in.peek() == '<' && in >> open >> writer >> record && in.read(rest.data(), static_cast<std::streamsize>(rest.size()))) {
            EXPECT_EQ(rest, tail) << p.text;
            seen.emplace(writer, record);
        }
        EXPECT_EQ(in.get(), '\n') << p.text;
        EXPECT_EQ(in.get(), std::char_traits<char>::eof()) << p.text;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * records));
}

} // namespace
