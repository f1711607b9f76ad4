/*
 * Runs whole receptions against a scripted modem line and a fake clock, then checks the stored
 * file, the console text and the bytes sent. A test first schedules arriving text, carrier loss
 * and keys at times counted from t0, then calls run(), which returns when the reception is over;
 * only then are console and file() worth reading. The keyboard and the line follow the same fake
 * time, so runs that span many seconds give exact, repeatable timings.
 */
#include "reception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "com.h"
#include "fake_host_test_support.h"
#include "platform/keyboard.h"
#include "report.h"
#include "rtc_trailer.h"

namespace quilo2 {
namespace {

const std::string kRtc(reinterpret_cast<const char*>(quilo::kRtcTrailer.data()), 9);

// Keys that become waiting at given clock times.
class TimedKeys final : public hostline::ConsoleKeyboard {
 public:
  TimedKeys(testing::FakeClock& clock, std::deque<std::pair<long long, int>> keys)
      : clock_(clock), keys_(std::move(keys)) {}
  // Only the front key is looked at, so the list must be in time order.
  bool key_waiting() override { return !keys_.empty() && keys_.front().first <= clock_.ms; }
  int read_key() override {
    // A negative code is what KbdCharIn() turns into kErrorNoKey.
    if (!key_waiting()) return -1;
    const int k = keys_.front().second;
    keys_.pop_front();
    return k;
  }

 private:
  testing::FakeClock& clock_;
  std::deque<std::pair<long long, int>> keys_;
};

// A reception over the fake line into a file of a fresh directory; stderr is captured.
class ReceptionTest : public testing::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    char tmpl[] = "/tmp/quilo2-reception-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/fax";
    r.fax.name = path;
    r.fax.stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(r.fax.stream, nullptr);
    // With a keyboard installed, even one without keys, the calls do not open the real console.
    os2::set_keyboard(std::make_unique<TimedKeys>(clock, std::deque<std::pair<long long, int>>{}));
    (void)com_init();
    // Bytes sent by com_init() are dropped, so that dc2_times() starts with the DC2 of
    // run_reception().
    line->sent.clear();
    t0 = clock.ms;
  }
  void TearDown() override {
    if (r.fax.stream) std::fclose(r.fax.stream);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    // TimedKeys refers to clock, so it goes before the base class tears down.
    os2::set_keyboard(nullptr);
    ComTest::TearDown();
  }
  int run() {
    ::testing::internal::CaptureStderr();
    const int rc = run_reception(r);
    console = ::testing::internal::GetCapturedStderr();
    return rc;
  }
  std::string file() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int word(const std::string& f, std::size_t at) {
    // Low byte first: 0xC0, 0x06 gives 0x06C0, which is 1728.
    return static_cast<unsigned char>(f[at]) | static_cast<unsigned char>(f[at + 1]) << 8;
  }
  std::vector<long long> dc2_times() const {
    std::vector<long long> out;
    for (const auto& s : line->sent) {
      if (s.byte == kDc2) out.push_back(s.at_ms - t0);
    }
    return out;
  }

  Reception r;
  std::string dir, path, console;
  long long t0 = 0;
};

