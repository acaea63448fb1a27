// Live pictures' rules without a stream: the settings file, the status
// files, the order of captures, the restart delay, which roots start the
// companion, the mark that tells a picture from a card, and what a capture
// refuses before opening anything.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "live/live_capture.h"
#include "live/live_picture.h"
#include "dataroot/live_settings.h"
#include "launch/live_pictures.h"
#include "tests/support/scratch.h"
#include "tools/live_companion.h"

namespace {

TEST(LiveSettings, ReadsWhatItKnowsAndKeepsDefaultsForTheRest) {
    const struct {
        const char* text;
        bool pictures;
        int interval;
        int connections;
    } cases[] = {
        {"", true, 60, 2},
        {"pictures off\n", false, 60, 2},
        {"pictures on\ninterval 10\nconnections 8\n", true, 10, 8},
        {"interval 4\nconnections 9\n", true, 60, 2},              // out of range
        {"interval 5\n", true, 5, 2},
        {"interval 86401\nconnections 0\n", true, 60, 2},
        {"interval -5\npictures maybe\n", true, 60, 2},            // not a value
        {"pictures off extra\n", true, 60, 2},                      // more than a value
        {"# pictures off\n", true, 60, 2},                          // a comment
        {"interval 99999999999999\n", true, 60, 2},                // too long
        {"  pictures   off  \r\n", false, 60, 2},
    };
    for (const auto& c : cases) {
        const LiveSettings settings = parseLiveSettings(c.text);
        EXPECT_EQ(settings.pictures, c.pictures) << c.text;
        EXPECT_EQ(settings.intervalSeconds, c.interval) << c.text;
        EXPECT_EQ(settings.connections, c.connections) << c.text;
    }
    LiveSettings off;
    off.pictures = false;
    off.intervalSeconds = 30;
    off.connections = 1;
    const LiveSettings again = parseLiveSettings(formatLiveSettings(off));
    EXPECT_FALSE(again.pictures);
    EXPECT_EQ(again.intervalSeconds, 30);
    EXPECT_EQ(again.connections, 1);
}

TEST(LiveSettings, StatusFilesHoldAKnownStateAndATime) {
    for (const char* state : {"live", "refused", "timed out", "not found", "no video", "not a stream"}) {
        const auto status = parseLiveStatus(formatLiveStatus(LiveStatus{state, 1796961379}));
        ASSERT_TRUE(status) << state;
        EXPECT_EQ(status->state, state);
        EXPECT_EQ(status->lastTry, 1796961379);
    }
    for (const char* bad : {"", "live\t1", "live 1\n", "dead\t1\n", "live\t\n", "live\t-1\n", "live\t1\t2\n",
                            "live\t1234567890123456789\n", "live\t1\nrefused\t2\n"})
        EXPECT_FALSE(parseLiveStatus(bad)) << bad;
    for (CaptureFailure failure : {CaptureFailure::refused, CaptureFailure::timedOut, CaptureFailure::notFound,
                                   CaptureFailure::noVideo, CaptureFailure::notAStream}) {
        EXPECT_TRUE(isLiveState(describeFailure(failure)));
        EXPECT_EQ(failureNamed(describeFailure(failure)), failure);
    }
}

TEST(LiveCompanion, CapturesTheWallFirstThenThePagesBeforeAndAfter) {
    std::vector<int> page;
    for (int n = 21; n <= 36; ++n) page.push_back(n);
    const std::vector<int> order = captureOrder(page);
    ASSERT_EQ(order.size(), 48u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 16), page);
    EXPECT_EQ(order[16], 5);
    EXPECT_EQ(order[31], 20);
    EXPECT_EQ(order[32], 37);
    EXPECT_EQ(order[47], 52);

    // At the start nothing below 1; a channel on two tiles once.
    const std::vector<int> first = captureOrder({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3});
    EXPECT_EQ(first.front(), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), 3), 1);
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), 1);
    EXPECT_TRUE(captureOrder({}).empty());
}

TEST(LiveCompanion, OneConnectionPerHostAndPort) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:8080/a/index.m3u8", "127.0.0.1:8080"},
        {"https://user:secret@tv.example/live?x=1", "tv.example"},
        {"rtsp://cam.example:554", "cam.example:554"},
        {"udp://@239.0.0.1:1234", "239.0.0.1:1234"},
        {"no address", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hostOf(c.address), c.host) << c.address;
}

