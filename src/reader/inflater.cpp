/*
 * Inflates whole zlib streams into 1 MiB chunks that are kept from call to call. One z_stream is
 * initialised on first use and reset for each later input. startInflating and afterInflating hold
 * the setup and the reading of inflate's return code.
 */
#include "reader/inflater.h"

#include <limits>
#include <new>

namespace tarnwick {

std::optional<Inflater::Result> startInflating(z_stream& stream, bool& ready) {
    if (!ready) {
        stream = z_stream{};
        // When init fails, ready stays false, so the next input tries inflateInit again.
        if (inflateInit(&stream) != Z_OK) return Inflater::Result::OutOfMemory;
        ready = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return Inflater::Result::DataError;
    }
    return std::nullopt;
}

std::optional<Inflater::Result> afterInflating(int rc, const z_stream& stream) {
    switch (rc) {
    case Z_STREAM_END: return Inflater::Result::Ok;
    case Z_OK:
        // Inflate stops with room left only when the input has run out.
        if (stream.avail_out > 0 && stream.avail_in == 0) return Inflater::Result::Truncated;
        return std::nullopt;
    case Z_BUF_ERROR:
        // No progress was possible: with output room left, the input has run out.
        if (stream.avail_out > 0) return Inflater::Result::Truncated;
        return std::nullopt;
    case Z_MEM_ERROR: return Inflater::Result::OutOfMemory;
    default: return Inflater::Result::DataError;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
    }
}

Inflater::~Inflater() {
    if (streamReady) inflateEnd(&stream);
}

bool Inflater::ensureChunk(std::size_t index) {
    if (index < chunks.size()) return true;
    // Both a failed new and a failed push_back turn into false rather than an exception; chunks
    // made earlier are kept.
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[ChunkSize]);
    if (!chunk) return false;
    try {
        chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Inflater::Result Inflater::inflate(std::span<const std::uint8_t> input) {
    static_assert(sizeof(uInt) >= 4, "zlib must take 32-bit lengths in one call");
    contentSize = 0;
    if (const auto refused = startInflating(stream, streamReady)) return *refused;
    // Block lengths are 32-bit, so the input always fits one avail_in.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());

    // Each pass fills one chunk before the next is used, and the loop ends only through
    // afterInflating. For example, content of 2.5 MiB fills chunks 0 and 1 and half of chunk 2.
    for (std::size_t chunk = 0;; ++chunk) {
        if (!ensureChunk(chunk)) return Result::OutOfMemory;
        stream.next_out = chunks[chunk].get();
        stream.avail_out = static_cast<uInt>(ChunkSize);
        while (stream.avail_out > 0) {
            const uInt before = stream.avail_out;
            const int rc = ::inflate(&stream, Z_NO_FLUSH);
            // Counts this call's output even when the call also ends the stream.
            contentSize += before - stream.avail_out;
            if (const auto end = afterInflating(rc, stream)) return *end;
        }
    }
}

}  // namespace tarnwick
