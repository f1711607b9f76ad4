/*
 * Turns the command line into the options and call script that drive a run, and holds the help
 * text. The arguments are walked once; small lambdas fetch, check and convert an option's value
 * and leave a message on failure, and the first failure ends the parse. Settings that depend on
 * several options, namely the report line and the data rate, are worked out after the walk, so
 * they come out the same in whatever order the options stand. File names are only stored here, not
 * opened.
 */
#include "sim_options.h"

#include <charconv>
#include <cstdlib>

namespace quilo::sim {

namespace {

// The defaults quoted here are plain text, not tied to the values the option structs start with,
// so a changed default has to be changed in both places. The same goes for the ranges checked in
// parse_sim_options.
const char kUsage[] =
    "quilo-sim: a simulated ZyXEL fax modem with a fax call up, for trying and testing the\n"
    "fax receivers quilo and quilo2 without hardware.\n"
    "\n"
    "Usage: quilo-sim [TRANSPORT] [PAGES] [CALL] [FAULTS] [OUTPUT]\n"
    "\n"
    "Transport (one of):\n"
    "  --listen HOST:PORT   RFC 2217 server (default 127.0.0.1:0, an ephemeral port). Prints\n"
    "                       \"PORT <n>\" on standard output, then serves. Receivers connect to\n"
    "                       rfc2217://HOST:PORT.\n"
    "  --pty                pseudo-terminal; prints \"PTY <path>\" and serves one call on it.\n"
    "                       Data only: the carrier counts as on while the pty is open; carrier\n"
    "                       off closes it, so no disconnect report reaches the receiver.\n"
    "  --write-fax FILE     no transport: write a complete fax file (16-byte header: width 1728,\n"
    "                       page count, flags from --fine/--coding; then the page bytes), exit.\n"
    "  --write-pages PREFIX no transport: write PREFIX-N.pbm (the page's pixels, pbm pages and\n"
    "                       built-in pages only) and PREFIX-N.g3 (its bytes), exit.\n"
    "  --calls N            connections to serve one after another (default 1; 0: no limit).\n"
    "\n"
    "Pages (in command-line order; default one built-in page):\n"
    "  --page FILE.pbm      a PBM image (P1 or P4), at most 1728 pixels wide (narrower ones are\n"
    "                       padded with white on the right), encoded as T.4 one-dimensional MH:\n"
    "                       EOLs end on byte boundaries, bits least significant first, RTC\n"
    "                       00 08 80 00 08 80 00 08 80 at the end.\n"
    "  --raw-page FILE      page bytes sent exactly as the file holds them (no trailer added).\n"
    "  --builtin-pages N    N built-in test pages (text and a chart) after the others; 0 with no\n"
    "                       other page makes a call without page data.\n"
    "  --fine               fine resolution: V1, built-in pages of 2287 rows (normal: 1143).\n"
    "  --coding 0|1         T in the report and flags bit 1 of --write-fax; the data stays MH.\n"
    "\n"
    "Call:\n"
    "  --speed BPS          reported speed (default 14400, shown as S1440; 12000 as S1200).\n"
    "  --id TEXT            remote id (default \"+1 555 0100\"), padded with blanks to 20.\n"
    "  --report LINE        the connect report verbatim instead of /S1440V0T0R0L2C0P<id>\n"
    "                       (CR LF is added).\n"
    "  --ring N             N \"RING\" lines before \"CONNECT FAX\" and \"ZyXEL\".\n"
    "  --disconnect confirmed|unconfirmed|none\n"
    "                       DISCONNECT0P<id>, DISCONNECT1P<id> or no disconnect report.\n"
    "  --disconnect-line LINE  the disconnect report verbatim (CR LF is added).\n"
    "  --disconnect-delay-ms N  pause between carrier off and the disconnect report (500).\n"
    "\n"
    "Faults and pacing:\n"
    "  --no-carrier         carrier off from the start.\n"
    "  --drop-before-report carrier off after the first DC2 instead of the connect report.\n"
    "  --no-report          no connect report; the pages follow the first DC2.\n"
    "  --report-delay-ms N  pause between the first DC2 and the connect report (or the pages).\n"
    "  --drop-after BYTES   carrier off once BYTES bytes of page data went out (mid-page).\n"
    "  --junk LINE          a line (CR LF added) sent after the first DC2, before the report;\n"
    "                       repeatable.\n"
    "  --junk-raw TEXT      like --junk, without the CR LF.\n"
    "  --line-pause-ms N    pause after each RING, result, junk and report line (default 0).\n"
    "  --after-last TEXT    bytes sent after the last page's go-ahead DC2, before carrier off.\n"
    "  --chunk N            page data goes out in writes of at most N bytes (default 4096).\n"
    "  --pause-ms N         pause between two writes of page data (default 0).\n"
    "  --rate BPS|line      throttle page data to BPS bytes per second; \"line\" is speed/8, so\n"
    "                       a 14400 bit/s call takes its real time.\n"
    "  --dc2-guard-ms N     a DC2 that arrives within N ms of a page's last byte is taken as\n"
    "                       sent before the page arrived and is not the go-ahead (default 200).\n"
    "  --dc2-wait-ms N      without a go-ahead DC2 for N ms after a page, the call ends:\n"
    "                       carrier off and disconnect report (default 15000).\n"
    "\n"
    "Output:\n"
    "  --transcript FILE    JSON lines: every byte the receiver sent, DTR, flow-control, speed\n"
    "                       and purge requests, carrier changes, every byte the modem sent.\n"
    "  --timeout S          bound the whole run to S seconds (default 300; 0: no bound).\n"
    "  --help               this text.\n"
    "\n"
    "TEXT and LINE take the escapes \\r \\n \\t \\\\ and \\xHH.\n"
    "Exit code: 0 done, 1 bad command line, input or I/O failure, 3 the --timeout ran out.\n";

// The whole text must be a decimal number within min and max, both included. For "12x" from_chars
// stops at the x, so ptr is not end and the text is refused; an empty text, a leading blank or a
// plus sign fails as well. out is written only on success.
bool parse_long(const std::string& text, long min, long max, long& out) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

// Gives 0 to 15, or -1 for any other character, which lets the caller test both digits of a pair
// by sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* sim_usage() { return kUsage; }

// out is emptied first, so it must not be the same string as text, and after a failure it holds
// the part converted so far. An unknown escape is an error rather than being passed through.
bool unescape_text(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        // i stands on the x and both digits must exist. In "\x41" i is 1 and the size 4, so 3 is
        // in range; "\x4" has size 3 and is refused.
        if (i + 2 >= text.size()) return false;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // For "\x41" this is 4 * 16 + 1 = 65, the letter A. The cast keeps values above 127 as the
        // same byte.
        out.push_back(static_cast<char>(hi * 16 + lo));
        // This leaves i on the second digit, and the loop's own step moves past it.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Five-digit speeds lose their last digit and shorter ones stay whole: 14400 gives 1440, 12000
// gives 1200 and 9600 stays 9600. The range of --speed ends at 99999, so six digits do not come
// from the command line.
std::string speed_field(long bits_per_second) {
  std::string digits = std::to_string(bits_per_second);
  if (digits.size() == 5) digits.pop_back();
  return digits;
}

// A normal-resolution call at 14400 with coding 0 gives /S1440V0T0R0L2C0P followed by the padded
// id. The line ending is not part of the result.
std::string connect_report_line(long bits_per_second, bool fine, int coding,
                                const std::string& remote_id) {
  return "/S" + speed_field(bits_per_second) + "V" + (fine ? "1" : "0") + "T" +
         std::to_string(coding) + "R0L2C0P" + padded_remote_id(remote_id);
}

SimOptionsResult parse_sim_options(const std::vector<std::string>& args) {
  SimOptionsResult r;
  // Both names refer into r, so whatever is stored through them is already in the result that is
  // returned.
  SimOptions& o = r.options;
  CallScript& s = o.script;
  bool fine = false;
  int coding = 0;
  std::string report_verbatim;
  bool have_report_verbatim = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moving i on makes the loop skip the value. a stays bound to the option itself, so later
    // messages still name the option. The next argument is taken whatever it looks like: "--id
    // --fine" sets the id to "--fine".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        r.error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](long min, long max, long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!parse_long(text, min, max, out)) {
        r.error = a + ": not a number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ": " + text;
        return false;
      }
      return true;
    };
    // The upper bound is one day, 86400000 ms, which fits an int, so the cast loses nothing.
    auto ms = [&](int& out) {
      long v = 0;
      if (!number(0, 24L * 3600 * 1000, v)) return false;
      out = static_cast<int>(v);
      return true;
    };
    auto text = [&](std::string& out) {
      // The raw text is kept apart because unescape_text clears its output first, and because the
      // error message quotes it.
      std::string raw;
      if (!value(raw)) return false;
      if (!unescape_text(raw, out)) {
        r.error = a + ": malformed escape in: " + raw;
        return false;
      }
      return true;
    };

