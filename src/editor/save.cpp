// Saving the edited track, and the POV-Ray scene export.
#include <stdio.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "editor/editor.h"
#include "files/data.h"
#include "race/gates.h"
#include "render/model.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Size of each target path buffer; a temporary name gets 16 bytes more for saving_suffix.
enum { path_most = 2048 };
// Appended to each target to name the file written first and renamed over the target afterwards.
constexpr char saving_suffix[] = ".saving";
// The scene's height_field names this file by this bare name.
constexpr char pov_heights[] = "track_heights.png";

// The path a track file is written to: a data name goes into the home
// folder, a plain path stays.
bool target_path(const char* file, char* out, size_t size) {
    char name[track_folder_max + 64];
    track_file_name(g_track.folder, file, name, sizeof name);
    // A name starting with '@' goes without the '@' to data_write_path; any other is copied as it
    // is, and false means it did not fit in out.
    if (name[0] == '@') return data_write_path(name + 1, out, size);
    return snprintf(out, size, "%s", name) < (int)size;
}

// True only when both the writer and the close succeed; the close is done even after a failed
// write.
bool write_stream_file(const char* path, bool (*write)(data_stream*)) {
    data_stream* s = data_open_replace(path);
    if (!s) return false;
    bool ok = write(s);
    return data_close_replace(s) && ok;
}

bool write_tilemap(data_stream* s) {
    const tile_set& t = g_terrain.tiles;
    return tile_write_map(s, t.map, t.map_side);
}
bool write_decals(data_stream* s) {
    const tile_set& t = g_terrain.tiles;
    // The decals whose pictures did not load stay in the file too.
    bool ok = tile_write_decals(s, t.decals, t.decal_count);
    // Loaded and unloaded decals go to the same stream one after the other; the second write runs
    // even when the first failed, and either failure makes the result false.
    return tile_write_decals(s, t.unloaded_decals, t.unloaded_count) && ok;
}

// A decals file is saved when there are decals of either kind or when the track already had a
// decals file, so removing every decal overwrites the old file with an empty one instead of
// leaving it.
bool decals_file_wanted() {
    if (g_terrain.tiles.decal_count > 0 || g_terrain.tiles.unloaded_count > 0) return true;
    bool found[track_file_count];
    track_files_found(g_track.folder, found);
    for (int i = 0; i < track_file_count; i++)
        if (strcmp(track_files[i].name, "decals") == 0) return found[i];
    return false;
}

// One file of the save: its name and how it is written to a path.
struct saved_file {
    const char* name;
    bool (*write)(const char* path);
};

// The order here is the order files are written and then renamed, so a rename failing part-way
// leaves the entries before it replaced.
const saved_file saved_files[] = {
    {"terrain.hf", [](const char* p) { return terrain_write_hf(&g_terrain, p, false); }},
    {"terrain.png", [](const char* p) { return terrain_write_height_png(&g_terrain, p); }},
    {"shadingx2.ppm", [](const char* p) { return terrain_write_shading(&g_terrain, p); }},
    {"tilemap", [](const char* p) { return g_terrain.tiles.map && write_stream_file(p, write_tilemap); }},
    {"decals", [](const char* p) { return write_stream_file(p, write_decals); }},
    {"billboards", [](const char* p) { return scenery_write_billboards(p); }},
    {"statues", [](const char* p) { return scenery_write_statues(p); }},
    {"timing_gates", [](const char* p) { return gates_write(&g_gates, p); }},
    {"edinfo", [](const char* p) { return editor_write_edinfo(p); }},
};
constexpr int saved_count = (int)(sizeof saved_files / sizeof saved_files[0]);

}  // namespace