TEST(LivePictures, RestartsAfterAGrowingDelayOfAtMostAMinute) {
    const long long expected[] = {1000, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int ends = 0; ends <= 8; ++ends) EXPECT_EQ(restartDelayMilliseconds(ends), expected[ends]) << ends;
    EXPECT_EQ(restartDelayMilliseconds(1000), 60000);
}

TEST(LivePictures, OnlyARootWithMediaEntriesStartsTheCompanion) {
    EXPECT_FALSE(hasMediaEntries(""));
    EXPECT_FALSE(hasMediaEntries("1\thttps://example.com/\n2\thttps://example.org/\n"));
    EXPECT_FALSE(hasMediaEntries("# 10000\thttp://tv.example/a.m3u8\tmedia\n"));
    EXPECT_TRUE(hasMediaEntries("1\thttps://example.com/\n10000\thttp://tv.example/a.m3u8\tmedia\n"));
}

TEST(LivePictures, PicturesCarryAMarkThatCardsDoNot) {
    CardCanvas canvas{cardWidth, cardHeight, std::vector<unsigned char>(cardWidth * cardHeight * 3, 90)};
    const std::string jpeg = markedJpeg(canvas);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_TRUE(isLivePicture(jpeg));
    CardCanvas decoded;
    ASSERT_TRUE(decodeCard(jpeg, decoded)) << "a marked picture is still a plain JPEG";
    EXPECT_EQ(decoded.width, cardWidth);
    EXPECT_NEAR(decoded.pixels[0], 90, 4);
    EXPECT_FALSE(isLivePicture(jpeg.substr(0, 2) + jpeg.substr(26)));
    EXPECT_FALSE(isLivePicture(""));
    EXPECT_FALSE(isLivePicture("\xFF\xD8\xFF\xE0"));
}

TEST(LiveCapture, RefusesAddressesThatAreNoNetworkStreamUnopened) {
    for (const char* address : {"file:///etc/passwd", "/etc/passwd", "concat:a|b", "data:,x", "subfile:x",
                                "pipe:0", "http://", "javascript:alert(1)"}) {
        const Capture capture = captureFirstPicture(address, CaptureLimits{});
        EXPECT_EQ(capture.failure, CaptureFailure::refused) << address;
        EXPECT_TRUE(capture.pixels.empty());
    }
    const std::string protocols = captureProtocols;
    for (const char* never : {"file", "concat", "subfile", "data", "pipe", "fd"})
        EXPECT_EQ(("," + protocols + ",").find(std::string(",") + never + ","), std::string::npos) << never;
}

}  // namespace

// A merged channel's live picture comes from the first of its addresses that
// gives one, its own first.
namespace {
std::vector<std::string> triedAddresses;
Capture answerFrom(const std::string& address, const CaptureLimits&) {
    triedAddresses.push_back(address);
    Capture capture;
    capture.failure = address.find("alive") != std::string::npos ? CaptureFailure::none : CaptureFailure::refused;
    return capture;
}
}  // namespace

TEST(LiveCompanion, AMergedChannelShowsTheFirstAlternativeThatWorks) {
    ScratchRoot scratch;
    writeFile("VESTRALUME/links.tsv", "10001\thttp://dead.example/a\tmedia\n"
                                      "10002\thttp://gone.example/b\tmedia\n"
                                      "10003\thttp://alive.example/c\tmedia\n");
    writeFile("VESTRALUME/1/count.txt", "1\n");
    writeFile("VESTRALUME/1/1.txt", "10001\nFilm\n");
    writeFile("VESTRALUME/1/alternatives.tsv", "1\t10001\t10002\t10003\n");
    const std::optional<LiveChannel> channel = mediaChannel(1, 1, readMediaDirectory());
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->alternatives,
              (std::vector<std::string>{"http://gone.example/b", "http://alive.example/c"}));
    triedAddresses.clear();
    EXPECT_EQ(captureFirstWorking(*channel, CaptureLimits(), answerFrom).failure, CaptureFailure::none);
    EXPECT_EQ(triedAddresses.size(), 3u);
    // Stopped: nothing more is tried.
    std::atomic<bool> stop{true};
    CaptureLimits stopped;
    stopped.stop = &stop;
    triedAddresses.clear();
    EXPECT_EQ(captureFirstWorking(*channel, stopped, answerFrom).failure, CaptureFailure::refused);
    EXPECT_EQ(triedAddresses.size(), 1u);
    // Without the file: the address alone.
    std::remove("VESTRALUME/1/alternatives.tsv");
    EXPECT_TRUE(mediaChannel(1, 1, readMediaDirectory())->alternatives.empty());
}
