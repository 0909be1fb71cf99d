// The fuzz targets' entry functions: one input each, 0 when it was handled. A broken invariant
// traps instead of returning.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

int ConsoleOne(const uint8_t* data, size_t size);
int StreamOne(const uint8_t* data, size_t size);
int LoadingOne(const uint8_t* data, size_t size);
int DecoderOne(const uint8_t* data, size_t size);
int ChapterOne(const uint8_t* data, size_t size);
int BookOne(const uint8_t* data, size_t size);
int XmlOne(const uint8_t* data, size_t size);
int SearchOne(const uint8_t* data, size_t size);

}  // namespace fuzz
