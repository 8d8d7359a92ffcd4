// The log file modes, the announcement, the message ring, the option
// switches, tracked allocation and the string pool.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "base/digest.h"
#include "base/log.h"
#include "base/mem.h"
#include "base/options.h"
#include "base/strpool.h"
#include "support/test_files.h"

namespace {

// The process id in the name keeps runs of the test binary that share one temporary folder from
// writing into each other's files.
std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "dwlog_" + std::to_string(getpid()) + "_" + name;
}

// Lines of the log without their time stamps.
std::string unstamped(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops everything up to the first "] " only on lines that begin with '[', so stamped
        // entries compare without their time and other lines pass unchanged.
        size_t close = line.find("] ");
        out += (line[0] == '[' && close != std::string::npos ? line.substr(close + 2) : line) + "\n";
    }
    return out;
}

// Clears both variables and resets after each test, so the next test starts from a log with no
// file set.
struct LogTest : ::testing::Test {
    void TearDown() override {
        unsetenv("KWIL_LOGFILE");
        unsetenv("KWIL_LOGFILE_FLAGS");
        log_reset_for_tests();
    }
    // Sets or removes each variable before the reset, as these tests rely on the reset log reading
    // them afresh.
    void open_with(const char* logfile, const char* flags) {
        if (logfile) setenv("KWIL_LOGFILE", logfile, 1); else unsetenv("KWIL_LOGFILE");
        if (flags) setenv("KWIL_LOGFILE_FLAGS", flags, 1); else unsetenv("KWIL_LOGFILE_FLAGS");
        log_reset_for_tests();
    }
};

TEST_F(LogTest, ModesTruncateAppendAndFlagsOverride) {
    std::string path = temp_path("modes.txt");
    // A bare path or ">" truncates and ">>" appends, while the flags "w" or "a" override whichever
    // prefix is given.
    struct mode_case {
        std::string logfile;
        const char* flags;
        bool keeps_old;
    } cases[] = {
        {path, nullptr, false},
        {">" + path, nullptr, false},
        {">>" + path, nullptr, true},
        {">>" + path, "w", false},
        {path, "a", true},
    };
    for (const mode_case& c : cases) {
        // Rewritten before every case so each mode starts from the same one-line file.
        ASSERT_TRUE(write_file(path, "old line\n"));
        open_with(c.logfile.c_str(), c.flags);
        log_printf("new %d\n", 1);
        log_close();
        std::string text = unstamped(slurp(path));
        EXPECT_EQ(text.find("old line") != std::string::npos, c.keeps_old) << c.logfile << " " << (c.flags ? c.flags : "");
        // The two header lines and the first entry must come in this order, one right after the
        // other.
        EXPECT_NE(text.find("Logfile \"" + path + "\" opened\nKWIL 0.31\nnew 1\n"), std::string::npos) << text;
    }
}

TEST_F(LogTest, AnnouncementNamesTheFileAndIsNotWritten) {
    std::string path = temp_path("announced.txt");
    open_with(nullptr, nullptr);
    // With no KWIL_LOGFILE set, text of the form KWIL_LOGFILE=path opens that path. The expected
    // file holds only the header and "after", so the announcement itself is not written.
    log_text(("KWIL_LOGFILE=" + path).c_str());
    log_text("after\n");
    log_close();
    EXPECT_EQ(unstamped(slurp(path)), "Logfile \"" + path + "\" opened\nKWIL 0.31\nafter\n");

    // With KWIL_LOGFILE set, an announcement only opens the named file.
    std::string other = temp_path("named.txt");
    open_with(other.c_str(), nullptr);
    log_text(("KWIL_LOGFILE=" + path).c_str());
    log_close();
    EXPECT_NE(slurp(other).find("KWIL 0.31"), std::string::npos);
}

