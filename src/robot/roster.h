// The robot riders' roster: the fixed table of 80 robots (numbers 20 to
// 99) with their personalities, bikes and skins, shuffled at every race
// reset, and how a lineup entry picks one.
#pragma once

enum {
    robot_table_size = 80,
    robot_first_number = 20,
    robot_skin_count = 4,  // body, head, bike, wheels
};

struct robot_entry {
    const char* number;       // race number
    const char* personality;  // driving personality name
    const char* bike;         // bike name as the catalogue or its replacements know it
    int skins[robot_skin_count];  // variant 1..3 of body, head, bike, wheels; 0 the default
};
extern const robot_entry robot_table[robot_table_size];

// The order the robots are handed out in, and where the next pick starts.
struct robot_roster {
    int order[robot_table_size];
    int next;  // position in `order` of the next plain pick
};

// Shuffles 0..79 with the race's random numbers: for j from 79 down to 1,
// entry j swaps with entry (r / 65536) mod j, r the next random number.
void robot_roster_shuffle(robot_roster* r);

// Picks the next robot (table index) in shuffled order: any (`contains`
// null), or the next whose bike name contains `contains` ("125", "250").
// Past the end of the table the order wraps round. -1 when no entry fits.
int robot_roster_pick(robot_roster* r, const char* contains);
// The table index of robot number n (20..99), or -1.
int robot_by_number(int n);

// The data name of a robot's skin (k: 0 body, 1 head, 2 bike, 3 wheels);
// false for the default skin.
bool robot_skin_name(const robot_entry* e, int k, char* out, int size);
