// A growable list of plain records in tracked memory, for the caches of the
// renderer: zero-initialised as a global, doubled when full, freed
// explicitly (no destructor runs at exit).
#pragma once

#include <cstring>
#include <type_traits>

#include "base/mem.h"

template <class T>
struct render_list {
    static_assert(std::is_trivially_copyable_v<T>, "render lists hold plain records");
    T* items;
    int count, capacity;

    T& operator[](int k) { return items[k]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    // Appends a copy; returns the new record.
    T& push(const T& value) {
        if (count == capacity) {
            int grown = capacity ? capacity * 2 : 16;
            items = (T*)mem_realloc_or_die(items, sizeof(T) * (size_t)grown);
            capacity = grown;
        }
        items[count] = value;
        return items[count++];
    }
    // Removes record k, keeping the order of the others.
    void erase(int k) {
        memmove((void*)(items + k), (const void*)(items + k + 1), sizeof(T) * (size_t)(count - k - 1));
        count--;
    }
    // Frees the storage (the records' own blocks are the caller's).
    void release() {
        mem_free(items);
        items = nullptr;
        count = capacity = 0;
    }
};
