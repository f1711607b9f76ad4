/*
 * Runs the serial kit against a real FossilDriver whose opener hands out fake lines, so the tests
 * pass through kit and driver alike without a device. The fixture installs that driver and a test
 * clock for the whole process. A test that needs received data sets modem_'s script before it
 * opens port_, then reads and checks port_status after the calls. Only the status text test does
 * without the fixture.
 */
#include "platform/serial_kit.h"

#include <gtest/gtest.h>

#include "fake_line.h"

namespace quilo::dos {
namespace {

using testing::FakeLine;
using testing::FakeModemState;

TEST(PortStatusText, ByCodeWithAndWithoutErrorClass) {
  // 2923 and 12923 share a text, while 11234 is looked up as 1234 and, being unknown, printed
  // whole.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "Ok"},
      {8, "Insufficient memory"},
      {2900, "Cannot open port, no slots available"},
      {2920, "Block shorter than requested"},
      {2922, "No characters to get"},
      {2923, "Timed out waiting for data"},
      {12923, "Timed out waiting for data"},
      {12925, "String longer than 255"},
      {2950, "No FOSSIL found"},
      {8900, "Out-of-range port number"},
      {8903, "Bad baud rate for this device"},
      {1234, "Unknown error code 1234"},
      {11234, "Unknown error code 11234"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(port_status_text(status), text) << status;
}

class SerialKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fossil(&driver_);
    set_bios_clock(&clock_);
  }
  void TearDown() override {
    // Closed while the fake driver is still installed: port_close goes through fossil(), which
    // would afterwards be the process's own driver.
    port_close(port_);
    install_fossil(nullptr);
    set_bios_clock(nullptr);
  }

