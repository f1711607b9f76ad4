/*
 * Exercises the RFC 2217 line from the client side while the test itself plays the Telnet server,
 * in one thread. ScriptedServer holds both ends of a local socket pair and hands one to the line;
 * only the refused-connection test uses TCP. As nothing runs concurrently, the server's answer has
 * to be in the socket before the client call that waits for it, so tests call say() first and
 * open() second. What the client sent is collected afterwards through heard() and the filters
 * built on it. Those return the history from the start of the connection, so an expected command
 * list begins with the two commands sent by the open.
 */
#include "rfc2217_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "line.h"
#include "telnet_codec.h"

namespace hostline {
namespace {

namespace tn = telnet;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Counts CPU time of the calling thread only, so the difference across a wait tells a thread that
// slept from one that kept polling. A single value means nothing by itself.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The payload begins with the command code. Messages that play the server add kServerReplyOffset
// to it, while the expected client commands use the bare code.
Bytes comport(std::initializer_list<std::uint8_t> payload) {
  Bytes wire;
  const Bytes p(payload);
  tn::append_subnegotiation(wire, tn::kOptComPort, p.data(), p.size());
  return wire;
}

// The high four bits of the state are the line levels and the low four are the change flags. For
// example 0xB0 is 0x80 + 0x20 + 0x10, that is carrier, DSR and CTS on, with no change flagged.
Bytes notify_modemstate(std::uint8_t state) {
  return comport({tn::kServerReplyOffset + tn::kNotifyModemstate, state});
}

// Escapes application bytes for the wire: a 0xFF in the data goes out doubled, so the result can
// be longer than the input.
Bytes data(const Bytes& d) {
  Bytes wire;
  tn::append_data(wire, d.data(), d.size());
  return wire;
}

// The server end of a connected socket pair, scripted by the test: what it says is written
// ahead into the socket, what the client sent is decoded on demand.
class ScriptedServer {
 public:
  // EXPECT is used because the ASSERT macros return from the enclosing function, which a
  // constructor does not allow.
  ScriptedServer() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    server_ = fds[0];
    client_ = fds[1];
  }
  // Closes just the ends still held here. An end that was handed to a line or hung up is -1 by
  // now, and closing its old number could hit an unrelated descriptor.
  ~ScriptedServer() {
    if (server_ >= 0) ::close(server_);
    if (client_ >= 0) ::close(client_);
  }

  /// What a well-behaved server answers at open: it agrees to everything asked.
  static Bytes greeting(std::uint8_t state) {
    // DO answers the client's WILL and WILL answers its DO. The modem state goes last because it
    // is what completes the open.
    Bytes g;
    tn::append_verb(g, tn::kDo, tn::kOptBinary);
    tn::append_verb(g, tn::kWill, tn::kOptBinary);
    tn::append_verb(g, tn::kDo, tn::kOptComPort);
    const Bytes n = notify_modemstate(state);
    g.insert(g.end(), n.begin(), n.end());
    return g;
  }