// Saves in two passes: each wanted file is written to its target plus ".saving", and only when
// every one was written are they renamed over the targets. Returns false with no ground or on any
// failure, leaving e.unsaved as it was.
bool editor_save() {
    editor_state& e = g_editor;
    if (!e.ground) return false;
    editor_keep_undo_level();
    char targets[saved_count][path_most], temps[saved_count][path_most + 16];
    bool wanted[saved_count];
    const char* failed = nullptr;
    int written = 0;
    // Every file to a temporary name beside it first.
    for (int i = 0; i < saved_count && !failed; i++) {
        const saved_file& f = saved_files[i];
        // Every entry but "decals" starts as wanted; decals depend on decals_file_wanted.
        wanted[i] = strcmp(f.name, "decals") != 0 || decals_file_wanted();
        // Timing gates are skipped when there are neither spots nor checkpoints, so an existing
        // timing_gates file stays as it is then.
        if (strcmp(f.name, "timing_gates") == 0 && g_gates.spot_count == 0 && g_gates.checkpoint_count == 0)
            wanted[i] = false;
        if (!wanted[i]) continue;
        // A path too long for its buffer counts as a failure of that file before anything of it is
        // written.
        if (!target_path(f.name, targets[i], sizeof targets[i]) ||
            snprintf(temps[i], sizeof temps[i], "%s%s", targets[i], saving_suffix) >= (int)sizeof temps[i]) {
            failed = f.name;
            break;
        }
        // Creates the target's folders so the temporary file beside it can be opened.
        data_make_folders(targets[i]);
        if (!f.write(temps[i])) {
            // A failed write removes its own partial temporary file; the ones before it are
            // removed in the failure branch below.
            remove(temps[i]);
            failed = f.name;
            break;
        }
        // One past the last index written, so later passes cover exactly the written range and
        // pass over unwanted entries with wanted[i].
        written = i + 1;
    }
    // Then, only when all were written, over the old ones.
    int replaced = 0;
    // Runs only when the first pass had no failure, and stops at the first rename that fails.
    for (int i = 0; i < written && !failed; i++) {
        if (!wanted[i]) continue;
        if (rename(temps[i], targets[i]) != 0) failed = saved_files[i].name;
        else replaced++;
    }
    if (failed) {
        // Removes the temporaries still present; for those already renamed the temporary name no
        // longer exists, so remove has nothing to delete.
        for (int i = 0; i < written; i++)
            if (wanted[i]) remove(temps[i]);
        char line[editor_status_size];
        snprintf(line, sizeof line, "Can't save '%s'!", failed);
        editor_status(line);
        // A rename that fails after others went through leaves a track
        // half saved: say so rather than that nothing changed.
        if (replaced)
            message_printf("%s The files before it were saved; it and those after it stay as they were\n", line);
        else
            message_printf("%s The track's files stay as they were\n", line);
        return false;
    }
    // Only a complete save clears the unsaved marks on the editor and on the terrain.
    e.unsaved = false;
    e.ground->modified &= ~terrain_unsaved;
    editor_status("Saved!");
    return true;
}

// ---------------------------------------------------------------------------
// The scene export

void editor_pov_identifier(const char* name, char* out, int size) {
    // Builds a POV-Ray identifier from a file name: a leading '@', the folders before the last '/'
    // and the last extension are dropped, every character that is no letter or digit becomes '_',
    // and a leading digit gets '_' in front; e.g. "3rock.obj" gives "_3rock" and
    // "@models/rock.obj" gives "_rock".
    if (size <= 0) return;
    out[0] = 0;
    if (!name) return;
    if (name[0] == '@') name++;
    const char* slash = strrchr(name, '/');
    const char* from = slash ? slash : name;
    const char* dot = strrchr(from, '.');
    size_t length = dot ? (size_t)(dot - from) : strlen(from);
    int n = 0;
    // (A "/" kept at the front turns into "_" like any character that is no
    // letter or digit.)
    if (length > 0 && std::isdigit((unsigned char)from[0]) && n < size - 1) out[n++] = '_';
    // Stops at size - 1 characters so the terminator always fits; a longer name is cut.
    for (size_t k = 0; k < length && n < size - 1; k++) {
        unsigned char c = (unsigned char)from[k];
        out[n++] = std::isalnum(c) ? (char)c : '_';
    }
    // A name with nothing left, such as ".png", still gives "_", so the identifier is never empty
    // when size is over 1.
    if (n == 0 && size > 1) out[n++] = '_';
    out[n] = 0;
}

