// The garbage-collected heap.
//
// Memory is handed out in 16-byte blocks.  Each area of the heap carries
// three tables in front of its pool of blocks:
//   - the allocation table, two bits per block: FREE, HEAD (first block of
//     an allocation), TAIL (a further block of the allocation before it) and
//     MARK (a HEAD reached during the current mark phase);
//   - the finaliser table, one bit per block: the allocation's object has a
//     finaliser (__del__) to run when it is found dead;
//   - the collect table, one bit per block: the allocation's words are
//     scanned for pointers while marking (clear for byte buffers).
// An allocation is one HEAD followed by its TAILs; the first block that is
// not a TAIL ends it.  Collection is conservative mark and sweep: any word in
// the roots that holds the address of a HEAD keeps that allocation alive.
// Nothing ever moves.
//
// The first area is given by the run cycle at interpreter start (gc_init);
// when an allocation cannot be met even after a collection, the heap takes a
// further area from the port heap, and a collection gives empty extra areas
// back.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t GC_BYTES_PER_BLOCK = 16;
inline constexpr size_t GC_MARK_STACK_DEPTH = 64;
// Early growth.  A collection that leaves less free than half the heap or
// than GC_GROW_BELOW_FREE_BLOCKS marks the heap for growing: the next
// request of at most GC_GROW_FIRST_MAX_BLOCKS that finds no room grows the
// heap before collecting, while the heap is smaller than
// GC_GROW_EARLY_LIMIT_BLOCKS.  Otherwise, and for larger requests, the heap
// grows only when a collection cannot make room.
inline constexpr size_t GC_GROW_BELOW_FREE_BLOCKS = 16 * 1024 / GC_BYTES_PER_BLOCK;
inline constexpr size_t GC_GROW_EARLY_LIMIT_BLOCKS = 64 * 1024 / GC_BYTES_PER_BLOCK;
inline constexpr size_t GC_GROW_FIRST_MAX_BLOCKS = 1024 / GC_BYTES_PER_BLOCK;

// Flags of gc_alloc.
enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2,
};

// One area of the heap.  The first area's record lives in the interpreter
// state; an extra area's record sits at the start of its own memory, with
// the tables right after it.  Layout of the memory from low to high: the
// allocation table (gc_alloc_table_byte_len bytes, four blocks per byte), one
// zero byte so that looking one block past the last block reads FREE, the
// finaliser table and the collect table (one bit per block each), padding,
// and the pool, which ends exactly at the area's (16-aligned) end.
struct ql_state_mem_area_t {
    ql_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    // Allocation-table byte where the next search in this area starts; no
    // free block lies before it.
    size_t gc_last_free_atb_index;
    // For requests of more than one block: no run of gc_run_hint_len or
    // more free blocks lies wholly below block gc_run_hint_block, so a
    // search for at least that many may start gc_run_hint_len - 1 blocks
    // below it.  A length of 0 means no such knowledge.
    size_t gc_run_hint_block;
    size_t gc_run_hint_len;
    // Highest block index that may be in use: the sweep and the finaliser
    // pass stop there.  0 also means "nothing in use", so emptiness is never
    // judged from this field alone.
    size_t gc_last_used_block;
};

// The heap's part of the interpreter state (QL_STATE_MEM(x)).
struct ql_state_mem_t {
    ql_state_mem_area_t area;
    // Set when the mark stack was full and a marked block could not be
    // pushed; the end of the collection then rescans the marked blocks.
    int gc_stack_overflow;
    // The mark stack: the words of marked allocations still to be scanned,
    // as [next, end) ranges (see mark_subtree).
    const uintptr_t *gc_scan_next[GC_MARK_STACK_DEPTH];
    const uintptr_t *gc_scan_end[GC_MARK_STACK_DEPTH];
    // Whether an allocation failure may start a collection (gc.disable()).
    uint16_t gc_auto_collect_enabled;
    // Set by a collection that freed too little (see GC_GROW_BELOW_FREE_BLOCKS);
    // cleared by the next growth, of whatever cause, so that the failure
    // after it collects again.
    uint16_t gc_grow_before_collecting;
    // The area where the next allocation search starts; null before the
    // first gc_init ever.
    ql_state_mem_area_t *gc_last_free_area;
    // Set at the start of a collection, while no area can come or go: the
    // lowest pool start of all areas and the bytes from it to the highest
    // pool end.  Marking dismisses any word outside them with one unsigned
    // comparison before looking for its area.
    uintptr_t gc_mark_low;
    size_t gc_mark_span;
};

// Heap statistics (gc_info).  Sizes in bytes unless noted.
struct gc_info_t {
    size_t total;         // bytes in all pools
    size_t used;          // bytes in HEAD and TAIL blocks
    size_t free;          // bytes in FREE blocks
    size_t max_free;      // longest run of free blocks, in blocks
    size_t num_1block;    // allocations of exactly one block
    size_t num_2block;    // allocations of exactly two blocks
    size_t max_block;     // largest allocation, in blocks
    size_t max_new_split; // bytes of the largest extra area available now
};

// Setting up and tearing down.
void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_sweep_all();
void gc_deinit();

// Allocation.  Memory comes back zero-filled; 0 bytes gives null.  All three
// fail (null) while the heap is locked.
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes (whole blocks) of the allocation that ptr heads; 0 for anything else.
size_t gc_nbytes(const void *ptr);

// Collection.  gc_collect is the run cycle's: it calls gc_collect_start,
// gc_helper_collect_regs_and_stack, its own roots (gc_collect_root /
// gc_collect_ptr) and gc_collect_end.
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
// Marks from the processor's registers and the C stack up to stack_top.
void gc_helper_collect_regs_and_stack();
// Calls the __del__ method of the dead object obj, if it has one, printing
// and swallowing any exception it raises.  The collector calls it once per
// finalisable object, with the heap locked.
void gc_finalise(void *obj);

// The lock word.  Bit 0 is set during a collection; gc_lock adds 2 and
// gc_unlock takes 2 off.  While it is non-zero gc_alloc and gc_realloc fail;
// gc_free is ignored from a value of 2 (it still works in finalisers).
void gc_lock();
void gc_unlock();
bool gc_is_locked();

bool gc_alloc_possible();
bool gc_ptr_on_heap(const void *ptr);
// The first byte of the allocation that holds ptr (which may point anywhere
// inside it), or null when ptr lies in no allocation of the heap.
void *gc_alloc_start(const void *ptr);
void gc_info(gc_info_t *info);

// Checks every invariant of the heap's tables; returns the number of faults
// found and describes the first one in *what (null for none).  Meant for
// tests and debug builds: the sanitizers cannot see inside the heap.
size_t gc_verify(const char **what);