  // Expects the socket to take the whole script at once, which holds for the short scripts used
  // here. MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that would
  // end the test program. An empty script sends nothing and passes. A failed ASSERT returns from
  // this helper only; the calling test runs on.
  void say(const Bytes& wire) {
    ASSERT_EQ(::send(server_, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  }

  /// Opens the line on the client end; the line owns it from then on.
  OpenResult open(int open_timeout_ms = 2000) {
    // client_ is cleared before the descriptor is handed over, so that the destructor cannot close
    // it a second time. Tests that need the raw client socket must therefore use it before this
    // call.
    Rfc2217Options options;
    options.open_timeout_ms = open_timeout_ms;
    const int fd = client_;
    client_ = -1;
    return adopt_rfc2217_socket(fd, true, "test", options);
  }

  /// Everything the client has sent so far, decoded.
  std::vector<tn::Event> heard() {
    // Reads without blocking until nothing is left; end of stream and errors stop the loop in the
    // same way. Decoder and event list persist between calls, so a sequence cut by one call is
    // completed by the next, and the result includes events returned earlier.
    std::uint8_t buf[65536];
    for (;;) {
      const ssize_t got = ::recv(server_, buf, sizeof buf, MSG_DONTWAIT);
      if (got <= 0) break;
      decoder_.feed(buf, static_cast<std::size_t>(got), events_);
    }
    return events_;
  }

  /// COM-PORT-OPTION subnegotiations the client has sent, in order.
  std::vector<Bytes> commands() {
    std::vector<Bytes> out;
    for (const tn::Event& e : heard())
      if (e.kind == tn::Event::Kind::kSubnegotiation && e.option == tn::kOptComPort) out.push_back(e.bytes);
    return out;
  }

  /// Data bytes the client has sent, decoded.
  Bytes heard_data() {
    // One write may be decoded as several data events, so the pieces are joined before a test
    // compares them.
    Bytes out;
    for (const tn::Event& e : heard())
      if (e.kind == tn::Event::Kind::kData) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
  }

  // Looks at the whole history and ignores position and repetition: it proves that a verb was
  // sent, not when or how often.
  bool heard_verb(std::uint8_t verb, std::uint8_t option) {
    for (const tn::Event& e : heard())
      if (e.kind == tn::Event::Kind::kVerb && e.code == verb && e.option == option) return true;
    return false;
  }

  void hang_up() {
    ::close(server_);
    server_ = -1;
  }

  // Public because some tests work on the raw sockets. The value -1 means closed here or handed
  // over to a line.
  int server_ = -1;
  int client_ = -1;

 private:
  // Both belong to the whole connection and are never reset, which is what makes heard()
  // cumulative.
  tn::Decoder decoder_;
  std::vector<tn::Event> events_;
};

// Reads until read_waiting() returns 0, so the result may be larger than the local buffer.
Bytes read_all_waiting(Line& line) {
  Bytes out;
  std::uint8_t buf[4096];
  for (std::size_t n; (n = line.read_waiting(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

TEST(Rfc2217Line, OpenNegotiatesAndTakesTheFirstModemState) {
  ScriptedServer server;
  Bytes script;
  tn::append_verb(script, tn::kWill, 1);  // ECHO and SUPPRESS-GO-AHEAD: not wanted here
  tn::append_verb(script, tn::kDo, 3);
  const Bytes g = ScriptedServer::greeting(0xB3);  // carrier, DSR, CTS, plus delta bits
  script.insert(script.end(), g.begin(), g.end());
  server.say(script);

  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  EXPECT_EQ(r.line->modem_status(), kModemDcd | kModemDsr | kModemCts);
  EXPECT_TRUE(server.heard_verb(tn::kWill, tn::kOptBinary));
  EXPECT_TRUE(server.heard_verb(tn::kDo, tn::kOptBinary));
  EXPECT_TRUE(server.heard_verb(tn::kWill, tn::kOptComPort));
  EXPECT_TRUE(server.heard_verb(tn::kDont, 1));
  EXPECT_TRUE(server.heard_verb(tn::kWont, 3));
  // The exact list also fixes the order: the mask is set before the state is polled. The poll is
  // the bare command code without a state byte.
  EXPECT_EQ(server.commands(),
            (std::vector<Bytes>{{tn::kSetModemstateMask, 0xFF}, {tn::kNotifyModemstate}}));
  EXPECT_EQ(r.line->bytes_waiting(), 0u);
}

TEST(Rfc2217Line, OpensOnAConnectionNegotiatedBefore) {
  // A handed-over connection: the options are in effect already, so the server answers
  // only the modem state poll (RFC 1143: no reply for a mode already in effect).
  // Text the modem sent before the first state report is read with that state.
  ScriptedServer server;
  // The script contains no DO or WILL, so an open that insisted on answers to its option requests
  // would time out here.
  Bytes script = data(text("OK\r\n"));
  const Bytes state = notify_modemstate(0xB0);
  script.insert(script.end(), state.begin(), state.end());
  server.say(script);
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  EXPECT_EQ(r.line->modem_status(), kModemDcd | kModemDsr | kModemCts);
  EXPECT_EQ(r.line->bytes_waiting(), 4u);
  EXPECT_EQ(read_all_waiting(*r.line), text("OK\r\n"));
  EXPECT_EQ(r.line->modem_status(), kModemDcd | kModemDsr | kModemCts);
}

TEST(Rfc2217Line, OpenFailsClearlyWhenTheServerDoesNotCooperate) {
  // A real errno is positive, so -1 cannot be mistaken for one in the table.
  constexpr int kClosed = -1;  // EPIPE or ECONNRESET, whichever way the close is seen
  struct Row {
    const char* name;
    Bytes script;
    bool hang_up;
    int error;
  };
  Bytes refuses;
  tn::append_verb(refuses, tn::kDont, tn::kOptComPort);
  Bytes agrees_only;
  tn::append_verb(agrees_only, tn::kDo, tn::kOptComPort);
  const Row rows[] = {
      {"silent server", {}, false, ETIMEDOUT},
      {"no modem state", agrees_only, false, ETIMEDOUT},
      {"refuses COM-PORT-OPTION", refuses, false, EPROTONOSUPPORT},
      {"closes before the modem state", agrees_only, true, kClosed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server;
    server.say(row.script);
    // The script is sent before the hang-up, so the client still finds the agreement in the stream
    // ahead of the end of the connection.
    if (row.hang_up) server.hang_up();
    const auto start = Clock::now();
    OpenResult r = server.open(150);
    EXPECT_FALSE(r.line);
    if (row.error == kClosed) {
      EXPECT_TRUE(r.status.error == EPIPE || r.status.error == ECONNRESET) << r.status.detail;
    } else {
      EXPECT_EQ(r.status.error, row.error) << r.status.detail;
    }
    // A loose upper bound: the open was given 150 ms, and the margin keeps a busy machine from
    // failing the test.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  }
}

TEST(Rfc2217Line, DataPassesBothWaysWithIacDoubledInAnySplit) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0xB0));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;

  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  // Server data with a subnegotiation and a NOP in it, cut so that the IAC pairs, the
  // subnegotiation and the verb all fall across separate reads.
  Bytes wire = data(Bytes(all.begin(), all.begin() + 200));
  const Bytes linestate = comport({tn::kServerReplyOffset + tn::kNotifyLinestate, 0x60});
  wire.insert(wire.end(), linestate.begin(), linestate.end());
  wire.insert(wire.end(), {tn::kIac, tn::kNop});
  const Bytes tail = data(Bytes(all.begin() + 200, all.end()));
  wire.insert(wire.end(), tail.begin(), tail.end());

  Bytes got;
  for (std::size_t at = 0; at < wire.size(); at += 7) {
    server.say(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(at),
                     wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, wire.size()))));
    // A piece holding only Telnet control bytes gives 0 here. The count must match what can then
    // be read, so control bytes and escapes must not be included in it.
    const std::size_t waiting = line.bytes_waiting();
    const Bytes part = read_all_waiting(line);
    EXPECT_EQ(part.size(), waiting);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, all);

  std::size_t written = 0;
  ASSERT_TRUE(line.write(all.data(), all.size(), 1000, &written));
  // Counts the caller's bytes, not those on the wire: 256 here, although the single 0xFF is sent
  // as two.
  EXPECT_EQ(written, all.size());
  EXPECT_EQ(server.heard_data(), all);
}

TEST(Rfc2217Line, CarrierDropTakesEffectInStreamOrder) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0xB0));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;