TEST_F(LogTest, EntriesAreStampedAndHiddenOnesDropped) {
    std::string path = temp_path("stamps.txt");
    open_with(path.c_str(), nullptr);
    // An entry starting with the byte 0x13 must not reach the file.
    log_text("\x13hidden\n");
    log_error("disk on fire");
    log_close();
    // Written after log_close, so it must not reach the file either.
    log_text("after close\n");
    std::string text = slurp(path);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
    // The last error is kept without the "Error: " that its line in the file carries.
    EXPECT_STREQ(log_last_error(), "disk on fire");
    // "[h:mm:ss.hh] " in front of every entry.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        int h, m, s, c;
        // Hours take any number of digits, while minutes, seconds and hundredths are each read as
        // up to two digits.
        EXPECT_EQ(sscanf(line.c_str(), "[%d:%2d:%2d.%2d] ", &h, &m, &s, &c), 4) << line;
    }
    EXPECT_NE(text.find("Error: disk on fire\n"), std::string::npos);
}

TEST_F(LogTest, UnopenableFileDropsEntriesQuietly) {
    open_with("/nonexistent-folder/log.txt", nullptr);
    log_text("nowhere\n");  // must not crash
    SUCCEED();
}

TEST_F(LogTest, MessagesFillTheRingAndAreLoggedWhole) {
    std::string path = temp_path("messages.txt");
    open_with(path.c_str(), nullptr);
    message_clear();
    g_messages.limit = 5;
    std::string long_text(200, 'm');
    message_add(long_text.c_str());
    // The ring holds the 200-character message cut to 127 characters, while the file gets it
    // whole, as checked below.
    EXPECT_EQ(strlen(g_messages.lines[0]), 127u);
    EXPECT_EQ(g_messages.visible, 1);
    // There are 1001 messages in all. The write index wraps so the last one lands in slot 0 and
    // next moves to slot 1, while visible stays capped at the limit of 5.
    for (int i = 1; i <= 1000; i++) message_printf("line %d", i);
    EXPECT_STREQ(g_messages.lines[0], "line 1000");  // the 1001st message
    EXPECT_EQ(g_messages.next, 1);
    EXPECT_EQ(g_messages.visible, 5);
    message_add("\x1b[31mred\n");
    log_close();
    std::string text = slurp(path);
    EXPECT_NE(text.find(long_text + "\n"), std::string::npos);
    // The text is logged as given, with "\x1b[0m" written after its newline.
    EXPECT_NE(text.find("\x1b[31mred\n\x1b[0m"), std::string::npos);
}

TEST_F(LogTest, VisibleMessagesExpireOneAtATime) {
    message_clear();
    g_messages.limit = 5;
    // Run at 10.0 before the adds. The checks below show one message gone by 12.5, and the other
    // still shown at 13.0 but gone by 17.6.
    message_expire(10.0);
    message_add("a");
    message_add("b");
    EXPECT_EQ(g_messages.visible, 2);
    message_expire(11.0);
    EXPECT_EQ(g_messages.visible, 2);  // shown for 2 s
    message_expire(12.5);
    EXPECT_EQ(g_messages.visible, 1);
    message_expire(13.0);
    EXPECT_EQ(g_messages.visible, 1);  // the next goes 5 s later
    message_expire(17.6);
    EXPECT_EQ(g_messages.visible, 0);
}

// Writes KWIL_OPTIONS and resets, so the next option_bool or option_int reads the new value.
struct OptionsTest : ::testing::Test {
    void set(const char* value) {
        setenv("KWIL_OPTIONS", value, 1);
        options_reset_for_tests();
    }
    void TearDown() override {
        unsetenv("KWIL_OPTIONS");
        options_reset_for_tests();
    }
};