TEST_F(ReceptionTest, PageEndsOnlyWhenAChunkEndsInTheTrailerAndDc2RepeatsEvery50Ms) {
  const std::string page1 = std::string(3000, '\x55') + kRtc;
  const std::string page2 = std::string(100, '\x22') + kRtc;
  line->arrive(t0 + 100, "/S1440V1T1R0L2C0P +49 30 1234  \r\n");
  // Page 1 ends in a chunk of its own; its trailer comes split 4 + 5 over two chunks.
  line->arrive(t0 + 200, page1.substr(0, page1.size() - 5));
  line->arrive(t0 + 5000, page1.substr(page1.size() - 5));
  line->arrive(t0 + 8000, page2 + "tail");  // the trailer followed by more ends no page
  line->carrier_off_at(t0 + 9000);
  // A chunk read runs its 2 seconds even after the carrier drops: the report comes after it.
  line->arrive(t0 + 10500, "\r\nDISCONNECT0P +49 30 1234\r\n");

  EXPECT_EQ(run(), 0);
  const std::string f = file();
  // 16 of header + 3009 + 109 + 4 of "tail" = 3138.
  ASSERT_EQ(f.size(), 16 + page1.size() + page2.size() + 4);
  EXPECT_EQ(f.substr(16), page1 + page2 + "tail");
  EXPECT_EQ(f.substr(0, 6), std::string("ZyXEL\0", 6));
  EXPECT_EQ(word(f, 10), 1728);
  EXPECT_EQ(word(f, 12), 1);  // page count
  EXPECT_EQ(word(f, 14), 3);  // fine, two-dimensional

  EXPECT_NE(console.find("\376 Remote phone number : +49 30 1234\n"), std::string::npos) << console;
  EXPECT_NE(console.find("\r\376 Received page       :  1 (3009 bytes)\n"), std::string::npos);
  EXPECT_EQ(console.find("Received page       :  2"), std::string::npos);
  EXPECT_NE(console.find("\376 Received fax from   : +49 30 1234  (" + std::to_string(f.size()) +
                         " bytes)\n"), std::string::npos) << console;

  // The first DC2 starts the call; between pages one every 50 ms until page 2 arrives.
  const std::vector<long long> dc2 = dc2_times();
  ASSERT_GE(dc2.size(), 10u);
  EXPECT_EQ(dc2[0], 0);
  // dc2[1] is the first request after page 1, seconds after dc2[0], so the 50 ms steps are checked
  // from dc2[2] on.
  for (std::size_t i = 2; i < dc2.size(); ++i) EXPECT_EQ(dc2[i] - dc2[i - 1], 50);
  EXPECT_LE(dc2.back(), 8000);
  // Page 2 comes at 8000, so the last request falls in 7951 to 8000.
  EXPECT_GT(dc2.back(), 8000 - 50);
}

TEST_F(ReceptionTest, DisconnectReportBegunInTheLastChunkIsFoundAndLongTextIsCut) {
  line->arrive(t0 + 100, "/S1440V0T0R0L2C0P1\r\n");
  // 300 + 9 = 309 bytes, with the header 325. Of the joined text only 254 D are left in front of
  // "T0P55", so no report shows and the next read times out.
  line->arrive(t0 + 200, std::string(300, 'D') + "DISCONNEC");
  line->carrier_off_at(t0 + 1000);
  line->arrive(t0 + 3000, "T0P55\r\n");
  EXPECT_EQ(run(), 0);
  // The report line keeps the first 254 characters of the last chunk, so the report that began
  // behind them is lost and the default report is taken.
  EXPECT_EQ(r.report_line, quilo::kOs2DefaultDisconnect);
  EXPECT_NE(console.find("TimeOut waiting for disconnect string"), std::string::npos);
  EXPECT_NE(console.find("Received fax from   : [unknown]  (325 bytes)"), std::string::npos) << console;
}

TEST_F(ReceptionTest, FirstDisconnectLineIsJoinedToTheTextOfTheLastChunk) {
  line->arrive(t0 + 100, "/S1440V0T0R0L2C0P1\r\n");
  line->arrive(t0 + 200, "xxDISCONNEC");
  line->carrier_off_at(t0 + 1000);
  line->arrive(t0 + 3000, "T0P 77 \r\n");
  EXPECT_EQ(run(), 0);
  // The line break stays in report_line; only the sender parsed from it is trimmed to 77. The file
  // holds the 11 bytes of the chunk behind the header: 27.
  EXPECT_EQ(r.report_line, "xxDISCONNECT0P 77 \r\n");
  EXPECT_NE(console.find("Received fax from   : 77  (27 bytes)"), std::string::npos) << console;
  EXPECT_EQ(console.find("TimeOut"), std::string::npos);
}