  // Data, state change and more data are sent as one block, so only their order in the stream
  // tells which bytes belong to which state.
  Bytes script = data(text("PAGE"));
  const Bytes drop = notify_modemstate(0x38);  // carrier off, DSR and CTS on, DCD delta
  script.insert(script.end(), drop.begin(), drop.end());
  const Bytes after = data(text("NO CARRIER\r\n"));
  script.insert(script.end(), after.begin(), after.end());
  server.say(script);

  ASSERT_EQ(line.wait_readable(2000), WaitResult::kReadable);
  EXPECT_EQ(line.bytes_waiting(), 4u);  // stops at the change
  EXPECT_EQ(line.modem_status() & kModemDcd, kModemDcd);
  std::uint8_t buf[64];
  // Reading 2 of the 4 bytes must leave the change pending. The next read has room for 64 bytes
  // but gets the remaining 2, and only then does the carrier show as off.
  ASSERT_EQ(line.read_waiting(buf, 2), 2u);
  EXPECT_EQ(line.modem_status() & kModemDcd, kModemDcd);
  ASSERT_EQ(line.read_waiting(buf, sizeof buf), 2u);  // never beyond the change
  EXPECT_EQ(line.modem_status(), kModemDsr | kModemCts);
  EXPECT_EQ(read_all_waiting(line), text("NO CARRIER\r\n"));
}

