// dwtool image / model: read a texture file or a ".jm" model the way the game
// does and describe what the game would make of it; convert a picture to
// PNG, export a model for POV-Ray, and draw a model (or a whole catalogue
// bike) offscreen, lit and textured, for a quick look.
#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/text.h"
#include "dwtool/commands.h"
#include "files/data.h"
#include "files/image.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/model.h"
#include "render/texture.h"
#include "render/texture_file.h"
#include "sim/catalogue.h"

namespace {

// The info text on one line, at most 200 characters.
void print_tags(const char* info) {
    // Null and empty info both print "none", so the tags line is always present in the report.
    if (!info || !info[0]) {
        printf("tags             none\n");
        return;
    }
    // Holds up to 200 characters and the terminator; newlines, carriage returns and tabs become
    // spaces so the tags stay on one output line, and " ..." marks info longer than 200.
    char line[201];
    int n = 0;
    for (const char* p = info; *p && n < 200; p++) line[n++] = *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : *p;
    line[n] = 0;
    printf("tags             %s%s\n", line, strlen(info) > 200 ? " ..." : "");
}

// Any kind other than environment-mapped or self-lit is reported as "lit".
const char* kind_name(int kind) {
    switch (kind) {
        case mesh_environment: return "environment-mapped";
        case mesh_self_lit: return "self-lit";
        default: return "lit";
    }
}

// ---------------------------------------------------------------------------
// dwtool image

int image_info(int argc, char** argv) {
    // The default detail is what the default "model_texture_detail" of 9 gives.
    int detail = 1;
    // The first argument that is not "--detail" is the file; a second one is a usage error.
    const char* name = nullptr;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--detail") == 0 && i + 1 < argc) {
            if (!dwtool_parse_int(argv[++i], 0, 10, &detail)) return dwtool_usage("image");
        } else if (!name) {
            name = argv[i];
        } else {
            return dwtool_usage("image");
        }
    }
    if (!name) return dwtool_usage("image");
    // A leading '!' is dropped from the name before loading, and the detail is forced to 0
    // whatever "--detail" said.
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    texture_file file;
    bool opened;
    // The opened flag separates a file that could not be opened from one that opened but held no
    // readable picture.
    if (!texture_file_load(name, &file, &opened)) {
        fprintf(stderr, "dwtool: %s '%s'\n", opened ? "cannot read the picture" : "cannot open", name);
        return 1;
    }
    printf("file             %s\n", name);
    printf("format           %s\n", texture_format_name(file.format));
    int status = 0;
    // A link is only reported, not followed; "dwtool image convert" follows it.
    if (file.format == texture_format_link) {
        printf("stands for       %s\n", file.link);
    } else if (file.format == texture_format_anim) {
        // The size line describes the sequence's first image only.
        const texture_sequence& q = file.sequence;
        const mip_chain& c = q.images[0];
        printf("sequence         %d steps, %d images, %d ticks per step, %s\n", q.length, q.image_count,
               q.ticks_per_step, q.loop ? "looping" : "stops on its last step");
        printf("size             %d x %d, %d channels, %d mip levels\n", c.width, c.height, c.channels,
               mip_level_count(c.width, c.height));
    } else {
        const image& p = file.picture;
        printf("size             %d x %d, %d channels\n", p.width, p.height, p.channels);
        print_tags(file.info);
        texture_prepared t;
        // Only still pictures go through the game's preparation, so only they report power-of-two
        // resampling, dropped mip levels and memory; a failure here makes the exit status 1, but
        // the file is still freed.
        if (texture_prepare(&p, file.info, detail, name, &t)) {
            printf("power of two     %s\n", t.power_of_two ? "yes" : "no (resampled)");
            printf("texture          %d x %d, %d mip levels kept at detail %d (%d dropped for detail, %d without detail)\n",
                   t.chain.width, t.chain.height, mip_level_count(t.chain.width, t.chain.height), detail,
                   t.detail_dropped, t.flat_dropped);
            // Counts the whole kept mip chain at the prepared size, before any compression the
            // driver might apply.
            printf("texture memory   %lld bytes uncompressed\n",
                   (long long)mip_chain_bytes(t.chain.width, t.chain.height, t.chain.channels));
            texture_prepared_free(&t);
        } else {
            fprintf(stderr, "dwtool: '%s' cannot be made into a texture\n", name);
            status = 1;
        }
    }
    texture_file_free(&file);
    return status;
}

