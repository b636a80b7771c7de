// Conversions between the tag values of the driver library (little-endian,
// in the layout of their type) and the PLC's data: big-endian words and
// double words, BCD counts, S5 times and bits.
#pragma once

#include "driver/s7mpi/MyS7Address.h"

#include <cstdint>

namespace s7mpi {

// Three BCD digits of the value limited to 999.
uint16_t ToBcd3(uint32_t value);
// The three BCD digits of bits 11 to 0; 0 when one of them is above 9.
uint32_t FromBcd3(uint16_t word);
// S5 time of a count of milliseconds, with the smallest base that holds it.
uint16_t EncodeS5TimeMs(uint32_t ms);
// S5 time of a count in the unit of format 4 to 7.
uint16_t EncodeS5TimeCount(uint16_t count, int32_t format);
// The S5 time word in the unit of the format (3: milliseconds).
uint32_t DecodeS5Time(uint16_t word, int32_t format);

// Bytes of one value that the conversions read or write: enough for n
// elements of the address (4 for an S5 time in milliseconds, 2 for the
// other time formats).
uint32_t ValueBytes(const MyS7Address& address, uint32_t elements);
// PLC bytes that n elements occupy from bit position bitPos on.
uint32_t PlcBytes(const MyS7Address& address, uint32_t elements, uint32_t bitPos);

// n elements from the value into the PLC data at bit position bitPos of
// plc (strings are not handled here). value holds ValueBytes bytes, plc
// holds PlcBytes bytes from bitPos / 8 on.
void EncodeElements(const MyS7Address& address, uint32_t elements, const uint8_t* value, uint8_t* plc, uint32_t bitPos);
void DecodeElements(const MyS7Address& address, uint32_t elements, const uint8_t* plc, uint32_t bitPos, uint8_t* value);

}  // namespace s7mpi
