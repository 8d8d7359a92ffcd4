// Cutting glyphs out of an arbitrary font picture, then laying out and
// measuring arbitrary text (with escapes) in the font cut.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    data += 2;
    size -= 2;
    size_t bytes = (size_t)width * height * 4;
    std::vector<uint8_t> rgba(bytes, 0);
    size_t take = size < bytes ? size : bytes;
    memcpy(rgba.data(), data, take);
    font_cut(&g_main_font, rgba.data(), width, height, font_main_characters());
    std::string text((const char*)data + take, size - take);
    int glyphs = 0;
    text_walk(text.c_str(), 16, [](void* user, const text_glyph*) { ++*(int*)user; }, &glyphs);
    text_walk(text.c_str(), 48, [](void*, const text_glyph*) {}, nullptr);
    (void)text_width(text.c_str());
    return 0;
}
