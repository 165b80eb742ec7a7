#include "image/stb_decoding.h"

#include <climits>
#include <cstring>

// stb_image compiled here and private to this file (STB_IMAGE_STATIC). What
// it keeps beyond one call, and why none of it can change a decoding:
// - the failure reason: thread_local in C++ (STBI_THREAD_LOCAL), written just
//   before a decoder returns null; it is read only then, on the same thread;
// - the vertical-flip flags: a global and a thread-local override, set only by
//   stbi_set_flip_vertically_on_load(_thread), which nothing here calls and,
//   being static, nothing elsewhere can: rows always come top to bottom;
// - the PNG premultiplication and iPhone settings: likewise set only by
//   functions nothing calls; the HDR gamma belongs to a decoder not compiled.
// It allocates with malloc (its default STBI_MALLOC), so its pixels are freed
// with free, as FreeMemory does.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 16)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"  // the API functions not called here
#endif
#if defined(__GNUC__) && !defined(__clang__)
// GCC cannot see that the callback reader is never used for a file in memory.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tarnwick::stb_decoding {

static_assert(STBI_MAX_DIMENSIONS == MaxSide);

Result decodeRgba(std::span<const std::uint8_t> file, std::unique_ptr<std::uint8_t, FreeMemory>& pixels,
                  std::int32_t& width, std::int32_t& height) {
    if (file.size() > static_cast<std::size_t>(INT_MAX)) return Result::Refused;
    int channelsInFile = 0;
    pixels.reset(stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channelsInFile, 4));
    if (pixels) return Result::Ok;
    const char* reason = stbi_failure_reason();
    return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? Result::OutOfMemory : Result::Refused;
}

}  // namespace tarnwick::stb_decoding
