// The OpenGL side of textures: making, replacing and deleting texture
// objects, and reading the frame buffer for screenshots.
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "render/gl_ext.h"
#include "render/texture.h"
#include "render/texture_file.h"

namespace {

// Clears pending GL errors, so that the glGetError checks that follow in gl_create report only its
// own calls. The cap of 32 keeps the loop finite even if errors keep coming.
void drain_errors() {
    for (int k = 0; k < 32 && glGetError() != GL_NO_ERROR; k++) {
    }
}

// Makes a texture object from a job's mip chain and returns its GL name, or 0 with *bytes 0 on any
// refusal. *bytes adds up each level's size: the driver's compressed size where it reports one,
// else w*h*channels. Example: a 4x2 RGBA chain has levels 4x2, 2x1 and 1x1, so 32+8+4 = 44 bytes.
uint32_t gl_create(const texture_upload* job, int64_t* bytes) {
    *bytes = 0;
    if (!g_gl.ready || !job->pixels || job->width < 1 || job->height < 1) return 0;
    if (job->channels != 3 && job->channels != 4) return 0;
    if (job->width > g_gl.max_texture_size || job->height > g_gl.max_texture_size) {
        log_printf("A %dx%d texture is larger than the driver's largest (%d)\n", job->width, job->height,
                   g_gl.max_texture_size);
        return 0;
    }
    drain_errors();
    // The caller's binding is saved here and restored after the upload, whether it succeeds or
    // fails.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // A single-level texture uploads only level 0 and uses minifying filters without mipmaps.
    bool single = job->flags & texture_single_level;
    // Edge clamping where the texture does not repeat; a driver without it
    // keeps plain clamping and minifies with the nearest texel.
    bool fallback = false;
    GLenum wrap_s = GL_REPEAT, wrap_t = GL_REPEAT;
    if (!(job->flags & texture_repeat_s)) wrap_s = GL_CLAMP_TO_EDGE;
    if (!(job->flags & texture_repeat_t)) wrap_t = GL_CLAMP_TO_EDGE;
    // Fallback applies only when some side clamps and the driver has no edge clamping; a texture
    // that repeats both ways never needs it.
    if (!g_gl.edge_clamp && (wrap_s == GL_CLAMP_TO_EDGE || wrap_t == GL_CLAMP_TO_EDGE)) fallback = true;
    if (!fallback) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap_s);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap_t);
        // The driver may still reject the edge-clamp value, and that is only seen through the
        // error state drained above.
        if (glGetError() != GL_NO_ERROR) fallback = true;
    }
    if (fallback) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s == GL_REPEAT ? GL_REPEAT : GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t == GL_REPEAT ? GL_REPEAT : GL_CLAMP);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Mipmapped filters are chosen only when the whole chain is uploaded; with a single level, a
    // mipmap filter would leave the texture incomplete.
    GLint minify = single ? (fallback ? GL_NEAREST : GL_LINEAR)
                          : (fallback ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
    // Compression needs both the job's flag and driver support; the upload format stays RGB or
    // RGBA either way.
    bool compress = (job->flags & texture_compress) && g_gl.compression;
    GLenum format = job->channels == 4 ? GL_RGBA : GL_RGB;
    GLint internal = compress ? (job->channels == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB) : (GLint)format;
    // Rows in the chain are tightly packed. For example, a 5-pixel RGB row is 15 bytes, which the
    // default 4-byte alignment would misread.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int levels = single ? 1 : mip_level_count(job->width, job->height);
    // Caps sampling at the last level actually uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    for (int level = 0; level < levels; level++) {
        int w, h;
        mip_level_size(job->width, job->height, level, &w, &h);
        // Levels sit back to back in job->pixels, so each one is found through its offset in the
        // chain.
        const uint8_t* p = job->pixels + mip_level_offset(job->width, job->height, job->channels, level);
        glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, p);
        GLint compressed = 0, size = 0;
        if (compress) {
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
            if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        }
        *bytes += compressed && size > 0 ? size : (int64_t)w * h * job->channels;
    }
    // A single check after every level covers the whole upload, because earlier errors were
    // drained before it began.
    bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
    if (failed) {
        log_printf("OpenGL refused a %dx%d texture\n", job->width, job->height);
        glDeleteTextures(1, &id);
        *bytes = 0;
        return 0;
    }
    return id;
}

// Overwrites the levels of an existing texture in place. The job's size, channels and level flags
// must match those the texture was made with, since only sub-images are written.
void gl_replace(uint32_t handle, const texture_upload* job) {
    if (!g_gl.ready || !handle) return;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = job->channels == 4 ? GL_RGBA : GL_RGB;
    int levels = (job->flags & texture_single_level) ? 1 : mip_level_count(job->width, job->height);
    for (int level = 0; level < levels; level++) {
        int w, h;
        mip_level_size(job->width, job->height, level, &w, &h);
        const uint8_t* p = job->pixels + mip_level_offset(job->width, job->height, job->channels, level);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, p);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
}

void gl_destroy(uint32_t handle) {
    if (!g_gl.ready || !handle) return;
    GLuint id = handle;
    glDeleteTextures(1, &id);
}

}  // namespace

// The table that texture_start receives, binding the cache to these three OpenGL functions.
const texture_backend texture_backend_gl = {"OpenGL", gl_create, gl_replace, gl_destroy};

// The cache gets the OpenGL backend only when gl_start succeeds.
bool texture_start_gl() {
    if (!gl_start()) return false;
    texture_start(&texture_backend_gl);
    return true;
}

// Saves the current viewport as an RGB PNG under the next free screenshot name, reading the front
// or back buffer.
bool screenshot_save(bool front_buffer) {
    if (!g_gl.ready) return false;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int width = viewport[2], height = viewport[3];
    if (width < 1 || height < 1) return false;
    char name[64];
    if (!screenshot_name(name, sizeof name)) {
        message_printf("No free screenshot name\n");
        return false;
    }
    // 3 bytes a pixel, e.g. 640x480 needs 921600 bytes.
    uint8_t* pixels = (uint8_t*)mem_alloc_or_die((size_t)width * height * 3);
    GLint read_buffer = GL_BACK;
    // The read buffer is switched only for this read and restored afterwards.
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glReadBuffer(front_buffer ? GL_FRONT : GL_BACK);
    // Matches the tightly packed buffer, as the unpack alignment does for uploads.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glReadBuffer((GLenum)read_buffer);
    // glReadPixels returns rows starting at the bottom, hence the bottom-up writer.
    bool ok = png_write_rgb_bottom_up(name, pixels, width, height);
    mem_free(pixels);
    // The messages leave out the name's first character.
    if (ok)
        message_printf("Saved %s\n", name + 1);
    else
        message_printf("Can't write %s\n", name + 1);
    return ok;
}