TEST_F(OptionsTest, BooleanAndIntegerSwitches) {
    set("[dsnd:off][waveout:yes][threaded:on][dinput:no][fullscreen:maybe][sound-rate:44100Hz][sound-channels: -3]"
        "[sound-mixahead:x]");
    // Values take the form [name:value]. "off" and "no" read false, and "yes" and "on" read true.
    EXPECT_FALSE(option_bool("dsnd", true));
    EXPECT_TRUE(option_bool("waveout", false));
    EXPECT_TRUE(option_bool("threaded", false));
    EXPECT_FALSE(option_bool("dinput", true));
    EXPECT_TRUE(option_bool("fullscreen", true));  // unrecognised: the default
    EXPECT_FALSE(option_bool("fullscreen", false));
    // Leading digits are read and the trailing "Hz" is ignored. " -3" shows that a leading space
    // and a minus sign are accepted, and "x", with no digits, gives the default.
    EXPECT_EQ(option_int("sound-rate", 22050), 44100);
    EXPECT_EQ(option_int("sound-channels", 16), -3);
    EXPECT_EQ(option_int("sound-mixahead", 125), 125);
    EXPECT_TRUE(option_bool("dinputsticksonly", true));  // absent
    set("");
    // After set(""), every option falls back to its default.
    EXPECT_EQ(option_int("sound-rate", 22050), 22050);
}

// DW_CHECK_ALLOC=1 is set before the reset, and the first test confirms through mem_tracking()
// that tracking is on.
struct AllocTest : ::testing::Test {
    void SetUp() override {
        setenv("DW_CHECK_ALLOC", "1", 1);
        mem_reset_for_tests();
    }
    void TearDown() override {
        unsetenv("DW_CHECK_ALLOC");
        mem_reset_for_tests();
    }
};

TEST_F(AllocTest, DoubleReleaseIsReportedAndNotFreedAgain) {
    ASSERT_TRUE(mem_tracking());
    int before = mem_tracked_count();
    void* block = mem_alloc(32);
    EXPECT_EQ(mem_tracked_count(), before + 1);
    // The first release removes the entry, so the second finds none and is reported on standard
    // error with the block's address.
    mem_free(block);
    EXPECT_EQ(mem_tracked_count(), before);
    testing::internal::CaptureStderr();
    mem_free(block);
    std::string err = testing::internal::GetCapturedStderr();
    char expected[64];
    snprintf(expected, sizeof expected, "Allocation not found for %p!\n", block);
    EXPECT_EQ(err, expected);
}

