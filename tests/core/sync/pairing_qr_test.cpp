/*
 * Draws a pairing link as an SVG code, renders it to a PNG with an outside tool and has another
 * tool read it, then compares the text with the original link. The commands run through a shell
 * and hand their output back as a string.
 */
#include "core/sync/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/common/crypto.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

// Trailing line ends are stripped, because the decoder ends its output with one and the link has
// none.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Drawn by us, read back by an independent decoder (rsvg-convert renders, zbarimg reads).
TEST(PairingQr, ADecoderReadsExactlyTheLinkBack) {
  testing::TempDir dir;
  // The key is random, so each run draws a different code.
  const std::string link =
      "velun-sync:" + base64UrlEncode("{\"s\":\"http://127.0.0.1:41234\",\"g\":\"4f1c2b8e-9a6d-4c3b-8e2f-1a2b3c4d5e6f\","
                                      "\"k\":\"" + base64UrlEncode(randomBytes(32)) + "\"}");
  const std::string svg = qrSvg(link);
  EXPECT_EQ(svg.find("<path", svg.find("<path") + 1), std::string::npos) << "one path for every dark module";
  EXPECT_NE(svg.find("crispEdges"), std::string::npos);
  const auto svg_file = dir.path() / "link.svg";
  const auto png_file = dir.path() / "link.png";
  std::ofstream(svg_file) << svg;
  // Error output is joined to normal output, so a complaint from the renderer breaks the
  // comparison with an empty string.
  ASSERT_EQ(run("rsvg-convert -w 480 -o '" + png_file.string() + "' '" + svg_file.string() + "' 2>&1"), "");
  EXPECT_EQ(run("zbarimg --raw -q '" + png_file.string() + "'"), link);
}

}  // namespace
}  // namespace velun