TEST_F(ReceptionTest, EscDropsDtrForTwoAndAHalfSecondsAndKeepsThePagesSoFar) {
  // Both keys wait from 4000 on; the 'x' in front must neither break off the reception nor hide
  // the ESC.
  os2::set_keyboard(std::make_unique<TimedKeys>(clock, std::deque<std::pair<long long, int>>{
                                                           {t0 + 4000, 'x'}, {t0 + 4000, 27}}));
  const std::string page1 = std::string(50, '\x11') + kRtc;
  line->arrive(t0 + 100, "/S1440V0T0R1L2C0P 5551\r\n");
  line->arrive(t0 + 200, page1);
  line->arrive(t0 + 3000, "more");
  EXPECT_EQ(run(), 0);
  const std::string f = file();
  // 16 + 59 + 4 = 79: bytes that end in no trailer are kept, but the page count stays 1.
  EXPECT_EQ(f.size(), 16 + page1.size() + 4);
  EXPECT_EQ(word(f, 10), 2048);
  EXPECT_EQ(f[12], 1);
  ASSERT_EQ(line->dtr_changes.size(), 2u);
  EXPECT_FALSE(line->dtr_changes[0].second);
  EXPECT_TRUE(line->dtr_changes[1].second);
  // Five waits of 500 ms lie between dropping and raising DTR.
  EXPECT_EQ(line->dtr_changes[1].first - line->dtr_changes[0].first, 2500);
  EXPECT_GT(line->dtr_changes[0].first - t0, 4000);
  EXPECT_NE(console.find("\n\nUSER BREAK!\a\n\nDisconnecting modem, please wait\n\n.....\376 Received fax from   : unknown  (" +
                         std::to_string(f.size()) + " bytes)\n"), std::string::npos) << console;
}

TEST_F(ReceptionTest, EscTypedBeforeThePageLoopBreaksOffBeforeAnyPageData) {
  // The key waits from the start, but wait_connect() does not look at keys, so the header is still
  // written.
  os2::set_keyboard(std::make_unique<TimedKeys>(clock, std::deque<std::pair<long long, int>>{{t0, 27}}));
  line->arrive(t0 + 100, "/S1440V0T0R0L2C0P\r\n");
  line->arrive(t0 + 200, "page data");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file().size(), 16u);  // the page data was drained, not stored
  EXPECT_NE(console.find("USER BREAK!"), std::string::npos);
  EXPECT_NE(console.find("Received fax from   : unknown  (16 bytes)"), std::string::npos) << console;
}

TEST_F(ReceptionTest, CarrierLostBeforeTheConnectReportLeavesAnEmptyFile) {
  line->carrier_off_at(t0 + 500);
  // The run ends before a header is written, hence exit code 1 and 0 bytes.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(file().size(), 0u);
  EXPECT_NE(console.find("\n! No CARRIER\a\n"), std::string::npos);
}

TEST_F(ReceptionTest, SilentModemWithCarrierStillReceives) {
  // The data comes after the connect read has given up, so the header is built from an empty
  // report and the 29 bytes still count as page 1.
  line->arrive(t0 + 12000, std::string(20, '\x33') + kRtc);
  line->carrier_off_at(t0 + 16000);
  EXPECT_EQ(run(), 0);
  EXPECT_NE(console.find("\n! TimeOut waiting for connect string\n"), std::string::npos);
  EXPECT_NE(console.find("Remote phone number : [unknown]\n"), std::string::npos);
  const std::string f = file();
  ASSERT_EQ(f.size(), 16u + 29);
  EXPECT_EQ(f[10], 0);  // no valid width: 0
  EXPECT_EQ(f[12], 1);
}

TEST_F(ReceptionTest, AFaxFileThatCannotBeWrittenIsReportedAndFailsTheRun) {
  std::fclose(r.fax.stream);
  // /dev/full opens normally but refuses written bytes with ENOSPC, so the error appears only once
  // stdio passes its buffer on. The call still runs to the end before it is reported.
  r.fax.stream = std::fopen("/dev/full", "wb");
  ASSERT_NE(r.fax.stream, nullptr);
  r.fax.name = "/dev/full";
  line->arrive(t0 + 100, "/S1440V0T0R0L2C0P 9\r\n");
  line->arrive(t0 + 200, std::string(10000, '\x44') + kRtc);
  line->carrier_off_at(t0 + 5000);
  line->arrive(t0 + 5500, "DISCONNECT0P 9\r\n");
  EXPECT_EQ(run(), 1);
  EXPECT_NE(console.find("\n! Error writing faxfile: /dev/full (No space left on device)\a\n"),
            std::string::npos) << console;
}

}  // namespace
}  // namespace quilo2
