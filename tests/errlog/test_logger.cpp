/*
 * Checks the logger: how ParseLogLevel reads a level string, how StartupConfigure applies the
 * variable named by the branding, severity names and filtering by tllog_severity_level, the
 * fixed-width columns of each line, and that concurrent writers produce whole lines on the real
 * standard error. Each test sets the level through ScopedLogLevel so the old one comes back, and
 * most read their output through CerrCapture.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "errlog_support.h"

namespace errlog_test {
namespace {

TEST(LogLevelParsing, ConvertsLikeAnUnsignedNumberWithBaseDetection) {
  struct Case {
    const char* text;
    bool applied;
    uint64_t level;
  };
  // The prefix picks the base (0x for hex, a leading 0 for octal), and reading stops at the first
  // character that does not fit. The largest unsigned value, whether written out, reached from -1
  // or hit on overflow, is refused and leaves the level alone; every other result, including 0
  // when there are no digits, is applied.
  const Case cases[] = {
      {"4", true, 4},
      {"0x6", true, 6},
      {"0X1f", true, 31},
      {"010", true, 8},   // leading zero: octal
      {"09", true, 0},    // stops at the first digit that is not octal
      {"6abc", true, 6},  // stops at the first character that does not fit
      {"abc", true, 0},   // no digits at all
      {"", true, 0},
      {"18446744073709551614", true, 18446744073709551614ULL},
      {"-1", false, 0},                       // wraps to the largest value
      {"18446744073709551615", false, 0},     // the largest value itself
      {"99999999999999999999999", false, 0},  // overflow saturates
      {"0xFFFFFFFFFFFFFFFFFF", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t level = 12345;
    EXPECT_EQ(ParseLogLevel(c.text, &level), c.applied) << '"' << c.text << '"';
    EXPECT_EQ(level, c.applied ? c.level : 12345u) << '"' << c.text << '"';
  }
  uint64_t level = 3;
  // A null string is refused as well.
  EXPECT_FALSE(ParseLogLevel(nullptr, &level));
  EXPECT_EQ(level, 3u);
}

class LevelBranding : public DefaultBranding {
 public:
  explicit LevelBranding(std::string name) : name_(std::move(name)) {}
  std::string EnvvarLogLevel() const override { return name_; }

 private:
  std::string name_;
};

TEST(LogLevelStartup, AppliesTheBrandingsVariableOnlyWhenSetAndMeaningful) {
  ScopedLogLevel restore(1);
  const char* var = "MORLO_ERRLOG_TEST_LOG_LEVEL";
  const SharedPointer<GenTLBranding> branding(new LevelBranding(var));
  // InitLogging returns the same control on each call.
  LoggerInit* control = InitLogging();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(InitLogging(), control);

  unsetenv(var);
  control->StartupConfigure(branding);
  EXPECT_EQ(tllog_severity_level.load(), 1u) << "unset variable leaves the level";

  struct Case {
    const char* value;
    uint64_t level_after;  // starting from level 1
  };
  // "-1" leaves level 1 because the parse is refused, while "abc" parses to 0 and is applied.
  const Case cases[] = {{"4", 4}, {"0x6", 6}, {"abc", 0}, {"-1", 1}, {"010", 8}};
  for (const Case& c : cases) {
    tllog_severity_level.store(1);
    setenv(var, c.value, 1);
    control->StartupConfigure(branding);
    EXPECT_EQ(tllog_severity_level.load(), c.level_after) << c.value;
  }
  unsetenv(var);

  // A branding that names no variable, and no branding at all, change nothing.
  tllog_severity_level.store(5);
  control->StartupConfigure(SharedPointer<GenTLBranding>(new DefaultBranding));
  control->StartupConfigure(SharedPointer<GenTLBranding>());
  EXPECT_EQ(tllog_severity_level.load(), 5u);

  // Shutdown sets the level to 0, which lets no line through.
  control->PrepareForShutdown();
  EXPECT_EQ(tllog_severity_level.load(), 0u);
}

TEST(LogSeverity, NamesAndFiltering) {
  // Severities 1 to 6 have names; 0, 7 and anything larger print "?".
  const char* names[] = {"?", "Critical", "Error", "Warning", "Info", "Debug", "Trace", "?"};
  for (uint64_t s = 0; s < 8; ++s) EXPECT_STREQ(SeverityToStr(s), names[s]) << s;
  EXPECT_STREQ(SeverityToStr(~0ULL), "?");

  int formatted = 0;
  // Counts how often a message is built, so the test can see whether a filtered TLLOG evaluates
  // its text.
  auto text = [&formatted](const char* t) {
    ++formatted;
    return t;
  };
  {
    // Level 4 lets through severities 1 to 4, Critical up to Info.
    ScopedLogLevel level(4);
    CerrCapture capture;
    for (uint64_t s = TLLOG_CRITICAL; s <= TLLOG_TRACE; ++s) {
      TLLOG("Chan", s, text(SeverityToStr(s)) << "-line");
    }
    const std::string out = capture.Text();
    for (const char* shown : {"Critical-line", "Error-line", "Warning-line", "Info-line"}) {
      EXPECT_NE(out.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(out.find("Debug-line"), std::string::npos);
    EXPECT_EQ(out.find("Trace-line"), std::string::npos);
    EXPECT_EQ(formatted, 4) << "text of a filtered line must not be formatted";
  }
  {
    // Level 0 drops even critical lines, and their text is not built.
    ScopedLogLevel level(0);
    CerrCapture capture;
    TLLOG("Chan", TLLOG_CRITICAL, text("x"));
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(formatted, 4);
  }
  {
    ScopedLogLevel level(1000);  // anything from 6 on lets every line through
    CerrCapture capture;
    TLLOG("Chan", TLLOG_TRACE, "t");
    EXPECT_NE(capture.Text().find("t\n"), std::string::npos);
  }
}

// The expected line for a time stamp in [before, after].
bool MatchesLayout(const std::string& line, const std::string& head, const std::string& text,
                   time_t before, time_t after) {
  // Puts the thread id right-aligned in 8 columns and the time stamp in 16, then tries every
  // second from before to after, because the clock may tick between the time reads around the
  // TLLOG call.
  char tid[64];
  std::snprintf(tid, sizeof tid, "%8llu", static_cast<unsigned long long>(pthread_self()));
  for (time_t t = before; t <= after; ++t) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%16lld", static_cast<long long>(t));
    if (line == head + tid + stamp + "    " + text) return true;
  }
  return false;
}

TEST(LogLine, ColumnLayout) {
  ScopedLogLevel level(100);
  struct Case {
    const char* channel;
    uint64_t severity;
    std::string head;
  };
  // The channel is padded to 12 columns and the severity to 8; severity 9 has no name and prints
  // "?".
  const Case cases[] = {
      {"HPool", TLLOG_INFO, "HPool       Info    "},
      {"TLErr", TLLOG_ERROR, "TLErr       Error   "},
      {"Stream", TLLOG_WARNING, "Stream      Warning "},
      {"Library", TLLOG_CRITICAL, "Library     Critical"},
      {"MorloDeviceState", TLLOG_DEBUG, "MorloDeviceStateDebug   "},
      // Fields longer than their width run straight into the next one.
      {"MorloDeviceRemote", TLLOG_TRACE, "MorloDeviceRemoteTrace   "},
      {"Ch", 9, "Ch          ?       "},
  };
  for (const Case& c : cases) {
    CerrCapture capture;
    const time_t before = std::time(nullptr);
    TLLOG(c.channel, c.severity, "value " << 42 << ' ' << 7);
    const time_t after = std::time(nullptr);
    EXPECT_TRUE(MatchesLayout(capture.Text(), c.head, "value 42 7\n", before, after))
        << '[' << capture.Text() << ']';
  }
}

TEST(LogLine, HeadFormattingDoesNotLeakIntoTheText) {
  ScopedLogLevel level(6);
  CerrCapture capture;
  // setw(4) acts only on the 7, giving "   7" after the four-space separator, and 255 stays
  // decimal, so no width or base set for the head carries into the message.
  TLLOG("Chan", TLLOG_INFO, std::setw(4) << 7 << '|' << 255);
  const std::string out = capture.Text();
  EXPECT_NE(out.find("    "
                     "   7|255\n"),
            std::string::npos)
      << '[' << out << ']';
}

// Lines from several threads at once each arrive whole on the real standard error.
TEST(LogLine, ConcurrentWritersProduceWholeLines) {
  ScopedLogLevel level(4);
  // Points file descriptor 2 at a temporary file so the check sees what reaches the real standard
  // error, not only std::cerr's buffer. Both streams are flushed before and after the swap so that
  // no earlier or pending output lands on the wrong side.
  char path[] = "/tmp/morlo_errlog_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::cerr.flush();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(fd, STDERR_FILENO), 0);

  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        TLLOG("Stress", TLLOG_INFO, "writer " << t << " line " << i << " end");
      }
    });
  }
  for (std::thread& w : writers) w.join();
  std::cerr.flush();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);

  std::ifstream in(path);
  // The whole line must match the layout, with a ten-digit stamp and one writer's text, so a line
  // mixed from two writers fails.
  const std::regex shape(R"(Stress      Info    *\d+ +\d{10}    writer (\d) line (\d+) end)");
  std::vector<int> seen(kThreads, 0);
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << '[' << line << ']';
    // Counting by writer digit shows that no writer's line went missing.
    ++seen[std::stoi(m[1])];
    ++lines;
  }
  unlink(path);
  EXPECT_EQ(lines, kThreads * kLines);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kLines) << t;
}

}  // namespace
}  // namespace errlog_test
