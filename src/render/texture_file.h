// Texture pictures without OpenGL: what a texture file holds (a picture, an
// animated sequence or a link to another texture), the tags that travel with
// a picture, mip chains, and the reductions a picture goes through before it
// is uploaded. The texture cache (texture.h) uploads what this prepares; the
// fuzzer, the tests and dwtool use it without a GL context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/image.h"

struct data_stream;

// ---------------------------------------------------------------------------
// Formats, recognised by the first token of the file ("%15s") or the PNG
// signature.

enum texture_format {
    texture_format_unknown = 0,
    texture_format_png,
    texture_format_j7,    // predictive RGBA
    texture_format_j6,    // predictive RGB
    texture_format_ppm,   // "P3" or "P6"
    texture_format_anim,  // "ANIM1": an animated ".seq" sequence
    texture_format_link,  // "LINK": an alias of another texture
};

// The format of a file's first bytes; unknown when no token matches and the
// bytes are not a PNG.
int texture_format_detect(const uint8_t* bytes, size_t size);
// "PNG", "J7", "J6", "PPM", "ANIM1", "LINK" or "unknown".
const char* texture_format_name(int format);

enum {
    texture_file_max_bytes = 256 << 20,  // largest texture file read into memory
    texture_info_max_bytes = 1 << 20,    // longest info text kept
    texture_link_max = 1023,             // bytes of a LINK target
    sequence_max_length = 65536,         // steps of an animated sequence
    sequence_max_images = 256,           // images of an animated sequence
    sequence_max_pixels = 65536,         // an image is halved until it has at most this many
};

// Whether an info text carries a tag ("[mip_max_alpha]", "[mip_custom]",
// "[compress]", ...); false for a null text.
bool texture_info_has(const char* info, const char* tag);

// ---------------------------------------------------------------------------
// Mip chains: a w x h picture followed by its reductions, each
// max(1, w/2) x max(1, h/2) of the previous, down to 1 x 1, back to back;
// 3 or 4 bytes a pixel, rows top to bottom.

struct mip_chain {
    int width, height;  // level 0
    int channels;       // 3 or 4
    uint8_t* pixels;    // every level; owned, freed by mip_chain_free
};

int mip_level_count(int width, int height);
// Size of a level (0 is the picture itself).
void mip_level_size(int width, int height, int level, int* level_width, int* level_height);
// Byte offset of a level inside the chain, and the bytes of the whole chain.
int64_t mip_level_offset(int width, int height, int channels, int level);
int64_t mip_chain_bytes(int width, int height, int channels);

// Reduces one level into the next (max(1, w/2) x max(1, h/2)): 2 x 2 blocks,
// or pairs when a side is 1. Colour is averaged, weighted by alpha when the
// block's alpha is neither all 0 nor all 255; alpha is the average, or the
// largest of the block with max_alpha.
void mip_reduce(const uint8_t* level, int width, int height, int channels, bool max_alpha, uint8_t* next);
// A chain from one picture (copied). False when the size is refused.
bool mip_chain_build(const uint8_t* pixels, int width, int height, int channels, bool max_alpha, mip_chain* out);
// A chain from a picture that holds its own levels ("[mip_custom]"): a
// W x 3E/2 picture for a W x E texture, level 0 on top and levels 1, 2, ...
// side by side below it, down to 1 x 1. False (nothing allocated) when the
// height is not a multiple of 3, W or E is not a power of two, or a level
// would stand outside the picture.
bool mip_chain_from_custom(const image* picture, mip_chain* out);
// Drops level 0: the chain continues with level 1. Nothing happens at 1 x 1.
void mip_chain_drop_level(mip_chain* chain);
void mip_chain_free(mip_chain* chain);

// Whether every channel of every pixel of a level is within 4 of its
// bilinear prediction from the next level (weights 3/4 and 1/4 between pixel
// centres, borders clamped, integers rounded down at each step).
bool mip_level_predicted(const uint8_t* level, int width, int height, int channels, const uint8_t* next);

// Whether n is a power of two (1, 2, 4, ...).
bool is_power_of_two(int n);
// The largest power of two not above n (n >= 1).
int power_of_two_below(int n);
// Nearest-pixel resampling to the largest powers of two not above the
// picture's sides: pixel (i, j) takes (i w / w', j h / h').
bool image_resample_power_of_two(const image* picture, image* out);

// ---------------------------------------------------------------------------
// Preparing a picture for upload

struct texture_prepared {
    mip_chain chain;                       // what is uploaded
    int original_width, original_height;   // the texture's size as read
    int detail_dropped;                    // levels dropped for the texture detail setting
    int flat_dropped;                      // levels dropped for carrying no detail
    bool power_of_two;                     // the size as read was a power of two both ways
};

// Makes a texture from a picture: its own mip levels with "[mip_custom]"
// (with a warning the whole picture is used as an ordinary one when its
// height is not a multiple of 3 or its levels do not fit), a power-of-two
// size, then while detail > 0 and both sides are above 128 the next level,
// then while a side is above 16 and the level is predicted by the next one
// the next level ("%.64s reduced to %dx%d (originally %dx%d)" when any).
// False when the size is refused.
bool texture_prepare(const image* picture, const char* info, int detail, const char* name, texture_prepared* out);
void texture_prepared_free(texture_prepared* p);

// The pixel image of the software ground method: a power-of-two RGBA chain,
// with up to detail levels dropped while a level has more than 16384 pixels.
bool texture_pixel_image(const image* picture, int detail, mip_chain* out);

// ---------------------------------------------------------------------------
// Texture files

// An animated sequence ("ANIM1"): images of one size and channel count, and
// the image shown at each step.
struct texture_sequence {
    int length;          // steps L
    int image_count;     // images M
    int ticks_per_step;  // >= 1
    bool loop;
    int* steps;          // L image indices, each 0..M-1
    mip_chain* images;   // M chains
};

// The image a sequence shows at a tick, when it started at start_tick:
// step = max(0, tick - start) / ticks per step, modulo L with loop, else at
// most L - 1.
int texture_sequence_image(const texture_sequence* q, int start_tick, int tick);
void texture_sequence_free(texture_sequence* q);

struct texture_file {
    int format;
    image picture;              // PNG, J7 (4 channels), J6 and PPM (3)
    char* info;                 // tags: the PNG's text chunks then the ".info" file; null when none
    char* link;                 // LINK: the data name it stands for
    texture_sequence sequence;  // ANIM1
};

// Reads a texture file held in memory. name is the data name, used in the
// messages and for the PNG names of a sequence. The sequence errors are shown
// ("Error reading .seq frame %d", "EOF while reading .seq", "Can't read
// %.900s", "Width/height mismatch reading .seq", "Depth mismatch reading
// .seq"); other failures are logged. Does not read the ".info" file.
bool texture_file_parse(const char* name, const uint8_t* bytes, size_t size, texture_file* out);
// Opens a data name, reads it as above and appends its ".info" file to the
// info text. *opened tells a missing file from an unreadable one.
bool texture_file_load(const char* name, texture_file* out, bool* opened);
void texture_file_free(texture_file* f);

// The texts of a PNG's text chunks (tEXt, zTXt, iTXt) in file order, in
// tracked memory (null when there are none).
char* png_text_chunks(const uint8_t* bytes, size_t size);

// Reads a whole stream into tracked memory (at most max bytes); false when it
// is longer or fails.
bool texture_read_stream(data_stream* s, size_t max, uint8_t** bytes, size_t* size);
// A read stream over bytes in memory (they must outlive it), or null.
data_stream* texture_open_memory(const uint8_t* bytes, size_t size);
