/*
 * Runs receiver_run end to end against a scripted modem, keyboard and clock, then checks the
 * console text, the result and the fax file left on disk. Most tests go through receive(), which
 * makes a temporary directory, installs the fake driver and clock, runs one call and gathers
 * everything into an Outcome before deleting the directory. The driver and clock are installed
 * globally by pointer to local objects, so they must be uninstalled before those objects go out of
 * scope. The page constants include their trailers, so expected sizes are the 16 header bytes plus
 * whole page strings.
 */
#include "reception.h"

#include <sys/stat.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fake_line.h"
#include "page_stream.h"
#include "receiver.h"

namespace quilo::dos {
namespace {

using namespace quilo::dos::testing;

// The length is given because the first byte is zero; without it the string would be empty.
const std::string kTrailer("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9);
// 37 bytes with CR LF, well over the 20 that kConnectReportMin asks for.
const std::string kReport = "/S1440V1T1R0L2C0P+49 30 1234567    \r\n";
// 5 + 5000 + 9 = 5014 bytes, more than kBlockReadMax (4096), so the page cannot fit in one block
// read. The zero byte near the start shows that page data is not treated as text.
const std::string kPage1 = std::string("\x11\x22\x33\x00\x01", 5) + std::string(5000, '\x5A') + kTrailer;
const std::string kPage2 = std::string(300, '\x77') + kTrailer;

struct Outcome {
  std::string console;
  std::uint8_t result = 0;
  std::vector<std::string> files;
  std::vector<std::uint8_t> file;  // the only fax file's bytes
  // Shared with the FakeLine, so what the modem recorded can still be checked after the line is
  // gone.
  std::shared_ptr<FakeModemState> modem;
  std::int32_t total_bytes = 0;
};

/// Runs receiver_run against a scripted modem in a fresh receive directory.
Outcome receive(std::deque<ModemStep> script, std::vector<std::string> extra_args = {},
                ScriptedKeyboard keyboard = {}, bool carrier_at_start = true,
                std::uint32_t ticks_per_clock_read = 1) {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/quilo-reception-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  Outcome out;
  out.modem = std::make_shared<FakeModemState>();
  out.modem->script = std::move(script);
  // Must happen before receiver_run, which looks at the carrier right after opening the port.
  if (!carrier_at_start) out.modem->modem &= static_cast<std::uint8_t>(~hostline::kModemDcd);
  FossilDriver driver([&](const std::string&) {
    return hostline::OpenResult{std::make_unique<FakeLine>(out.modem), hostline::LineStatus::ok()};
  });
  install_fossil(&driver);
  SteppingClock clock(0, ticks_per_clock_read);
  set_bios_clock(&clock);

  StringConsole console;
  Receiver receiver;
  std::vector<std::string> args = {"/p:0", "/w:" + dir + "/"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  receiver_init(receiver, args, console, keyboard);
  receiver_run(receiver);
  // Closed while the fake driver is still installed; receiver_finish cannot be used here because
  // it would end the test process.
  if (receiver.port_open) port_close(receiver.port);
  install_fossil(nullptr);
  set_bios_clock(nullptr);

  out.console = console.text;
  out.result = receiver.reception_result;
  out.total_bytes = receiver.total_bytes;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.files.push_back(name);
    }
    closedir(d);
  }
  // The bytes are loaded only if exactly one file exists, so tests check files.size() before they
  // index into file.
  if (out.files.size() == 1) {
    std::ifstream in(dir + "/" + out.files[0], std::ios::binary);
    out.file.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return out;
}

// Reads a low byte first word: 0xC0 0x06 gives 0x06C0, which is 1728. Both bytes must exist, as
// nothing checks the range.
std::uint16_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Three DC2 are awaited: one that starts the transfer and one after each page. Carrier drops
// before the disconnect line, which must still be read.
std::deque<ModemStep> two_page_call(const std::string& disconnect) {
  return {data("CONNECT FAX\r\nZyXEL\r\n"), await_dc2(), data(kReport),
          data(kPage1.substr(0, 3000)), data(kPage1.substr(3000)), await_dc2(),
          // The second trailer split 4 + 5 over two reads.
          data(kPage2.substr(0, kPage2.size() - 5)), data(kPage2.substr(kPage2.size() - 5)),
          await_dc2(), carrier(false), data(disconnect)};
}

TEST(Reception, ConfirmedTwoPageCall) {
  const Outcome out = receive(two_page_call("DISCONNECT0P+49 30 1234567\r\n"));
  EXPECT_EQ(out.result, kReceived);
  EXPECT_EQ(exit_code_for(out.result), 0);
  ASSERT_EQ(out.files.size(), 1u);
  // 16 + 5014 + 309 = 5339 bytes. This is an ASSERT because the checks below index into the
  // header.
  ASSERT_EQ(out.file.size(), 16 + kPage1.size() + kPage2.size());
  EXPECT_EQ(std::string(out.file.begin(), out.file.begin() + 6), std::string("ZyXEL\0", 6));
  EXPECT_EQ(word_at(out.file, 10), 1728);
  EXPECT_EQ(word_at(out.file, 12), 2);
  EXPECT_EQ(word_at(out.file, 14), kFaxFlagFine | kFaxFlagTwoDimensional);
  EXPECT_EQ(std::string(out.file.begin() + 16, out.file.end()), kPage1 + kPage2);
  EXPECT_EQ(out.total_bytes, static_cast<std::int32_t>(kPage1.size() + kPage2.size()));

  EXPECT_TRUE(has(out.console, "\xFE Fossil initialized\r\n  Quilo host FOSSIL on fake://modem\r\n"));
  EXPECT_TRUE(has(out.console, "\xFE Creating Fax file [" + out.files[0] + "]\r\n"));
  EXPECT_TRUE(has(out.console, "\r\xFE Page 1 recieved [" + std::to_string(kPage1.size()) + "]\r\n"));
  EXPECT_TRUE(has(out.console, "\r\xFE Page 2 recieved [" + std::to_string(kPage2.size()) + "]\r\n"));
  EXPECT_TRUE(has(out.console, "\xFE Remote confirmed disconnect [+49 30 1234567]\r\n"));
  EXPECT_FALSE(has(out.console, "- ")) << "no detail lines without /d";
  EXPECT_FALSE(has(out.console, "! "));
  EXPECT_TRUE(out.modem->rts_cts);
  EXPECT_TRUE(out.modem->dtr_changes == std::vector<bool>{true}) << "DTR only raised at open";
}

TEST(Reception, VerboseLinesAndValidationMessages) {
  std::deque<ModemStep> script = two_page_call("DISCONNECT3P+1 555\r\n");
  // Step 2 is the connect report in two_page_call, so this index depends on the order of steps
  // there.
  script[2] = data("/S9600V2T1R5L2C9P+1 555 0100\r\n");
  const Outcome out = receive(std::move(script), {"/d"});
  EXPECT_EQ(out.result, kNotConfirmed);
  EXPECT_EQ(exit_code_for(out.result), 1);
  // In the order they must appear. The disconnect line ends in two CR LF pairs: the one received
  // with it and the one show_message adds.
  const char* lines[] = {
      "- COMport  : COM1\r\n",
      "- Baud     : -1\r\n",
      "- Enabling hardware handshaking\r\n",
      "- Waiting for CONNECT message\r\n",
      "- Connect string : /S9600V2T1R5L2C9P+1 555 0100\r\n",
      "! Illegal vertical resolution value (2)\r\n",
      "! Illegal recording width (5)\r\n",
      "! Illegal scan line time capability (9)\r\n",
      "- Initiating fax recieve\r\n",
      "- Recieved RTC code, initiating next page\r\n",
      "- Waiting for DISCONNECT message\r\n",
      "- Disconnect string : DISCONNECT3P+1 555\r\n\r\n",
      "\xFE Remote did not confirm disconnect\r\n",
  };
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = out.console.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    // The next search starts at this match, not after it; that still proves the order because no
    // two entries are the same.
    at = found;
  }
  ASSERT_EQ(out.files.size(), 1u);
  // The illegal width 5 leaves 1728 in the header, and the illegal resolution 2 leaves the fine
  // flag clear.
  EXPECT_EQ(word_at(out.file, 10), 1728);
  EXPECT_EQ(word_at(out.file, 14), kFaxFlagTwoDimensional);
}

TEST(Reception, ShortLinesDoNotEndTheWaitsAndSilenceIsNotConfirmed) {
  // Lines under 20 bytes before the report are passed over; CR LF alone does not end the
  // disconnect wait; then silence times out.
  std::deque<ModemStep> script = {data("OK\r\n"), data("RING 1234567890\r\n"), data(kReport),
                                  data(kPage1), await_dc2(), carrier(false), data("\r\n")};
  // The two short lines are 4 and 17 bytes. Joined they would make 21 and pass the minimum of 20,
  // so this also shows that each read replaces the line before it.
  const Outcome out = receive(std::move(script));
  EXPECT_EQ(out.result, kNotConfirmed);
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(word_at(out.file, 12), 1);
  EXPECT_TRUE(has(out.console, "\xFE Remote did not confirm disconnect\r\n"));
}

TEST(Reception, TrailerFollowedByMoreBytesInOneReadIsNoPageEnd) {
  std::deque<ModemStep> script = {data(kReport), data(kPage1 + "\x01\x02"), carrier(false),
                                  data("DISCONNECT0P x\r\n")};
  const Outcome out = receive(std::move(script));
  ASSERT_EQ(out.files.size(), 1u);
  // The trailer counts only when it is the last thing received. The page count stays 0, yet all
  // bytes, the two extra ones included, are kept in the file.
  EXPECT_EQ(word_at(out.file, 12), 0);
  EXPECT_EQ(out.file.size(), 16 + kPage1.size() + 2);
  EXPECT_FALSE(has(out.console, "recieved ["));
}

TEST(Reception, CarrierLostBeforeConnectReportKeepsProvisionalHeader) {
  const Outcome out = receive({data("CONNECT FAX\r\n"), carrier(false), data(kReport)});
  EXPECT_EQ(out.result, kNothingReceived);
  // The run returns before the step that deletes an empty file, so the provisional header remains.
  ASSERT_EQ(out.files.size(), 1u);
  ASSERT_EQ(out.file.size(), 16u);
  EXPECT_EQ(word_at(out.file, 10), 0);
  EXPECT_EQ(word_at(out.file, 12), 0);
  EXPECT_TRUE(has(out.console, "! Carrier lost\r\n"));
}

TEST(Reception, NoCarrierAtStart) {
  const Outcome out = receive({}, {}, {}, /*carrier_at_start=*/false);
  EXPECT_EQ(out.result, kNothingReceived);
  EXPECT_TRUE(out.files.empty());
  // The numbers are the port status and the modem status in decimal, the latter without its
  // carrier bit. No file exists because the carrier check comes before create_fax_file.
  EXPECT_TRUE(has(out.console, "! Carrier lost 0 48\r\n"));
}

TEST(Reception, NoPageDataDeletesTheFile) {
  const Outcome out =
      receive({data(kReport), idle(20), carrier(false), data("DISCONNECT0P x\r\n")});
  // The result comes from the disconnect report and does not depend on any data having arrived.
  EXPECT_EQ(out.result, kReceived);
  EXPECT_TRUE(out.files.empty());
}

TEST(Reception, EscMidPageAbortsWithDtrDroppedAndKeepsData) {
  ScriptedKeyboard keyboard;
  // The first two keys must not abort: a letter and cursor up, whose code is 0x48 * 256 = 0x4800.
  keyboard.keys = {'a', 0x4800, kEscKey};
  // Page data keeps coming; the keyboard is looked at once a progress second.
  std::deque<ModemStep> script = {data(kReport)};
  for (int i = 0; i < 200; ++i) script.push_back(data(std::string(10, '\x42')));
  const Outcome out = receive(std::move(script), {}, keyboard);
  EXPECT_EQ(out.result, kAborted);
  EXPECT_EQ(exit_code_for(out.result), 2);
  EXPECT_TRUE(out.modem->dtr_changes == (std::vector<bool>{true, false}));
  EXPECT_TRUE(has(out.console, "\r\n! Manual abort of fax transfer\r\n"));
  EXPECT_FALSE(has(out.console, "DISCONNECT")) << "no disconnect wait after an abort";
  ASSERT_EQ(out.files.size(), 1u);
  // The size is compared with total_bytes, not a fixed number, because the moment of the abort
  // depends on how often the clock is read.
  EXPECT_EQ(out.file.size(), 16u + static_cast<std::size_t>(out.total_bytes));
  EXPECT_GT(out.total_bytes, 0);
  EXPECT_EQ(word_at(out.file, 12), 0);
}

TEST(Reception, EscInThePassThatEndsAPageStillCountsThePage) {
  ScriptedKeyboard keyboard;
  keyboard.keys = {kEscKey};
  // 19 ticks a clock read: the progress second is over in the first pass, which also reads the
  // whole page with its trailer.
  const Outcome out = receive(
      {await_dc2(), data(kReport), data(kPage2), await_dc2(), data("next page"), carrier(false)},
      {}, keyboard, true, 19);
  EXPECT_EQ(out.result, kAborted);
  const std::string bytes = std::to_string(kPage2.size());
  EXPECT_TRUE(has(out.console, "\xFE Page 1 [" + bytes + "]\r\n! Manual abort of fax transfer\r\n\r"
                               "\xFE Page 1 recieved [" + bytes + "]\r\n"))
      << out.console;
  // The DC2 loop still ran, with DTR already lowered.
  EXPECT_TRUE(out.modem->dtr_changes == (std::vector<bool>{true, false}));
  // 0x12 is DC2: one sent by receiver_run to start the transfer and one after the page.
  EXPECT_EQ(std::count(out.modem->sent.begin(), out.modem->sent.end(), 0x12), 2);
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(word_at(out.file, 12), 1);
  // The text "next page", which the script offers after the second DC2, must not reach the file.
  EXPECT_EQ(std::string(out.file.begin() + 16, out.file.end()), kPage2);
  EXPECT_EQ(out.total_bytes, static_cast<std::int32_t>(kPage2.size()));
}

TEST(Reception, Dc2WaitsForTheTransmitQueueToEmpty) {
  std::deque<ModemStep> script = two_page_call("DISCONNECT0P x\r\n");
  auto modem_state = std::make_shared<FakeModemState>();
  // Every DC2 stays queued for three looks at the queue.
  Outcome out;
  {
    char tmpl[] = "/tmp/quilo-reception-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    modem_state->script = std::move(script);
    // receive() makes its own modem state and offers no way to set this before the run, so the
    // setup is repeated here by hand.
    modem_state->queue_drain_calls = 3;
    FossilDriver driver([&](const std::string&) {
      return hostline::OpenResult{std::make_unique<FakeLine>(modem_state), hostline::LineStatus::ok()};
    });
    install_fossil(&driver);
    SteppingClock clock;
    set_bios_clock(&clock);
    StringConsole console;
    ScriptedKeyboard keyboard;
    Receiver receiver;
    receiver_init(receiver, {"/p:0", "/w:" + dir + "/"}, console, keyboard);
    receiver_run(receiver);
    port_close(receiver.port);
    install_fossil(nullptr);
    set_bios_clock(nullptr);
    out.result = receiver.reception_result;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  EXPECT_EQ(out.result, kReceived);
  EXPECT_EQ(modem_state->writes_while_queued, 0);
  // At least the starting DC2 and one after each of the two pages; the check above shows that none
  // was written while an earlier one was still queued.
  EXPECT_GE(std::count(modem_state->sent.begin(), modem_state->sent.end(), 0x12), 3);
}

}  // namespace
}  // namespace quilo::dos
