// dwtool image / model: read a texture file or a ".jm" model the way the game
// does (without drawing) and describe what the game would make of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwtool/commands.h"
#include "render/model.h"
#include "render/texture_file.h"

namespace {

// The info text on one line, at most 200 characters.
void print_tags(const char* info) {
    if (!info || !info[0]) {
        printf("tags             none\n");
        return;
    }
    char line[201];
    int n = 0;
    for (const char* p = info; *p && n < 200; p++) line[n++] = *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : *p;
    line[n] = 0;
    printf("tags             %s%s\n", line, strlen(info) > 200 ? " ..." : "");
}

const char* kind_name(int kind) {
    switch (kind) {
        case mesh_environment: return "environment-mapped";
        case mesh_self_lit: return "self-lit";
        default: return "lit";
    }
}

}  // namespace

int cmd_image(int argc, char** argv) {
    // The default detail is what the default "model_texture_detail" of 9 gives.
    int detail = 1;
    const char* name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--detail") == 0 && i + 1 < argc) {
            char* end;
            long v = strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 10) return dwtool_usage("image");
            detail = (int)v;
        } else if (!name) {
            name = argv[i];
        } else {
            return dwtool_usage("image");
        }
    }
    if (!name) return dwtool_usage("image");
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    texture_file file;
    bool opened;
    if (!texture_file_load(name, &file, &opened)) {
        fprintf(stderr, "dwtool: %s '%s'\n", opened ? "cannot read the picture" : "cannot open", name);
        return 1;
    }
    printf("file             %s\n", name);
    printf("format           %s\n", texture_format_name(file.format));
    int status = 0;
    if (file.format == texture_format_link) {
        printf("stands for       %s\n", file.link);
    } else if (file.format == texture_format_anim) {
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
        if (texture_prepare(&p, file.info, detail, name, &t)) {
            printf("power of two     %s\n", t.power_of_two ? "yes" : "no (resampled)");
            printf("texture          %d x %d, %d mip levels kept at detail %d (%d dropped for detail, %d without detail)\n",
                   t.chain.width, t.chain.height, mip_level_count(t.chain.width, t.chain.height), detail,
                   t.detail_dropped, t.flat_dropped);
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

int cmd_model(int argc, char** argv) {
    if (argc != 2) return dwtool_usage("model");
    const char* name = argv[1];
    model* m = model_get(name);
    if (!m) {
        fprintf(stderr, "dwtool: cannot read a model from '%s' (see the log)\n", name);
        return 1;
    }
    printf("file             %s\n", name);
    printf("version          %s\n", m->version == 0 ? "older form (no JM header)" : (m->version == 1 ? "JM1" : "JM2"));
    printf("bones            %d\n", m->bone_count);
    printf("meshes           %d\n", model_mesh_count(m));
    int k = 0;
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next, k++)
        printf("  mesh %-3d       %d vertices, %d triangles, %s, shininess %g, colour %g %g %g %g\n", k,
               mesh->vertex_count, mesh->triangle_count, kind_name(model_mesh_kind(mesh)), (double)mesh->shininess,
               (double)mesh->colour[0], (double)mesh->colour[1], (double)mesh->colour[2], (double)mesh->colour[3]);
    printf("broken triangles %d removed\n", m->removed_triangles);
    float lo[3], hi[3];
    if (model_bounds(m, lo, hi))
        printf("bounds           (%g, %g, %g) .. (%g, %g, %g)\n", (double)lo[0], (double)lo[1], (double)lo[2],
               (double)hi[0], (double)hi[1], (double)hi[2]);
    else
        printf("bounds           none (no vertices)\n");
    printf("texel density    u %g, v %g per unit (with the LOD models)\n", (double)m->texel_density[0],
           (double)m->texel_density[1]);
    if (!m->lod_next) printf("levels of detail none found\n");
    for (const model* l = m->lod_next; l; l = l->lod_next) {
        int triangles = 0;
        for (const model_mesh* mesh = l->meshes; mesh; mesh = mesh->next) triangles += mesh->triangle_count;
        printf("  lod            %s from %g: %d meshes, %d triangles\n", l->name, (double)l->lod_distance,
               model_mesh_count(l), triangles);
    }
    model_collect(true);
    return 0;
}
