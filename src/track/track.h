// The track: its folder's files, the one load that reads them in a fixed
// order, the unload, and the track hash by which a race server tells that a
// client has the same track.
//
// A track folder is found through the data folders: its data name is "@"
// and the folder name, and each file is "/" and the file name after it. The
// load reads, in order: the hashed files for the hash, "lighting", the
// terrain with its shading and tiles, "timing_gates" (through the race
// layer's hook, which also places the starting-gate bars), the particle
// pool's billboards, "flaggers", "billboards", "statues", "map.png", the
// statue regions and "cameras". Only the terrain can fail the load.
//
// The track hash is SHA-1 over "terrain.hf", "terrain.png", "texturelist",
// "tilemap", "tileinfo", "timing_gates" and "statues" as the streams deliver
// them (decompressed and deciphered), then every distinct model file of the
// statues in statue order; a file that does not exist adds nothing.
#pragma once

#include <cstdint>

struct terrain;
struct terrain_setup;

enum {
    track_folder_max = 256,
    track_file_count = 20,  // entries of track_files
};

// A file a track folder may hold.
struct track_file {
    const char* name;
    int group;    // files of one group stand in for each other ("tileinfo" or "texturelist"); 0: none
    bool needed;  // the load fails without it (or without every file of its group)
    bool hashed;  // part of the track hash
};
extern const track_file track_files[track_file_count];

struct track_state {
    bool loaded;
    char folder[track_folder_max];   // without "@" and without a trailing "/"
    char display[track_folder_max];  // the track list's name, else the folder
    uint8_t hash[20];
    uint32_t map_texture;            // the HUD's map, 0 when none
};
extern track_state g_track;

// What the layers above do during a load and an unload; an empty entry is
// skipped.
struct track_hooks {
    // Reads "timing_gates" of the folder (a data name) and places the gate
    // bars as statues; returns the number of checkpoints.
    int (*load_gates)(const char* folder);
    void (*free_gates)();   // checkpoints, lap lists and the robots' line tables
    void (*editor_setup)(); // the editor sets itself up for the new ground
    void (*editor_free)();
    long long (*texture_memory)();  // bytes of texture memory in use
};
extern track_hooks g_track_hooks;

// Loads a track folder ("rabbithill": the data name "@rabbithill" is used;
// a plain path is used as it is) into g_track, g_terrain and g_scenery.
// `display` is the track list's name for it (null: the folder's name);
// `setup` the ground texture method and shaders (null: none). The previous
// track must be unloaded. False when the terrain cannot be loaded: nothing
// stays loaded and the reason is in the message display.
bool track_load(const char* folder, const char* display, const terrain_setup* setup);
// Frees what the load made; logs "Deallocating track" before and "Finished
// deallocating track" after. Safe without a track.
void track_unload();

// The parts of the load that a tool with the terrain alone can have too.
// The lighting file of a track folder (data name) into the scenery's
// lighting; without the file the defaults stay.
void track_read_lighting(const char* folder);
// The roost particles' billboards, the flaggers, the billboards and the
// statues of a track folder, on the ground `t`; the statue regions built.
void track_read_scenery(const char* folder, const terrain* t, int checkpoints);

// The data name of a file of the track folder ("@rabbithill/statues").
void track_file_name(const char* folder, const char* file, char* out, int size);
// Which of track_files the folder holds: found[i] for track_files[i].
void track_files_found(const char* folder, bool found[track_file_count]);
