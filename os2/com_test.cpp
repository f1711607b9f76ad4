/*
 * Runs the COM layer against the fake line and clock of ComTest, which attaches the line as
 * kHandle and resets the layer before each test. Tests script arrivals, queued output and carrier
 * loss on `line`, call the layer, then check what was sent, what still waits in the driver and how
 * many milliseconds were slept. Since time is simulated, the waits can be checked to the exact
 * millisecond.
 */
#include "com.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_host_test_support.h"
#include "platform/dcb.h"

namespace quilo2 {
namespace {

using testing::ComTest;

// The mark is half the size, rounded down: 301 gives 150. 65636 wraps to 100 and so is a usable
// size, unlike 40000, which wraps below 0.
TEST_F(ComTest, BufferSizeAndMarkFollowRbuf) {
  struct Case {
    const char* rbuf;  // nullptr: unset
    std::uint16_t size;
    std::uint16_t mark;
  };
  // Values that are no usable size (0 or less as a 16-bit number) get the full buffer.
  const Case cases[] = {{nullptr, 8192, 4096}, {"100", 100, 50},  {" 301x", 301, 150},
                        {"9000", 8192, 4096},  {"20000", 8192, 4096}, {"0", 8192, 4096},
                        {"-5", 8192, 4096},    {"", 8192, 4096},  {"abc", 8192, 4096},
                        {"40000", 8192, 4096}, {"65636", 100, 50}};
  for (const Case& c : cases) {
    // Without the reset, a size left by the previous case could hide an init that set none.
    com_reset();
    com_set_handle(kHandle);
    if (c.rbuf) setenv("RBUF", c.rbuf, 1); else unsetenv("RBUF");
    (void)com_init();
    EXPECT_EQ(com_buffer_size(), c.size) << (c.rbuf ? c.rbuf : "(unset)");
    EXPECT_EQ(com_receive_mark(), c.mark) << (c.rbuf ? c.rbuf : "(unset)");
  }
}

TEST_F(ComTest, InitMakesTheLineTransparentAndSendsOneCarriageReturnEvenWithoutCarrier) {
  // Carrier is gone from the first millisecond, yet the carriage return must still go out.
  line->carrier_off_at(0);
  std::uint8_t before[os2::kDcbSize];
  ASSERT_TRUE(com_get_dcb(before));
  before[5] |= 0x1F | 0xA0;  // parent left XON/XOFF and replacements on, and RTS mode bits
  before[6] |= 0x01 | 0x28;  // infinite write timeout, other timeout bits
  ASSERT_TRUE(com_set_dcb(before));

  EXPECT_EQ(com_init(), 1);
  ASSERT_EQ(line->sent.size(), 1u);
  EXPECT_EQ(line->sent[0].byte, 13);
  EXPECT_FALSE(com_carrier());

  std::uint8_t after[os2::kDcbSize];
  ASSERT_TRUE(com_get_dcb(after));
  const os2::Dcb dcb = os2::decode_dcb(std::to_array(after));
  // 0x1F | 0xA0 is 0xBF; init clears the low five bits and leaves 0xA0.
  EXPECT_EQ(dcb.flow_replace, 0xA0);
  // 0x28 must survive, while the infinite-write bit 0x01 gives way to the no-wait read setting.
  EXPECT_EQ(dcb.timeout, 0x28 | os2::kDcbReadNoWait);
  EXPECT_EQ(dcb.write_timeout, 1000);
  EXPECT_EQ(dcb.read_timeout, 1000);
  // Byte 4 holds the handshake flags, which init must not touch.
  EXPECT_EQ(dcb.handshake, before[4]);
  EXPECT_EQ(line->xon_xoff_off_calls, 1);
  EXPECT_GE(line->resume_calls, 1);
}

TEST_F(ComTest, RefillMovesOnlyWhatFitsAndNothingMoreUntilAllIsHandedOn) {
  setenv("RBUF", "100", 1);
  (void)com_init();
  std::string waiting;
  // The remainder by 251 keeps each value within a byte and makes neighbours differ, so a lost or
  // repeated byte shows up.
  for (int i = 0; i < 300; ++i) waiting += static_cast<char>(i % 251);
  line->arrive_now(waiting);

  EXPECT_EQ(com_refill(), 1);
  // 300 arrived and 100 fit, so 200 stay in the driver.
  EXPECT_EQ(line->bytes_waiting(), 200u);
  EXPECT_EQ(com_rx_count(), 100);  // only what the buffer holds, not what waits in the driver
  for (int i = 0; i < 99; ++i) {
    ASSERT_EQ(com_get_byte(), i % 251);
    (void)com_refill();  // no room: nothing moves while bytes are held
  }
  EXPECT_EQ(line->bytes_waiting(), 200u);
  EXPECT_EQ(com_rx_count(), 1);
  EXPECT_EQ(com_get_byte(), 99);
  EXPECT_EQ(com_rx_count(), 200);  // buffer empty: now the driver's queue is reported
  // This call finds the buffer empty and refills it with the next 100, which leaves 100 waiting.
  EXPECT_EQ(com_get_byte(), 100);
  EXPECT_EQ(line->bytes_waiting(), 100u);
  // The fake records the size asked for, so no read ever asked for more than the buffer holds.
  EXPECT_EQ(line->largest_read, 100);
}

TEST_F(ComTest, PeekKeepsTheByteAnd255IsNotNothing) {
  (void)com_init();
  EXPECT_EQ(com_peek_byte(), -1);
  EXPECT_EQ(com_get_byte(), -1);
  line->arrive_now("\xFF\x00");
  // 0xFF must come back as 255 and not be mistaken for the -1 that means nothing is waiting.
  EXPECT_EQ(com_peek_byte(), 255);
  EXPECT_EQ(com_peek_byte(), 255);
  EXPECT_EQ(com_get_byte(), 255);
  EXPECT_EQ(com_get_byte(), -1);  // "\xFF\x00" as a C string holds only 0xFF
}

TEST_F(ComTest, PutByteWithCarrierGoneAndFullQueuePausesOnceThenWrites) {
  (void)com_init();
  line->sent.clear();
  // A drain time of 0 means the queue never empties, so only the lost carrier can end the wait.
  line->queue_tx(line->tx_size, 0);
  line->carrier_off_at(0);
  const long long before = clock.slept_ms;
  EXPECT_EQ(com_put_byte(0x12), 0);
  EXPECT_EQ(clock.slept_ms - before, 1);
  ASSERT_EQ(line->sent.size(), 1u);
  EXPECT_EQ(line->sent[0].byte, 0x12);
}

TEST_F(ComTest, PutByteWaitsForRoomWhileCarrierHolds) {
  (void)com_init();
  line->sent.clear();
  // One byte leaves the full queue after 7 ms, and that single free place is enough to end the
  // wait.
  line->queue_tx(line->tx_size, 7);
  EXPECT_EQ(com_put_byte(0x12), 0);
  ASSERT_EQ(line->sent.size(), 1u);
  EXPECT_EQ(clock.slept_ms, 7);
}

TEST_F(ComTest, ReleaseWaitsForTheTransmitQueueOnlyWhileCarrierHolds) {
  (void)com_init();
  line->queue_tx(5, 10);
  EXPECT_TRUE(com_release());
  // Five queued bytes at 10 ms each.
  EXPECT_EQ(clock.slept_ms, 50);
  EXPECT_EQ(com_handle(), kNoComHandle);
  EXPECT_FALSE(com_carrier());
  const int flushes = line->flush_input_calls + line->flush_output_calls;
  EXPECT_EQ(flushes, 2);
  EXPECT_TRUE(com_release());  // a second release does nothing
  EXPECT_EQ(line->flush_input_calls + line->flush_output_calls, flushes);
}

TEST_F(ComTest, ReleaseAfterFlushOutputReturnsAtOnce) {
  (void)com_init();
  line->queue_tx(5, 0);  // would never drain by itself
  // The flush empties the stuck queue, so the release finds it idle and never sleeps.
  com_flush_output();
  EXPECT_TRUE(com_release());
  EXPECT_EQ(clock.slept_ms, 0);
}

TEST_F(ComTest, DtrDropAndRaiseSwitchTheLine) {
  (void)com_init();
  EXPECT_TRUE(com_drop_dtr());
  EXPECT_TRUE(com_raise_dtr());
  ASSERT_EQ(line->dtr_changes.size(), 2u);
  // The second member is the DTR state that was set; the first is the time.
  EXPECT_FALSE(line->dtr_changes[0].second);
  EXPECT_TRUE(line->dtr_changes[1].second);
}

TEST_F(ComTest, AHandleThatIsNoSerialPortFailsEverything) {
  com_set_handle(200);  // no descriptor 200 in the test process
  EXPECT_EQ(com_init(), 0);
  // The size is still 0 from the fixture's reset, because the queue query failed.
  EXPECT_EQ(com_buffer_size(), 0);
  EXPECT_FALSE(com_carrier());
  EXPECT_EQ(com_get_byte(), -1);
  EXPECT_EQ(com_peek_byte(), -1);
  EXPECT_NE(com_put_byte(0x12), 0);
  EXPECT_FALSE(com_drop_dtr());
}

}  // namespace
}  // namespace quilo2