TEST(Rfc2217Line, WaitWakesOnStateChangeButNotOnOtherTelnetTraffic) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0x30));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;

  Bytes chatter = {tn::kIac, tn::kNop};
  const Bytes linestate = comport({tn::kServerReplyOffset + tn::kNotifyLinestate, 0x60});
  chatter.insert(chatter.end(), linestate.begin(), linestate.end());
  const Bytes same = notify_modemstate(0x30);  // a report without a change
  chatter.insert(chatter.end(), same.begin(), same.end());
  server.say(chatter);
  // The chatter is already in the socket, so the wait has to consume it and go back to sleep for
  // the rest of its time. Returning early breaks the 110 ms bound; looping without sleeping would
  // use about the full 120 ms of CPU and break the 60 ms one.
  const double cpu_before = thread_cpu_ms();
  const auto start = Clock::now();
  EXPECT_EQ(line.wait_readable(120), WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(110));
  EXPECT_LT(thread_cpu_ms() - cpu_before, 60.0);

  server.say(notify_modemstate(0xB0));
  EXPECT_EQ(line.wait_readable(2000), WaitResult::kReadable);
  // Readable does not imply data: a state change alone ends the wait, and callers must cope with
  // zero bytes waiting.
  EXPECT_EQ(line.bytes_waiting(), 0u);
  EXPECT_EQ(line.modem_status(), kModemDcd | kModemDsr | kModemCts);
}

TEST(Rfc2217Line, ControlCallsSendTheirCommands) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0xB0));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;
  (void)server.commands();  // the open's own commands

  ASSERT_TRUE(line.set_dtr(false));
  ASSERT_TRUE(line.set_dtr(true));
  ASSERT_TRUE(line.set_rts_cts(true));
  ASSERT_TRUE(line.set_rts_cts(false));
  ASSERT_TRUE(line.set_speed_8n1(19200));
  ASSERT_TRUE(line.flush_input());
  ASSERT_TRUE(line.flush_output());
  ASSERT_TRUE(line.resume_output());
  EXPECT_EQ(line.set_speed_8n1(0).error, EINVAL);
  // The list follows the order of the calls. set_speed_8n1(19200) yields four commands: the rate
  // as four bytes, high byte first (19200 = 0x4B00, hence 0, 0, 0x4B, 0x00), then data size,
  // parity and stop size. The rejected speed 0 has no entry, so it must fail before anything is
  // sent.
  const std::vector<Bytes> expected = {
      {tn::kSetModemstateMask, 0xFF}, {tn::kNotifyModemstate},
      {tn::kSetControl, 9},           {tn::kSetControl, 8},
      {tn::kSetControl, 3},           {tn::kSetControl, 1},
      {tn::kSetBaudrate, 0, 0, 0x4B, 0x00},
      {tn::kSetDatasize, 8},          {tn::kSetParity, 1},
      {tn::kSetStopsize, 1},          {tn::kPurgeData, 1},
      {tn::kPurgeData, 2},            {tn::kFlowcontrolResume},
  };
  EXPECT_EQ(server.commands(), expected);
}

TEST(Rfc2217Line, XonXoffOffAsksFirstAndKeepsHardwareFlow) {
  struct Row {
    const char* name;
    std::uint8_t server_flow;
    bool switched_off;
  };
  for (const Row& row : {Row{"server uses XON/XOFF", 2, true}, Row{"server uses RTS/CTS", 3, false}}) {
    SCOPED_TRACE(row.name);
    ScriptedServer server;
    server.say(ScriptedServer::greeting(0xB0));
    OpenResult r = server.open();
    ASSERT_TRUE(r.status) << r.status.detail;
    ASSERT_TRUE(r.line->set_xon_xoff_off());
    // The answer can only arrive after the request, and the line handles it when it next reads its
    // socket. The wait that follows is there to make it do so; its result is ignored, as the
    // answer is neither data nor a modem state change.
    server.say(comport({tn::kServerReplyOffset + tn::kSetControl, row.server_flow}));
    (void)r.line->wait_readable(50);
    // The value 0 is the question. An answer of 2 must be followed by a command with value 1,
    // while an answer of 3 must bring no further command.
    std::vector<Bytes> expected = {{tn::kSetModemstateMask, 0xFF}, {tn::kNotifyModemstate}, {tn::kSetControl, 0}};
    if (row.switched_off) expected.push_back({tn::kSetControl, 1});
    EXPECT_EQ(server.commands(), expected);
  }
}