    // Fresh for each option: when number fails, v is still 0. Some branches store it even so,
    // which does no harm to a caller that checks ok, because the parse ends with an error right
    // after.
    long v = 0;
    std::string t;
    bool good = true;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a bad option further along still produces an error.
      o.show_help = true;
    } else if (a == "--listen") {
      good = value(t);
      if (good) {
        const auto colon = t.rfind(':');
        long port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !parse_long(t.substr(colon + 1), 0, 65535, port)) {
          r.error = "--listen needs HOST:PORT, got: " + t;
          good = false;
        } else {
          // The transport options overwrite each other, so the last one given decides.
          o.transport = Transport::kRfc2217;
          o.listen_host = t.substr(0, colon);
          o.listen_port = static_cast<int>(port);
        }
      }
    } else if (a == "--pty") {
      o.transport = Transport::kPty;
    } else if (a == "--write-fax") {
      good = value(o.write_fax_path);
      o.transport = Transport::kNone;
    } else if (a == "--write-pages") {
      good = value(o.write_pages_prefix);
      o.transport = Transport::kNone;
    } else if (a == "--calls") {
      good = number(0, 1000000, v);
      o.calls = static_cast<int>(v);
    } else if (a == "--page" || a == "--raw-page") {
      good = value(t);
      // Both kinds go into one list to keep their command-line order; built-in pages are only
      // counted, since they follow the others.
      o.pages.push_back({a == "--page" ? PageSource::Kind::kPbm : PageSource::Kind::kRaw, t});
    } else if (a == "--builtin-pages") {
      good = number(0, 100, v);
      o.builtin_pages = static_cast<int>(v);
    } else if (a == "--fine") {
      fine = true;
    } else if (a == "--coding") {
      good = number(0, 1, v);
      coding = static_cast<int>(v);
    } else if (a == "--speed") {
      good = number(300, 99999, o.speed);
    } else if (a == "--id") {
      good = text(s.remote_id);
    } else if (a == "--report") {
      good = text(report_verbatim);
      // A separate flag, because an empty --report is a valid choice and must not bring back the
      // generated line.
      have_report_verbatim = true;
    } else if (a == "--ring") {
      good = number(0, 100, v);
      s.ring_lines = static_cast<int>(v);
    } else if (a == "--disconnect") {
      good = value(t);
      if (good) {
        if (t == "confirmed") s.disconnect = DisconnectKind::kConfirmed;
        else if (t == "unconfirmed") s.disconnect = DisconnectKind::kUnconfirmed;
        else if (t == "none") s.disconnect = DisconnectKind::kNone;
        else {
          r.error = "--disconnect takes confirmed, unconfirmed or none, got: " + t;
          good = false;
        }
      }
    } else if (a == "--disconnect-line") {
      good = text(s.disconnect_line);
    } else if (a == "--disconnect-delay-ms") {
      good = ms(s.disconnect_delay_ms);
    } else if (a == "--no-carrier") {
      s.carrier_at_start = false;
    } else if (a == "--drop-before-report") {
      s.drop_before_report = true;
    } else if (a == "--no-report") {
      s.send_report = false;
    } else if (a == "--report-delay-ms") {
      good = ms(s.report_delay_ms);
    } else if (a == "--drop-after") {
      good = number(0, 1L << 30, s.drop_after_bytes);
    } else if (a == "--junk" || a == "--junk-raw") {
      good = text(t);
      // The CR LF is added after the escapes are resolved. Repeated junk options add up, whereas a
      // repeated --after-last replaces the earlier text.
      if (good) s.junk.push_back(a == "--junk" ? t + "\r\n" : t);
    } else if (a == "--line-pause-ms") {
      good = ms(s.line_pause_ms);
    } else if (a == "--after-last") {
      good = text(t);
      s.after_last.assign(t.begin(), t.end());
    } else if (a == "--chunk") {
      // The lower bound is 1 because writes of at most 0 bytes could carry no page data.
      good = number(1, 1L << 20, v);
      s.chunk_bytes = static_cast<std::size_t>(v);
    } else if (a == "--pause-ms") {
      good = ms(s.pause_ms);
    } else if (a == "--rate") {
      good = value(o.rate);
      // This only validates: the rate stays as text because "line" depends on the speed, which may
      // be given later. v is a throwaway here.
      if (good && o.rate != "line" && !parse_long(o.rate, 1, 1L << 30, v)) {
        r.error = "--rate takes bytes per second or \"line\", got: " + o.rate;
        good = false;
      }
    } else if (a == "--dc2-guard-ms") {
      good = ms(s.dc2_guard_ms);
    } else if (a == "--dc2-wait-ms") {
      good = ms(s.dc2_wait_ms);
    } else if (a == "--transcript") {
      good = value(o.transcript_path);
    } else if (a == "--timeout") {
      good = number(0, 1000000, v);
      o.timeout_s = static_cast<double>(v);
    } else {
      r.error = "unknown option: " + a;
      good = false;
    }
    // ok has not been set at this point, and error holds the message of the helper or branch that
    // failed.
    if (!good) return r;
  }

  if (o.rate == "line") {
    // Integer division: 14400 gives 1800 bytes per second, and 300 gives 37.
    s.rate_bytes_per_s = o.speed / 8;
  } else if (!o.rate.empty()) {
    // The text was checked in the loop to be a number from 1 to 2^30, so strtol needs no error
    // check. Without --rate the script keeps its initial value.
    s.rate_bytes_per_s = std::strtol(o.rate.c_str(), nullptr, 10);
  }
  // Built only now, so that --speed, --id, --fine and --coding count wherever they stood. A
  // verbatim report replaces the line alone; fine and coding below still reach the script.
  s.report_line = have_report_verbatim ? report_verbatim
                                       : connect_report_line(o.speed, fine, coding, s.remote_id);
  s.fine = fine;
  s.coding = coding;
  r.ok = true;
  return r;
}

}  // namespace quilo::sim