TEST_F(AllocTest, ResizeMovesTheEntryAndAFailedResizeKeepsIt) {
    char* block = (char*)mem_alloc(16);
    // The tracked entry follows the block to its new address, so the count stays the same.
    block = (char*)mem_realloc(block, 4096);
    ASSERT_NE(block, nullptr);
    int count = mem_tracked_count();
    // A request no allocator can meet: the old block stays live and tracked.
    void* failed = mem_realloc(block, SIZE_MAX / 2);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(mem_tracked_count(), count);
    testing::internal::CaptureStderr();
    mem_free(block);
    // A release with no report shows the resized block is still the one tracked.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The staged refusal takes exactly the chosen call: the ones around it are
// served, a refused resize leaves its block live and tracked, and nothing
// refused is tracked.
TEST_F(AllocTest, AStagedRefusalTakesOnlyTheChosenAllocation) {
    int count = mem_tracked_count();
    // 1 lets one call through before refusing the next. first is served, the resize is refused and
    // after is served, which leaves two new entries.
    mem_fail_for_tests(1);
    char* first = (char*)mem_alloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(mem_realloc(first, 64), nullptr);
    void* after = mem_alloc(16);
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(mem_tracked_count(), count + 2);
    // 0 refuses the very next call, so this allocation gets null and adds no entry.
    mem_fail_for_tests(0);
    EXPECT_EQ(mem_alloc(16), nullptr);
    EXPECT_EQ(mem_tracked_count(), count + 2);
    mem_fail_for_tests(0);
    // Staging 0 and then -1 leaves the next allocation served, so -1 clears a pending refusal.
    mem_fail_for_tests(-1);
    void* served = mem_alloc(16);
    EXPECT_NE(served, nullptr);
    testing::internal::CaptureStderr();
    mem_free(first);
    mem_free(after);
    mem_free(served);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Freeing the three served blocks brings the count back to where the test began, with nothing
    // reported.
    EXPECT_EQ(mem_tracked_count(), count);
}

TEST_F(AllocTest, ReportListsLiveBlocksOldestFirst) {
    void* a = mem_alloc(8);
    void* b = mem_alloc(8);
    testing::internal::CaptureStderr();
    // Each live block is listed as address:index, numbered 0 and 1 in the order allocated. The
    // exact match shows nothing else was live after the reset in SetUp.
    mem_report();
    std::string report = testing::internal::GetCapturedStderr();
    char line_a[64], line_b[64];
    snprintf(line_a, sizeof line_a, "%p:0\n", a);
    snprintf(line_b, sizeof line_b, "%p:1\n", b);
    EXPECT_EQ(report, std::string(line_a) + line_b);
    mem_free(a);
    mem_free(b);
}

TEST(StringPool, EqualTextsShareOneCopy) {
    char text[] = "rabbithill";
    const char* a = string_shared(text);
    // Changing the buffer after the call does not change a, so the pool holds its own copy.
    text[0] = 'R';
    const char* b = string_shared("rabbithill");
    EXPECT_EQ(a, b);
    // Compares text, not pointers: "Rabbithill" gets an entry of its own.
    EXPECT_STRNE(string_shared(text), a);
    // Growing the pool keeps earlier pointers valid, so the same text still returns a.
    for (int i = 0; i < 100; i++) string_shared(std::to_string(i).c_str());  // grows past its first capacity
    EXPECT_EQ(string_shared("rabbithill"), a);
}

TEST(Digest, KnownSha1Values) {
    struct vector_case {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const vector_case& c : cases) {
        sha1_context ctx;
        sha1_begin(&ctx);
        // Fed in uneven pieces to cross block boundaries.
        for (size_t at = 0; at < c.input.size(); at += 37) sha1_add(&ctx, c.input.data() + at, std::min<size_t>(37, c.input.size() - at));
        uint8_t digest[20];
        char hex[41];
        sha1_end(&ctx, digest);
        sha1_hex(digest, hex);
        EXPECT_STREQ(hex, c.hex) << c.input.substr(0, 20);
    }
}

}  // namespace

namespace {

TEST(FatalPath, OutOfMemoryExitsWithCodeOneAndSaysSo) {
    // Without a display the text goes to standard error.
    g_fatal_hooks = {nullptr, nullptr, nullptr};
    // EXPECT_EXIT runs the call in a child process, so its exit(1) ends only that child. The
    // pattern is matched against the child's standard error.
    EXPECT_EXIT(fatal_out_of_memory(), testing::ExitedWithCode(1), "Out of virtual memory");
    // SIZE_MAX / 2 elements of 4 bytes cannot be allocated, so this call must take the same exit.
    EXPECT_EXIT(mem_calloc_or_die(SIZE_MAX / 2, 4), testing::ExitedWithCode(1), "Out of virtual memory");
}

// The hooks set these in the child, so their values reach the test only through the text that
// box_hook prints.
bool g_audio_closed_first = false;
bool g_window_closed = false;
// True only when audio is closed while the window is still open.
void close_audio_hook() { g_audio_closed_first = !g_window_closed; }
void close_window_hook() { g_window_closed = true; }
// Prints the title, the text and the hook order to standard error, where EXPECT_EXIT can match
// them.
bool box_hook(const char* title, const char* text) {
    fprintf(stderr, "box %s/%s audio-first=%d\n", title, text, g_audio_closed_first);
    return true;
}

TEST(FatalPath, ClosesAudioThenWindowThenShowsTheBox) {
    g_fatal_hooks = {close_audio_hook, close_window_hook, box_hook};
    // The pattern needs the title Error and audio-first=1, so the audio hook must run before the
    // window hook.
    EXPECT_EXIT(fatal_out_of_memory(), testing::ExitedWithCode(1), "box Error/Out of virtual memory audio-first=1");
    // Clears the hooks in this process so later tests run without them.
    g_fatal_hooks = {nullptr, nullptr, nullptr};
}

}  // namespace
