// CRC-32 as zlib and the PNG and Ethernet formats compute it: reflected
// polynomial 0x04C11DB7 (0xEDB88320 in reflected form), initial value and
// final XOR 0xFFFFFFFF. The checksum the installer's build records of the
// whole archive it carries (payload_record.h); a unit of its own, as the
// members' CRC-16 is.
#ifndef ENGINE_CRC32_H
#define ENGINE_CRC32_H

#include <cstddef>
#include <cstdint>

// The CRC of `count` more bytes after those that gave `crc` (0 to start):
// Crc32Update(0, "123456789", 9) is 0xCBF43926.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);

#endif
