#pragma once

// A program that holds a password, or shows what the user types, calls this first thing in
// main(): no core dump then holds its memory, and no other process of its user may read that
// memory or its environment, nor trace it (the kernel hands its /proc entries to root). The
// programs it starts are dumpable again, as exec makes every program.
void MakeProcessUndumpable() noexcept;