  // modem_, line_available_ and opened_name_ are declared before driver_ because its opener uses
  // them; members are destroyed in reverse order, so they outlive the driver.
  std::shared_ptr<FakeModemState> modem_ = std::make_shared<FakeModemState>();
  bool line_available_ = true;
  std::string opened_name_;
  FossilDriver driver_{[this](const std::string& name) {
    opened_name_ = name;
    if (!line_available_) {
      return hostline::OpenResult{nullptr, {ENOENT, "open " + name + ": No such file or directory"}};
    }
    return hostline::OpenResult{std::make_unique<FakeLine>(modem_), hostline::LineStatus::ok()};
  }};
  testing::SteppingClock clock_;
  Port port_;
};

TEST_F(SerialKitTest, OpenKeepMapsComPortToHostLineAndNamesItInDriverInfo) {
  setenv("QUILO_COM2", "rfc2217://127.0.0.1:1", 1);
  port_open_keep(port_, 1, 0, 0);
  unsetenv("QUILO_COM2");
  ASSERT_EQ(port_status(), kStatusOk);
  EXPECT_EQ(opened_name_, "rfc2217://127.0.0.1:1");
  EXPECT_EQ(modem_->speed, 0) << "keep leaves the speed alone";
  std::uint8_t info[kFossilInfoSize];
  ASSERT_TRUE(port_driver_info(port_, info));
  EXPECT_EQ(info[0], kFossilInfoSize);
  EXPECT_EQ(driver_ident_text(info), "Quilo host FOSSIL on fake://modem");
}

TEST_F(SerialKitTest, DefaultHostLineIsTtyS) {
  unsetenv("QUILO_COM4");
  port_open_keep(port_, 3, 0, 0);
  EXPECT_EQ(opened_name_, "/dev/ttyS3");
}

TEST_F(SerialKitTest, OpenFailures) {
  line_available_ = false;
  port_open_keep(port_, 0, 0, 0);
  EXPECT_EQ(port_status(), kStatusNoFossil);
  EXPECT_EQ(port_host_error(0), "open /dev/ttyS0: No such file or directory");
  EXPECT_EQ(port_status_text(port_status()), "No FOSSIL found");

  port_open_keep(port_, 4, 0, 0);
  EXPECT_EQ(port_status(), kStatusBadPort);

  line_available_ = true;
  // 57600 has no rate code. The line was already opened by then, so line_open being false shows
  // that port_open_line released it.
  port_open_line(port_, 0, 57600, Parity::kNone, 8, 1, 0, 0);
  EXPECT_EQ(port_status(), kStatusBadBaud);
  EXPECT_FALSE(modem_->line_open) << "a failed open leaves the port closed";

  port_open_line(port_, 0, 19200, Parity::kNone, 8, 1, 0, 0);
  EXPECT_EQ(port_status(), kStatusOk);
  EXPECT_EQ(modem_->speed, 19200);
}

TEST_F(SerialKitTest, SlotTableHoldsThirtyTwoPorts) {
  std::vector<Port> ports(kPortSlots + 1);
  for (std::size_t i = 0; i < kPortSlots; ++i) {
    // Every Port here opens the same COM port: the table counts open Port objects, not distinct
    // port numbers.
    port_open_keep(ports[i], 0, 0, 0);
    ASSERT_EQ(port_status(), kStatusOk) << i;
  }
  port_open_keep(ports[kPortSlots], 0, 0, 0);
  EXPECT_EQ(port_status(), kStatusNoSlots);
  // The records sit in the kit's global table, so ports left open here would take slots from later
  // tests.
  for (Port& p : ports) port_close(p);
}

TEST_F(SerialKitTest, ReadLineEndsAtLineFeedTimeOutOrLength) {
  modem_->script = {testing::data("OK\r\nCONNECT"), testing::data(std::string(300, 'x') + "\n")};
  port_open_keep(port_, 0, 0, 0);
  const Terminators lf = terminators({'\n'});
  std::string line;

  port_read_line(port_, line, lf, 54);
  EXPECT_EQ(port_status(), kStatusOk);
  EXPECT_EQ(line, "OK\r\n");

  // "CONNECT" then 300 x: the line fills up first.
  port_read_line(port_, line, lf, 54);
  // The 7 bytes of CONNECT and 248 x make 255, which leaves 52 x and the line feed, 53 bytes, for
  // the next read.
  EXPECT_EQ(port_status(), kErrorClass + kStatusStringTooLong);
  EXPECT_EQ(line.size(), kPortLineMax);
  EXPECT_EQ(line.substr(0, 7), "CONNECT");

  port_read_line(port_, line, lf, 54);
  EXPECT_EQ(port_status(), kStatusOk);
  EXPECT_EQ(line.size(), 300u - (kPortLineMax - 7) + 1);

  port_read_line(port_, line, lf, 72);
  EXPECT_EQ(port_status(), kErrorClass + kStatusTimedOut);
  EXPECT_EQ(status_code(port_status()), kStatusTimedOut);
  EXPECT_TRUE(line.empty());
}

TEST_F(SerialKitTest, CarrierDropIsSeenOnlyAfterTheDataBeforeIt) {
  modem_->script = {testing::data(std::string(5000, 'p')), testing::carrier(false),
                    testing::data("DISCONNECT0P\r\n")};
  port_open_keep(port_, 0, 0, 0);
  // 5000 bytes do not fit one read of 4096, so the carrier must stay up over at least two reads.
  std::vector<std::uint8_t> block(4096);
  std::size_t page = 0;
  while ((port_modem_status(port_) & kFossilCarrier) != 0) {
    page += port_read_waiting(port_, block.data(), block.size(), Terminators{});
  }
  // A drop reported early would give fewer than 5000; one reported late could count the text after
  // it too.
  EXPECT_EQ(page, 5000u);
  std::string line;
  port_read_line(port_, line, terminators({'\n'}), 72);
  EXPECT_EQ(line, "DISCONNECT0P\r\n");
}

TEST_F(SerialKitTest, ReadWaitingStatuses) {
  modem_->script = {testing::data("abc")};
  port_open_keep(port_, 0, 0, 0);
  std::uint8_t buf[8];
  EXPECT_EQ(port_read_waiting(port_, buf, 2, Terminators{}), 2u);
  // Ok means that the buffer was filled, not that nothing is left: the c is still waiting.
  EXPECT_EQ(port_status(), kStatusOk);
  EXPECT_EQ(port_read_waiting(port_, buf, 8, Terminators{}), 1u);
  EXPECT_EQ(port_status(), kStatusShortBlock);
  EXPECT_EQ(port_read_waiting(port_, buf, 8, Terminators{}), 0u);
  EXPECT_EQ(port_status(), kStatusNoCharacters);
}

}  // namespace
}  // namespace quilo::dos