TEST(Rfc2217Line, TruncatedSubnegotiationAtCloseLeavesDataAndDropsCarrier) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0xB0));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;

  // The subnegotiation stops after its command byte, with neither a value nor the closing IAC SE.
  // It must not surface as data or hold back the "abc" before it.
  Bytes script = data(text("abc"));
  script.insert(script.end(), {tn::kIac, tn::kSb, tn::kOptComPort, 107});
  server.say(script);
  server.hang_up();

  ASSERT_EQ(line.wait_readable(2000), WaitResult::kReadable);
  EXPECT_EQ(line.modem_status() & kModemDcd, kModemDcd);  // "abc" comes first
  EXPECT_EQ(read_all_waiting(line), text("abc"));
  EXPECT_EQ(line.modem_status(), 0);
  // The close is reported by one wait even though modem_status() has already shown it. The next
  // wait must sleep out its time, although a closed socket stays readable for poll().
  EXPECT_EQ(line.wait_readable(2000), WaitResult::kReadable);  // the close is a change
  const double cpu_before = thread_cpu_ms();
  const auto start = Clock::now();
  EXPECT_EQ(line.wait_readable(120), WaitResult::kTimeout);  // and then nothing, without spinning
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(110));
  EXPECT_LT(thread_cpu_ms() - cpu_before, 60.0);

  // Starts at 1 so that the check for 0 proves the failed write set it.
  std::size_t written = 1;
  const std::uint8_t dc2 = 0x12;
  const LineStatus s = line.write(&dc2, 1, 100, &written);
  EXPECT_FALSE(s);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(line.set_dtr(false));
}

TEST(Rfc2217Line, TimedOutWriteReportsWhatWentOutAndKeepsTheStreamWhole) {
  ScriptedServer server;
  const int small = 4096;  // so that the very first piece of data fills the socket
  // Has to happen before open(), which takes the descriptor out of client_.
  ASSERT_EQ(::setsockopt(server.client_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  server.say(ScriptedServer::greeting(0xB0));
  OpenResult r = server.open();
  ASSERT_TRUE(r.status) << r.status.detail;
  Line& line = *r.line;
  (void)server.heard();

  // One plain byte, then all 0xFF: every further byte is a doubled IAC, and sends that go out
  // in even-sized pieces cut a pair in half.
  Bytes big(4 << 20, 0xFF);
  big[0] = 'a';
  std::size_t written = 0;
  // Nobody reads the server end during this call, so 4 MiB cannot fit and the write has to time
  // out partway.
  const LineStatus s = line.write(big.data(), big.size(), 50, &written);
  EXPECT_EQ(s.error, ETIMEDOUT);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  EXPECT_GT(line.tx_queued(), 0u);

  // Drain the server side while the line finishes what it owes and sends one more byte.
  Bytes heard;
  const std::uint8_t z = 'Z';
  std::size_t one = 0;
  bool sent_z = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Each round drains the server end, which makes room for the client, then offers 'Z' again until
  // it is accepted. After that the loop only reads until 'Z' arrives; it cannot be confused with
  // earlier data, which is one 'a' and 0xFF bytes.
  while (Clock::now() < deadline) {
    pollfd p{server.server_, POLLIN, 0};
    (void)::poll(&p, 1, 100);
    heard = server.heard_data();
    if (!sent_z) {
      sent_z = static_cast<bool>(line.write(&z, 1, 10, &one));
    } else if (!heard.empty() && heard.back() == 'Z') {
      break;
    }
  }
  ASSERT_TRUE(sent_z);
  // The server must see exactly the bytes reported as written, then 'Z'. Had half of an IAC pair
  // been left unfinished, the lone IAC would take 'Z' as its command byte and the comparison would
  // fail.
  Bytes expected(written, 0xFF);
  expected[0] = 'a';
  expected.push_back('Z');
  EXPECT_EQ(heard, expected);
}

TEST(Rfc2217Line, OpenByNameReportsARefusedConnection) {
  // A bound socket that does not listen: connecting to its port is refused.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one and getsockname() tells which. The socket
  // remains bound until the open has failed, so no other program can start listening on that port
  // meanwhile.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  OpenResult r = open_line(name);
  ::close(s);
  EXPECT_FALSE(r.line);
  EXPECT_EQ(r.status.error, ECONNREFUSED) << r.status.detail;
  // Without a port the name is rejected as invalid, which is distinct from a failed connection.
  EXPECT_EQ(open_line("rfc2217://nowhere").status.error, EINVAL);
}

TEST(Rfc2217Line, AdoptedSocketStaysOpen) {
  ScriptedServer server;
  server.say(ScriptedServer::greeting(0xB0));
  // Copied without clearing client_, so ScriptedServer remains the owner and closes the descriptor
  // at the end.
  const int fd = server.client_;
  {
    OpenResult r = adopt_line_fd(fd, true);
    ASSERT_TRUE(r.status) << r.status.detail;
    EXPECT_EQ(r.line->modem_status() & kModemDcd, kModemDcd);
  }
  // Checked after the inner block has destroyed the line. fcntl() would return -1 had the
  // descriptor been closed, and O_NONBLOCK must be clear because the socket pair was created in
  // blocking mode.
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace hostline
