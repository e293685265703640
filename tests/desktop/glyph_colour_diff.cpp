// Compares two pictures of the same screen, one with a glyph shown and one with it hidden, and says
// whether the glyph drew in colour. An empty box (a missing glyph) differs too, but only in greys from
// antialiasing: coloured pixels among the differing ones are what tells a drawn emoji.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

struct Rgb {
  int r, g, b;
};

Rgb pixelAt(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t value = 0;
  std::copy_n(row + x * 4, 4, reinterpret_cast<unsigned char*>(&value));
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff)};
}

bool coloured(Rgb pixel) { return std::max({pixel.r, pixel.g, pixel.b}) - std::min({pixel.r, pixel.g, pixel.b}) > 48; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "использование: glyph_colour_diff С_ЗНАКОМ.png БЕЗ_ЗНАКА.png [НАИМЕНЬШЕЕ_ЧИСЛО_ЦВЕТНЫХ]\n";
    return 2;
  }
  // A drawn emoji of text size has dozens of coloured pixels; a box has none.
  const long wanted = argc == 4 ? std::atol(argv[3]) : 20;
  cairo_surface_t* shown = cairo_image_surface_create_from_png(argv[1]);
  cairo_surface_t* hidden = cairo_image_surface_create_from_png(argv[2]);
  if (cairo_surface_status(shown) != CAIRO_STATUS_SUCCESS || cairo_surface_status(hidden) != CAIRO_STATUS_SUCCESS) {
    std::cerr << "снимок не читается\n";
    return 2;
  }
  cairo_surface_flush(shown);
  cairo_surface_flush(hidden);
  const int width = std::min(cairo_image_surface_get_width(shown), cairo_image_surface_get_width(hidden));
  const int height = std::min(cairo_image_surface_get_height(shown), cairo_image_surface_get_height(hidden));
  long differing = 0;
  long colouredDiffering = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb a = pixelAt(shown, x, y);
      const Rgb b = pixelAt(hidden, x, y);
      if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
      ++differing;
      if (coloured(a)) ++colouredDiffering;
    }
  }
  cairo_surface_destroy(shown);
  cairo_surface_destroy(hidden);
  std::cout << "отличаются " << differing << " точек, цветных среди них " << colouredDiffering << "\n";
  return differing > 0 && colouredDiffering >= wanted ? 0 : 1;
}
