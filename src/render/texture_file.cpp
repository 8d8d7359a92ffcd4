// Texture pictures: format recognition, tags, mip chains, the reductions,
// animated sequences and links. No OpenGL here.
#include "render/texture_file.h"

#include <stdio.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "files/data.h"

namespace {

// Accepts the same six characters that isspace accepts in the C locale, with no dependence on the
// locale or on the sign of a char. This lets first_token split tokens the way "%15s" does.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The eight-byte signature that the PNG standard puts at the start of every PNG file.
// texture_format_detect and png_text_chunks compare against it.
const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The first token of some bytes as "%15s" reads it.
void first_token(const uint8_t* bytes, size_t size, char token[16]) {
    // Skips leading blanks, then copies at most 15 non-blank bytes. The token is always
    // NUL-terminated and is empty when size is 0 or every byte is blank. For example, "  P6\n640
    // 480" gives "P6".
    size_t k = 0;
    while (k < size && is_blank(bytes[k])) k++;
    int n = 0;
    while (k < size && !is_blank(bytes[k]) && n < 15) token[n++] = (char)bytes[k++];
    token[n] = 0;
}

// A growing text in tracked memory, cut at texture_info_max_bytes.
struct text_builder {
    // Null until the first append; after any append it is a NUL-terminated string.
    char* text;
    // length counts the characters without the NUL; capacity is the allocated size, NUL included.
    size_t length, capacity;
};

void text_append(text_builder* b, const char* data, size_t n) {
    // Once the limit is reached, further data is dropped silently, so the text never grows past
    // texture_info_max_bytes plus its NUL.
    if (b->length >= texture_info_max_bytes) return;
    // Cuts n to the room left. The subtraction cannot wrap, because length is below the limit
    // here.
    if (n > texture_info_max_bytes - b->length) n = texture_info_max_bytes - b->length;
    if (b->length + n + 1 > b->capacity) {
        // Starts at 256 and doubles until length + n + 1 fits. For example, length 200 and n 100
        // need 301 bytes, so 256 becomes 512.
        size_t capacity = b->capacity ? b->capacity : 256;
        while (capacity < b->length + n + 1) capacity *= 2;
        b->text = (char*)mem_realloc_or_die(b->text, capacity);
        b->capacity = capacity;
    }
    memcpy(b->text + b->length, data, n);
    b->length += n;
    // Keeps a NUL after every append, so the text can be read as a C string at any time.
    b->text[b->length] = 0;
}

// Sends zlib's allocations through the tracked allocator. The product is taken in size_t so that
// items * size cannot wrap in uInt arithmetic.
voidpf z_alloc(voidpf, uInt items, uInt size) { return mem_alloc((size_t)items * size); }
void z_free(voidpf, voidpf block) { mem_free(block); }

// Inflates a zlib stream (a compressed text chunk) onto the text, stopping
// quietly at the first fault or at the text's limit.
void inflate_onto(text_builder* b, const uint8_t* data, size_t size) {
    // The stream is zeroed and its allocators are set before inflateInit, which reads them.
    z_stream z = {};
    z.zalloc = z_alloc;
    z.zfree = z_free;
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = (Bytef*)data;
    // avail_in is a uInt, so the input is capped at 0x7fffffff bytes; anything past that cap is
    // never inflated.
    z.avail_in = (uInt)(size > 0x7fffffff ? 0x7fffffff : size);
    char out[4096];
    for (;;) {
        z.next_out = (Bytef*)out;
        // Each pass offers a fresh 4096-byte window. Whatever inflate produced is appended,
        // including the partial output of the call that ends the loop.
        z.avail_out = sizeof out;
        int r = inflate(&z, Z_NO_FLUSH);
        text_append(b, out, sizeof out - z.avail_out);
        // Stops at the stream's end, at any zlib error, or when a truncated stream can make no
        // more progress. The text inflated so far is kept.
        if (r != Z_OK || b->length >= texture_info_max_bytes) break;
    }
    // Reached on every path after a successful inflateInit, so zlib's state is always released.
    inflateEnd(&z);
}

// Reads four bytes most significant first, the order in which PNG stores chunk lengths.
uint32_t big_endian_32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// ---------------------------------------------------------------------------
// Pixels

int clamp_index(int i, int n) { return clamp_int(i, 0, n - 1); }

// The output is cleared first, so on failure pixels stays null. The limits are: each side
// 1..image_max_side, 3 or 4 channels, and the whole chain within image_max_bytes.
bool chain_alloc(mip_chain* out, int width, int height, int channels) {
    *out = {};
    if (width < 1 || height < 1 || width > image_max_side || height > image_max_side) return false;
    if (channels != 3 && channels != 4) return false;
    // The size of every level together. For example, 4x4 with 4 channels gives 64 + 16 + 4 = 84
    // bytes. The buffer is left uninitialised for the caller to fill.
    int64_t bytes = mip_chain_bytes(width, height, channels);
    if (bytes > image_max_bytes) return false;
    out->width = width;
    out->height = height;
    out->channels = channels;
    out->pixels = (uint8_t*)mem_alloc_or_die((size_t)bytes);
    return true;
}

// Fills levels first..last of a chain by reduction from the level above.
void chain_reduce_from(mip_chain* c, int first, bool max_alpha) {
    // Each level is made from the one before it, so first must be at least 1 and the level above
    // it must already be filled. The ascending order matters because each pass reads what the
    // previous pass wrote.
    int levels = mip_level_count(c->width, c->height);
    for (int level = first; level < levels; level++) {
        int w, h;
        mip_level_size(c->width, c->height, level - 1, &w, &h);
        // Level size and byte offsets are recomputed from level 0's sides, since the chain is
        // stored level after level with no gaps.
        mip_reduce(c->pixels + mip_level_offset(c->width, c->height, c->channels, level - 1), w, h, c->channels,
                   max_alpha, c->pixels + mip_level_offset(c->width, c->height, c->channels, level));
    }
}

// A 3- or 4-channel copy of a picture widened to channels (alpha 255).
bool widen(const image* in, int channels, image* out) {
    *out = {};
    // Refuses 16-bit samples, one- or two-channel pictures, and narrowing from 4 to 3 channels.
    // Same-width copies are allowed.
    if (!in->pixels || in->sample_bytes != 1 || in->channels < 3 || in->channels > channels) return false;
    if (!image_alloc(out, in->width, in->height, channels, 1)) return false;
    int64_t count = (int64_t)in->width * in->height;
    for (int64_t k = 0; k < count; k++) {
        memcpy(out->pixels + k * channels, in->pixels + k * in->channels, (size_t)in->channels);
        // An opaque alpha is added only when widening from 3 to 4 channels; a 4-channel input
        // keeps its own alpha through the memcpy.
        if (channels == 4 && in->channels == 3) out->pixels[k * 4 + 3] = 255;
    }
    return true;
}

// Makes a picture a power of two (a copy when it already is) and builds its
// chain.
bool chain_from_picture(const image* picture, bool max_alpha, mip_chain* out) {
    *out = {};
    // Only 8-bit RGB or RGBA pictures can become a chain.
    if (!picture->pixels || picture->sample_bytes != 1 || (picture->channels != 3 && picture->channels != 4))
        return false;
    // Sides that are already powers of two are used unchanged; mip_chain_build copies them into
    // the new chain.
    if (is_power_of_two(picture->width) && is_power_of_two(picture->height))
        return mip_chain_build(picture->pixels, picture->width, picture->height, picture->channels, max_alpha, out);
    image resized;
    // Otherwise each side shrinks to the largest power of two not above it. For example, 300x200
    // becomes 256x128.
    if (!image_resample_power_of_two(picture, &resized)) return false;
    bool ok = mip_chain_build(resized.pixels, resized.width, resized.height, resized.channels, max_alpha, out);
    // The resized copy is freed once the chain holds its own copy of the pixels.
    image_free(&resized);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Formats

int texture_format_detect(const uint8_t* bytes, size_t size) {
    // The first whitespace-delimited token decides the text formats. Only when no token matches
    // exactly (so "P6x" does not count as "P6") is the PNG signature tested.
    char token[16];
    first_token(bytes, size, token);
    static const struct {
        const char* token;
        int format;
    } tokens[] = {
        {"J7", texture_format_j7},   {"J6", texture_format_j6},       {"P3", texture_format_ppm},
        {"P6", texture_format_ppm},  {"ANIM1", texture_format_anim}, {"LINK", texture_format_link},
    };
    for (const auto& t : tokens)
        if (strcmp(token, t.token) == 0) return t.format;
    // A PNG is known only by its full eight-byte signature, since its first bytes do not form one
    // of the text tokens.
    if (size >= 8 && memcmp(bytes, png_signature, 8) == 0) return texture_format_png;
    return texture_format_unknown;
}

const char* texture_format_name(int format) {
    // Indexed by format number. Any value outside the table, negatives included, gives "unknown".
    static const char* const names[] = {"unknown", "PNG", "J7", "J6", "PPM", "ANIM1", "LINK"};
    return format >= 0 && format < (int)(sizeof names / sizeof names[0]) ? names[format] : "unknown";
}

// A plain substring test, so a tag matches anywhere in the text, even inside a longer word. A null
// info has no tags.
bool texture_info_has(const char* info, const char* tag) { return info && strstr(info, tag) != nullptr; }

// ---------------------------------------------------------------------------
// Mip chains

int mip_level_count(int width, int height) {
    // Counts levels down to 1x1. Each side halves on its own and stops at 1. For example, 8x2 runs
    // 8x2, 4x1, 2x1, 1x1, which is 4 levels.
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        levels++;
    }
    return levels;
}

void mip_level_size(int width, int height, int level, int* level_width, int* level_height) {
    // Halves level times, with each side floored at 1. For example, 8x2 at level 2 gives 2x1.
    for (int k = 0; k < level; k++) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    *level_width = width;
    *level_height = height;
}

// Adds up the bytes of every level before the one asked for, since the levels are stored back to
// back starting from level 0.
int64_t mip_level_offset(int width, int height, int channels, int level) {
    int64_t offset = 0;
    for (int k = 0; k < level; k++) {
        offset += (int64_t)width * height * channels;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return offset;
}

int64_t mip_chain_bytes(int width, int height, int channels) {
    // The offset just past the last level equals the total size of the chain.
    return mip_level_offset(width, height, channels, mip_level_count(width, height));
}

void mip_reduce(const uint8_t* level, int width, int height, int channels, bool max_alpha, uint8_t* next) {
    // A side of 1 is not paired. A 1-wide column therefore averages two texels vertically and a
    // 1x1 level copies its single texel.
    int nw = width > 1 ? width / 2 : 1, nh = height > 1 ? height / 2 : 1;
    bool pair_x = width > 1, pair_y = height > 1;
    int count = (pair_x ? 2 : 1) * (pair_y ? 2 : 1);
    // count is 1, 2 or 4, so shifting by 0, 1 or 2 divides the sum exactly by the number of
    // samples.
    int shift = count == 4 ? 2 : (count == 2 ? 1 : 0);
    // The alpha sum that a fully opaque block of count samples reaches.
    int full = 255 * count;
    for (int y = 0; y < nh; y++) {
        for (int x = 0; x < nw; x++) {
            const uint8_t* p[4];
            int n = 0;
            // With an odd side, the last column or row is left out. For example, width 5 gives 2
            // columns, made from columns 0..3.
            int x0 = clamp_index(2 * x, width), x1 = clamp_index(2 * x + 1, width);
            int y0 = clamp_index(2 * y, height), y1 = clamp_index(2 * y + 1, height);
            p[n++] = level + ((size_t)y0 * width + x0) * channels;
            if (pair_x) p[n++] = level + ((size_t)y0 * width + x1) * channels;
            if (pair_y) p[n++] = level + ((size_t)y1 * width + x0) * channels;
            if (pair_x && pair_y) p[n++] = level + ((size_t)y1 * width + x1) * channels;
            uint8_t* out = next + ((size_t)y * nw + x) * channels;
            if (channels == 4) {
                int alpha_sum = 0, alpha_max = 0;
                for (int k = 0; k < n; k++) {
                    alpha_sum += p[k][3];
                    if (p[k][3] > alpha_max) alpha_max = p[k][3];
                }
                // When every sample is fully transparent or every one fully opaque, the colours
                // are plainly averaged.
                bool plain = alpha_sum == 0 || alpha_sum == full;
                for (int c = 0; c < 3; c++) {
                    int sum = 0;
                    if (plain) {
                        for (int k = 0; k < n; k++) sum += p[k][c];
                        out[c] = (uint8_t)(sum >> shift);
                    } else {
                        // Otherwise each colour is weighted by its alpha, so transparent texels
                        // add no colour. For example, red 255 at alpha 255 paired with red 0 at
                        // alpha 0 gives 65025 / 255 = 255, not 127.
                        for (int k = 0; k < n; k++) sum += p[k][c] * p[k][3];
                        out[c] = (uint8_t)(sum / alpha_sum);
                    }
                }
                // Alphas of 255, 0, 0, 0 give 255 with max_alpha and 63 as an average. With
                // max_alpha, a block with any opaque texel stays opaque at every smaller level.
                out[3] = (uint8_t)(max_alpha ? alpha_max : alpha_sum >> shift);
            } else {
                for (int c = 0; c < channels; c++) {
                    int sum = 0;
                    for (int k = 0; k < n; k++) sum += p[k][c];
                    out[c] = (uint8_t)(sum >> shift);
                }
            }
        }
    }
}

// Level 0 is copied from the picture and every smaller level is reduced from the one above it.
bool mip_chain_build(const uint8_t* pixels, int width, int height, int channels, bool max_alpha, mip_chain* out) {
    if (!chain_alloc(out, width, height, channels)) return false;
    memcpy(out->pixels, pixels, (size_t)width * height * channels);
    chain_reduce_from(out, 1, max_alpha);
    return true;
}

bool mip_chain_from_custom(const image* picture, mip_chain* out) {
    *out = {};
    int w = picture->width, h = picture->height, ch = picture->channels;
    // The layout needs a height in three equal parts: level 0 takes the top two thirds (w x e) and
    // the smaller levels share the band below. For example, 64x96 gives e = 64 and a 32-row band.
    if (!picture->pixels || picture->sample_bytes != 1 || h % 3 != 0) return false;
    int e = h / 3 * 2;
    if (!is_power_of_two(w) || !is_power_of_two(e)) return false;
    // Every level must stand inside the band below level 0.
    int levels = mip_level_count(w, e);
    // Walks the levels before allocating anything. They stand left to right at the top of the
    // band, so their widths must add up to at most w. For 64x64 they take 32+16+8+4+2+1 = 63
    // columns.
    int x = 0;
    for (int level = 1; level < levels; level++) {
        int lw, lh;
        mip_level_size(w, e, level, &lw, &lh);
        if (x + lw > w || e + lh > h) return false;
        x += lw;
    }
    if (!chain_alloc(out, w, e, ch)) return false;
    size_t row = (size_t)w * ch;
    // Level 0's rows are contiguous in the picture, so one copy moves them all.
    memcpy(out->pixels, picture->pixels, row * e);
    x = 0;
    for (int level = 1; level < levels; level++) {
        int lw, lh;
        mip_level_size(w, e, level, &lw, &lh);
        uint8_t* dst = out->pixels + mip_level_offset(w, e, ch, level);
        for (int y = 0; y < lh; y++)
            memcpy(dst + (size_t)y * lw * ch, picture->pixels + (size_t)(e + y) * row + (size_t)x * ch, (size_t)lw * ch);
        x += lw;
    }
    return true;
}

void mip_chain_drop_level(mip_chain* chain) {
    // A 1x1 chain has no level to drop and is left as it is.
    if (chain->width <= 1 && chain->height <= 1) return;
    int64_t first = (int64_t)chain->width * chain->height * chain->channels;
    int64_t rest = mip_chain_bytes(chain->width, chain->height, chain->channels) - first;
    // Moves levels 1 and below to the front; the allocation keeps its size. For example, 4x4 with
    // 4 channels moves 20 bytes over the first 64. Later offsets stay right because they are
    // computed from the new halved sides.
    memmove(chain->pixels, chain->pixels + first, (size_t)rest);
    chain->width = chain->width > 1 ? chain->width / 2 : 1;
    chain->height = chain->height > 1 ? chain->height / 2 : 1;
}

void mip_chain_free(mip_chain* chain) {
    mem_free(chain->pixels);
    *chain = {};
}

bool mip_level_predicted(const uint8_t* level, int width, int height, int channels, const uint8_t* next) {
    int nw = width > 1 ? width / 2 : 1, nh = height > 1 ? height / 2 : 1;
    // Tests whether a level adds nothing over the next one. Each sample is compared with a
    // bilinear enlargement of the next level, weighted 9/16, 3/16, 3/16, 1/16. A side that cannot
    // halve uses the same index on both levels.
    for (int y = 0; y < height; y++) {
        // The nearer and the farther row of the next level around this
        // row's centre.
        int ny = nh == height ? y : y / 2;
        int fy = nh == height ? y : clamp_index(y % 2 ? ny + 1 : ny - 1, nh);
        for (int x = 0; x < width; x++) {
            int nx = nw == width ? x : x / 2;
            int fx = nw == width ? x : clamp_index(x % 2 ? nx + 1 : nx - 1, nw);
            const uint8_t* a = next + ((size_t)ny * nw + nx) * channels;
            const uint8_t* b = next + ((size_t)ny * nw + fx) * channels;
            const uint8_t* c = next + ((size_t)fy * nw + nx) * channels;
            const uint8_t* d = next + ((size_t)fy * nw + fx) * channels;
            const uint8_t* p = level + ((size_t)y * width + x) * channels;
            for (int k = 0; k < channels; k++) {
                // The weights are applied in two steps with shifts, truncating at each step. For
                // example, a=100, b=0, c=0, d=0 gives 75, then 0, then 56.
                int near_row = (3 * a[k] + b[k]) >> 2;
                int far_row = (3 * c[k] + d[k]) >> 2;
                int predicted = (3 * near_row + far_row) >> 2;
                int diff = p[k] - predicted;
                // A single sample more than 4 away from its prediction is enough to keep the
                // level.
                if (diff > 4 || diff < -4) return false;
            }
        }
    }
    return true;
}

// n & (n - 1) clears the lowest set bit, which leaves zero only when exactly one bit was set. Zero
// and negatives are refused by the first test.
bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int power_of_two_below(int n) {
    // Doubles while the next power still fits in n, giving the largest power of two at most n. For
    // example, 300 gives 256; anything up to 1 gives 1.
    int p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

bool image_resample_power_of_two(const image* picture, image* out) {
    *out = {};
    if (!picture->pixels || picture->sample_bytes != 1) return false;
    int w = picture->width, h = picture->height, ch = picture->channels;
    int nw = power_of_two_below(w), nh = power_of_two_below(h);
    if (!image_alloc(out, nw, nh, ch, 1)) return false;
    for (int j = 0; j < nh; j++) {
        // Nearest sample, computed in 64 bits. For example, h = 200 and nh = 128 map row 127 to
        // source row 198. Sides never grow.
        int sy = (int)((int64_t)j * h / nh);
        for (int i = 0; i < nw; i++) {
            int sx = (int)((int64_t)i * w / nw);
            memcpy(out->pixels + ((size_t)j * nw + i) * ch, picture->pixels + ((size_t)sy * w + sx) * ch, (size_t)ch);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Preparing a picture

bool texture_prepare(const image* picture, const char* info, int detail, const char* name, texture_prepared* out) {
    *out = {};
    if (!picture->pixels || picture->sample_bytes != 1 || (picture->channels != 3 && picture->channels != 4))
        return false;
    // Both tags are read from the picture's info text, which may be null.
    bool max_alpha = texture_info_has(info, "[mip_max_alpha]");
    bool custom = texture_info_has(info, "[mip_custom]");
    // A height that is not a multiple of three cannot hold the band, so the picture is taken
    // whole.
    if (custom && picture->height % 3 != 0) {
        message_printf("Warning: Invalid height for custom MIP map in '%.950s'\n", name);
        custom = false;
    }
    mip_chain& c = out->chain;
    if (custom && !mip_chain_from_custom(picture, &c)) {
        // Levels that do not fit the layout (a side not a power of two, a
        // level past the picture's edge): the whole picture is the texture.
        message_printf("Warning: custom MIP levels of '%.900s' do not fit; used as one picture\n", name);
        custom = false;
    }
    out->original_width = picture->width;
    // With the custom layout, the original height is that of level 0 and not of the whole picture.
    // For example, a 64x96 picture records 64.
    out->original_height = custom ? c.height : picture->height;
    // Taken from the original sides, before any resampling to powers of two.
    out->power_of_two = is_power_of_two(out->original_width) && is_power_of_two(out->original_height);
    // Without the custom layout the chain is built here, resampling sides that are not powers of
    // two.
    if (!custom && !chain_from_picture(picture, max_alpha, &c)) return false;
    int before_w = c.width, before_h = c.height;
    // Each step halves the texture, but only while both sides exceed 128. A 1024x1024 picture at
    // detail 10 stops at 128x128 after 3 drops; the detail left over is ignored.
    while (detail > 0 && c.width > 128 && c.height > 128) {
        mip_chain_drop_level(&c);
        detail--;
        out->detail_dropped++;
    }
    // Keeps dropping level 0 while it is above 16 on some side and the level below predicts it.
    // The first level that carries its own detail stops the loop.
    while (c.width > 16 || c.height > 16) {
        // Level 1 begins right after level 0's bytes.
        const uint8_t* next = c.pixels + (size_t)c.width * c.height * c.channels;
        if (!mip_level_predicted(c.pixels, c.width, c.height, c.channels, next)) break;
        mip_chain_drop_level(&c);
        out->flat_dropped++;
    }
    // Shown only for flat drops. The first size given is the one before the detail reduction as
    // well.
    if (out->flat_dropped > 0)
        message_printf("%.64s reduced to %dx%d (originally %dx%d)\n", name, c.width, c.height, before_w, before_h);
    return true;
}

void texture_prepared_free(texture_prepared* p) {
    mip_chain_free(&p->chain);
    *p = {};
}

// Pixel images are always RGBA, with averaged alpha.
bool texture_pixel_image(const image* picture, int detail, mip_chain* out) {
    *out = {};
    image rgba;
    if (!widen(picture, 4, &rgba)) return false;
    bool ok = chain_from_picture(&rgba, false, out);
    image_free(&rgba);
    if (!ok) return false;
    // Halves while the area exceeds 16384 texels. For example, 512x512 at detail 5 stops at
    // 128x128 after 2 drops.
    while (detail > 0 && (int64_t)out->width * out->height > 16384) {
        mip_chain_drop_level(out);
        detail--;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sequences

int texture_sequence_image(const texture_sequence* q, int start_tick, int tick) {
    // An empty sequence gives image 0.
    if (q->length < 1 || !q->steps) return 0;
    int64_t elapsed = (int64_t)tick - start_tick;
    // A tick before the start shows the first step.
    if (elapsed < 0) elapsed = 0;
    // A ticks_per_step of zero or less counts as 1, so the division is always defined.
    int64_t step = elapsed / (q->ticks_per_step > 0 ? q->ticks_per_step : 1);
    // Length 4, 3 ticks per step and 20 ticks elapsed give step 6. A looping sequence wraps that
    // to 2; otherwise it holds the last step, 3.
    step = q->loop ? step % q->length : (step < q->length - 1 ? step : q->length - 1);
    return q->steps[step];
}

void texture_sequence_free(texture_sequence* q) {
    // Every chain is freed before the arrays that hold them; a sequence without images skips the
    // loop.
    if (q->images)
        for (int k = 0; k < q->image_count; k++) mip_chain_free(&q->images[k]);
    mem_free(q->images);
    mem_free(q->steps);
    *q = {};
}

namespace {

// One image of a sequence, made a power of two and halved down to the
// sequence's pixel limit.
bool sequence_image(const image* picture, mip_chain* out) {
    // No max_alpha here. Halving repeats until the image has at most sequence_max_pixels texels.
    if (!chain_from_picture(picture, false, out)) return false;
    while ((int64_t)out->width * out->height > sequence_max_pixels) mip_chain_drop_level(out);
    return true;
}

// The rest of the line after a "PNG" token, white space removed at both
// ends; false at the end of the file.
bool rest_of_line(data_stream* s, char* out, int size) {
    if (!data_gets(s, out, size)) return false;
    int length = (int)strlen(out);
    // A read that does not end in a newline either stopped at the buffer's size or reached the end
    // of the file. The skip loop ends at either a newline or the end.
    if (length > 0 && out[length - 1] != '\n') {
        // A line longer than the buffer: drop what is left of it.
        for (int c = data_getc(s); c >= 0 && c != '\n'; c = data_getc(s)) {
        }
    }
    // Trims in place. The result is the rest of the line with nothing at either end that is_blank
    // accepts.
    int start = 0;
    while (out[start] && is_blank((unsigned char)out[start])) start++;
    int end = length;
    while (end > start && is_blank((unsigned char)out[end - 1])) end--;
    memmove(out, out + start, (size_t)(end - start));
    out[end - start] = 0;
    return true;
}

bool read_sequence(data_stream* s, texture_sequence* q) {
    char token[16];
    int length, count, ticks, loop;
    // The header is the format token followed by four numbers: steps, images, ticks per step and
    // the loop flag.
    if (data_scanf(s, "%15s", token) != 1 || data_scanf(s, "%d %d %d %d", &length, &count, &ticks, &loop) != 4) {
        message_printf("EOF while reading .seq\n");
        return false;
    }
    // All counts are checked before anything is allocated. Any non-zero loop value means looping.
    if (length < 1 || length > sequence_max_length || count < 1 || count > sequence_max_images || ticks < 1) {
        log_printf(".seq header of %d steps, %d images, %d ticks per step refused\n", length, count, ticks);
        message_printf("Error reading .seq frame 0\n");
        return false;
    }
    q->length = length;
    q->ticks_per_step = ticks;
    q->loop = loop != 0;
    // Zero-filled. On a later failure the caller's texture_sequence_free releases whatever was
    // allocated.
    q->steps = (int*)mem_calloc_or_die((size_t)length, sizeof(int));
    for (int k = 0; k < length; k++) {
        if (data_scanf(s, "%d", &q->steps[k]) != 1) {
            message_printf("EOF while reading .seq\n");
            return false;
        }
        // Each step must name an image in 0..count-1, so the result of texture_sequence_image
        // always indexes images.
        if (q->steps[k] < 0 || q->steps[k] >= count) {
            log_printf(".seq step %d names image %d of %d\n", k, q->steps[k], count);
            message_printf("Error reading .seq frame %d\n", q->steps[k]);
            return false;
        }
    }
    // Zero-filled, so freeing after a partial read finds empty chains for the images not yet read.
    q->images = (mip_chain*)mem_calloc_or_die((size_t)count, sizeof(mip_chain));
    q->image_count = count;
    for (int k = 0; k < count; k++) {
        if (data_scanf(s, "%15s", token) != 1) {
            message_printf("EOF while reading .seq\n");
            return false;
        }
        image picture = {};
        if (strcmp(token, "J7") == 0) {
            if (!image_read_j_body(s, &picture, 4, 4)) {
                message_printf("Error reading .seq frame %d\n", k);
                return false;
            }
        } else if (strcmp(token, "PNG") == 0) {
            char name[1024];
            if (!rest_of_line(s, name, sizeof name)) {
                message_printf("EOF while reading .seq\n");
                return false;
            }
            // Only data names: a sequence may not reach outside the game's folders.
            bool data_name = name[0] == '@' && data_name_is_safe(name + 1);
            data_stream* png = data_name ? data_open(name, "rb") : nullptr;
            bool ok = png && image_read_png(png, &picture, image_png_texture);
            data_close(png);
            if (!ok) {
                message_printf("Can't read %.900s\n", name);
                return false;
            }
        } else {
            message_printf("Error reading .seq frame %d\n", k);
            return false;
        }
        // The picture is freed whether or not its chain could be made.
        bool ok = sequence_image(&picture, &q->images[k]);
        image_free(&picture);
        if (!ok) {
            message_printf("Error reading .seq frame %d\n", k);
            return false;
        }
        // Each image is compared with the first after its reduction; at k = 0 the first is
        // compared with itself. All images must share sides and channel count.
        const mip_chain& first = q->images[0];
        const mip_chain& here = q->images[k];
        if (here.width != first.width || here.height != first.height) {
            message_printf("Width/height mismatch reading .seq\n");
            return false;
        }
        if (here.channels != first.channels) {
            message_printf("Depth mismatch reading .seq\n");
            return false;
        }
    }
    return true;
}

// The LINK target: the bytes after the token, at most texture_link_max of
// them, white space removed at both ends.
char* read_link(const uint8_t* bytes, size_t size) {
    size_t k = 0;
    while (k < size && is_blank(bytes[k])) k++;
    // The four bytes of "LINK" are skipped. Detection found that token after the blanks, so they
    // are present.
    k += 4;  // "LINK"
    // The target may take at most texture_link_max bytes after the token; anything beyond is
    // ignored.
    size_t end = size - k > texture_link_max ? k + texture_link_max : size;
    while (k < end && is_blank(bytes[k])) k++;
    while (end > k && is_blank(bytes[end - 1])) end--;
    // An empty target, or one with a NUL inside it, gives null.
    if (end == k || memchr(bytes + k, 0, end - k)) return nullptr;
    char* target = (char*)mem_alloc_or_die(end - k + 1);
    memcpy(target, bytes + k, end - k);
    target[end - k] = 0;
    return target;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture files

char* png_text_chunks(const uint8_t* bytes, size_t size) {
    text_builder b = {};
    // Returns null for a file that is not a PNG.
    if (size < 8 || memcmp(bytes, png_signature, 8) != 0) return nullptr;
    size_t pos = 8;
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, which makes 12 bytes
    // around the data. The CRC is not checked. The walk stops when fewer than 12 bytes remain.
    while (size - pos >= 12) {
        uint32_t length = big_endian_32(bytes + pos);
        // Written as a subtraction so the check cannot overflow. A chunk whose length runs past
        // the end ends the walk with what was gathered.
        if (length > size - pos - 12) break;
        const char* type = (const char*)bytes + pos + 4;
        const uint8_t* data = bytes + pos + 8;
        if (memcmp(type, "IEND", 4) == 0) break;
        // Text chunks open with a keyword ended by a NUL. A chunk without one is skipped, and the
        // keyword is never kept.
        const uint8_t* zero = (const uint8_t*)memchr(data, 0, length);
        if (zero) {
            size_t keyword = (size_t)(zero - data) + 1;  // keyword and its NUL
            const uint8_t* rest = data + keyword;
            size_t left = length - keyword;
            if (memcmp(type, "tEXt", 4) == 0) {
                // Several chunks are joined with no separator between them.
                text_append(&b, (const char*)rest, left);
            } else if (memcmp(type, "zTXt", 4) == 0) {
                // The compression method byte must be 0, which is deflate.
                if (left >= 1 && rest[0] == 0) inflate_onto(&b, rest + 1, left - 1);
            } else if (memcmp(type, "iTXt", 4) == 0 && left >= 2) {
                // After the keyword come a compression flag and a method byte, then a language tag
                // and a translated keyword, each ended by a NUL.
                bool compressed = rest[0] != 0;
                const uint8_t* p = rest + 2;
                size_t n = left - 2;
                // Skip the language tag and the translated keyword.
                for (int field = 0; field < 2 && p; field++) {
                    const uint8_t* nul = (const uint8_t*)memchr(p, 0, n);
                    if (!nul) {
                        p = nullptr;
                        break;
                    }
                    n -= (size_t)(nul - p) + 1;
                    p = nul + 1;
                }
                if (p) {
                    if (compressed)
                        inflate_onto(&b, p, n);
                    else
                        text_append(&b, (const char*)p, n);
                }
            }
        }
        // Moves past the data and the 12 bytes of length, type and CRC.
        pos += 12 + (size_t)length;
    }
    // Null when no text was found.
    return b.text;
}

bool texture_file_parse(const char* name, const uint8_t* bytes, size_t size, texture_file* out) {
    *out = {};
    out->format = texture_format_detect(bytes, size);
    switch (out->format) {
        case texture_format_link:
            // A link is resolved from the raw bytes and needs no stream.
            out->link = read_link(bytes, size);
            if (!out->link) {
                log_printf("Empty LINK in '%.900s'\n", name);
                return false;
            }
            return true;
        case texture_format_unknown:
            log_printf("Unknown picture format in '%.900s'\n", name);
            return false;
        default:
            break;
    }
    // Other formats are read through a stream over the same bytes, which must outlive the stream.
    data_stream* s = texture_open_memory(bytes, size);
    if (!s) return false;
    bool ok;
    if (out->format == texture_format_anim) {
        ok = read_sequence(s, &out->sequence);
        // A failed sequence is freed here, so out holds nothing on failure.
        if (!ok) texture_sequence_free(&out->sequence);
    } else {
        ok = image_read_any(s, &out->picture);
        if (!ok) log_printf("Can't read %s picture '%.900s'\n", texture_format_name(out->format), name);
        // PNG tags are gathered only once the picture itself has been read.
        if (ok && out->format == texture_format_png) out->info = png_text_chunks(bytes, size);
    }
    data_close(s);
    return ok;
}

bool texture_file_load(const char* name, texture_file* out, bool* opened) {
    *out = {};
    data_stream* s = data_open(name, "rb");
    *opened = s != nullptr;
    if (!s) return false;
    uint8_t* bytes;
    size_t size;
    // The whole file is read into memory, up to texture_file_max_bytes.
    bool ok = texture_read_stream(s, texture_file_max_bytes, &bytes, &size);
    data_close(s);
    if (!ok) {
        log_printf("Can't read texture file '%.900s'\n", name);
        return false;
    }
    ok = texture_file_parse(name, bytes, size, out);
    // The bytes can go once parsing is done: the parse closes its stream, and what it returns has
    // its own copies.
    mem_free(bytes);
    // Links and sequences get no side file.
    if (!ok || out->format == texture_format_link || out->format == texture_format_anim) return ok;
    // The side file's tags follow the picture's own.
    char info_name[1100];
    // A name too long for the side file's name skips the side file without a warning.
    if (snprintf(info_name, sizeof info_name, "%s.info", name) >= (int)sizeof info_name) return true;
    data_stream* side = data_open(info_name, "rb");
    if (!side) return true;
    uint8_t* text;
    size_t length;
    if (texture_read_stream(side, texture_info_max_bytes, &text, &length)) {
        // The builder takes over the picture's tags with a capacity of their length plus the NUL,
        // so the append reallocates them. The combined text is cut at texture_info_max_bytes.
        text_builder b = {out->info, out->info ? strlen(out->info) : 0, out->info ? strlen(out->info) + 1 : 0};
        text_append(&b, (const char*)text, length);
        if (!b.text) b.text = mem_strdup("");
        out->info = b.text;
        mem_free(text);
    }
    data_close(side);
    return true;
}

void texture_file_free(texture_file* f) {
    image_free(&f->picture);
    mem_free(f->info);
    mem_free(f->link);
    texture_sequence_free(&f->sequence);
    *f = {};
}

// ---------------------------------------------------------------------------
// Streams over memory

bool texture_read_stream(data_stream* s, size_t max, uint8_t** bytes, size_t* size) {
    *bytes = nullptr;
    *size = 0;
    // The buffer starts at 64 KiB and doubles. It is capped at max + 1 so that reading one byte
    // past max reveals a file that is too long.
    size_t capacity = 0, length = 0;
    uint8_t* buffer = nullptr;
    for (;;) {
        if (length == capacity) {
            // Once a buffer of max + 1 bytes is full, reading stops.
            if (capacity >= max + 1) break;
            capacity = capacity ? capacity * 2 : 65536;
            if (capacity > max + 1) capacity = max + 1;
            buffer = (uint8_t*)mem_realloc_or_die(buffer, capacity);
        }
        size_t n = data_read(s, buffer + length, capacity - length);
        if (n == 0) break;
        length += n;
    }
    // More than max bytes, or a stream error, refuses the whole read. For example, with max 100
    // the buffer holds 101 bytes and the read is refused.
    if (length > max || data_error(s)) {
        mem_free(buffer);
        return false;
    }
    *bytes = buffer ? buffer : (uint8_t*)mem_alloc_or_die(1);
    *size = length;
    return true;
}

data_stream* texture_open_memory(const uint8_t* bytes, size_t size) {
    // An empty file gives no stream, which texture_file_parse treats as a failure.
    if (size == 0) return nullptr;
    // POSIX fmemopen reads the bytes in place, without copying them; the cast only removes const
    // for its parameter.
    FILE* f = fmemopen((void*)bytes, size, "rb");
    if (!f) return nullptr;
    return data_open_file(f, (int64_t)size, false, false);
}
