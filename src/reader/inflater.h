// Streaming zlib inflation into reusable fixed-size chunks.
//
// Memory follows what a stream actually produces (plus at most one chunk), so
// a small block that claims to expand enormously costs only what it really
// expands to, and no buffer is sized from a guess. The chunks are kept for
// the next block, so a walk over thousands of small images allocates once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

namespace tarnwick {

class Inflater {
public:
    static constexpr std::size_t ChunkSize = std::size_t{1} << 20;

    enum class Result {
        Ok,           // a whole zlib stream was inflated; bytes after its end are ignored
        DataError,    // not a zlib stream, bad data, a preset dictionary or a wrong checksum
        Truncated,    // the input ends before the stream does
        OutOfMemory,  // zlib's state or an output chunk could not be allocated
        TooLarge,     // (an inflation with a limit) the content is larger than the limit
    };

    Inflater() = default;
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one zlib stream (RFC 1950). After Ok the content is in chunks();
    // after any other result the content is undefined.
    Result inflate(std::span<const std::uint8_t> input);

    std::uint64_t size() const { return contentSize; }

    // Calls write(span) for each piece of the content, in order, until it answers false.
    // Returns whether every call answered true.
    template <typename Write>
    bool forEachPiece(Write&& write) const {
        std::uint64_t left = contentSize;
        for (std::size_t i = 0; left > 0; ++i) {
            const std::size_t n = left < ChunkSize ? static_cast<std::size_t>(left) : ChunkSize;
            if (!write(std::span<const std::uint8_t>(chunks[i].get(), n))) return false;
            left -= n;
        }
        return true;
    }

private:
    bool ensureChunk(std::size_t index);

    z_stream stream{};
    bool streamReady = false;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
    std::uint64_t contentSize = 0;
};

// The steps every inflater here shares, whatever it inflates into.
// startInflating readies stream for a new input (inflateInit the first time,
// inflateReset after) and gives the result to end with when it cannot.
std::optional<Inflater::Result> startInflating(z_stream& stream, bool& ready);
// What one call of zlib's inflate, which answered rc, means for the stream:
// its end (Ok), a refusal, or nothing to go on with more output room.
std::optional<Inflater::Result> afterInflating(int rc, const z_stream& stream);

}  // namespace tarnwick