namespace {

// The identifiers of the export, one per distinct name (a clash between two
// names gets a number after it).
struct pov_names {
    // names and ids are parallel arrays of heap copies, grown one entry per new name and freed by
    // free_all.
    char** names;
    char** ids;
    int count;
    // Returns the id already given to name, or makes a new one by trying the identifier, then
    // "_2", "_3" and so on until no earlier id equals it; e.g. "a/rock.obj" then "b/rock.obj" give
    // "_rock" and "_rock_2".
    const char* id_of(const char* name) {
        for (int i = 0; i < count; i++)
            if (strcmp(names[i], name) == 0) return ids[i];
        char id[256];
        editor_pov_identifier(name, id, sizeof id);
        char unique[300];
        snprintf(unique, sizeof unique, "%s", id);
        for (int n = 2;; n++) {
            bool taken = false;
            for (int i = 0; i < count && !taken; i++) taken = strcmp(ids[i], unique) == 0;
            if (!taken) break;
            snprintf(unique, sizeof unique, "%s_%d", id, n);
        }
        // Both arrays grow by exactly one entry, so n distinct names mean n reallocations each.
        names = (char**)mem_realloc_or_die(names, sizeof(char*) * (size_t)(count + 1));
        ids = (char**)mem_realloc_or_die(ids, sizeof(char*) * (size_t)(count + 1));
        names[count] = mem_strdup(name);
        ids[count] = mem_strdup(unique);
        return ids[count++];
    }
    // Only looks, never adds; the export uses it to skip names already declared and statues whose
    // model was never declared.
    bool known(const char* name) const {
        for (int i = 0; i < count; i++)
            if (strcmp(names[i], name) == 0) return true;
        return false;
    }
    void free_all() {
        for (int i = 0; i < count; i++) {
            mem_free(names[i]);
            mem_free(ids[i]);
        }
        mem_free(names);
        mem_free(ids);
        *this = {};
    }
};

// A file name inside a POV-Ray string: quotes and backslashes escaped.
void pov_string(data_stream* s, const char* text) {
    // Only '"' and '\\' get a backslash; every other byte is written unchanged.
    for (const char* p = text; *p; p++) {
        if (*p == '"' || *p == '\\') data_putc(s, '\\');
        data_putc(s, (unsigned char)*p);
    }
}

// Only a name ending exactly in ".ppm" is given the "ppm" format keyword; every other name is
// written as "png".
const char* image_kind(const char* name) {
    size_t n = strlen(name);
    return n >= 4 && strcmp(name + n - 4, ".ppm") == 0 ? "ppm" : "png";
}

// Drops the '@' data-name mark so the scene holds the name without it.
const char* plain(const char* name) { return name[0] == '@' ? name + 1 : name; }

}  // namespace

