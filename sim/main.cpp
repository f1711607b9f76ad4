// quilo-sim: the program driver. Builds the pages, then serves the call on the chosen
// transport or writes files; the only place that prints and picks the exit code.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bitmap.h"
#include "fax_header.h"
#include "pbm.h"
#include "rtc_trailer.h"
#include "serve.h"
#include "sim_options.h"
#include "t4_encoder.h"
#include "test_page.h"

namespace {

using namespace quilo::sim;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
// Separate from kExitError, so that a caller can tell a call that ran out of time from one that
// failed.
constexpr int kExitTimeout = 3;

// A raw page has no image: its bytes are taken over undecoded, and write_outputs then writes no
// PBM for it.
struct Page {
  std::vector<std::uint8_t> bytes;
  std::optional<Bitmap> image;  // the pixels, for pages drawn or read from PBM
};

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The iterators stop in the same way at the end of the file and on a read error; only the
  // stream's bad bit tells the two apart.
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once because fclose may overwrite errno. fclose also flushes what is still buffered,
  // so a full disk may show up only there; in that case its own errno is reported.
  const int err = errno;
  if (std::fclose(f) != 0 || !ok) {
    error = path + ": " + std::strerror(ok ? errno : err);
    return false;
  }
  return true;
}

// Pages from files come first, in the order of the options, and the built-in test pages follow.
// The first file that can't be used ends the build.
bool build_pages(const SimOptions& o, std::vector<Page>& pages, std::string& error) {
  for (const PageSource& src : o.pages) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(src.path, bytes, error)) return false;
    if (src.kind == PageSource::Kind::kRaw) {
      pages.push_back({std::move(bytes), std::nullopt});
      continue;
    }
    PbmReadResult pbm = read_pbm(bytes);
    if (!pbm.ok) {
      error = src.path + ": " + pbm.error;
      return false;
    }
    // Too wide an image is refused, neither cut nor scaled; a narrower one is padded on the right
    // below.
    if (pbm.image.width > kFaxPageWidth) {
      error = src.path + ": " + std::to_string(pbm.image.width) + " pixels wide; a fax page has " +
              std::to_string(kFaxPageWidth);
      return false;
    }
    Bitmap image = pad_right(pbm.image, kFaxPageWidth);
    // The order inside the braces matters: they are evaluated from left to right, so the image is
    // encoded before it is moved from.
    pages.push_back({encode_mh_page(image), std::move(image)});
  }
  // A negative builtin_pages means no count was given: one test page is drawn if there are no page
  // files, else none. With 2 files and a count of 3, total is 5 and the test pages are numbered 3
  // to 5.
  const int builtin = o.builtin_pages >= 0 ? o.builtin_pages : (o.pages.empty() ? 1 : 0);
  const int total = static_cast<int>(pages.size()) + builtin;
  for (int i = 0; i < builtin; ++i) {
    Bitmap image = draw_test_page(static_cast<int>(pages.size()) + 1, total, o.script.fine);
    pages.push_back({encode_mh_page(image), std::move(image)});
  }
  return true;
}

bool write_outputs(const SimOptions& o, const std::vector<Page>& pages, std::string& error) {
  if (!o.write_fax_path.empty()) {
    quilo::FaxHeader header;
    quilo::fax_header_set_up(header);
    header.page_width = kFaxPageWidth;
    for (const Page& p : pages) {
      // Only pages that end in the RTC trailer are counted, though the bytes of all pages go into
      // the file. The size test comes first, as stepping back from end() would otherwise leave a
      // short page's buffer.
      if (p.bytes.size() >= quilo::kRtcTrailer.size() &&
          std::equal(quilo::kRtcTrailer.begin(), quilo::kRtcTrailer.end(),
                     p.bytes.end() - static_cast<std::ptrdiff_t>(quilo::kRtcTrailer.size()))) {
        ++header.page_count;
      }
    }
    header.flags = static_cast<std::uint16_t>((o.script.fine ? quilo::kFaxFlagFine : 0) |
                                              (o.script.coding == 1 ? quilo::kFaxFlagTwoDimensional : 0));
    const auto head = quilo::encode_fax_header(header);
    std::vector<std::uint8_t> file(head.begin(), head.end());
    for (const Page& p : pages) file.insert(file.end(), p.bytes.begin(), p.bytes.end());
    if (!write_file(o.write_fax_path, file, error)) return false;
  }
  if (!o.write_pages_prefix.empty()) {
    // File names count from 1: the prefix "out" gives out-1.g3 and, if the page has an image,
    // out-1.pbm.
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string base = o.write_pages_prefix + "-" + std::to_string(i + 1);
      if (!write_file(base + ".g3", pages[i].bytes, error)) return false;
      if (pages[i].image && !write_file(base + ".pbm", write_pbm(*pages[i].image), error)) {
        return false;
      }
    }
  }
  return true;
}

// Returns the exit code, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "quilo-sim: %s\n", message.c_str());
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the peer has closed then fails with an error, where the signal would
  // end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const SimOptionsResult parsed = parse_sim_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) return fail(parsed.error + "\n(quilo-sim --help lists the options)");
  SimOptions o = parsed.options;
  if (o.show_help) {
    std::fputs(sim_usage(), stdout);
    return kExitOk;
  }
  if (o.transport == Transport::kPty && !o.script.carrier_at_start) {
    return fail("--no-carrier needs --listen: a pty has no carrier line");
  }

  std::vector<Page> pages;
  std::string error;
  if (!build_pages(o, pages, error)) return fail(error);
  // Must stay ahead of the loop below, which moves the bytes out of the pages that write_outputs
  // needs.
  if (o.transport == Transport::kNone) {
    return write_outputs(o, pages, error) ? kExitOk : fail(error);
  }
  for (Page& p : pages) o.script.pages.push_back(std::move(p.bytes));
  pages.clear();

  std::FILE* transcript_file = nullptr;
  if (!o.transcript_path.empty()) {
    transcript_file = std::fopen(o.transcript_path.c_str(), "w");
    if (!transcript_file) return fail(o.transcript_path + ": " + std::strerror(errno));
  }
  Transcript transcript(transcript_file);
  SteadyClock clock;
  // The limit is passed on in milliseconds, with -1 for none: 2.5 seconds become 2500, and 0
  // becomes -1.
  ServeContext ctx{o.script, transcript, clock,
                   o.timeout_s > 0 ? static_cast<std::int64_t>(o.timeout_s * 1000) : -1};

  ServeResult result;
  if (o.transport == Transport::kRfc2217) {
    const ListenResult l = listen_tcp(o.listen_host, o.listen_port);
    if (l.fd < 0) return fail(l.error);
    // Printed and flushed before serving starts: stdout is buffered when it goes to a pipe, and a
    // program waiting there for the port would otherwise not see it during the call.
    std::printf("PORT %d\n", l.port);
    std::fflush(stdout);
    result = serve_rfc2217(l.fd, o.calls, ctx);
  } else {
    PtyOpenResult pty = open_pty();
    if (pty.master_fd < 0) return fail(pty.error);
    std::printf("PTY %s\n", pty.path.c_str());
    std::fflush(stdout);
    result = serve_pty(pty, ctx);
  }
  // Closed before the result is looked at, so that a failed or timed-out call has its transcript
  // flushed too.
  if (transcript_file) std::fclose(transcript_file);
  if (!result.ok) return fail(result.error);
  if (result.timed_out) {
    std::fprintf(stderr, "quilo-sim: time limit of %g seconds reached\n", o.timeout_s);
    return kExitTimeout;
  }
  return kExitOk;
}
