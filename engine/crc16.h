// CRC-16/ARC, the checksum of LZH member data and level-1/2 headers:
// reflected polynomial 0x8005 (0xA001 in reflected form), initial value 0,
// no final XOR. A standalone unit, so that the archive writer checksums
// what it packs exactly as the extractor checks it.
#ifndef ENGINE_CRC16_H
#define ENGINE_CRC16_H

#include <cstddef>
#include <cstdint>

// The CRC of `count` more bytes after those that gave `crc` (0 to start).
uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count);

// The 256-entry table of the byte-at-a-time form: entry i is the CRC
// register after one byte i from 0. Every faster form must agree with it.
const uint16_t* Crc16Table();

#endif