// Writes the current heights to track_heights.png, then track.pov in the track folder: a declare
// per statue model, a statues union, a macro per billboard texture, a billboards union and a
// ground height_field. Uses the edited ground when there is one, else g_terrain, and returns false
// when that has no heights.
bool editor_export_scene() {
    editor_state& e = g_editor;
    terrain* t = e.ground ? e.ground : &g_terrain;
    if (!t->heights) return false;
    char pov[track_folder_max + 64], heights[track_folder_max + 64];
    track_file_name(g_track.folder, "track.pov", pov, sizeof pov);
    track_file_name(g_track.folder, pov_heights, heights, sizeof heights);
    // The heights as they are now, not a "terrain.png" from before the edits.
    if (!terrain_write_height_png(t, heights)) {
        editor_status("Can't write the scene!");
        return false;
    }
    data_stream* s = data_open_replace(pov);
    if (!s) {
        editor_status("Can't write the scene!");
        return false;
    }
    pov_names models = {}, textures = {};
    const scenery& g = g_scenery;
    // Declares each distinct model once; a model not already on the statue is loaded just for this
    // write and freed right after.
    for (int i = 0; i < g.statue_count; i++) {
        const statue& st = g.statues[i];
        if (!st.model_name || models.known(st.model_name)) continue;
        model* m = st.mesh;
        model* loaded = nullptr;
        if (!m) m = loaded = model_load(st.model_name);
        if (!m) continue;  // no model to declare: the statue is left out below
        data_printf(s, "#declare %s = ", models.id_of(st.model_name));
        model_write_pov(m, s);
        if (loaded) model_free(loaded);
    }
    data_printf(s, "#declare statues = union {\n");
    for (int i = 0; i < g.statue_count; i++) {
        const statue& st = g.statues[i];
        // Filters out statues whose model could not be declared above, so every object names a
        // declared identifier.
        if (!st.model_name || !models.known(st.model_name)) continue;
        data_printf(s, "\tobject {\n\t\t%s\n", models.id_of(st.model_name));
        if (st.texture_name) {
            data_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"", image_kind(st.texture_name));
            pov_string(s, plain(st.texture_name));
            data_printf(s, "\"} } scale <1,-1,1> }\n");
        }
        // The orientation is written in the order 0,3,6,1,4,7,2,5,8, which is its transpose when o
        // is stored row by row, followed by a zero translation row.
        const float* o = st.orientation;
        data_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", o[0], o[3], o[6], o[1], o[4], o[7], o[2],
                    o[5], o[8]);
        data_printf(s, "\t\ttranslate <%f,%f,%f>\n\t}\n", st.x, st.y, st.z);
    }
    // An empty union is no object to POV-Ray: a point that shows nothing.
    data_printf(s, "\tsphere { <0,-1e6,0>, 0 }\n}\n");
    // A billboard is two crossed pictures one unit high on its base.
    for (int i = g.first_file_billboard; i < g.billboard_count; i++) {
        const char* name = g.billboards[i].texture_name;
        if (!name || textures.known(name)) continue;
        const char* id = textures.id_of(name);
        data_printf(s, "#macro %s()\nunion {\n", id);
        for (int k = 0; k < 2; k++) {
            // Each picture is a square from x -0.5 to 0.5 and y 0 to 1; the second one is turned
            // 90 degrees about y to cross the first.
            data_printf(s, "\tpolygon { 5, <-0.5,0>, <0.5,0>, <0.5,1>, <-0.5,1>, <-0.5,0>\n");
            data_printf(s, "\t\ttexture { pigment { image_map { %s \"", image_kind(name));
            pov_string(s, plain(name));
            data_printf(s, "\" once } translate <-0.5,0,0> } finish { ambient 0.6 } }%s }\n",
                        k ? " rotate <0,90,0>" : "");
        }
        data_printf(s, "}\n#end\n");
    }
    data_printf(s, "#declare billboards = union {\n");
    for (int i = g.first_file_billboard; i < g.billboard_count; i++) {
        const billboard& b = g.billboards[i];
        if (!b.texture_name) continue;
        data_printf(s, "object {\n\t%s()\n", textures.id_of(b.texture_name));
        // Width on x and z is aspect times height; e.g. height 4 and aspect 0.5 make a billboard 2
        // wide and 4 high.
        data_printf(s, "\tscale <%f,%f,%f>\n", b.aspect * b.height, b.height, b.aspect * b.height);
        data_printf(s, "\ttranslate <%f,%f,%f>\n}\n", b.x, b.y, b.z);
    }
    data_printf(s, "\tsphere { <0,-1e6,0>, 0 }\n}\n");
    // A flat terrain has range 0, so 1e-3 is used instead to keep the height field's y scale
    // nonzero.
    double range = (double)t->max_height - t->min_height;
    data_printf(s, "#declare ground = height_field {\n\tpng \"%s\"\n", pov_heights);
    // The flip in z and the shift by 1 reverse the image's z direction within the unit square
    // before it is scaled to the world; e.g. min height -5, max 15 and world size 1024 give a
    // field 1024 across spanning y from -5 to 15.
    data_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_size,
                range > 0 ? range : 1e-3, t->world_size);
    data_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
    // The identifier tables are freed before the close result is checked, since no more text is
    // written after this.
    models.free_all();
    textures.free_all();
    if (!data_close_replace(s)) {
        editor_status("Can't write the scene!");
        return false;
    }
    editor_status("Pov!");
    return true;
}
