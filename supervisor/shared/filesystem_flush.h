// When the drive's writes reach the flash: about a second after the first
// write of a burst (the periodic flush, driven by the 1 ms tick that the
// write started), and at every filesystem_flush().
#pragma once

// Writes the cached page back and frees the cache; restarts the interval.
void filesystem_flush(void);
// At every 1 ms tick (interrupt context): counts the interval down and
// requests a flush when it runs out.
void filesystem_tick(void);
// From background work: performs a requested flush.
void filesystem_background(void);
