// Work split over a few threads, for the readers and writers of large
// rasters: independent tasks, and pieces of text made on several threads but
// handed on strictly in order. One thread means no thread is started at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace catfield {

// Calls task(0) .. task(count - 1), each once, on up to `threads` threads
// (the calling one among them). When tasks throw, the others still run to
// their end, and the exception of the lowest-numbered failing task is
// rethrown: the one a loop in order would have stopped at.
void run_tasks(std::int64_t count, std::int32_t threads,
               const std::function<void(std::int64_t task)>& task);

// Makes the texts of pieces 0 .. count - 1 with make(piece, text) (text comes
// empty) on up to `threads` threads, and calls use(text) for each in piece
// order on the calling thread, so that a file written by `use` gets its bytes
// in order while the next pieces are made. A few pieces are made ahead, never
// more, so memory stays bounded. The first exception, of either function,
// stops the work and is rethrown once every thread has ended.
void make_pieces_in_order(std::int64_t count, std::int32_t threads,
                          const std::function<void(std::int64_t piece, std::string& text)>& make,
                          const std::function<void(const std::string& text)>& use);

}  // namespace catfield