// A picture as an image: what a texture file holds (a link followed, a
// sequence's image of step 0 or the one asked for), else what the reader of
// the file's extension makes of it (".pgm" greys). False with the reason
// printed.
bool picture_of(const char* name, int frame, image* out) {
    *out = {};
    // Works on a copy so each link can replace the name; a name longer than the buffer is cut
    // short.
    char current[1100];
    snprintf(current, sizeof current, "%s", name);
    // At most 32 links are followed, so a file that links back to itself (A to B to A) ends with
    // the loop message instead of running forever.
    for (int hops = 0; hops < 32; hops++) {
        texture_file file;
        bool opened;
        if (!texture_file_load(current, &file, &opened)) {
            // When the texture reader opens a file but cannot read it, the general image reader
            // gets a turn, choosing its format by extension.
            if (opened && image_load(current, out)) return true;
            fprintf(stderr, "dwtool: %s '%s'\n", opened ? "cannot read the picture" : "cannot open", current);
            return false;
        }
        if (file.format == texture_format_link) {
            // A link target's leading '!' is dropped, as "dwtool image info" does for a name typed
            // on the command line.
            snprintf(current, sizeof current, "%s", file.link[0] == '!' ? file.link + 1 : file.link);
            texture_file_free(&file);
            continue;
        }
        bool ok = true;
        if (file.format == texture_format_anim) {
            const texture_sequence& q = file.sequence;
            // With no --frame the image shown on step 0 is taken (steps[0] is an image index, not
            // always 0); a frame at or beyond image_count is refused even though argument parsing
            // allowed up to sequence_max_images - 1.
            int k = frame >= 0 ? frame : q.steps[0];
            if (k >= q.image_count) {
                fprintf(stderr, "dwtool: '%s' has %d images\n", current, q.image_count);
                ok = false;
            } else {
                const mip_chain& c = q.images[k];
                // The pixels are copied because the sequence's images go with texture_file_free
                // just below.
                ok = image_alloc(out, c.width, c.height, c.channels, 1);
                if (ok) memcpy(out->pixels, c.pixels, (size_t)c.width * c.height * c.channels);
            }
        } else {
            *out = file.picture;
            file.picture = {};
        }
        texture_file_free(&file);
        return ok;
    }
    fprintf(stderr, "dwtool: '%s' is a LINK loop\n", name);
    return false;
}

// Exactly two names are taken, the picture and a ".png" output; a third name or a missing one is a
// usage error.
int image_convert(int argc, char** argv) {
    int frame = -1;
    const char* names[2] = {};
    int count = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--frame") == 0 && i + 1 < argc) {
            if (!dwtool_parse_int(argv[++i], 0, sequence_max_images - 1, &frame)) return dwtool_usage("image");
        } else if (count < 2) {
            names[count++] = argv[i];
        } else {
            return dwtool_usage("image");
        }
    }
    if (count != 2 || !ends_with(names[1], ".png")) return dwtool_usage("image");
    image img;
    // picture_of clears img itself, so it needs no initialiser here, and has already printed the
    // reason when it fails.
    if (!picture_of(names[0], frame, &img)) return 1;
    bool ok = png_write(names[1], &img, false);
    if (ok)
        printf("wrote %s: %d x %d, %d channels\n", names[1], img.width, img.height, img.channels);
    else
        fprintf(stderr, "dwtool: cannot write '%s'\n", names[1]);
    image_free(&img);
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// dwtool model info / pov

model* load_model(const char* name) {
    // Prints a message on failure so each caller only has to check for null.
    model* m = model_get(name);
    if (!m) fprintf(stderr, "dwtool: cannot read a model from '%s' (see the log)\n", name);
    return m;
}

