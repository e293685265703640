/*
 * Turns a text into a QR code with libqrencode and draws it as one SVG string. The module grid is
 * scanned row by row, and neighbouring dark modules are joined into one rectangle, which keeps the
 * path short.
 */
#include "core/sync/pairing_qr.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

#include "core/common/errors.hpp"

namespace velun {
namespace {

constexpr int kMargin = 1;

// The code is allocated by the library, so it must be released with QRcode_free rather than
// delete.
struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string qrSvg(std::string_view text) {
  // The library reads up to a terminating zero, which a string_view does not guarantee.
  const std::string owned(text);
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(owned.c_str(), 0, QR_ECLEVEL_M));
  if (!code) throw UserError("QR-код не построился: ссылка слишком длинная");
  const int width = code->width;
  const int size = width + 2 * kMargin;
  // Each row's runs of dark modules as one rectangle each.
  std::string path;
  for (int y = 0; y < width; ++y) {
    int x = 0;
    while (x < width) {
      if (!(code->data[y * width + x] & 1)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && (code->data[y * width + x] & 1)) ++x;
      // Seven dark modules from the top left corner become "M1 1h7v1h-7z": the margin shifts the
      // start, and the rectangle is one module high.
      path += "M" + std::to_string(start + kMargin) + " " + std::to_string(y + kMargin) + "h" + std::to_string(x - start) +
              "v1h-" + std::to_string(x - start) + "z";
    }
  }
  const std::string side = std::to_string(size);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
         "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"QR-код ссылки\">"
         "<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>"
         "<path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

}  // namespace velun
