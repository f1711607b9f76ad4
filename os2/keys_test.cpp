/*
 * Checks key decoding and the ESC search against a scripted keyboard whose queue belongs to the
 * fixture. The fake holds a reference to that queue, so a test can refill it between calls and
 * afterwards see whether anything was left unread.
 */
#include "keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "platform/keyboard.h"

namespace quilo2 {
namespace {

class FakeKeyboard final : public hostline::ConsoleKeyboard {
 public:
  explicit FakeKeyboard(std::deque<int>& keys) : keys_(keys) {}
  bool key_waiting() override { return !keys_.empty(); }
  int read_key() override {
    if (keys_.empty()) return -1;
    const int k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  std::deque<int>& keys_;
};

class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override { os2::set_keyboard(std::make_unique<FakeKeyboard>(keys)); }
  // The fake refers to the fixture's deque, so it must not stay installed once that member is
  // gone.
  void TearDown() override { os2::set_keyboard(nullptr); }
  std::deque<int> keys;
};

TEST_F(KeysTest, EscAmongWaitingKeysIsSeenAndEveryKeyIsTaken) {
  struct Case {
    std::deque<int> keys;
    bool esc;
  };
  const Case cases[] = {{{'a', 'b', 27, 'c'}, true},
                        {{'a', 'b'}, false},
                        {{}, false},
                        {{0x3B00, 27}, true},    // F1, then ESC
                        {{0x011B00, 'x'}, false}};  // an extended key whose scan code is 27
  for (const Case& c : cases) {
    keys = c.keys;
    EXPECT_EQ(key_esc_pressed(), c.esc);
    // Holds for the first case too: the 'c' behind ESC is taken by the inner loop.
    EXPECT_TRUE(keys.empty());
  }
}

TEST_F(KeysTest, ExtendedKeysGiveTheirScanCodeTimes256) {
  keys = {0x4800, 'q', 27};
  EXPECT_EQ(key_read(), 0x4800);
  EXPECT_EQ(key_read(), 'q');
  EXPECT_EQ(key_read(), 27);
}

}  // namespace
}  // namespace quilo2