int model_info(int argc, char** argv) {
    if (argc != 3) return dwtool_usage("model");
    const char* name = argv[2];
    model* m = load_model(name);
    if (!m) return 1;
    printf("file             %s\n", name);
    // Version 0 is the form without a JM header, 1 is JM1, and any other value is shown as JM2.
    printf("version          %s\n", m->version == 0 ? "older form (no JM header)" : (m->version == 1 ? "JM1" : "JM2"));
    printf("bones            %d\n", m->bone_count);
    printf("meshes           %d\n", model_mesh_count(m));
    int k = 0, vertices = 0, triangles = 0;
    // k numbers the meshes in list order for the per-mesh lines; the totals below cover the
    // full-detail model only, not its levels of detail.
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next, k++) {
        printf("  mesh %-3d       %d vertices, %d triangles, %s, shininess %g, colour %g %g %g %g\n", k,
               mesh->vertex_count, mesh->triangle_count, kind_name(model_mesh_kind(mesh)), (double)mesh->shininess,
               (double)mesh->colour[0], (double)mesh->colour[1], (double)mesh->colour[2], (double)mesh->colour[3]);
        vertices += mesh->vertex_count;
        triangles += mesh->triangle_count;
    }
    printf("vertices         %d\n", vertices);
    printf("triangles        %d\n", triangles);
    printf("broken triangles %d removed\n", m->removed_triangles);
    float lo[3], hi[3];
    // model_bounds reports false when the model has no vertices, and then lo and hi are not
    // printed.
    if (model_bounds(m, lo, hi))
        printf("bounds           (%g, %g, %g) .. (%g, %g, %g)\n", (double)lo[0], (double)lo[1], (double)lo[2],
               (double)hi[0], (double)hi[1], (double)hi[2]);
    else
        printf("bounds           none (no vertices)\n");
    printf("texel density    u %g, v %g per unit (with the LOD models)\n", (double)m->texel_density[0],
           (double)m->texel_density[1]);
    if (!m->lod_next) printf("levels of detail none found\n");
    // Each lower-detail model on the lod_next chain gets its own mesh and triangle counts and the
    // distance it is used from.
    for (const model* l = m->lod_next; l; l = l->lod_next) {
        int lod_triangles = 0;
        for (const model_mesh* mesh = l->meshes; mesh; mesh = mesh->next) lod_triangles += mesh->triangle_count;
        printf("  lod            %s from %g: %d meshes, %d triangles\n", l->name, (double)l->lod_distance,
               model_mesh_count(l), lod_triangles);
    }
    model_collect(true);
    return 0;
}

