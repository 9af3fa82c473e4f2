#include "max/ConsoleStream.h"
#include "max/MaxSink.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <thread>

namespace {

using kxhost::PostLevel;

struct Post {
    PostLevel level;
    std::string text;
    const t_object* owner;
    bool operator==(const Post&) const = default;
};

class Console : public testing::Test {
protected:
    void SetUp() override { host.recorder().clear(); }
    std::vector<Post> posts() const
    {
        std::vector<Post> out;
        for (const auto& e : host.recorder().events())
            if (e.kind == kxhost::EventKind::post)
                out.push_back({e.level, e.text, e.owner});
        return out;
    }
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

TEST_F(Console, ExceptionsArePrefixed)
{
    kx::utility::logger stream(nullptr, 2);
    stream.logException(kx::utility::runtime_error_location(std::runtime_error("boom"), std::source_location::current()));
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::error, "Exception: boom\n", nullptr}}));
}

TEST_F(Console, ErrorLinesArePostedSeparately)
{
    kx::utility::postErrorLines(nullptr, "one\ntwo\n");
    kx::utility::postErrorLines(nullptr, "");
    EXPECT_EQ(posts(), (std::vector<Post>{{PostLevel::error, "one", nullptr}, {PostLevel::error, "two", nullptr}}));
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

} // namespace