int model_pov(int argc, char** argv) {
    if (argc != 3 && argc != 4) return dwtool_usage("model");
    model* m = load_model(argv[2]);
    if (!m) return 1;
    bool ok;
    // With an output name the mesh goes through data_open_replace, and ok is true only once
    // data_close_replace also succeeds; after a failed write the stream is closed with data_close
    // instead.
    if (argc == 4) {
        data_stream* s = data_open_replace(argv[3]);
        ok = s && model_write_pov(m, s);
        if (s && !ok) data_close(s);
        if (ok) ok = data_close_replace(s);
    } else {
        // Flushing first keeps anything already printed ahead of the mesh, and writing through a
        // duplicate of standard output means closing the stream closes only the duplicate, not
        // stdout itself.
        fflush(stdout);
        int fd = dup(STDOUT_FILENO);
        FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        // When fdopen fails the duplicated descriptor is closed here, since no stream owns it.
        if (!f && fd >= 0) close(fd);
        data_stream* s = data_open_file(f, -1, false, false);
        ok = s && model_write_pov(m, s) && data_flush(s);
        data_close(s);
    }
    if (!ok) fprintf(stderr, "dwtool: cannot write the POV-Ray mesh of '%s'\n", argv[2]);
    model_collect(true);
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// dwtool model render

struct render_part {
    model* m;
    const char* texture;  // data name, or null for none
    float position[3];    // where the model's origin stands
    float colour[3];      // the material's, white but for the number plates
};

struct render_job {
    // Twenty slots are enough for every job built below: a bike fills eight, a single model one,
    // and at most eight "--with" models are added after either.
    render_part parts[20];
    int count;
    // The picture's size in pixels; draw_job draws at twice each side and averages down.
    int width, height;
    float yaw;  // degrees: 0 seen from the right side, 90 from the front
};

// For example, 90 degrees gives about 1.5708 radians.
float radians(float degrees) { return degrees * 3.14159265f / 180; }

// The picture a catalogue model is dressed in: the bike's for its parts, the
// wheels', the rider's. Lower-detail versions ("_lod<k>") count as their
// model. Null when the model is not a catalogue one.
const char* catalogue_texture(const char* model_name) {
    // Strips the first "_lod" that is followed by at least one digit, so "frame_lod2.jm" is
    // matched as "frame.jm"; "_lod" with no digits after it stays.
    char base[1100];
    snprintf(base, sizeof base, "%s", model_name);
    if (char* lod = strstr(base, "_lod")) {
        char* end = lod + 4;
        while (*end >= '0' && *end <= '9') end++;
        if (end > lod + 4) memmove(lod, end, strlen(end) + 1);
    }
    // The start gate is dressed in its own picture without a catalogue search.
    if (strcmp(base, "@startgate.jm") == 0) return "@startgate.ppm";
    static const struct {
        bike_data_name model, texture;
    } dress[] = {
        {bike_data_frame_model, bike_data_bike_texture},
        {bike_data_fork_upper_model, bike_data_bike_texture},
        {bike_data_fork_lower_model, bike_data_bike_texture},
        {bike_data_swingarm_model, bike_data_bike_texture},
        {bike_data_front_wheel_model, bike_data_wheel_texture},
        {bike_data_rear_wheel_model, bike_data_wheel_texture},
        {bike_data_rider_head_model, bike_data_rider_head_texture},
        {bike_data_rider_body_model, bike_data_rider_body_texture},
        {bike_data_rider_body_fp_model, bike_data_rider_body_texture},
    };
    // Every catalogue bike is searched and the first bike naming this model in one of the nine
    // dressed slots gives its picture; the number plate models are not in the table, so they get
    // null.
    for (int i = 0; i < bike_catalogue_size; i++) {
        const bike_spec* b = bike_catalogue_entry(i);
        for (const auto& d : dress)
            if (b->data_names[d.model] && strcmp(b->data_names[d.model], base) == 0) return b->data_names[d.texture];
    }
    return nullptr;
}

// The parts of a catalogue bike standing at rest, each on its body.
bool bike_parts(const char* bike, render_job* job) {
    // Unknown bikes return false before any model is loaded.
    const bike_spec* b = bike_find(bike);
    if (!b) return false;
    const struct {
        bike_data_name model;
        const bike_vec3* at;
        bool dressed;  // in the bike's picture (the number plates get their numbers in the game)
        bool wheel;
    } parts[] = {
        {bike_data_frame_model, &b->frame_position, true, false},
        {bike_data_fork_upper_model, &b->fork_upper_position, true, false},
        {bike_data_fork_lower_model, &b->fork_lower_position, true, false},
        {bike_data_swingarm_model, &b->swingarm_position, true, false},
        {bike_data_front_wheel_model, &b->front_wheel.position, true, true},
        {bike_data_rear_wheel_model, &b->rear_wheel.position, true, true},
        {bike_data_side_plates_model, &b->frame_position, false, false},
        {bike_data_front_plate_model, &b->fork_upper_position, false, false},
    };
    // The number plates in their background colour, as the bike's picture
    // tags it (the game paints the numbers on).
    float plate[3] = {1, 1, 1};
    // texture_get loads the bike's picture, so this needs the OpenGL context that model_render has
    // set up by then.
    const char* info = texture_info(texture_get(b->data_names[bike_data_bike_texture]));
    const char* tag = info ? strstr(info, "[numberbackground:") : nullptr;
    // A tag with fewer than three numbers may have overwritten some of them, so all three are
    // reset to white.
    if (tag && sscanf(tag + strlen("[numberbackground:"), "%f,%f,%f", &plate[0], &plate[1], &plate[2]) != 3)
        plate[0] = plate[1] = plate[2] = 1;
    // One missing model fails the whole bike; count then holds only the parts already filled in.
    job->count = 0;
    for (const auto& p : parts) {
        const char* name = b->data_names[p.model];
        model* m = name ? load_model(name) : nullptr;
        if (!m) return false;
        render_part& r = job->parts[job->count++];
        r.m = m;
        // Wheels take the wheel picture and the other dressed parts the bike picture; the plates
        // go untextured and take the plate colour instead of white.
        r.texture = p.dressed ? b->data_names[p.wheel ? bike_data_wheel_texture : bike_data_bike_texture] : nullptr;
        r.position[0] = p.at->x;
        r.position[1] = p.at->y;
        r.position[2] = p.at->z;
        for (int c = 0; c < 3; c++) r.colour[c] = p.dressed ? 1 : plate[c];
    }
    return true;
}

// The box round every part, turned as the view turns it: its extent along
// the view's x, y and z.
void view_extent(const render_job* job, const float view[9], float lo[3], float hi[3]) {
    // Parts without vertices are skipped; with none at all lo stays above hi.
    for (int c = 0; c < 3; c++) {
        lo[c] = 1e30f;
        hi[c] = -1e30f;
    }
    for (int p = 0; p < job->count; p++) {
        float blo[3], bhi[3];
        if (!model_bounds(job->parts[p].m, blo, bhi)) continue;
        // Bit c of the corner number picks hi or lo on axis c: corner 5 (binary 101) is high x,
        // low y, high z.
        for (int corner = 0; corner < 8; corner++) {
            float q[3];
            for (int c = 0; c < 3; c++) q[c] = ((corner >> c) & 1 ? bhi[c] : blo[c]) + job->parts[p].position[c];
            for (int r = 0; r < 3; r++) {
                // Row r of view gives the corner's coordinate along the view's axis r: x across, y
                // up, z towards the viewer.
                float v = view[r * 3] * q[0] + view[r * 3 + 1] * q[1] + view[r * 3 + 2] * q[2];
                if (v < lo[r]) lo[r] = v;
                if (v > hi[r]) hi[r] = v;
            }
        }
    }
}

// Draws the parts into the back buffer of the current context at twice the
// picture's size and averages it down into rgb (rows bottom to top).
void draw_job(const render_job* job, uint8_t* rgb) {
    // Drawn at twice the width and height so each output pixel averages a 2 x 2 block.
    int W = job->width * 2, H = job->height * 2;
    // Turned by the yaw about the vertical, then tipped 15 degrees so the
    // view looks a little down on the model.
    float a = radians(-90 - job->yaw), e = radians(15);
    // At yaw 0, a is -90 degrees, so cos is 0 and sin is -1: the view's x is the model's -z and
    // its depth is the model's x, before the 15-degree tip.
    float ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
    const float turn[9] = {ca, 0, sa, 0, 1, 0, -sa, 0, ca};
    const float tip[9] = {1, 0, 0, 0, ce, -se, 0, se, ce};
    float view[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            view[r * 3 + c] = tip[r * 3] * turn[c] + tip[r * 3 + 1] * turn[3 + c] + tip[r * 3 + 2] * turn[6 + c];
    float lo[3], hi[3];
    view_extent(job, view, lo, hi);
    float cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
    // Eight percent of margin round the parts, plus a little so an empty extent never gives zero;
    // the shorter side then grows to the picture's shape, so at 1280 x 960 a half extent of 1 by 1
    // becomes 1.333 by 1.
    float half_w = (hi[0] - lo[0]) / 2 * 1.08f + 1e-3f, half_h = (hi[1] - lo[1]) / 2 * 1.08f + 1e-3f;
    float aspect = (float)W / H;
    if (half_w / half_h > aspect)
        half_h = half_w / aspect;
    else
        half_w = half_h * aspect;
    // One unit more than the parts' depth, used as a margin in front of and behind them.
    float depth = hi[2] - lo[2] + 1;

    glViewport(0, 0, W, H);
    glClearColor(0.74f, 0.8f, 0.86f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The eye looks down -z, so a point at view depth v lies at distance -v; the near and far
    // planes sit depth beyond the nearest (hi[2]) and farthest (lo[2]) points.
    glOrtho(cx - half_w, cx + half_w, cy - half_h, cy + half_h, -hi[2] - depth, -lo[2] + depth);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The light comes from the upper left, over the viewer's shoulder.
    const GLfloat sun[4] = {-0.45f, 0.75f, 0.5f, 0};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.78f, 1}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
    const GLfloat none[4] = {0, 0, 0, 1}, sky[4] = {0.38f, 0.38f, 0.42f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, sky);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    // Faces are drawn from both sides, and the material below is set for front and back to match.
    glDisable(GL_CULL_FACE);
    // Modulate multiplies the texture by the lit material colour, which is how the plates' colour
    // shows and how white leaves the bike's picture unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The model's own axes as OpenGL's column-major matrix.
    GLfloat m[16] = {view[0], view[3], view[6], 0, view[1], view[4], view[7], 0,
                     view[2], view[5], view[8], 0, 0,       0,       0,       1};
    glMultMatrixf(m);
    for (int p = 0; p < job->count; p++) {
        const render_part& part = job->parts[p];
        // A part whose picture cannot be loaded gets 0 from texture_get and is drawn untextured.
        uint32_t texture = part.texture ? texture_get(part.texture) : 0;
        if (texture) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        const GLfloat colour[4] = {part.colour[0], part.colour[1], part.colour[2], 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
        glPushMatrix();
        glTranslatef(part.position[0], part.position[1], part.position[2]);
        // The camera stands at the part, so the full-detail version is drawn.
        float at[3] = {0, 0, 0};
        model_draw(part.m, at, at, nullptr, 0);
        glPopMatrix();
    }
    // Waits for drawing to finish before the back buffer is read.
    glFinish();
    uint8_t* big = (uint8_t*)mem_alloc_or_die((size_t)W * H * 3);
    glReadBuffer(GL_BACK);
    // Rows of W * 3 bytes need not be a multiple of four, so packing is set to byte alignment to
    // keep rows back to back in big.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, big);
    for (int y = 0; y < job->height; y++)
        for (int x = 0; x < job->width; x++)
            for (int c = 0; c < 3; c++) {
                const uint8_t* q = big + ((size_t)(2 * y) * W + 2 * x) * 3 + c;
                // q[3] is the next pixel's same channel and q[W * 3] the row above; adding 2
                // rounds, so 10, 11, 11 and 11 give (43 + 2) / 4 = 11.
                int sum = q[0] + q[3] + q[(size_t)W * 3] + q[(size_t)W * 3 + 3];
                rgb[((size_t)y * job->width + x) * 3 + c] = (uint8_t)((sum + 2) / 4);
            }
    mem_free(big);
}

int model_render(int argc, char** argv) {
    // 640 x 480 unless "--size" says otherwise, and a yaw of 0 unless "--yaw" gives one.
    render_job job = {};
    job.width = 640;
    job.height = 480;
    const char* names[2] = {};
    const char* texture = nullptr;
    bool texture_given = false;
    int count = 0;
    enum { max_extras = 8 };
    struct extra {
        const char* name;
        float at[3];
    } extras[max_extras];
    int extra_count = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--yaw") == 0 && i + 1 < argc) {
            char* end;
            double yaw = strtod(argv[++i], &end);
            if (*end || !std::isfinite(yaw)) return dwtool_usage("model");
            // Any finite yaw is accepted and brought into (-360, 360): 370 becomes 10, and -30
            // stays -30.
            job.yaw = (float)std::fmod(yaw, 360.0);
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            int w, h;
            char tail;
            // The %c catches anything after the height, so "640x480p" gives three conversions and
            // is refused; each side must be 16 to 2048.
            if (sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 2048 || h > 2048)
                return dwtool_usage("model");
            job.width = w;
            job.height = h;
        } else if (strcmp(argv[i], "--with") == 0 && i + 4 < argc) {
            // Another model beside the first, its origin at X Y Z.
            if (extra_count == max_extras) return dwtool_usage("model");
            extra& e = extras[extra_count++];
            e.name = argv[++i];
            for (float& c : e.at) {
                char* end;
                double v = strtod(argv[++i], &end);
                // Each coordinate must be a finite number of at most 1000 in size.
                if (*end || !std::isfinite(v) || std::fabs(v) > 1000) return dwtool_usage("model");
                c = (float)v;
            }
        } else if (strcmp(argv[i], "--texture") == 0 && i + 1 < argc) {
            // "none" sets texture_given with a null texture, which stops the catalogue lookup from
            // dressing the model.
            texture = strcmp(argv[++i], "none") == 0 ? nullptr : argv[i];
            texture_given = true;
        } else if (count < 2) {
            names[count++] = argv[i];
        } else {
            return dwtool_usage("model");
        }
    }
    if (count != 2 || !ends_with(names[1], ".png")) return dwtool_usage("model");
    // Offscreen unless the caller chose a video driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform_use(&platform_sdl);
    // The window is opened at the doubled size that draw_job draws at.
    window* w = window_open("dwtool model render", job.width * 2, job.height * 2, 32, 8, 24, 0, 0);
    if (!w) {
        fprintf(stderr, "dwtool: no OpenGL context to draw with (see the log)\n");
        return 1;
    }
    int status = 1;
    if (!texture_start_gl()) {
        fprintf(stderr, "dwtool: the OpenGL context cannot be used\n");
    } else {
        model_lod_configure(50);
        // Names starting with '@' are never looked up as catalogue bikes, so such a name loads as
        // a single model.
        bool bike = names[0][0] != '@' && bike_find(names[0]);
        bool loaded;
        if (bike) {
            loaded = bike_parts(names[0], &job);
        } else {
            job.count = 1;
            for (float& c : job.parts[0].colour) c = 1;
            job.parts[0].m = load_model(names[0]);
            // An explicit --texture wins over the catalogue's picture, even when it is "none".
            job.parts[0].texture = texture_given ? texture : catalogue_texture(names[0]);
            loaded = job.parts[0].m != nullptr;
        }
        if (texture_given && bike)
            for (int p = 0; p < job.count; p++) job.parts[p].texture = texture;
        // Extra models always take their catalogue picture, never --texture; the first that fails
        // to load stops the loop and the drawing.
        for (int k = 0; k < extra_count && loaded; k++) {
            render_part& r = job.parts[job.count++];
            r.m = load_model(extras[k].name);
            r.texture = catalogue_texture(extras[k].name);
            for (float& c : r.colour) c = 1;
            memcpy(r.position, extras[k].at, sizeof r.position);
            loaded = r.m != nullptr;
        }
        if (loaded) {
            for (int p = 0; p < job.count; p++)
                if (job.parts[p].texture && !texture_get(job.parts[p].texture))
                    fprintf(stderr, "dwtool: cannot load the picture '%s'; drawn without it\n", job.parts[p].texture);
            // Counters are cleared so the triangle count printed covers this drawing only.
            g_model_counters = {};
            uint8_t* rgb = (uint8_t*)mem_alloc_or_die((size_t)job.width * job.height * 3);
            draw_job(&job, rgb);
            // glReadPixels gave rows bottom to top, and this writer takes them in that order.
            if (png_write_rgb_bottom_up(names[1], rgb, job.width, job.height)) {
                printf("wrote %s: %d x %d, %lld triangles drawn\n", names[1], job.width, job.height,
                       (long long)g_model_counters.triangles);
                status = 0;
            } else {
                fprintf(stderr, "dwtool: cannot write '%s'\n", names[1]);
            }
            mem_free(rgb);
        }
        // Models, textures and OpenGL are shut down before window_close, while the window is still
        // open.
        model_collect(true);
        texture_stop();
        gl_stop();
    }
    window_close(w);
    return status;
}

}  // namespace

int cmd_image(int argc, char** argv) {
    // argv is passed whole, so each subcommand reads its own arguments from index 2.
    if (argc >= 2 && strcmp(argv[1], "info") == 0) return image_info(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "convert") == 0) return image_convert(argc, argv);
    return dwtool_usage("image");
}

int cmd_model(int argc, char** argv) {
    // Anything other than info, pov or render, or no subcommand at all, prints the model usage.
    if (argc >= 2 && strcmp(argv[1], "info") == 0) return model_info(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "pov") == 0) return model_pov(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "render") == 0) return model_render(argc, argv);
    return dwtool_usage("model");
}
